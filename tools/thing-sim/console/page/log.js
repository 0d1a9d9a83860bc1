// The console's log: every event the simulator recorded, newest first. New
// entries never move what the reader is at: while the pointer is over the
// list, an entry is open, the list is scrolled down or the log is paused,
// they wait, counted, and come in one go when the reader is done.
'use strict';

const MAX_ENTRIES = 10000;  // kept in the page; older ones are dropped with a note
const MAX_ROWS = 300;       // drawn at a time, newest first
const SUMMARY_CHARS = 600;  // of a summary drawn; the title holds more
const KINDS = ['connect', 'disconnect', 'is_update_ready', 'set_request_cb', 'unset_request_cb',
  'set_cloud_reg_status_cb', 'unset_cloud_reg_status_cb', 'response', 'notify', 'push_msg',
  'notification_msg', 'get_uris', 'unknown'];

let entries = [];      // oldest first
let dropped = 0;       // entries let go of to stay under MAX_ENTRIES
let notShown = 0;      // recorded before this page opened and not replayed
let simDropped = null; // {events, bytes} the simulator let go of
let simLimits = null;  // {events, bytes} it keeps at most
let paused = false;
let pointerOnLog = false;
let drawnTop = -1;     // seq of the newest entry drawn; -1 when none is

function appsSeen() {
  return [...new Set(entries.map((e) => e.app))].sort((a, b) => a - b);
}

function addEntries(list, replay, total) {
  if (replay) {
    entries = [];
    dropped = 0;
    drawnTop = -1;
    notShown = Math.max(0, total - list.length);
  }
  for (const e of list) entries.push(e);
  if (entries.length > MAX_ENTRIES) {
    dropped += entries.length - MAX_ENTRIES;
    entries = entries.slice(entries.length - MAX_ENTRIES);
  }
  scheduleDraw(replay);
}

function logDroppedBySimulator(d, limits) {
  simDropped = d && d.events ? d : null;
  simLimits = limits || null;
  scheduleDraw();
}

function hasBytes(e) {
  return Object.keys(e).some((k) => k.endsWith('_bytes'));
}

// What a line of the log says in brief.
function summary(e) {
  const text = e.payload_text !== undefined ? e.payload_text : e.message_text;
  const parts = [];
  if (e.uri !== undefined) parts.push(e.uri);
  if (e.req_id !== undefined) parts.push('req ' + e.req_id);
  if (e.result !== undefined) parts.push('result ' + e.result);
  if (text !== undefined) parts.push(text);
  if (e.delegate) parts.push('delegate ' + JSON.stringify(e.delegate));
  if (e.pid !== undefined) parts.push('pid ' + e.pid + (e.accepted === false ? ' refused' : ''));
  if (e.reply !== undefined && e.reply !== 0) parts.push('reply ' + e.reply);
  return parts.join(' · ');
}

const clip = (s, n) => (s.length > n ? s.slice(0, n) + '…' : s);

// The bytes of a field that was not UTF-8: as text with escapes, then in hex.
function bytesView(field, b64) {
  const bytes = base64Bytes(b64);
  const LIMIT = 64 * 1024;
  const text = el('pre', { class: 'json exact' },
    ...escapedRuns(bytes, LIMIT).map((r) => (r.kind === 'esc' ? el('span', { class: 'esc' }, r.s) : r.s)));
  const more = bytes.length > LIMIT ? el('p', { class: 'meta' }, 'the first ' + LIMIT + ' of ' + bytes.length + ' bytes') : null;
  return [el('h4', {}, field + ', exactly as it arrived ', el('span', { class: 'not-utf8' }, 'not UTF-8'),
    ' (' + bytes.length + ' bytes; ', el('span', { class: 'esc' }, '\\xNN'), ' is a byte that is not text)'),
  text, more, el('details', {}, el('summary', {}, 'in hex'), el('pre', { class: 'json hex' }, hexRows(bytes, LIMIT)))];
}

function entryBody(e) {
  const shown = {};
  for (const [k, v] of Object.entries(e)) if (!k.endsWith('_text') && !k.endsWith('_bytes')) shown[k] = v;
  const body = el('div', { class: 'body' }, el('h4', {}, 'JSON'), el('pre', { class: 'json' }, JSON.stringify(shown, null, 2)));
  for (const [k, v] of Object.entries(e)) {
    if (k.endsWith('_bytes')) body.append(...bytesView(k.slice(0, -6), v).filter((n) => n));
    else if (k.endsWith('_text') && e[k + '_bytes'] === undefined)
      body.append(el('h4', {}, k.slice(0, -5) + ', exactly as it arrived'), el('pre', { class: 'json exact' }, v));
  }
  return body;
}

function entryRow(e) {
  const text = summary(e);
  const li = el('li', { 'data-kind': e.kind, 'data-seq': e.seq, 'data-app': e.app },
    el('div', { class: 'head', tabindex: '0', role: 'button', 'aria-expanded': 'false', onclick: () => toggle(li, e),
      onkeydown: activates(() => toggle(li, e)) },
      el('span', { class: 'seq' }, e.seq),
      el('span', { class: 'time', title: e.time || '' }, timeOfDay(e.time)),
      el('span', { class: 'kind' }, e.kind),
      el('span', { class: 'app' }, 'app ' + e.app),
      hasBytes(e) ? el('span', { class: 'not-utf8' }, 'not UTF-8') : null,
      el('span', { class: 'sum', title: clip(text, 8 * SUMMARY_CHARS) }, clip(text, SUMMARY_CHARS))));
  return li;
}

