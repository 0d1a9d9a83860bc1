// The simulator's bounds, through the console's API: the event record's
// count and bytes with their note, the number of pages, memory given back
// once pages that never read have gone, and the HTTP connections' deadlines
// (idle, half-sent, trickling) while new connections are still accepted.
// Usage: node bounds_test.js BUILD_DIR
'use strict';
const net = require('net');
const { Sim, waitFor, request } = require('./sim.js');
const { check, run } = require('./checks.js');
const { WsClient } = require('./ws_client.js');

const MiB = 1024 * 1024;
const bearer = (sim) => ({ Authorization: 'Bearer ' + sim.token });
const call = (sim, body) =>
  request(sim, 'POST', '/api/command', { headers: bearer(sim), body: JSON.stringify(body) });
const state = async (sim) => (await request(sim, 'GET', '/api/state', { headers: bearer(sim) })).json;
const page = async (sim) => (await WsClient.open(sim.port, sim.host, '/api/live?token=' + sim.token)).client;
const mb = (bytes) => (bytes / MiB).toFixed(1) + ' MiB';

// Requests whose answers carry a megabyte URI back: two megabytes of event lines each.
// Calls each() after every answer.
async function flood(sim, app, count, each = () => {}) {
  const uri = '/' + 'f'.repeat(MiB);
  const exits = [];
  for (let i = 0; i < count; i++) {
    exits.push((await call(sim, { command: 'request', options: { app, type: 'get', uri } })).json.exit);
    each();
  }
  return exits.every((x) => x === 0);
}

async function startLight(sim) {
  sim.app('light');
  await waitFor('the light registered', () => sim.cli('wait', 'set_cloud_reg_status_cb', '--timeout', '0').code === 0);
  return JSON.parse(sim.cli('status').out.split('\n')[1]).app;
}

async function record(sim, app) {
  console.log('# the event record: at most --max-events events and --max-event-bytes bytes');
  check('a flood of large answers is served', await flood(sim, app, 24));
  const lines = sim.cli('events').out.split('\n').map((l) => JSON.parse(l));
  const note = lines[0];
  const kept = lines.slice(1);
  const keptBytes = sim.cli('events').out.length + sim.cli('events', '--text').out.length;
  const last = kept[kept.length - 1].seq;
  check('events begins with the note of what was dropped', note.kind === 'dropped' && note.events > 0 &&
    note.bytes > 0 && Object.keys(note).join() === 'kind,events,bytes', note);
  check('  the kept events are the newest, none missing in between', kept.every((e, i) => e.seq === last - kept.length + 1 + i) &&
    note.events + kept.length === last, { dropped: note.events, kept: kept.length, last });
  check(`  within the byte bound (${mb(keptBytes)} of 32 MiB kept, lines and text lines)`, keptBytes <= 32 * MiB + 2 * MiB,
    keptBytes);
  const s = await state(sim);
  check('the state says the same', s.dropped.events === note.events && s.dropped.bytes === note.bytes &&
    s.limits.events === 1000 && s.limits.bytes === 32 * MiB && s.event_count === kept.length, [s.dropped, s.limits]);
  const w = sim.cli('wait', 'connect');
  check('wait for an event that was dropped: exit 1, saying so', w.code === 1 && /was dropped from the record/.test(w.err), w);
  const p = await page(sim);
  await waitFor('a live state with the drops', () => p.messages.length > 0);
  check('  and so does each live state', p.messages[0].dropped.events === note.events, p.messages[0].dropped);
  p.close();
}

async function pages(sim, app, baseline) {
  console.log('# pages: at most 16, their queues bounded, their memory back once they go');
  await waitFor('no page left', async () => (await state(sim)).pages === 0);
  const stalled = [];
  for (let i = 0; i < 16; i++) {
    const p = await page(sim);
    p.stall();
    stalled.push(p);
  }
  const extra = await page(sim);
  await waitFor('the 17th page is closed', () => extra.closeCode !== undefined || extra.ended);
  check('a 17th page is refused as a policy violation, with the reason', extra.closeCode === 1008 &&
    /too many pages are open \(16 at most\)/.test(extra.closeReason), [extra.closeCode, extra.closeReason]);
  let during = 0;
  check('16 pages that never read while the flood goes on: the service answers',
    await flood(sim, app, 40, () => { during = Math.max(during, sim.rss()); }));
  for (const p of stalled) p.close();
  await waitFor('the pages have gone', async () => (await state(sim)).pages === 0);
  // The heap is trimmed once the loop is idle after the pages went: a status round trip later it is.
  let after = 0;
  await waitFor('the memory back', async () => {
    sim.cli('status');
    after = sim.rss();
    return after <= baseline + 48 * MiB;
  }).catch(() => {});
  console.log(`  memory: ${mb(baseline)} after the record filled, at most ${mb(during)} with 16 pages that never read, ${mb(after)} once they went`);
  check('  the memory comes back once they have gone (within 48 MiB of before the pages)', after <= baseline + 48 * MiB,
    { baseline, during, after });
  const fresh = await page(sim);
  await waitFor('a new page works', () => fresh.messages.length >= 2);
  check('  and a new page gets the state and the log', fresh.messages[0].type === 'state' && fresh.closeCode === undefined);
  fresh.close();
}

