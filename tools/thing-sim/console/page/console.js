// The console's page: the simulator's state and event log, live, and forms
// that call its API. Everything an application sent is shown as text only.
'use strict';

const MAX_ENTRIES = 10000;  // kept in the page; older ones are dropped with a note
const MAX_ROWS = 300;       // drawn at a time, newest first
const TYPES = ['get', 'put', 'post', 'delete'];
const METHODS = ['send_response', 'send_notify', 'send_push_msg', 'send_notification_msg', 'get_uris',
  'set_request_cb', 'unset_request_cb', 'set_cloud_reg_status_cb', 'unset_cloud_reg_status_cb'];
const KINDS = ['connect', 'disconnect', 'is_update_ready', 'set_request_cb', 'unset_request_cb',
  'set_cloud_reg_status_cb', 'unset_cloud_reg_status_cb', 'response', 'notify', 'push_msg',
  'notification_msg', 'get_uris', 'unknown'];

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
    else e.setAttribute(k, v);
  }
  for (const c of children) e.append(c instanceof Node ? c : document.createTextNode(String(c)));
  return e;
}

function notice(text, bad) {
  const n = $('notice');
  n.textContent = text;
  n.className = bad ? 'bad' : '';
}

// One API call: the command line as JSON; resolves to {out, exit, error}.
async function call(command, options, args) {
  const body = JSON.stringify({ command, options: options || {}, args: args || [] });
  try {
    const r = await fetch('/api/command', {
      method: 'POST', body,
      headers: { 'Authorization': 'Bearer ' + TOKEN, 'Content-Type': 'application/json' },
    });
    const answer = await r.json();
    if (answer.exit !== 0) notice(command + ': ' + (answer.error || 'exit ' + answer.exit), true);
    else notice(command + ': done');
    return answer;
  } catch (e) {
    notice(command + ': the simulator did not answer (' + e.message + ')', true);
    return { out: [], exit: 1, error: String(e) };
  }
}

// ---- state: applications, settings, history --------------------------------

let state = { service: { uris: [], fail: {} }, apps: [], history: [] };

function callbackMark(name, delegate) {
  return el('span', { class: delegate ? 'yes' : 'no' }, (delegate ? '✓ ' : '✗ ') + name);
}

function drawApps() {
  const list = $('apps');
  list.replaceChildren();
  if (!state.apps.length) list.append(el('li', { class: 'empty' }, 'none connected'));
  for (const a of state.apps) {
    list.append(el('li', { 'data-app': a.app },
      el('div', { class: 'row' }, el('span', { class: 'name' }, 'app ' + a.app + (a.name ? ' · ' + a.name : '')),
        el('span', { class: 'meta' }, 'pid ' + a.pid + ' · uid ' + a.uid),
        el('button', { type: 'button', onclick: () => call('disconnect', { app: a.app }) }, 'Disconnect')),
      el('div', { class: 'meta' }, 'since ' + (a.connected_since || '?')),
      el('div', { class: 'row' }, callbackMark('request', a.request_cb),
        callbackMark('registration status', a.cloud_reg_status_cb))));
  }
  fillSelect($('req-app'), [['', 'latest with a request callback'],
    ...state.apps.map((a) => [String(a.app), 'app ' + a.app + ' ' + (a.name || '') + ' (pid ' + a.pid + ')'])]);
  fillSelect($('log-app'), [['', 'every application'],
    ...appsSeen().map((n) => [String(n), 'app ' + n])]);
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
    fails.append(el('li', { class: 'row' }, method + ' → ' + code,
      el('button', { type: 'button', onclick: () => call('fail', {}, [method, 0]) }, 'clear')));
  if (!fails.children.length) fails.append(el('li', { class: 'empty' }, 'no failure injected'));
  const uris = new Set([...(s.uris || []), ...state.history.map((h) => h.uri)]);
  $('uri-list').replaceChildren(...[...uris].map((u) => el('option', { value: u })));
}