// The body is built when the entry is first opened: most never are.
function toggle(li, e) {
  if (!li.querySelector('.body')) li.append(entryBody(e));
  li.firstChild.setAttribute('aria-expanded', String(li.classList.toggle('open')));
  scheduleDraw();
}

function matches(e) {
  const kind = $('log-kind').value;
  const app = $('log-app').value;
  return (!kind || e.kind === kind) && (!app || String(e.app) === app);
}

function filtering() {
  return !!($('log-kind').value || $('log-app').value);
}

// Why new entries wait, or "" when they may come.
function holdReason() {
  if (paused) return 'paused';
  if (pointerOnLog) return 'the pointer is over the log';
  if ($('log').querySelector('li.open')) return 'an entry is open';
  if ($('right').scrollTop > 8) return 'the log is scrolled down';
  return '';
}

let drawPending = false;
let drawNow = false;
function scheduleDraw(now) {
  drawNow = drawNow || !!now;
  if (drawPending) return;
  drawPending = true;
  setTimeout(drawLog, 50);  // a flood is drawn a few times a second, not once an event
}

function drawLog() {
  drawPending = false;
  const force = drawNow;
  drawNow = false;
  let matching = 0;
  let waiting = 0;
  for (const e of entries) {
    if (!matches(e)) continue;
    matching++;
    if (e.seq > drawnTop) waiting++;
  }
  $('log-count').textContent = '(' + (filtering() ? matching + ' of ' + entries.length : entries.length) +
    (dropped ? ', ' + dropped + ' older let go' : '') + ')';
  const hold = force ? '' : holdReason();
  if (!hold) drawRows();
  else waiting = Math.min(waiting, matching);
  $('log-wait').replaceChildren(...(hold && waiting ? [waiting + ' new ' + (waiting === 1 ? 'entry waits' : 'entries wait') +
    ' (' + hold + ') ', el('button', { type: 'button', id: 'log-show', onclick: () => scheduleDraw(true) }, 'Show them')] : []));
  const notes = [];
  const drawn = $('log').children.length;
  if (matching > drawn) notes.push('showing the newest ' + drawn + ' of ' + matching + ' (filter, or download them all)');
  if (notShown) notes.push(notShown + ' earlier events are in the simulator only (orvane-thing-sim events)');
  if (simDropped) notes.push('the simulator let go of its ' + simDropped.events + ' oldest events (' +
    Math.ceil(simDropped.bytes / 1024) + ' KiB) to stay within its bounds' +
    (simLimits ? ' (' + simLimits.events + ' events, ' + Math.round(simLimits.bytes / 1048576) + ' MiB)' : ''));
  $('log-note').textContent = notes.join('; ');
  $('log-note').title = notes.join('; ');
  logAppsChanged();
}

function drawRows() {
  const rows = [];
  for (let i = entries.length - 1; i >= 0 && rows.length < MAX_ROWS; i--) if (matches(entries[i])) rows.push(entries[i]);
  const open = new Set([...$('log').querySelectorAll('li.open')].map((li) => li.dataset.seq));
  $('log').replaceChildren(...rows.map((e) => {
    const li = entryRow(e);
    if (open.has(String(e.seq))) {
      li.append(entryBody(e));
      li.classList.add('open');
      li.firstChild.setAttribute('aria-expanded', 'true');
    }
    return li;
  }));
  drawnTop = entries.length ? entries[entries.length - 1].seq : -1;
}

function logAppsChanged() {
  fillSelect($('log-app'), [['', 'every application'], ...appsSeen().map((n) => [String(n), 'app ' + n])]);
}

// The entries that match the filter, as JSON lines.
function download() {
  const chosen = entries.filter(matches);
  const text = chosen.map((e) => JSON.stringify(e)).join('\n') + (chosen.length ? '\n' : '');
  const name = ['thing-sim-events', $('log-kind').value, $('log-app').value ? 'app' + $('log-app').value : '']
    .filter((p) => p).join('-') + '.jsonl';
  const a = el('a', { href: URL.createObjectURL(new Blob([text], { type: 'application/x-ndjson' })), download: name });
  document.body.append(a);
  a.click();
  a.remove();
}

function setupLog() {
  for (const k of KINDS) $('log-kind').append(el('option', { value: k }, k));
  const redraw = () => scheduleDraw(true);
  $('log-kind').addEventListener('change', redraw);
  $('log-app').addEventListener('change', redraw);
  $('log').addEventListener('mouseenter', () => { pointerOnLog = true; });
  $('log').addEventListener('mouseleave', () => { pointerOnLog = false; scheduleDraw(); });
  $('right').addEventListener('scroll', () => scheduleDraw());
  $('log-pause').addEventListener('click', () => {
    paused = !paused;
    $('log-pause').textContent = paused ? 'Resume' : 'Pause';
    scheduleDraw();
  });
  $('log-clear').addEventListener('click', () => {
    entries = [];
    dropped = 0;
    notShown = 0;
    scheduleDraw(true);
  });
  $('log-download').addEventListener('click', download);
}
