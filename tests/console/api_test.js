// The console's HTTP and WebSocket API without a browser: who may call it
// (token, Host, Origin), bounded and malformed bodies, the command line's
// checks and texts, every operation, and live sockets that read slowly or
// not at all while the service keeps serving.
// Usage: node api_test.js BUILD_DIR
'use strict';
const net = require('net');
const { Sim, waitFor, request, utf8Json, jsonLines } = require('./sim.js');
const { check, run } = require('./checks.js');
const { WsClient } = require('./ws_client.js');


const bearer = (sim) => ({ Authorization: 'Bearer ' + sim.token });
const call = (sim, body, headers = {}) =>
  request(sim, 'POST', '/api/command', { headers: { ...bearer(sim), ...headers }, body: JSON.stringify(body) });

// Headers alone, on a raw socket: the answer comes before any body is sent.
function headersOnly(sim, lines) {
  return new Promise((resolve) => {
    const s = net.connect(sim.port, '127.0.0.1');
    let text = '';
    s.on('data', (d) => { text += d; if (text.includes('\r\n\r\n')) { s.destroy(); resolve(Number(text.split(' ')[1])); } });
    s.write(lines.join('\r\n') + '\r\n\r\n');
  });
}

async function guards(sim) {
  console.log('# who may call: token, Host, Origin');
  const t = sim.token;
  const evil = 'http://evil.example';
  // name | path | headers | status
  const cases = [
    ['no token', '/api/state', {}, 401],
    ['a wrong token', '/api/state?token=' + '0'.repeat(32), {}, 403],
    ['a token one digit short', '/api/state?token=' + t.slice(1), {}, 403],
    ['the token in the query', '/api/state?token=' + t, {}, 200],
    ['the token as a bearer', '/api/state', bearer(sim), 200],
    ['the page without a token', '/', {}, 401],
    ['its script without a token', '/console.js', {}, 401],
    ['its script with the token', '/console.js?token=' + t, {}, 200],
    ['a Host of another name', '/api/state', { ...bearer(sim), Host: 'evil.example:' + sim.port }, 403],
    ['a Host of another port', '/api/state', { ...bearer(sim), Host: '127.0.0.1:' + (sim.port + 1) }, 403],
    ['localhost on a loopback console', '/api/state', { ...bearer(sim), Host: 'localhost:' + sim.port }, 200],
    ['another Origin', '/api/state', { ...bearer(sim), Origin: evil }, 403],
    ['the null Origin', '/api/state', { ...bearer(sim), Origin: 'null' }, 403],
    ['an Origin of another port', '/api/state', { ...bearer(sim), Origin: 'http://127.0.0.1:' + (sim.port + 1) }, 403],
    ['its own Origin', '/api/state', { ...bearer(sim), Origin: 'http://' + sim.host }, 200],
    ['an unknown page', '/nothing?token=' + t, {}, 404],
  ];
  for (const [name, path, headers, status] of cases) {
    const r = await request(sim, 'GET', path, { headers });
    check(`${name}: ${status}`, r.status === status, r.status + ' ' + r.text);
  }
  const page = await request(sim, 'GET', '/?token=' + t);
  check('the page names its script and style with the token', page.text.includes('console.js?token=' + t) &&
    page.text.includes('console.css?token=' + t));
  check('  and forbids scripts from elsewhere', /script-src 'self'/.test(page.headers['content-security-policy']));

  const before = sim.cli('status').out.split('\n')[0];
  const r = await call(sim, { command: 'uris', args: ['/stolen'] }, { Origin: evil });
  check('a command from another origin is refused', r.status === 403);
  check('  and does nothing', sim.cli('status').out.split('\n')[0] === before);

  // name | path | headers | status
  const ws = [
    ['a live socket without a token', '/api/live', {}, 401],
    ['a live socket with a wrong token', '/api/live?token=' + 'f'.repeat(32), {}, 403],
    ['a live socket from another origin', '/api/live?token=' + t, { Origin: evil }, 403],
    ['a live socket on another Host', '/api/live?token=' + t, {}, 403, 'evil.example:' + sim.port],
    ['a live socket from its own page', '/api/live?token=' + t, { Origin: 'http://' + sim.host }, 101],
  ];
  for (const [name, path, headers, status, host] of ws) {
    const { status: got, client } = await WsClient.open(sim.port, host || sim.host, path, headers);
    check(`${name}: ${status}`, got === status, got);
    client.close();
  }
}

