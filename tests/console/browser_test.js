// The console in a real browser (Debian's chromium, driven by playwright-core)
// with the sample light and sensor connected beside an application whose
// texts are not UTF-8: the page lists all three and shows their events, the
// bytes that were not text marked as such; a request from the form reaches
// the light and its answer shows; the resources view and its chart follow
// the sensor; a resource clicked fills the form; new entries do not move the
// log under the pointer or an open entry; the page fits 800 px; the form
// refuses what cannot be sent and says why; a request copied as a command
// line sends the same; the download and the count follow the filter; a
// reload and a second page show the same; when the simulator goes, what
// needs it is disabled until it is back. Screenshots of the page are kept:
// with the sensor reading every 100 ms, and 800 px wide.
// Usage: node browser_test.js BUILD_DIR CHROMIUM SCREENSHOT
'use strict';
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');
const { chromium } = require('playwright-core');
const { Sim, waitFor, request } = require('./sim.js');
const { check, run } = require('./checks.js');

const [build, browserPath, screenshot] = process.argv.slice(2);
const FLOOD = 8000;  // requests of the flood
const RAW_NOTIFICATIONS = 3;
const MAX_EVENTS = 15000;  // the simulator's record bound here

const lines = (text) => text.split('\n').filter((l) => l).map((l) => JSON.parse(l));
const timeOfDay = (iso) => iso.slice(11, 23);