function drawHistory() {
  const list = $('history');
  list.replaceChildren();
  for (const h of state.history.slice().reverse()) {
    const whole = h.uri.length === h.uri_size && h.body.length === h.body_size;
    const result = h.exit === undefined ? 'waiting' : h.exit === 0 ? 'result ' + h.result : 'exit ' + h.exit;
    list.append(el('li', {},
      el('span', { class: 'what' }, '#' + h.req_id + ' app ' + h.app + ' ' + (TYPES[h.type] || h.type) + ' ' + h.uri),
      el('span', { class: 'meta' }, result),
      whole ? el('button', { type: 'button', onclick: () => again(h) }, 'Again')
        : el('span', { class: 'meta', title: 'too large to keep whole' }, 'large')));
  }
}

function again(h) {
  if (state.apps.some((a) => a.app === h.app)) $('req-app').value = String(h.app);
  if (TYPES[h.type]) $('req-type').value = TYPES[h.type];
  $('req-uri').value = h.uri;
  $('req-body').value = h.body;
  checkBody();
}

function setState(s) {
  state = s;
  drawApps();
  drawSettings();
  drawHistory();
}

// ---- the log ----------------------------------------------------------------

let entries = [];   // oldest first
let dropped = 0;    // entries let go of to stay under MAX_ENTRIES
let notShown = 0;   // recorded before this page opened and not replayed
let paused = false;
let unseen = 0;     // arrived while paused

function appsSeen() {
  return [...new Set(entries.map((e) => e.app))].sort((a, b) => a - b);
}

function addEntries(list, replay, total) {
  if (replay) {
    entries = [];
    dropped = 0;
    notShown = Math.max(0, total - list.length);
  }
  for (const e of list) entries.push(e);
  if (entries.length > MAX_ENTRIES) {
    dropped += entries.length - MAX_ENTRIES;
    entries = entries.slice(entries.length - MAX_ENTRIES);
  }
  if (paused && !replay) unseen += list.length;
  scheduleDraw();
}

// What a line of the log says in brief.
function summary(e) {
  const text = e.payload_text !== undefined ? e.payload_text : e.message_text;
  const parts = [];
  if (e.uri !== undefined) parts.push(e.uri);
  if (e.req_id !== undefined) parts.push('req ' + e.req_id);
  if (e.result !== undefined) parts.push('result ' + e.result);
  if (text !== undefined) parts.push(text.length > 120 ? text.slice(0, 120) + '…' : text);
  if (e.delegate) parts.push('delegate ' + JSON.stringify(e.delegate));
  if (e.pid !== undefined) parts.push('pid ' + e.pid + (e.accepted === false ? ' refused' : ''));
  if (e.reply !== undefined && e.reply !== 0) parts.push('reply ' + e.reply);
  return parts.join(' · ');
}

function entryRow(e) {
  const shown = {};
  const exact = [];
  for (const [k, v] of Object.entries(e)) {
    if (k.endsWith('_text')) exact.push([k.slice(0, -5), v]);
    else shown[k] = v;
  }
  const body = el('div', { class: 'body' }, el('h4', {}, 'JSON'), el('pre', { class: 'json' }, JSON.stringify(shown, null, 2)));
  for (const [field, text] of exact)
    body.append(el('h4', {}, field + ', exactly as it arrived'), el('pre', { class: 'json exact' }, text));
  const li = el('li', { 'data-kind': e.kind, 'data-seq': e.seq },
    el('div', { class: 'head', onclick: () => li.classList.toggle('open') },
      el('span', { class: 'seq' }, e.seq), el('span', { class: 'kind' }, e.kind),
      el('span', { class: 'app' }, 'app ' + e.app), el('span', { class: 'sum' }, summary(e))),
    body);
  return li;
}

let drawPending = false;
function scheduleDraw() {
  if (drawPending) return;
  drawPending = true;
  setTimeout(drawLog, 50);  // a flood is drawn a few times a second, not once an event
}