// A raw connection: resolves {closed, bytes} when the server closes it.
function connection(sim, send = '') {
  const s = net.connect(sim.port, '127.0.0.1');
  const c = { socket: s, closed: false, bytes: 0 };
  c.done = new Promise((resolve) => {
    s.on('data', (d) => { c.bytes += d.length; });
    s.on('close', () => { c.closed = true; resolve(c); });
    s.on('error', () => {});
  });
  if (send) s.write(send);
  return c;
}

// Sends a byte of a header every 100 ms, never ending it.
function trickler(sim) {
  const c = connection(sim, 'GET /api/state HTTP/1.1\r\nX-Slow: ');
  c.timer = setInterval(() => { if (!c.closed) c.socket.write('x'); }, 100);
  c.done.then(() => clearInterval(c.timer));
  return c;
}

async function deadlines(sim, app) {
  console.log('# HTTP deadlines: --http-idle-timeout 1, --http-request-timeout 1');
  const live = await page(sim);
  const idle = connection(sim);
  const half = connection(sim, 'GET /api/state HTTP/1.1\r\nHo');
  const slow = trickler(sim);
  await Promise.all([idle.done, half.done, slow.done]);
  check('an idle connection is closed', idle.closed && idle.bytes === 0);
  check('a request sent in half is closed unanswered', half.closed && half.bytes === 0);
  check('a request that trickles in is closed while it still trickles', slow.closed && slow.bytes === 0);
  const second = connection(sim);
  await second.done;
  check('a live page outlives two idle times in a row', !live.ended && live.closeCode === undefined);
  const kept = await new Promise((resolve) => {
    const s = net.connect(sim.port, '127.0.0.1');
    let text = '';
    s.on('data', (d) => { text += d; });
    s.on('close', () => resolve(text));
    s.write(`GET /api/state HTTP/1.1\r\nHost: ${sim.host}\r\nAuthorization: Bearer ${sim.token}\r\n\r\n`);
  });
  check('a kept connection is answered, then closed once idle', /^HTTP\/1\.1 200/.test(kept));
  // The light drops a request of type 7: the caller waits for its timeout, longer than either deadline.
  const r = await call(sim, { command: 'request', options: { app, 'raw-type': 7, uri: '/light/1/switch', timeout: 3 } });
  check('a request waiting for its application is not cut by the deadlines', r.json && r.json.exit === 1 &&
    /no response to request \d+ within 3 s/.test(r.json.error), r.text);
  live.close();
}

async function accepting(sim) {
  console.log('# accepting new connections while many trickle');
  const slow = [];
  const t0 = Date.now();
  for (let i = 0; i < 150; i++) slow.push(trickler(sim));
  for (const c of slow) c.done.then(() => { c.at = Date.now(); });
  await waitFor('the tricklers are connected', () => slow.every((c) => c.socket.readyState === 'open'));
  const answered = [];
  for (let i = 0; i < 20; i++) answered.push((await request(sim, 'GET', '/api/state', { headers: bearer(sim) })).status);
  const open = slow.filter((c) => !c.closed).length;
  check(`20 requests answered one after another while the 150 trickle (${open} still open)`,
    answered.every((s) => s === 200) && open === 150, { answered, open, closedAt: slow.filter((c) => c.closed).map((c) => c.at - t0) });
  for (const c of slow) c.socket.destroy();
}

async function main() {
  const build = process.argv[2];
  const sim = new Sim(build);
  const quick = new Sim(build);
  try {
    await sim.start(['--max-events', '1000', '--max-event-bytes', '32M']);
    const app = await startLight(sim);
    await record(sim, app);
    await pages(sim, app, sim.rss());
    await accepting(sim);
    await quick.start(['--http-idle-timeout', '1', '--http-request-timeout', '1']);
    await deadlines(quick, await startLight(quick));
  } finally {
    sim.stop();
    quick.stop();
  }
}

run(main);
