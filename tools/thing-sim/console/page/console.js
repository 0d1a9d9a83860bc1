// The console's page: the simulator's state, live, and its calls. The log,
// the resources view and the request form are in their own scripts, loaded
// before this one; this one starts them. Everything an application sent is
// shown as text only.
'use strict';

const TYPES = ['get', 'put', 'post', 'delete'];
const METHODS = ['send_response', 'send_notify', 'send_push_msg', 'send_notification_msg', 'get_uris',
  'set_request_cb', 'unset_request_cb', 'set_cloud_reg_status_cb', 'unset_cloud_reg_status_cb'];

const $ = (id) => document.getElementById(id);

function token() {
  const given = new URLSearchParams(location.search).get('token');
  if (given) sessionStorage.setItem('orvane-console-token', given);
  return given || sessionStorage.getItem('orvane-console-token') || '';
}
const TOKEN = token();

// An element with text (never HTML) and children.
function el(tag, attrs, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (k === 'class') e.className = v;
    else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else if (k === 'disabled') e.disabled = !!v;
    else e.setAttribute(k, v);
  }
  for (const c of children) if (c !== null && c !== undefined) e.append(c instanceof Node ? c : document.createTextNode(String(c)));
  return e;
}

// The keys of a button, for an element that acts as one.
const activates = (fn) => (k) => {
  if (k.key === 'Enter' || k.key === ' ') {
    k.preventDefault();
    fn();
  }
};

// A button that calls the simulator: disabled while it is gone.
function liveButton(text, onclick, attrs) {
  return el('button', { type: 'button', class: 'needs-live', onclick, disabled: !live, ...(attrs || {}) }, text);
}

// A message in the user's words, with the words of the program one click away.
function withDetail(text, detail) {
  if (!detail) return el('span', {}, text);
  return el('details', { class: 'detail' }, el('summary', {}, text), el('pre', {}, detail));
}

function notice(text, bad, detail) {
  $('notice').replaceChildren(withDetail(text, detail));
  $('notice').className = bad ? 'bad' : '';
  $('notice').title = text;
}

// What went wrong with a call, as its user would say it.
function callProblem(command, answer) {
  if (answer.status === 401 || answer.status === 403)
    return 'The simulator no longer takes this page\'s token: it was restarted with another one. Open the URL it printed.';
  if (answer.status === 413) return 'That is too large for the console to send.';
  if (answer.unreachable) return 'The simulator did not answer: it has stopped, or the connection to it broke.';
  const error = answer.error || '';
  const late = /^no response .* within (\S+) s$/.exec(error);
  switch (answer.exit) {
    case 1: return late ? 'The application did not answer within ' + late[1] + ' s.' : 'It did not work: ' + error;
    case 2: return 'The simulator refused it: ' + error;
    case 3: return 'No simulator is running.';
    case 4: return command === 'request' ? 'There is no application to send it to: ' + error : 'Nothing to act on: ' + error;
    default: return 'It did not work: ' + error;
  }
}

// The program's own words for a failed call.
function callDetail(command, answer) {
  if (answer.unreachable) return command + ': ' + answer.error;
  return command + ': exit ' + answer.exit + (answer.status && answer.status !== 200 ? ' (HTTP ' + answer.status + ')' : '') +
    (answer.error ? ': ' + answer.error : '');
}

// One API call: the command line as JSON; resolves to {out, exit, error,
// status, unreachable}. A failure is also said in the header.
async function call(command, options, args) {
  const body = JSON.stringify({ command, options: options || {}, args: args || [] });
  let answer;
  try {
    const r = await fetch('/api/command', {
      method: 'POST', body,
      headers: { 'Authorization': 'Bearer ' + TOKEN, 'Content-Type': 'application/json' },
    });
    let json = {};
    try { json = await r.json(); } catch (e) { json = { exit: 1, error: 'HTTP ' + r.status }; }
    answer = { out: [], ...json, status: r.status };
  } catch (e) {
    answer = { out: [], exit: 1, error: String(e), unreachable: true };
  }
  if (answer.exit !== 0) notice(command + ': ' + callProblem(command, answer), true, callDetail(command, answer));
  else notice(command + ': done');
  return answer;
}

// ---- state: applications, settings ------------------------------------------

let state = { service: { uris: [], fail: {} }, apps: [], history: [] };

function callbackMark(name, delegate) {
  return el('span', { class: delegate ? 'yes' : 'no' }, (delegate ? '✓ ' : '✗ ') + name);
}

// A text that came with the exact bytes beside it: the text (with U+FFFD)
// and a mark that shows the bytes on hover.
function outsideText(text, bytes) {
  if (!bytes) return el('span', {}, text);
  const shown = escapedRuns(base64Bytes(bytes), 512).map((r) => r.s).join('');
  return el('span', {}, text, ' ', el('span', { class: 'not-utf8', title: 'as it arrived: ' + shown }, 'not UTF-8'));
}

