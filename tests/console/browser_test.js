// The console in a real browser (Debian's chromium, driven by playwright-core)
// with the sample light and sensor connected: the page lists both, a request
// from the form reaches the light and its answer shows, the light's
// notification appears in the log, the registration status reaches the
// sensor, and an application that is killed leaves the list. A screenshot of
// the page after the scenario is kept.
// Usage: node browser_test.js BUILD_DIR CHROMIUM SCREENSHOT
'use strict';
const { chromium } = require('playwright-core');
const { Sim, waitFor, request } = require('./sim.js');
const { check, run } = require('./checks.js');

const [build, browserPath, screenshot] = process.argv.slice(2);
const FLOOD = 8000;  // requests of the flood

async function main() {
  const sim = new Sim(build);
  let browser;
  try {
    await sim.start(['--uris', '/light/1/switch,/light/1/brightness']);
    const light = sim.app('light');
    const sensor = sim.app('sensor', ['60000']);
    await waitFor('both samples registered', () =>
      sim.cli('wait', 'set_cloud_reg_status_cb', '--count', '2', '--timeout', '0').code === 0);
    const lightApp = sim.appOf(light.pid);
    const sensorApp = sim.appOf(sensor.pid);

    browser = await chromium.launch({ executablePath: browserPath, headless: true,
      args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync'] });
    const page = await browser.newPage({ viewport: { width: 1500, height: 900 }, acceptDownloads: true });
    page.setDefaultTimeout(120000);  // a backstop only: each wait ends on its condition
    const problems = [];
    page.on('pageerror', (e) => problems.push(e.message));
    await page.goto(sim.url);

    await page.locator('#apps li[data-app]').nth(1).waitFor();
    check('the page lists both applications', await page.locator('#apps li[data-app]').count() === 2);
    check('  each with its pid', (await page.locator('#apps').innerText()).includes('pid ' + light.pid) &&
      (await page.locator('#apps').innerText()).includes('pid ' + sensor.pid));

    await page.selectOption('#req-app', String(lightApp));
    await page.selectOption('#req-type', 'put');
    await page.fill('#req-uri', '/light/1/switch');
    await page.fill('#req-body', '{"on": true}');
    await page.click('#req-send');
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

    // Nothing more comes now (the sensor reads once a minute): once the page
    // holds every event recorded, its download is the log.
    const recorded = sim.cli('events', '--text').out.split('\n').map((l) => JSON.parse(l));
    await page.locator('#log-count', { hasText: '(' + recorded.length + ')' }).waitFor();
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#log-download')]);
    const lines = require('fs').readFileSync(await download.path(), 'utf8').trim().split('\n').map((l) => JSON.parse(l));
    check('the log downloads as JSON lines, each event as recorded with its texts',
      lines.length === recorded.length && lines.every((e, i) => JSON.stringify(e) === JSON.stringify(recorded[i])),
      lines.length + ' lines, ' + recorded.length + ' events');
    await page.click('#reg-true');
    await waitFor('the sensor hears the registration status', () => sensor.out.includes('sensor: registered with the cloud'));
    check('the registration status reaches the sensor', true);

    await page.fill('#uris', '/light/1/switch\n/sensor/1');
    await page.click('#uris-set');
    await waitFor('the new URI list', () => sim.cli('status').out.includes('"uris":["/light/1/switch","/sensor/1"]'));
    check('the URI list set on the page is the service\'s', true);
    const second = await browser.newPage();
    await second.goto(sim.url);
    await second.locator('#history li', { hasText: '/light/1/switch' }).waitFor();
    check('a second page shows the same state: the history', true);
    await second.click('#update-ready');
    await page.locator('#update-ready:checked').waitFor();
    check('  and a setting changed on it reaches the first page', await page.locator('#update-ready').isChecked());
    await second.click('#update-ready');
    await page.locator('#update-ready:not(:checked)').waitFor();
    await second.close();
    await page.reload();
    await page.locator('#history li', { hasText: '/light/1/switch' }).waitFor();
    check('after a reload the page has its state back from the simulator',
      await page.locator('#apps li[data-app]').count() === 2 && (await page.locator('#uris').inputValue()).includes('/sensor/1'));

    // A flood: more entries than the page keeps, while it stays live.
    // Each write changes the brightness, so each is answered and notified:
    // well over the 10000 entries the page keeps.
    let sent = 0;
    const flood = async () => {
      while (sent < FLOOD) {
        const brightness = 10 + (sent++ % 70);
        const body = JSON.stringify({ command: 'request', options: { app: lightApp, type: 'put',
          uri: '/light/1/brightness', body: JSON.stringify({ brightness }) } });
        const r = await request(sim, 'POST', '/api/command', { headers: { Authorization: 'Bearer ' + sim.token }, body });
        if (!r.json || r.json.exit !== 0) throw new Error('a request of the flood failed: ' + r.text);
      }
    };
    await Promise.all([...Array(16).keys()].map(flood));
    await page.locator('#log-count', { hasText: 'older let go' }).waitFor().catch(async (e) => {
      console.log('  log: ' + await page.locator('#log-count').innerText() + ', link: ' +
        await page.locator('#link').innerText() + ', events: ' + sim.cli('events').out.split('\n').length);
      throw e;
    });
    check('after a flood the page keeps the newest 10000 entries and says it let the others go',
      /^\(10000, \d+ older let go\)$/.test(await page.locator('#log-count').innerText()),
      await page.locator('#log-count').innerText());
    check('  and draws no more than 300 of them', await page.locator('#log li').count() <= 300);
    await page.selectOption('#req-app', String(lightApp));  // the reload chose the default
    await page.fill('#req-uri', '/light/1/brightness');
    await page.selectOption('#req-type', 'get');
    await page.fill('#req-body', '{}');
    await page.click('#req-send');
    await page.locator('#answer', { hasText: '"brightness":' }).waitFor();
    check('  and still sends a request and shows its answer', true);

    sensor.kill('SIGKILL');
    await page.locator('#apps li[data-app]').nth(1).waitFor({ state: 'detached' });
    check('a killed application leaves the list',
      await page.locator(`#apps li[data-app="${sensorApp}"]`).count() === 0 &&
      await page.locator(`#apps li[data-app="${lightApp}"]`).count() === 1);

    await page.screenshot({ path: screenshot, fullPage: true });
    console.log('screenshot: ' + screenshot);

    // The simulator goes: the page says so; it comes back on the same address
    // with the same token: the page is live again and lists who connects.
    const { port, token } = sim;
    sim.serve.kill('SIGTERM');
    await page.locator('#link', { hasText: 'gone' }).waitFor();
    check('the page shows that the simulator has gone', (await page.locator('#link').getAttribute('class')).includes('off'));
    await sim.start([], '127.0.0.1:' + port, { ORVANE_THING_SIM_TOKEN: token });
    await page.locator('#link', { hasText: 'live' }).waitFor();
    const again = sim.app('light');
    await page.locator(`#apps li[data-app]`, { hasText: 'pid ' + again.pid }).waitFor();
    check('  and reconnects when it is back', await page.locator('#apps li[data-app]').count() === 1);
    check('the page raised no script error', problems.length === 0, problems.join('; '));
  } finally {
    if (browser) await browser.close();
    sim.stop();
  }
}

run(main);
