// The request form: checked as it is typed (Send stays off with the reason
// beside it), kept for the tab's life, sent with Ctrl+Enter; its answer in
// the user's words; the history, each request sent again or copied as the
// command line that sends the same.
'use strict';

const FORM_KEY = 'orvane-console-form';
const FORM_FIELDS = ['req-type', 'req-uri', 'req-body', 'req-timeout'];
let wantedApp = null;        // the application the restored form names, until the list has it
let sending = false;
const TIMEOUTS_KEY = 'orvane-console-timeouts';
// req_id → the timeout this tab sent it with (the history does not keep it).
const timeouts = new Map((() => {
  try { return JSON.parse(sessionStorage.getItem(TIMEOUTS_KEY)) || []; } catch (e) { return []; }
})());

function rememberTimeout(reqId, timeout) {
  timeouts.set(reqId, timeout);
  sessionStorage.setItem(TIMEOUTS_KEY, JSON.stringify([...timeouts].slice(-50)));
}

function saveForm() {
  const saved = { app: wantedApp !== null ? wantedApp : $('req-app').value, raw: $('req-raw').checked };
  for (const id of FORM_FIELDS) saved[id] = $(id).value;
  sessionStorage.setItem(FORM_KEY, JSON.stringify(saved));
}

function restoreForm() {
  let saved = null;
  try { saved = JSON.parse(sessionStorage.getItem(FORM_KEY)); } catch (e) { saved = null; }
  if (!saved) return;
  for (const id of FORM_FIELDS) if (typeof saved[id] === 'string') $(id).value = saved[id];
  $('req-raw').checked = !!saved.raw;
  wantedApp = saved.app || null;
}

function formAppsChanged() {
  fillSelect($('req-app'), [['', 'latest with a request callback'],
    ...state.apps.map((a) => [String(a.app), 'app ' + a.app + ' ' + (a.name || '') + ' (pid ' + a.pid + ')'])]);
  if (wantedApp !== null && state.apps.some((a) => String(a.app) === wantedApp)) {
    $('req-app').value = wantedApp;
    wantedApp = null;
  }
}

function bodyProblem() {
  if ($('req-raw').checked) return '';
  try {
    JSON.parse($('req-body').value);
    return '';
  } catch (e) {
    return 'The body is not JSON (' + e.message + '): correct it, or tick "send as raw text".';
  }
}

// Why the form cannot be sent as it is; [] when it can.
function formProblems() {
  const problems = [];
  if (!$('req-uri').value.trim()) problems.push('Give the resource\'s URI, for example /light/1/switch.');
  const body = bodyProblem();
  if (body) problems.push(body);
  const t = $('req-timeout').value.trim();
  if (!/^\d+(\.\d+)?$/.test(t) || Number(t) > 86400) problems.push('The timeout is a number of seconds from 0 to 86400.');
  if (!live) problems.push('The simulator is gone: Send is back when it is.');
  return problems;
}

// Marks the body and the reasons, and allows Send only when there are none.
function checkForm() {
  const mark = $('body-check');
  const body = bodyProblem();
  mark.textContent = $('req-raw').checked ? 'sent as it is' : body ? '✗ not JSON' : '✓ JSON';
  mark.className = $('req-raw').checked ? '' : body ? 'bad' : 'ok';
  const problems = formProblems();
  $('req-problem').replaceChildren(...problems.map((p) => el('li', {}, p)));
  $('req-send').disabled = sending || problems.length > 0;
  return problems.length === 0;
}

function formRequest() {
  const options = { type: $('req-type').value, uri: $('req-uri').value, timeout: $('req-timeout').value.trim() };
  options[$('req-raw').checked ? 'raw-body' : 'body'] = $('req-body').value;
  if ($('req-app').value) options.app = Number($('req-app').value);
  return options;
}

function showAnswer(what, answer) {
  $('answer-what').textContent = what;
  if (answer.exit === 0) {
    $('answer').className = 'json';
    $('answer').textContent = JSON.stringify(answer.out[0], null, 2);
  } else {
    $('answer').className = 'json bad';
    $('answer').replaceChildren(withDetail(callProblem('request', answer), callDetail('request', answer)));
  }
}

async function sendRequest(options, what) {
  sending = true;
  checkForm();
  $('answer-what').textContent = what;
  $('answer').className = 'json';
  $('answer').textContent = 'waiting for the answer…';
  const answer = await call('request', options);
  sending = false;
  checkForm();
  if (answer.exit === 0 && answer.out[0] && options.timeout !== undefined) rememberTimeout(answer.out[0].req_id, options.timeout);
  showAnswer(what + (answer.exit === 0 && answer.out[0] ? ' → #' + answer.out[0].req_id : ''), answer);
}

function submitForm(ev) {
  if (ev) ev.preventDefault();
  if (!checkForm()) return;
  const o = formRequest();
  sendRequest(o, o.type + ' ' + o.uri + (o.app ? ' to app ' + o.app : ''));
}

// ---- the history ----------------------------------------------------------------

function isJson(text) {
  try { JSON.parse(text); return true; } catch (e) { return false; }
}