function appLabel(a) {
  return 'app ' + a.app + (a.name ? ' · ' + a.name : '');
}

function drawApps() {
  const list = $('apps');
  list.replaceChildren();
  if (!state.apps.length) list.append(el('li', { class: 'empty' }, 'none connected'));
  for (const a of state.apps) {
    list.append(el('li', { 'data-app': a.app },
      el('div', { class: 'row' },
        el('span', { class: 'name' }, 'app ' + a.app, a.name ? ' · ' : '', a.name ? outsideText(a.name, a.name_bytes) : ''),
        el('span', { class: 'meta' }, 'pid ' + a.pid + ' · uid ' + a.uid),
        liveButton('Disconnect', () => call('disconnect', { app: a.app }))),
      el('div', { class: 'meta' }, 'since ' + (a.connected_since || '?')),
      el('div', { class: 'row' }, callbackMark('request', a.request_cb),
        callbackMark('registration status', a.cloud_reg_status_cb))));
  }
  formAppsChanged();
  logAppsChanged();
}

function fillSelect(select, pairs) {
  const keep = select.value;
  select.replaceChildren(...pairs.map(([v, t]) => el('option', { value: v }, t)));
  if (pairs.some(([v]) => v === keep)) select.value = keep;
}

function drawSettings() {
  const s = state.service;
  $('update-ready').checked = !!s.update_ready;
  if (document.activeElement !== $('uris')) $('uris').value = (s.uris || []).join('\n');
  const fails = $('fails');
  fails.replaceChildren();
  for (const [method, code] of Object.entries(s.fail || {}))
    fails.append(el('li', { class: 'row' }, method + ' → ' + code, liveButton('clear', () => call('fail', {}, [method, 0]))));
  if (!fails.children.length) fails.append(el('li', { class: 'empty' }, 'no failure injected'));
  const uris = new Set([...(s.uris || []), ...state.history.map((h) => h.uri), ...resourceUris()]);
  $('uri-list').replaceChildren(...[...uris].map((u) => el('option', { value: u })));
}

function setState(s) {
  state = s;
  drawApps();
  drawSettings();
  drawHistory();
  resourcesFromState(s.resources || []);
  logDroppedBySimulator(s.dropped, s.limits);
}

// ---- the live socket ----------------------------------------------------------

let socket = null;
let retry = 500;
let live = false;

// Live or gone: what needs the simulator is enabled only while it is there.
function setLive(on, text) {
  live = on;
  $('link').textContent = text;
  $('link').className = on ? 'badge' : 'badge off';
  document.body.classList.toggle('offline', !on);
  for (const b of document.querySelectorAll('.needs-live')) b.disabled = !on;
  checkForm();
}

function connect() {
  const url = (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host +
    '/api/live?token=' + encodeURIComponent(TOKEN);
  socket = new WebSocket(url);
  socket.onopen = () => {
    retry = 500;
    resetResources();
    setLive(true, 'live');
  };
  socket.onmessage = (m) => {
    const msg = JSON.parse(m.data);
    if (msg.type === 'state') setState(msg);
    else if (msg.type === 'events') {
      addEntries(msg.events, msg.replay, msg.total);
      resourcesFromEvents(msg.events, msg.replay);
    }
    socket.send(JSON.stringify({ type: 'ack', n: msg.n }));
  };
  socket.onclose = async () => {
    setLive(false, 'the simulator is gone: reconnecting…');
    setTimeout(connect, retry);
    retry = Math.min(retry * 2, 5000);
    // One that is back with another token refuses this page's.
    try {
      const r = await fetch('/api/state', { headers: { 'Authorization': 'Bearer ' + TOKEN } });
      if (r.status === 401 || r.status === 403)
        $('link').textContent = 'the simulator was restarted with another token: open the URL it printed';
    } catch (e) { /* not back yet */ }
  };
}

function setupSettings() {
  for (const m of METHODS) $('fail-method').append(el('option', {}, m));
  $('reg-true').addEventListener('click', () => call('registration', {}, ['true']));
  $('reg-false').addEventListener('click', () => call('registration', {}, ['false']));
  $('update-ready').addEventListener('change', (e) => call('update-ready', {}, [e.target.checked ? 'on' : 'off']));
  $('uris-set').addEventListener('click', () => {
    const uris = $('uris').value.split('\n').map((u) => u.trim()).filter((u) => u);
    call('uris', uris.length ? {} : { clear: true }, uris);
  });
  $('uris-clear').addEventListener('click', () => call('uris', { clear: true }));
  $('fail-set').addEventListener('click', () => call('fail', {}, [$('fail-method').value, $('fail-code').value]));
  $('disconnect-all').addEventListener('click', () => call('disconnect'));
}

function setup() {
  setupSettings();
  setupLog();
  setupResources();
  setupForm();
  setLive(false, 'connecting…');
  connect();
}

setup();