async function bodies(sim) {
  console.log('# bodies: bounded, whole JSON, the command line\'s checks');
  const head = (extra) => ['POST /api/command HTTP/1.1', 'Host: ' + sim.host, 'Authorization: Bearer ' + sim.token, ...extra];
  check('a body over the limit is refused before it is sent: 413',
    await headersOnly(sim, head(['Content-Length: 100000000'])) === 413);
  check('a body without a length is refused: 411',
    await headersOnly(sim, head(['Transfer-Encoding: chunked'])) === 411);
  // name | raw body | error
  const malformed = [
    ['not JSON', '{"command":', 'a call is one JSON object'],
    ['a list', '[]', 'a call is one JSON object'],
    ['empty', '', 'a call is one JSON object'],
    ['an unknown command', '{"command":"bogus"}', 'unknown command "bogus"'],
    ['serve', '{"command":"serve"}', 'unknown command "serve"'],
    ['an unknown option', '{"command":"status","options":{"bogus":1}}', 'unknown option --bogus'],
    ['a file of the simulator\'s machine', '{"command":"request","options":{"type":"get","uri":"/x","body-file":"/etc/passwd"}}',
      '--body-file is for the command line only'],
    ['following for ever', '{"command":"events","options":{"follow":true}}', '--follow is for the command line only'],
    ['a flag given a value', '{"command":"events","options":{"text":"yes"}}', '--text is a flag: true or false'],
    ['a value given a flag', '{"command":"request","options":{"type":true,"uri":"/x"}}', '--type takes a value (TYPE)'],
    ['args not a list', '{"command":"registration","args":"true"}', 'args is a list of words'],
  ];
  for (const [name, body, error] of malformed) {
    const r = await request(sim, 'POST', '/api/command', { headers: bearer(sim), body });
    check(`${name}: 400, exit 2, "${error}"`, r.status === 400 && r.json && r.json.exit === 2 && r.json.error === error,
      r.text);
  }
  // command line | the same call | both refuse with the command line's words
  const same = [
    [['request', '--type', 'patch', '--uri', '/x'], { command: 'request', options: { type: 'patch', uri: '/x' } }],
    [['request', '--type', 'get', '--uri', '/x', '--body', '{bad'], { command: 'request', options: { type: 'get', uri: '/x', body: '{bad' } }],
    [['request', '--type', 'get'], { command: 'request', options: { type: 'get' } }],
    [['request', '--type', 'get', '--uri', '/x', '--app', '0'], { command: 'request', options: { type: 'get', uri: '/x', app: 0 } }],
    [['request', '--type', 'get', '--uri', '/x', '--timeout', 'soon'], { command: 'request', options: { type: 'get', uri: '/x', timeout: 'soon' } }],
    [['registration', 'maybe'], { command: 'registration', args: ['maybe'] }],
    [['registration'], { command: 'registration' }],
    [['fail', 'nosuch', '1'], { command: 'fail', args: ['nosuch', 1] }],
    [['fail', 'send_notify', 'abc'], { command: 'fail', args: ['send_notify', 'abc'] }],
    [['uris', '--clear', '/a'], { command: 'uris', args: ['/a'], options: { clear: true } }],
    [['wait', 'notify', '--count', '0'], { command: 'wait', args: ['notify'], options: { count: 0 } }],
    [['events', '--kind', 'nosuch'], { command: 'events', options: { kind: 'nosuch' } }],
    [['disconnect', '--app', 'one'], { command: 'disconnect', options: { app: 'one' } }],
    [['status', 'extra'], { command: 'status', args: ['extra'] }],
  ];
  for (const [argv, body] of same) {
    const cli = sim.cli(...argv);
    const r = await call(sim, body);
    check(`'${argv.join(' ')}' is refused alike: "${r.json && r.json.error}"`,
      cli.code === 2 && r.status === 400 && r.json.exit === 2 && r.json.error && cli.err.includes(r.json.error),
      cli.err + ' | ' + r.text);
  }
  // Bytes that are not UTF-8 inside the call's JSON strings: refused as the command line refuses them.
  const bytes = (json) => Buffer.from(json.replace('@', '\u0001'), 'latin1').map((b) => (b === 1 ? 0xff : b));
  // command line (bash, which can pass a byte 0xff) | the call
  for (const [line, json] of [
    [`"$0" request --type get --uri $'/\\xff'`, '{"command":"request","options":{"type":"get","uri":"/@"}}'],
    [`"$0" uris $'/\\xff'`, '{"command":"uris","args":["/@"]}']]) {
    const cli = require('child_process').spawnSync('bash', ['-c', line, sim.bin], { env: sim.env, encoding: 'utf8' });
    const r = await request(sim, 'POST', '/api/command', { headers: bearer(sim), body: bytes(json) });
    check(`text that is not UTF-8 (${line.split(' ')[1]}): refused alike, "${r.json && r.json.error}"`, cli.status === 2 &&
      r.status === 400 && r.json.error && cli.stderr.includes(r.json.error), cli.stderr + ' | ' + r.text);
  }
  const big = 'x'.repeat(4 * 1024 * 1024 + 1);
  const r = await call(sim, { command: 'request', options: { type: 'put', uri: '/x', 'raw-body': big } });
  check('a request body over the frame limit: the command line\'s refusal', r.json && r.json.exit === 2 &&
    /more than 4 MiB/.test(r.json.error), r.text.slice(0, 200));
}