function drawLog() {
  drawPending = false;
  const kind = $('log-kind').value;
  const app = $('log-app').value;
  $('log-count').textContent = '(' + entries.length + (dropped ? ', ' + dropped + ' older let go' : '') + ')';
  if (paused) {
    $('log-note').textContent = 'paused: ' + unseen + ' new entries wait';
    return;
  }
  const rows = [];
  let matching = 0;
  for (let i = entries.length - 1; i >= 0; i--) {
    const e = entries[i];
    if ((kind && e.kind !== kind) || (app && String(e.app) !== app)) continue;
    matching++;
    if (rows.length < MAX_ROWS) rows.push(e);
  }
  const open = new Set([...$('log').querySelectorAll('li.open')].map((li) => li.dataset.seq));
  $('log').replaceChildren(...rows.map((e) => {
    const li = entryRow(e);
    if (open.has(String(e.seq))) li.classList.add('open');
    return li;
  }));
  const notes = [];
  if (matching > rows.length) notes.push('showing the newest ' + rows.length + ' of ' + matching + ' (filter, or download them all)');
  if (notShown) notes.push(notShown + ' earlier events are in the simulator only (orvane-thing-sim events)');
  $('log-note').textContent = notes.join('; ');
  fillSelect($('log-app'), [['', 'every application'], ...appsSeen().map((n) => [String(n), 'app ' + n])]);
}

function download() {
  const text = entries.map((e) => JSON.stringify(e)).join('\n') + (entries.length ? '\n' : '');
  const a = el('a', { href: URL.createObjectURL(new Blob([text], { type: 'application/x-ndjson' })),
    download: 'thing-sim-events.jsonl' });
  document.body.append(a);
  a.click();
  a.remove();
}

// ---- the live socket ----------------------------------------------------------

let socket = null;
let retry = 500;

function connect() {
  const url = (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host +
    '/api/live?token=' + encodeURIComponent(TOKEN);
  socket = new WebSocket(url);
  socket.onopen = () => {
    retry = 500;
    $('link').textContent = 'live';
    $('link').className = 'badge';
  };
  socket.onmessage = (m) => {
    const msg = JSON.parse(m.data);
    if (msg.type === 'state') setState(msg);
    else if (msg.type === 'events') addEntries(msg.events, msg.replay, msg.total);
    socket.send(JSON.stringify({ type: 'ack', n: msg.n }));
  };
  socket.onclose = async () => {
    $('link').textContent = 'the simulator is gone: reconnecting…';
    $('link').className = 'badge off';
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

// ---- the forms ----------------------------------------------------------------

function checkBody() {
  const mark = $('body-check');
  if ($('req-raw').checked) {
    mark.textContent = 'sent as it is';
    mark.className = '';
    return true;
  }
  try {
    JSON.parse($('req-body').value);
    mark.textContent = '✓ JSON';
    mark.className = 'ok';
    return true;
  } catch (e) {
    mark.textContent = '✗ ' + e.message;
    mark.className = 'bad';
    return false;
  }
}

async function sendRequest(ev) {
  ev.preventDefault();
  if (!checkBody()) return;
  const options = { type: $('req-type').value, uri: $('req-uri').value, timeout: $('req-timeout').value };
  options[$('req-raw').checked ? 'raw-body' : 'body'] = $('req-body').value;
  if ($('req-app').value) options.app = $('req-app').value;
  $('req-send').disabled = true;
  $('answer').textContent = 'waiting for the answer…';
  const answer = await call('request', options);
  $('req-send').disabled = false;
  $('answer').textContent = answer.exit === 0 ? JSON.stringify(answer.out[0], null, 2)
    : 'exit ' + answer.exit + ': ' + answer.error;
}

function setup() {
  for (const m of METHODS) $('fail-method').append(el('option', {}, m));
  for (const k of KINDS) $('log-kind').append(el('option', { value: k }, k));
  $('request').addEventListener('submit', sendRequest);
  $('req-body').addEventListener('input', checkBody);
  $('req-raw').addEventListener('change', checkBody);
  $('req-pretty').addEventListener('click', () => {
    if (checkBody() && !$('req-raw').checked) $('req-body').value = JSON.stringify(JSON.parse($('req-body').value), null, 2);
  });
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
  $('log-kind').addEventListener('change', drawLog);
  $('log-app').addEventListener('change', drawLog);
  $('log-pause').addEventListener('click', () => {
    paused = !paused;
    unseen = 0;
    $('log-pause').textContent = paused ? 'Resume' : 'Pause';
    drawLog();
  });
  $('log-clear').addEventListener('click', () => {
    entries = [];
    dropped = 0;
    notShown = 0;
    drawLog();
  });
  $('log-download').addEventListener('click', download);
  checkBody();
  connect();
}

setup();