// The number of entries the log's title counts: "(N)", "(M of N)", "(N, K older let go)".
async function logCount(page) {
  return Number(/^\((\d+)/.exec(await page.locator('#log-count').innerText())[1]);
}

// What the pointer is over in the log and where the rows are.
function logView(page, index) {
  return page.evaluate((i) => {
    const rows = document.querySelectorAll('#log > li');
    const box = rows[i].getBoundingClientRect();
    const under = document.elementFromPoint(box.left + 20, box.top + 5).closest('li');
    return { seq: rows[i].dataset.seq, top: box.top, first: rows[0].dataset.seq, under: under && under.dataset.seq };
  }, index);
}

async function sendFromForm(page, { app, type, uri, body, raw = false, timeout = '5' }) {
  if (app !== undefined) await page.selectOption('#req-app', String(app));
  await page.selectOption('#req-type', type);
  await page.fill('#req-uri', uri);
  await page.fill('#req-body', body);
  await page.fill('#req-timeout', timeout);
  if (raw !== await page.locator('#req-raw').isChecked()) await page.click('#req-raw');
  await page.click('#req-send');
}

async function history(sim) {
  const r = await request(sim, 'GET', '/api/state', { headers: { Authorization: 'Bearer ' + sim.token } });
  return r.json.history;
}

// The newest request of the history once one newer than `after` has been answered.
async function answeredAfter(sim, after) {
  let newest;
  await waitFor('an answered request after #' + after, async () => {
    newest = (await history(sim)).pop();
    return newest && newest.req_id > after && newest.exit !== undefined;
  });
  return newest;
}

async function appsAndLog(t) {
  const { page, sim, light, sensor, raw } = t;
  await page.locator('#apps li[data-app]').nth(2).waitFor();
  const apps = await page.locator('#apps').innerText();
  check('the page lists the three applications, each with its pid',
    await page.locator('#apps li[data-app]').count() === 3 &&
    [light, sensor, raw].every((c) => apps.includes('pid ' + c.pid)), apps);
  const rawName = page.locator(`#apps li[data-app="${t.rawApp}"] .name`);
  check('  the name that is not UTF-8 with U+FFFD and marked, its bytes on hover',
    (await rawName.innerText()).includes('raw-\uFFFD') &&
    (await rawName.locator('.not-utf8').getAttribute('title')).includes('raw-\\xff\\xfe'), await rawName.innerText());

  await sendFromForm(page, { app: t.lightApp, type: 'put', uri: '/light/1/switch', body: '{"on": true}' });
  await page.locator('#answer', { hasText: '"result": true' }).waitFor();
  const answer = JSON.parse(await page.locator('#answer').innerText());
  check('the answer of the light shows beside the form', answer.uri === '/light/1/switch' && answer.payload.on === true,
    JSON.stringify(answer));
  check('  and the request reached the light', /light: request \d+: write \(put\) \/light\/1\/switch/.test(light.out), light.out);
  check('  and not the sensor', !/sensor: request/.test(sensor.out));
  await page.locator('#history li', { hasText: '/light/1/switch' }).waitFor();
  check('the request is in the history', true);

  const notify = page.locator('#log li[data-kind=notify]', { hasText: '/light/1/switch' });
  await notify.first().waitFor();
  await notify.first().locator('.head').click();
  const exact = await notify.first().locator('pre.exact').innerText();
  check("the light's notification appears in the log, with its exact text", JSON.parse(exact).on === true, exact);
  await notify.first().locator('.head').press('Enter');  // closed again, from the keyboard: the log follows
  check('  and closes from the keyboard', await notify.first().evaluate((li) => !li.classList.contains('open')) &&
    await notify.first().locator('.head').getAttribute('aria-expanded') === 'false');
}

// The application whose texts are not UTF-8: its events are all there, and
// each text that was not opens to its bytes, marked.
async function notUtf8(t) {
  const { page, sim } = t;
  const rawEvents = lines(sim.cli('events', '--text', '--app', String(t.rawApp)).out);
  const rows = page.locator(`#log li[data-app="${t.rawApp}"]`);
  await rows.nth(rawEvents.length - 1).waitFor();
  check('every event of the application that sends bytes that are not UTF-8 is in the log',
    await rows.count() === rawEvents.length, (await rows.count()) + ' rows, ' + rawEvents.length + ' events');
  const notified = page.locator(`#log li[data-app="${t.rawApp}"][data-kind=notify]`);
  check('  its notifications marked "not UTF-8" in the line',
    await notified.count() === RAW_NOTIFICATIONS && await notified.locator('.head .not-utf8').count() === RAW_NOTIFICATIONS);
  await notified.first().locator('.head').click();
  const body = notified.first().locator('.body');
  const escapes = await body.locator('pre.exact .esc').allInnerTexts();
  check('  opened: the bytes exactly as they arrived, each byte that is not text escaped',
    escapes.includes('\\xff\\xfe') && (await body.locator('h4', { hasText: 'not UTF-8' }).count()) > 0,
    escapes.join(' '));
  await body.locator('details summary', { hasText: 'in hex' }).first().click();
  check('  and in hex', /ff fe/.test(await body.locator('pre.hex').first().innerText()));
  await notified.first().locator('.head').click();
  const card = page.locator(`.res[data-app="${t.rawApp}"]`);
  await card.first().waitFor();
  check('  its resource shown in the resources view, its URI marked',
    (await card.first().locator('.uri').innerText()).includes('/raw/\uFFFD') &&
    await card.first().locator('.uri .not-utf8').count() === 1);
}

// The sensor reading every 100 ms: its resources and their charts follow it.
async function resourcesAndChart(t) {
  const { page, sim } = t;
  await sendFromForm(page, { app: t.sensorApp, type: 'put', uri: '/sensor/1/period', body: '{"period_ms": 100}' });
  await page.locator('#answer', { hasText: '"period_ms": 100' }).waitFor();
  const temp = page.locator('.res[data-uri="/sensor/1/temperature"]');
  const chart = temp.locator('.chart');
  await waitFor('ten temperatures plotted', async () =>
    Number(await chart.getAttribute('data-points').catch(() => 0)) >= 10);
  const plotted = await page.evaluate(() => Chart.getChart(
    document.querySelector('.res[data-uri="/sensor/1/temperature"] canvas')).data.datasets.map((d) => ({ label: d.label, data: d.data })));
  const recorded = lines(sim.cli('events', '--kind', 'notify', '--app', String(t.sensorApp)).out)
    .filter((e) => e.uri === '/sensor/1/temperature').map((e) => ({ x: Date.parse(e.time), y: e.payload.temperature }));
  const points = plotted.length === 1 ? plotted[0].data : [];
  const at = recorded.findIndex((p) => p.x === points[0].x && p.y === points[0].y);
  check("the sensor's temperature is plotted: each notification's value at its time, in order",
    plotted.length === 1 && plotted[0].label === 'temperature' && at >= 0 &&
    points.every((p, i) => recorded[at + i] && recorded[at + i].x === p.x && recorded[at + i].y === p.y),
    JSON.stringify({ plotted: points.slice(0, 4), recorded: recorded.slice(0, 4) }));
  const stateShown = JSON.parse(await temp.locator('pre.state').innerText());
  check('  beside its latest state and how often it changed',
    stateShown.unit === 'C' && typeof stateShown.temperature === 'number' &&
    /changed \d+× · last notified \d\d:\d\d:\d\d\.\d\d\d/.test(await temp.locator('.res-head .meta').innerText()));
  check('  and the humidity has its own chart',
    await page.locator('.res[data-uri="/sensor/1/humidity"] .chart').count() === 1);

  await chart.locator('.chart-pause').click();
  const held = Number(await chart.getAttribute('data-points'));
  const changes = async () => Number(/changed (\d+)×/.exec(await temp.locator('.res-head .meta').innerText())[1]);
  const before = await changes();
  await waitFor('three more temperatures', async () => await changes() >= before + 3);
  const drawn = await page.evaluate(() => Chart.getChart(
    document.querySelector('.res[data-uri="/sensor/1/temperature"] canvas')).data.datasets[0].data.length);
  check('a paused chart stays as it was while the values come, and counts them',
    Number(await chart.getAttribute('data-points')) === held && drawn === held &&
    /paused: \d+ new values? wait/.test(await chart.locator('.points').innerText()),
    held + ' held, ' + drawn + ' drawn, ' + await chart.locator('.points').innerText());
  await chart.locator('.chart-pause').click();
  await waitFor('the chart follows again', async () => Number(await chart.getAttribute('data-points')) > held);
  check('  and follows again', true);
}

// New entries while the pointer rests on the log, or an entry is open, move nothing.
async function logHeld(t) {
  const { page } = t;
  const target = page.locator('#log > li').nth(2);
  await target.locator('.head').hover();
  const before = await logView(page, 2);
  const count = await logCount(page);
  await waitFor('ten more entries', async () => await logCount(page) >= count + 10);
  await page.locator('#log-wait', { hasText: 'the pointer is over the log' }).waitFor();
  const after = await logView(page, 2);
  check('new entries, while the pointer is over the log, move nothing: they wait, counted',
    JSON.stringify(after) === JSON.stringify(before) && before.under === before.seq &&
    /^\d+ new entries wait/.test(await page.locator('#log-wait').innerText()), JSON.stringify({ before, after }));
  await page.mouse.move(2, 2);
  await waitFor('the waiting entries drawn', async () => (await logView(page, 0)).first !== before.first);
  check('  and come once it leaves', (await page.locator('#log-wait').innerText()) === '');

  await page.locator('#log > li').nth(1).locator('.head').click();
  await page.mouse.move(2, 2);
  const open = await logView(page, 1);
  const count2 = await logCount(page);
  await waitFor('ten more entries', async () => await logCount(page) >= count2 + 10);
  await page.locator('#log-wait', { hasText: 'an entry is open' }).waitFor();
  check('an open entry stays where it is while entries come',
    JSON.stringify(await logView(page, 1)) === JSON.stringify(open) &&
    await page.locator('#log > li.open').getAttribute('data-seq') === open.seq);
  await page.locator('#log > li.open .head').click();
  await page.mouse.move(2, 2);
  await waitFor('the waiting entries drawn', async () => (await logView(page, 0)).first !== open.first);
}

// From 800 px wide the page never scrolls sideways and the log is whole.
async function narrow(t) {
  const { page } = t;
  await page.setViewportSize({ width: 800, height: 900 });
  await page.locator('#right').scrollIntoViewIfNeeded();
  const m = await page.evaluate(() => ({
    page: document.documentElement.scrollWidth, view: document.documentElement.clientWidth,
    wide: [...document.querySelectorAll('section')].filter((s) => s.scrollWidth > s.clientWidth + 1).map((s) => s.id),
    log: document.getElementById('right').getBoundingClientRect(),
    rows: Math.max(...[...document.querySelectorAll('#log > li')].map((li) => li.getBoundingClientRect().right)),
  }));
  check('at 800 px the page does not scroll sideways, nor does any column, and the log is whole',
    m.page <= m.view && m.wide.length === 0 && m.log.right <= m.view && m.rows <= m.log.right && m.log.height > 400,
    JSON.stringify(m));
  await page.screenshot({ path: screenshot.replace(/\.png$/, '-800.png'), fullPage: true });
  await page.setViewportSize({ width: 1500, height: 900 });
}

// A click on a resource fills the form with a put of its state; Ctrl+Enter sends it.
async function resourceToForm(t) {
  const { page, sensor } = t;
  await page.locator('.res[data-uri="/sensor/1/period"] pre.state').click();
  const form = { app: await page.locator('#req-app').inputValue(), type: await page.locator('#req-type').inputValue(),
    uri: await page.locator('#req-uri').inputValue(), body: JSON.parse(await page.locator('#req-body').inputValue()) };
  check('a click on a resource fills the form: its application, its URI, a put of its latest state',
    form.app === String(t.sensorApp) && form.type === 'put' && form.uri === '/sensor/1/period' && form.body.period_ms === 100,
    JSON.stringify(form));
  await page.fill('#req-body', '{"period_ms": 60000}');
  await page.press('#req-body', 'Control+Enter');
  await page.locator('#answer', { hasText: '"period_ms": 60000' }).waitFor();
  const sent = (await history(t.sim)).pop();
  check('  and Ctrl+Enter sends it', sent.type === 1 && sent.uri === '/sensor/1/period' &&
    JSON.parse(sent.body).period_ms === 60000 &&
    sensor.out.includes('sensor: request ' + sent.req_id + ' (type 1) /sensor/1/period'), JSON.stringify(sent));
}

// Quiet now: the page holds every event recorded; the download is the log,
// and with a filter, what the filter lets through.
async function downloads(t) {
  const { page, sim } = t;
  const recorded = lines(sim.cli('events', '--text').out);
  await page.locator('#log-count', { hasText: '(' + recorded.length + ')' }).waitFor();
  const save = async () => {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#log-download')]);
    return { name: download.suggestedFilename(), lines: lines(fs.readFileSync(await download.path(), 'utf8')) };
  };
  const same = (a, b) => a.length === b.length && a.every((e, i) => JSON.stringify(e) === JSON.stringify(b[i]));
  const all = await save();
  check('the log downloads as JSON lines, each event as recorded with its texts and bytes: none dropped',
    same(all.lines, recorded), all.lines.length + ' lines, ' + recorded.length + ' events');
  const times = await page.evaluate(() => [...document.querySelectorAll('#log > li')].map((li) =>
    [Number(li.dataset.seq), li.querySelector('.time').textContent]));
  const bySeq = new Map(recorded.map((e) => [e.seq, e]));
  check('each entry shows the time the simulator received it',
    times.length > 0 && times.every(([seq, time]) => bySeq.has(seq) && time === timeOfDay(bySeq.get(seq).time)),
    JSON.stringify(times.slice(0, 3)));

  await page.selectOption('#log-kind', 'notify');
  const notified = recorded.filter((e) => e.kind === 'notify');
  await page.locator('#log-count', { hasText: '(' + notified.length + ' of ' + recorded.length + ')' }).waitFor();
  const some = await save();
  check('with a filter the count and the download are what it lets through',
    same(some.lines, notified) && some.name === 'thing-sim-events-notify.jsonl' &&
    await page.locator('#log > li:not([data-kind=notify])').count() === 0, some.name + ': ' + some.lines.length);
  await page.selectOption('#log-kind', '');
}

// The form refuses what it cannot send, with the reason, and says what went wrong in words.
async function formRefusals(t) {
  const { page, sim } = t;
  await page.selectOption('#req-app', String(t.lightApp));
  await page.fill('#req-uri', '');
  await page.fill('#req-body', '{}');
  const refused = async () => ({ send: await page.locator('#req-send').isDisabled(),
    why: await page.locator('#req-problem').innerText() });
  const cases = [
    ['an empty URI', '', '{}', false, /Give the resource's URI/],
    ['a body that is not JSON', '/light/1/switch', '{"on": tru', false, /The body is not JSON \(.+\)/],
    ['a timeout that is no number', '/light/1/switch', '{}', false, /The timeout is a number of seconds/, 'soon'],
  ];
  for (const [what, uri, body, raw, reason, timeout] of cases) {
    await page.fill('#req-uri', uri);
    await page.fill('#req-body', body);
    await page.fill('#req-timeout', timeout || '5');
    const r = await refused();
    check('the form refuses ' + what + ': Send is off and the reason shows', r.send && reason.test(r.why), JSON.stringify(r));
  }
  check('  an empty URI field shows its example as a placeholder, not as a value',
    (await page.locator('#req-uri').getAttribute('placeholder')).startsWith('a resource URI, e.g.'));
  await page.fill('#req-timeout', '5');
  await page.fill('#req-uri', '/light/1/switch');
  await page.fill('#req-body', 'plainly not JSON');
  await page.click('#req-raw');
  check('  a body that is not JSON goes as raw text when asked', !(await refused()).send);
  await page.click('#req-raw');
  await page.fill('#req-body', '{}');

  // A light that cannot answer (stopped): the words of the user, the program's a click away.
  t.light.kill('SIGSTOP');
  await sendFromForm(page, { app: t.lightApp, type: 'get', uri: '/light/1/switch', body: '{}', timeout: '0.5' });
  await page.locator('#answer.bad').waitFor();
  const said = await page.locator('#answer summary').innerText();
  await page.locator('#answer summary').click();
  const detail = await page.locator('#answer details pre').innerText();
  check('a request that is not answered says so in words, the exit code and message one click away',
    said.startsWith('The application did not answer within 0.5 s') && !/exit/.test(said) &&
    /^request: exit 1.*no response to request \d+ within 0\.5 s/.test(detail), said + ' / ' + detail);
  t.light.kill('SIGCONT');
}

// Each history row's command line, run in a shell, sends the same request.
async function commandLines(t) {
  const { page, sim } = t;
  const cases = [
    { type: 'put', uri: '/light/1/switch', body: '{"on": false, "note": "it\'s \\"$HOME\\" `id` \\\\ ü"}', timeout: '7' },
    { type: 'post', uri: "/odd uri/it's", body: "not JSON: 'a' $(id) \\n ! *", raw: true },
    { type: 'delete', uri: '-leading-dash', body: '{}' },
  ];
  const env = { ...sim.env, PATH: path.dirname(sim.bin) + ':' + process.env.PATH };
  for (const c of cases) {
    const before = (await history(sim)).pop().req_id;
    await sendFromForm(page, { app: t.lightApp, ...c });
    const sent = await answeredAfter(sim, before);
    const row = page.locator(`#history li[data-req="${sent.req_id}"]`);
    await row.waitFor();
    await row.locator('button.copy').click();
    const line = await page.evaluate(() => navigator.clipboard.readText());
    const r = spawnSync('bash', ['-c', line], { env, encoding: 'utf8' });
    const again = (await history(sim)).pop();
    const fields = (h) => JSON.stringify([h.app, h.type, h.uri, h.body]);
    check('"copy as command line" of a ' + c.type + (c.raw ? ' with a raw body' : '') + ' gives the line that sends the same request',
      r.status === 0 && again.req_id !== sent.req_id && fields(again) === fields(sent) && line.startsWith('orvane-thing-sim request --app ') &&
      (c.timeout ? line.endsWith(' --timeout 7') : !line.includes('--timeout')), line + '\n  ' + r.stderr + '\n  ' + fields(again));
  }
  const last = (await history(sim)).pop();
  await page.locator(`#history li[data-req="${last.req_id}"] button.again`).click();
  const again = await answeredAfter(sim, last.req_id);
  check('"Again" sends the request again', again.uri === last.uri && again.body === last.body && again.type === last.type);
  const row = page.locator(`#history li[data-req="${again.req_id}"]`);
  await row.waitFor();
  check('  and its row shows the time, the body and the result',
    /\d\d:\d\d:\d\d\.\d\d\d/.test(await row.locator('.time').innerText()) &&
    (await row.locator('.hbody').innerText()) === last.body && (await row.innerText()).includes('result'));
}

async function settingsAndPages(t) {
  const { page, sim, browser, sensor } = t;
  await page.click('#reg-true');
  await waitFor('the sensor hears the registration status', () => sensor.out.includes('sensor: registered with the cloud'));
  check('the registration status reaches the sensor', true);

  await page.fill('#uris', '/light/1/switch\n/sensor/1');
  await page.click('#uris-set');
  await waitFor('the new URI list', () => sim.cli('status').out.includes('"uris":["/light/1/switch","/sensor/1"]'));
  check('the URI list set on the page is the service\'s', true);
  const second = await browser.newPage();
  await second.goto(sim.url);
  await second.locator('#history li', { hasText: '/light/1/switch' }).first().waitFor();
  await appEntries(second, t.rawApp, '[data-kind=notify]', RAW_NOTIFICATIONS);
  check('a second page shows the same state: the history, the three applications, the events not UTF-8',
    await second.locator('#apps li[data-app]').count() === 3);
  await second.click('#update-ready');
  await page.locator('#update-ready:checked').waitFor();
  check('  and a setting changed on it reaches the first page', await page.locator('#update-ready').isChecked());
  await second.click('#update-ready');
  await page.locator('#update-ready:not(:checked)').waitFor();
  await second.close();

  await page.selectOption('#req-type', 'post');
  await page.fill('#req-uri', '/kept/over/a/reload');
  await page.fill('#req-body', '{"kept": 1}');
  await page.reload();
  await page.locator('#history li', { hasText: '/light/1/switch' }).first().waitFor();
  await page.locator('#link', { hasText: 'live' }).waitFor();
  check('after a reload the page has its state back from the simulator',
    await page.locator('#apps li[data-app]').count() === 3 && (await page.locator('#uris').inputValue()).includes('/sensor/1'));
  await appEntries(page, t.rawApp, '[data-kind=notify]', RAW_NOTIFICATIONS);
  await appEntries(page, t.lightApp, '', 1);
  check('  the events that were not UTF-8 among the others, the page live', true);
  check('  and the form as it was',
    await page.locator('#req-type').inputValue() === 'post' && await page.locator('#req-uri').inputValue() === '/kept/over/a/reload' &&
    await page.locator('#req-body').inputValue() === '{"kept": 1}');
}

// Waits for count entries of application app (matching more) in a page's
// log, seen through the log's application filter: the log draws only its
// newest entries, and a sensor that keeps notifying pushes an older
// application's entries out of them on a slow run. The filter is left off.
async function appEntries(p, app, more, count) {
  await p.locator(`#log-app option[value="${app}"]`).waitFor({ state: 'attached' });
  await p.selectOption('#log-app', String(app));
  await p.locator(`#log li[data-app="${app}"]${more}`).nth(count - 1).waitFor();
  await p.selectOption('#log-app', '');
}

// A flood: more entries than the page keeps, while it stays live. Each
// write changes the brightness, so each is answered and notified: well over
// the 10000 entries the page keeps.
async function flood(t) {
  const { page, sim } = t;
  let sent = 0;
  const one = async () => {
    while (sent < FLOOD) {
      const brightness = 10 + (sent++ % 70);
      const body = JSON.stringify({ command: 'request', options: { app: t.lightApp, type: 'put',
        uri: '/light/1/brightness', body: JSON.stringify({ brightness }) } });
      const r = await request(sim, 'POST', '/api/command', { headers: { Authorization: 'Bearer ' + sim.token }, body });
      if (!r.json || r.json.exit !== 0) throw new Error('a request of the flood failed: ' + r.text);
    }
  };
  await Promise.all([...Array(16).keys()].map(one));
  await page.locator('#log-count', { hasText: 'older let go' }).waitFor().catch(async (e) => {
    console.log('  log: ' + await page.locator('#log-count').innerText() + ', link: ' +
      await page.locator('#link').innerText() + ', events: ' + sim.cli('events').out.split('\n').length);
    throw e;
  });
  check('after a flood the page keeps the newest 10000 entries and says it let the others go',
    /^\(10000, \d+ older let go\)$/.test(await page.locator('#log-count').innerText()),
    await page.locator('#log-count').innerText());
  check('  and draws no more than 300 of them', await page.locator('#log li').count() <= 300);
  const first = JSON.parse(sim.cli('events').out.split('\n')[0]);
  await page.locator('#log-note', { hasText: 'the simulator let go of its ' + first.events + ' oldest events' }).waitFor();
  check('  and says how many the simulator let go of to stay within its bound',
    first.kind === 'dropped' && (await page.locator('#log-note').innerText()).includes('(' + MAX_EVENTS + ' events, 256 MiB)'),
    JSON.stringify(first));
  await sendFromForm(page, { app: t.lightApp, type: 'get', uri: '/light/1/brightness', body: '{}' });
  await page.locator('#answer', { hasText: '"brightness":' }).waitFor();
  check('  and still sends a request and shows its answer', true);
  const latest = JSON.parse(await page.locator('#answer').innerText()).payload.brightness;
  const brightness = page.locator(`.res[data-app="${t.lightApp}"][data-uri="/light/1/brightness"] pre.state`);
  await waitFor('the latest brightness in the resources view', async () => JSON.parse(await brightness.innerText()).brightness === latest);
  check('  and the resources view has the latest brightness', true);
}

async function goneAndBack(t) {
  const { page, sim } = t;
  t.sensor.kill('SIGKILL');
  await page.locator(`#apps li[data-app="${t.sensorApp}"]`).waitFor({ state: 'detached' });
  check('a killed application leaves the list', await page.locator(`#apps li[data-app="${t.lightApp}"]`).count() === 1);
  await page.locator(`.res-app.gone[data-app="${t.sensorApp}"]`).waitFor();
  check('  its resources stay, marked gone', await page.locator(`.res-app.gone[data-app="${t.lightApp}"]`).count() === 0);

  // The simulator goes: the page says so, greys the applications and
  // disables what needs it; it comes back on the same address with the same
  // token: the page is live again and lists who connects.
  const { port, token } = sim;
  sim.serve.kill('SIGTERM');
  await page.locator('#link', { hasText: 'gone' }).waitFor();
  const disabled = await page.evaluate(() => [...document.querySelectorAll('#apps button, #left button, #req-send, #history button.again')]
    .filter((b) => !b.disabled).map((b) => b.id || b.textContent));
  check('the page shows that the simulator has gone, greys the applications and disables what needs it',
    (await page.locator('#link').getAttribute('class')).includes('off') && await page.locator('body.offline').count() === 1 &&
    disabled.length === 0 && (await page.locator('#req-problem').innerText()).includes('The simulator is gone'), disabled.join(', '));
  await sim.start([], '127.0.0.1:' + port, { ORVANE_THING_SIM_TOKEN: token });
  await page.locator('#link', { hasText: 'live' }).waitFor();
  const again = sim.app('light');
  await page.locator(`#apps li[data-app]`, { hasText: 'pid ' + again.pid }).waitFor();
  check('  and reconnects when it is back, what needs it enabled again',
    await page.locator('#apps li[data-app]').count() === 1 && await page.locator('body.offline').count() === 0 &&
    !(await page.locator('#apps li[data-app] button').isDisabled()) && !(await page.locator('#req-send').isDisabled()));
  check('  the resources those of the new run only: none answered or notified yet',
    await page.locator('#resources .res').count() === 0 && await page.locator('#res-empty').isVisible());
}

async function main() {
  const sim = new Sim(build);
  let browser;
  try {
    // A record bound the flood passes, not what comes before it.
    await sim.start(['--uris', '/light/1/switch,/light/1/brightness', '--max-events', String(MAX_EVENTS)]);
    const light = sim.app('light');
    const sensor = sim.app('sensor', ['60000']);
    const raw = sim.spawn(path.join(build, 'tests', 'raw_text_client'), [String(RAW_NOTIFICATIONS)], 'raw');
    await waitFor('both samples registered and the raw client done', () => raw.out.includes('pushed') &&
      sim.cli('wait', 'set_cloud_reg_status_cb', '--count', '2', '--timeout', '0').code === 0);

    browser = await chromium.launch({ executablePath: browserPath, headless: true,
      args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync'] });
    const context = await browser.newContext({ viewport: { width: 1500, height: 900 }, acceptDownloads: true });
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(sim.url).origin });
    const page = await context.newPage();
    page.setDefaultTimeout(120000);  // a backstop only: each wait ends on its condition
    const problems = [];
    page.on('pageerror', (e) => problems.push(e.message));
    await page.goto(sim.url);
    const t = { sim, page, browser: context, light, sensor, raw,
      lightApp: sim.appOf(light.pid), sensorApp: sim.appOf(sensor.pid), rawApp: sim.appOf(raw.pid) };

    await appsAndLog(t);
    await notUtf8(t);
    await resourcesAndChart(t);
    await logHeld(t);
    await page.locator('.res[data-uri="/sensor/1/temperature"]').scrollIntoViewIfNeeded();
    await page.screenshot({ path: screenshot });
    console.log('screenshot: ' + screenshot);
    await narrow(t);
    await resourceToForm(t);
    await downloads(t);
    await formRefusals(t);
    await commandLines(t);
    await settingsAndPages(t);
    await flood(t);
    await goneAndBack(t);
    check('the page raised no script error', problems.length === 0, problems.join('; '));
  } finally {
    if (browser) await browser.close();
    sim.stop();
  }
}

run(main);