async function operations(sim) {
  console.log('# every operation, with the light connected');
  const light = sim.app('light');
  await waitFor('the light registered', () => sim.cli('wait', 'set_cloud_reg_status_cb', '--timeout', '0').code === 0);
  const app = sim.appOf(light.pid);
  const live = (await WsClient.open(sim.port, sim.host, '/api/live?token=' + sim.token)).client;
  const acked = () => { for (const m of live.messages) if (m.n > (live.acked || 0)) { live.ack(m.n); live.acked = m.n; } };
  await waitFor('the first live messages', () => live.messages.length >= 2);
  check('a live socket starts with the state', live.messages[0].type === 'state' && live.messages[0].n === 1 &&
    live.messages[0].apps.some((a) => a.app === app && a.pid === light.pid), live.messages[0]);
  check('  then the log so far', live.messages[1].type === 'events' && live.messages[1].replay === true &&
    live.messages[1].total === live.messages[1].events.length && live.messages[1].events[0].kind === 'connect');
  acked();

  let r = await call(sim, { command: 'status' });
  check('status: the service, then the light with its name', r.json.exit === 0 && r.json.out[0].kind === 'service' &&
    r.json.out[1].app === app && r.json.out[1].name === 'orvane-sample-light' && r.json.out[1].request_cb !== null, r.text);
  r = await call(sim, { command: 'request', options: { app, type: 'put', uri: '/light/1/switch', body: '{"on":true}' } });
  check('request to the light by its number: its answer', r.json.exit === 0 && r.json.out[0].result === true &&
    r.json.out[0].payload.on === true, r.text);
  const reqId = r.json.out[0].req_id;
  await waitFor('the response and the notification, live', () => {
    acked();
    const events = live.messages.filter((m) => m.type === 'events').flatMap((m) => m.events);
    return events.some((e) => e.kind === 'response' && e.req_id === reqId) && events.some((e) => e.kind === 'notify');
  });
  check('  and the log goes live to the socket, with the exact texts', live.messages.flatMap((m) => m.events || [])
    .some((e) => e.kind === 'notify' && e.payload_text !== undefined && e.app === app));
  r = await request(sim, 'GET', '/api/state', { headers: bearer(sim) });
  check('  and the history has it, answered', r.json.history.some((h) => h.req_id === reqId && h.exit === 0 &&
    h.app === app && h.result === true && h.payload.on === true), r.json.history);
  r = await call(sim, { command: 'request', options: { app: 99, type: 'get', uri: '/x' } });
  check('request to an application not connected: exit 4, naming it', r.status === 200 && r.json.exit === 4 &&
    r.json.error === 'no application number 99 is connected', r.text);
  r = await call(sim, { command: 'registration', args: ['true'] });
  check('registration: reaches the light', r.json.exit === 0 && r.json.out[0].apps.includes(app), r.text);
  await waitFor('the light hears it', () => light.out.includes('light: registered with the cloud'));
  r = await call(sim, { command: 'uris', args: ['/light/1/switch', '/x'] });
  check('uris: set', r.json.exit === 0 && r.json.out[0].uris.length === 2, r.text);
  await waitFor('the new state, live', () => {
    acked();
    return live.messages.some((m) => m.type === 'state' && m.service.uris.includes('/x'));
  });
  check('  and every page gets the new state', true);
  r = await call(sim, { command: 'uris', options: { clear: true } });
  check('uris --clear', r.json.exit === 0 && r.json.out[0].uris.length === 0, r.text);
  r = await call(sim, { command: 'update-ready', args: ['on'] });
  check('update-ready on', r.json.exit === 0 && r.json.out[0].update_ready === true);
  await call(sim, { command: 'update-ready', args: ['off'] });
  r = await call(sim, { command: 'fail', args: ['send_notify', -13] });
  check('fail: a forced result', r.json.exit === 0 && r.json.out[0].code === -13, r.text);
  r = await call(sim, { command: 'status' });
  check('  as status shows', r.json.out[0].fail.send_notify === -13);
  await call(sim, { command: 'fail', args: ['send_notify', 0] });
  r = await call(sim, { command: 'events', options: { kind: 'response', app } });
  check('events with the kind and app filters', r.json.exit === 0 && r.json.out.length >= 1 &&
    r.json.out.every((e) => e.kind === 'response' && e.app === app), r.text.slice(0, 300));
  r = await call(sim, { command: 'wait', args: ['notify'], options: { timeout: 1 } });
  check('wait: the first notification', r.json.exit === 0 && r.json.out[0].kind === 'notify', r.text);
  // The light drops a request of type 7: its caller gives up before any answer.
  const http = require('http');
  const body = JSON.stringify({ command: 'request', options: { app, 'raw-type': 7, uri: '/light/1/switch', timeout: 60 } });
  const gaveUp = http.request({ host: '127.0.0.1', port: sim.port, method: 'POST', path: '/api/command',
    headers: { ...bearer(sim), Host: sim.host, 'Content-Length': Buffer.byteLength(body) } });
  gaveUp.on('error', () => {});
  gaveUp.end(body);
  const history = async () => (await request(sim, 'GET', '/api/state', { headers: bearer(sim) })).json.history;
  await waitFor('the request waits', async () => (await history()).some((h) => h.type === 7 && h.exit === undefined));
  gaveUp.destroy();
  await waitFor('the request is given up', async () => (await history()).some((h) => h.type === 7 && h.exit === 1));
  check('a caller that goes away: its request ends in the history, given up',
    (await history()).find((h) => h.type === 7).error === 'the caller stopped waiting for the answer');
  r = await call(sim, { command: 'disconnect', options: { app: app + 1 } });
  check('disconnect of an application not connected: exit 4', r.json.exit === 4 &&
    r.json.error === `no application number ${app + 1} is connected`, r.text);
  r = await call(sim, { command: 'disconnect', options: { app } });
  check('disconnect of the light by its number', r.json.exit === 0 && r.json.out[0].disconnected === 1, r.text);
  await waitFor('the light goes', () => light.exitCode !== null);
  r = await request(sim, 'GET', '/api/state', { headers: bearer(sim) });
  check('  it leaves the state', r.json.apps.length === 0, r.json.apps);
  live.close();
}