// Kept whole: the sizes (in bytes) come only with texts kept in part.
const utf8Size = (s) => new TextEncoder().encode(s).length;
const whole = (h) => (h.uri_size === undefined || utf8Size(h.uri) === h.uri_size) &&
  (h.body_size === undefined || utf8Size(h.body) === h.body_size);

// The options that send what h sent; the body as raw text when it is not JSON.
function requestOf(h) {
  const o = { app: h.app, uri: h.uri };
  if (TYPES[h.type]) o.type = TYPES[h.type];
  else o['raw-type'] = h.type;
  o[isJson(h.body) ? 'body' : 'raw-body'] = h.body;
  if (timeouts.has(h.req_id)) o.timeout = timeouts.get(h.req_id);
  return o;
}

// The command line that sends the same request, each word quoted for a shell.
function commandLine(h) {
  const o = requestOf(h);
  const words = ['orvane-thing-sim', 'request', '--app', String(o.app),
    o.type ? '--type ' + o.type : shellOption('raw-type', String(o['raw-type'])),
    shellOption('uri', o.uri, h.uri_bytes)];
  if (o.body !== undefined) words.push(shellOption('body', o.body, h.body_bytes));
  else words.push(shellOption('raw-body', o['raw-body'], h.body_bytes));
  if (o.timeout !== undefined && Number(o.timeout) !== 5) words.push('--timeout ' + shellWord(String(o.timeout)));
  return words.join(' ');
}

async function copyLine(h, button) {
  const line = commandLine(h);
  try {
    await navigator.clipboard.writeText(line);
    notice('Copied the command line: ' + line);
  } catch (e) {
    // Without a clipboard: the line selected, for Ctrl+C.
    const field = el('input', { type: 'text', class: 'cmdline', readonly: '', value: line, 'aria-label': 'command line' });
    button.replaceWith(field);
    field.select();
  }
}

function editFrom(h) {
  if (state.apps.some((a) => a.app === h.app)) $('req-app').value = String(h.app);
  if (TYPES[h.type]) $('req-type').value = TYPES[h.type];
  $('req-uri').value = h.uri;
  $('req-body').value = h.body;
  $('req-raw').checked = !isJson(h.body);
  saveForm();
  checkForm();
}

function historyResult(h) {
  if (h.exit === undefined) return el('span', { class: 'meta' }, 'waiting for the answer…');
  const at = h.answered_time ? ' · ' + timeOfDay(h.answered_time) : '';
  if (h.exit === 0) return el('span', { class: h.result ? 'yes' : 'no' }, (h.result ? '✓ ' : '✗ ') + 'result ' + h.result + at);
  return el('span', { class: 'bad' }, withDetail(callProblem('request', h) + at, callDetail('request', h)));
}

function historyRow(h) {
  const type = TYPES[h.type] || 'type ' + h.type;
  const actions = whole(h)
    ? [liveButton('Again', () => sendRequest(requestOf(h), 'again: #' + h.req_id + ' ' + type + ' ' + h.uri), { class: 'needs-live again' }),
      el('button', { type: 'button', class: 'edit', onclick: () => editFrom(h) }, 'Edit'),
      el('button', { type: 'button', class: 'copy', title: commandLine(h), onclick: (ev) => copyLine(h, ev.target) }, 'Copy as command line')]
    : [el('span', { class: 'meta', title: 'too large to keep whole' }, 'kept in part')];
  return el('li', { 'data-req': h.req_id },
    el('div', { class: 'row' }, el('span', { class: 'what' }, '#' + h.req_id + ' · app ' + h.app + ' · ' + type + ' ',
      outsideText(h.uri, h.uri_bytes)), el('span', { class: 'time', title: h.time || '' }, timeOfDay(h.time))),
    el('code', { class: 'hbody', title: h.body.slice(0, 4096) }, h.body.slice(0, 600)),
    el('div', { class: 'row' }, historyResult(h), el('span', { class: 'actions' }, ...actions)));
}

function drawHistory() {
  $('history').replaceChildren(...state.history.slice().reverse().map(historyRow));
}

// A resource clicked in the view: a put of its latest state to it.
function useResource(r) {
  wantedApp = null;
  if (state.apps.some((a) => a.app === r.app)) $('req-app').value = String(r.app);
  $('req-type').value = 'put';
  $('req-uri').value = r.uri;
  $('req-body').value = JSON.stringify(r.state === null ? {} : r.state, null, 2);
  $('req-raw').checked = false;
  saveForm();
  checkForm();
  $('request').scrollIntoView({ block: 'nearest' });
  $('req-body').focus();
}

function setupForm() {
  restoreForm();
  $('request').addEventListener('submit', submitForm);
  $('request').addEventListener('input', () => { saveForm(); checkForm(); });
  $('request').addEventListener('change', (e) => {
    if (e.target.id === 'req-app') wantedApp = null;
    saveForm();
    checkForm();
  });
  $('request').addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) submitForm(e);
  });
  $('req-pretty').addEventListener('click', () => {
    if (!bodyProblem() && !$('req-raw').checked) $('req-body').value = JSON.stringify(JSON.parse($('req-body').value), null, 2);
    saveForm();
  });
  checkForm();
}