async function slowPages(sim) {
  console.log('# pages that read slowly or not at all');
  const light = sim.app('light');
  await waitFor('the light registered', () => sim.cli('wait', 'set_cloud_reg_status_cb', '--count', '2', '--timeout', '0').code === 0);
  const app = sim.appOf(light.pid);
  const open = async () => (await WsClient.open(sim.port, sim.host, '/api/live?token=' + sim.token)).client;
  const lazy = await open();    // reads, never acks
  const stalled = await open(); // never reads at all
  stalled.stall();
  const reader = await open();  // reads and acks
  const readerAck = () => { const last = reader.messages[reader.messages.length - 1]; if (last && last.n !== reader.acked) { reader.acked = last.n; reader.ack(last.n); } };
  // Each answer carries its URI back: a megabyte a response, past any page's queue.
  const uri = '/' + 'u'.repeat(1024 * 1024);
  const answers = [];
  for (let i = 0; i < 40; i++) {
    const r = await call(sim, { command: 'request', options: { app, type: 'get', uri } });
    answers.push(r.json.exit);
    readerAck();
  }
  check('the service answered every request while a page did not read', answers.length === 40 &&
    answers.every((x) => x === 0), answers.join(','));
  check('  and the command line too', sim.cli('status').code === 0);
  const responses = () => reader.messages.flatMap((m) => m.events || []).filter((e) => e.kind === 'response' && e.uri === uri).length;
  await waitFor('the reading page got every response', () => {
    readerAck();
    return responses() === 40;
  }, 60000).catch((e) => { console.log('  responses: ' + responses() + ', messages: ' + reader.messages.length +
    ', ended: ' + reader.ended + ', close: ' + reader.closeCode); throw e; });
  check('a page that reads and acks gets every event', true);
  check('a page that never acks got no more than the window of messages',
    lazy.messages.length > 0 && lazy.messages.length <= 4, lazy.messages.length);
  await waitFor('the pages that fell behind are closed', () => lazy.closeCode !== undefined || lazy.ended);
  check('  it is closed as a policy violation', lazy.closeCode === 1008 || lazy.ended, lazy.closeCode);
  stalled.resume();
  await waitFor('the stalled page is closed', () => stalled.ended || stalled.closeCode !== undefined);
  check('the page that never read is let go, having had at most the window', stalled.messages.length <= 4,
    stalled.messages.length);
  reader.close();
}

// Every line of the command line's output, each JSON in UTF-8; a bad one is {bad}.
const cliLines = (sim, ...args) => jsonLines(sim.cliBytes(...args).out);
const latin1 = (text) => Buffer.from(text, 'latin1');
const fromBase64 = (text) => Buffer.from(text || '', 'base64');
const stateOf = async (sim) => (await request(sim, 'GET', '/api/state', { headers: bearer(sim) })).json;
const TIME = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/;

async function rawText(sim) {
  console.log('# an application whose texts are not UTF-8, beside the light');
  const live = (await WsClient.open(sim.port, sim.host, '/api/live?token=' + sim.token)).client;
  const ackAll = () => { const last = live.messages[live.messages.length - 1]; if (last && last.n !== live.acked) { live.acked = last.n; live.ack(last.n); } };
  const raw = sim.rawApp([3, 20]);
  await waitFor('the raw application notified and pushed', () => raw.out.includes('pushed'));
  const rawApp = sim.appOf(raw.pid);
  const light = sim.appOf(sim.children.filter((c) => c.name === 'light' && c.exitCode === null).pop().pid);
  let r = await call(sim, { command: 'request', options: { app: rawApp, type: 'get', uri: '/raw/q' } });
  let answer;
  try { answer = utf8Json(r.bytes); } catch (e) { answer = undefined; }
  check('a request to it is answered in UTF-8, its payload\'s strings with U+FFFD', answer && answer.exit === 0 &&
    answer.out[0].uri === '/raw/q' && answer.out[0].payload.text === 'answer \ufffd\ufffd', r.text);

  const events = cliLines(sim, 'events');
  const lastNotify = events.filter((e) => e.kind === 'notify').length;
  const waited = cliLines(sim, 'wait', 'notify', '--count', String(lastNotify), '--text');
  check('wait --text for its last notification: JSON in UTF-8', waited.length === 1 && !waited[0].bad &&
    waited[0].app === rawApp && waited[0].uri_bytes !== undefined, waited);
  const texts = cliLines(sim, 'events', '--text');
  const status = cliLines(sim, 'status');
  const state = await request(sim, 'GET', '/api/state', { headers: bearer(sim) });
  let stateJson;
  try { stateJson = utf8Json(state.bytes); } catch (e) { stateJson = undefined; }
  // name | lines
  for (const [name, lines] of [['events', events], ['events --text', texts], ['status', status],
    ['serve\'s own lines (ready and events)', jsonLines(Buffer.concat(sim.serve.stdoutBytes))]])
    check(`every line of ${name} is JSON in UTF-8 (${lines.length} lines)`, lines.length > 0 && lines.every((l) => !l.bad),
      lines.filter((l) => l.bad));
  check('/api/state is JSON in UTF-8', stateJson !== undefined, state.bytes.toString('latin1').slice(0, 300));

  const notify = events.find((e) => e.kind === 'notify' && e.app === rawApp);
  check('a URI that is not UTF-8: U+FFFD in "uri", its exact bytes in "uri_bytes"', notify &&
    notify.uri === '/raw/\ufffd\ufffd' && fromBase64(notify.uri_bytes).equals(latin1('/raw/\xff\xfe')), notify);
  check('  strings and names inside the payload get U+FFFD, and no _bytes of their own', notify &&
    notify.payload.text === 'bad \ufffd\ufffd' && notify.payload['\ufffd key'] === 'v' &&
    notify.payload.list[0] === '\ufffd' && !('text_bytes' in notify.payload), notify && notify.payload);
  const notifyText = texts.find((e) => e.seq === (notify && notify.seq));
  const exact = notifyText && fromBase64(notifyText.payload_text_bytes);
  check('  --text: "payload_text" with U+FFFD, "payload_text_bytes" the payload exactly as it came', notifyText &&
    notifyText.payload_text.includes('bad \ufffd\ufffd') && exact.includes(latin1('"bad \xff\xfe"')) &&
    JSON.stringify(JSON.parse(exact.toString('utf8'))) === JSON.stringify(notify.payload), notifyText);
  const push = events.find((e) => e.kind === 'push_msg' && e.app === rawApp);
  check('  a message\'s strings too', push && push.message.noti_uri === '/raw/\ufffd\ufffd', push);
  const response = events.find((e) => e.kind === 'response' && e.app === rawApp);
  check('a response carries the request\'s URI', response && response.uri === '/raw/q', response);
  const app = status.find((l) => l.kind === 'app' && l.app === rawApp);
  check('a program name that is not UTF-8: U+FFFD in "name", its bytes in "name_bytes"', app &&
    app.name === 'raw-\ufffd\ufffd' && fromBase64(app.name_bytes).equals(latin1('raw-\xff\xfe')), app);
  check('every event has its receive time right after seq', events.every((e) => e.kind === 'dropped' ||
    (TIME.test(e.time) && Object.keys(e)[1] === 'time')), events.find((e) => !TIME.test(e.time)));

  // Bad sequences of every sort, each to be one U+FFFD or more exactly as a browser decodes them.
  const cases = ['\xc0\xaf', '\xe0\x80\xaf', '\xed\xa0\x80', '\xf4\x90\x80\x80', '\xe2\x82', '\xf0\x9f\x98', '\xff',
    '\x80\x80', '\xe0\xa0', '\xf0\x90\x80', '\xf8\x88\x80\x80\x80', '\xc2'].map(latin1);
  const body = Buffer.concat([Buffer.from('ok \u00e9 \u20ac \u{1f600}|'), ...cases.flatMap((c) => [c, Buffer.from('|')])]);
  const file = require('path').join(sim.work, 'bad-body');
  require('fs').writeFileSync(file, body);
  sim.cli('request', '--app', String(light), '--type', 'put', '--uri', '/light/1/switch', '--raw-body-file', file);
  const sent = (await stateOf(sim)).history.pop();
  check('a body that is not UTF-8 in the history: U+FFFD as a browser decodes it, and the exact bytes',
    sent.body === new TextDecoder().decode(body) && fromBase64(sent.body_bytes).equals(body), sent);

  if (stateJson) {
    check('the state lists both applications', stateJson.apps.some((a) => a.app === rawApp && a.name_bytes) &&
      stateJson.apps.some((a) => a.app === light), stateJson.apps);
    const res = stateJson.resources.filter((x) => x.app === rawApp);
    const notified = res.find((x) => x.last === 'notify');
    check('its resources: the notified URI with its bytes, latest state, count and time', notified &&
      notified.uri === '/raw/\ufffd\ufffd' && fromBase64(notified.uri_bytes).equals(latin1('/raw/\xff\xfe')) &&
      notified.count === 3 && notified.state.n === 3 && TIME.test(notified.time) && notified.seq > 0, res);
    check('  and the answered one', res.some((x) => x.last === 'response' && x.uri === '/raw/q' && x.count === 1 &&
      x.state.text === 'answer \ufffd\ufffd'), res);
    const h = stateJson.history.find((x) => x.app === rawApp);
    check('the history has the request with its times, sent and answered', h && TIME.test(h.time) &&
      TIME.test(h.answered_time) && h.answered_time >= h.time && h.payload.text === 'answer \ufffd\ufffd', h);
    check('the state says nothing was dropped', stateJson.dropped.events === 0 && stateJson.dropped.bytes === 0,
      stateJson.dropped);
  }
  // Since the raw application came: the replay holds only the newest megabytes of the pages before.
  const first = events.find((e) => e.app === rawApp).seq;
  const recent = events.filter((e) => e.seq >= first);
  const seqs = new Set();
  await waitFor('every event, live', () => {
    ackAll();
    for (const m of live.messages) for (const e of m.events || []) seqs.add(e.seq);
    return recent.every((e) => seqs.has(e.seq));
  });
  check('the live socket got every event, each message UTF-8 JSON', live.badText === 0, live.badText);
  live.close();
  const again = (await WsClient.open(sim.port, sim.host, '/api/live?token=' + sim.token)).client;
  const replayed = new Set();
  await waitFor('a reloaded page\'s replay', () => {
    const last = again.messages[again.messages.length - 1];
    if (last && last.n !== again.acked) { again.acked = last.n; again.ack(last.n); }
    for (const m of again.messages) for (const e of m.events || []) replayed.add(e.seq);
    return recent.every((e) => replayed.has(e.seq));
  });
  check('a reloaded page gets the state with both applications and every event again',
    again.badText === 0 && again.messages[0].apps.some((a) => a.app === rawApp), again.messages[0].apps);
  again.close();
  raw.kill('SIGTERM');
}

async function main() {
  const sim = new Sim(process.argv[2]);
  try {
    await sim.start();
    await guards(sim);
    await bodies(sim);
    await operations(sim);
    await slowPages(sim);
    await rawText(sim);
  } finally {
    sim.stop();
  }
}

run(main);
