// The device at a glance: per application, every URI it answered or
// notified, its latest state, when it changed and how often, and its numeric
// members over time, one chart per resource (Chart.js). The simulator's state
// messages carry the table; between them the page follows it from the
// notify and response events themselves.
'use strict';

const MAX_POINTS = 600;   // per member of a chart, the newest
const MAX_MEMBERS = 8;    // plotted per resource
const MAX_CARDS = 200;    // resources drawn and plotted: the first ones heard of
const STATE_CHARS = 4096; // of a state drawn; the form gets all of it
const PALETTE = ['#2458d3', '#d3542a', '#1d7a43', '#8a3fc2', '#b38600', '#0f8a94', '#c2185b', '#5d6b82'];

// "app uri" → {app, uri, uri_bytes, state, time, count, last, seq, byEvent,
//              series: Map member → [{x, y}], plotted, card, chart, paused}
const resources = new Map();

function resKey(app, uri, bytes) {
  return app + ' ' + (bytes ? 'bytes:' + bytes : uri);
}

function resource(app, uri, bytes) {
  const key = resKey(app, uri, bytes);
  let r = resources.get(key);
  if (!r) {
    r = { app, uri, uri_bytes: bytes, state: null, time: '', count: 0, last: '', seq: -1, byEvent: false,
      series: new Map(), plotted: -1, card: null, chart: null, paused: false, waiting: 0, index: resources.size };
    resources.set(key, r);
  }
  return r;
}

// A new live socket starts again from its state and replay: the simulator
// may be another run, with other applications under the same numbers.
function resetResources() {
  for (const r of resources.values()) if (r.chart) r.chart.destroy();
  resources.clear();
  $('resources').replaceChildren();
  scheduleResources();
}

function resourceUris() {
  return [...new Set([...resources.values()].map((r) => r.uri))];
}

// The table of a state message: it holds what happened up to its making.
function resourcesFromState(list) {
  for (const s of list) {
    const r = resource(s.app, s.uri, s.uri_bytes);
    if (r.time && s.time < r.time) continue;  // the page has heard of a newer change
    r.count = s.time === r.time ? Math.max(r.count, s.count) : s.count;
    Object.assign(r, { state: s.state, time: s.time, last: s.last, byEvent: false });
  }
  scheduleResources();
}

// Notify and response events between state messages. A replay starts the
// charts again from what it holds.
function resourcesFromEvents(list, replay) {
  if (replay) for (const r of resources.values()) { r.series.clear(); r.plotted = -1; }
  for (const e of list) {
    if ((e.kind !== 'notify' && e.kind !== 'response') || typeof e.uri !== 'string') continue;
    const r = resource(e.app, e.uri, e.uri_bytes);
    const state = e.payload !== undefined ? e.payload : null;
    plot(r, e, state);
    // An event the last state message already held changes nothing.
    if (r.time && e.time < r.time) continue;
    if (r.time && e.time === r.time && !(r.byEvent && e.seq > r.seq)) continue;
    Object.assign(r, { state, time: e.time, last: e.kind, seq: e.seq, byEvent: true });
    r.count++;
  }
  if (list.length) scheduleResources();
}

// The numeric members of a state, by their path ("a.b"), at most MAX_MEMBERS.
function numbers(v, path, out) {
  if (typeof v === 'number' && Number.isFinite(v)) out.push([path || 'value', v]);
  else if (v && typeof v === 'object' && !Array.isArray(v))
    for (const [k, x] of Object.entries(v)) if (out.length < MAX_MEMBERS) numbers(x, path ? path + '.' + k : k, out);
  return out;
}

function plot(r, e, state) {
  if (e.seq <= r.plotted || r.index >= MAX_CARDS) return;
  r.plotted = e.seq;
  const x = Date.parse(e.time);
  if (!Number.isFinite(x)) return;
  for (const [member, y] of numbers(state, '', [])) {
    if (!r.series.has(member)) r.series.set(member, []);
    const points = r.series.get(member);
    points.push({ x, y });
    if (points.length > MAX_POINTS) points.splice(0, points.length - MAX_POINTS);
    if (r.paused) r.waiting++;
  }
}

let resourcesPending = false;
function scheduleResources() {
  if (resourcesPending) return;
  resourcesPending = true;
  setTimeout(drawResources, 250);  // a few times a second, however fast a sensor notifies
}

function appName(n) {
  const a = state.apps.find((x) => x.app === n);
  return a ? appLabel(a) : 'app ' + n + ' (gone)';
}

// Puts node into parent in the order of key, leaving the others in place.
function placeSorted(parent, node, key, keyOf) {
  if (node.parentNode === parent) return;
  const after = [...parent.children].find((c) => keyOf(c) > key);
  parent.insertBefore(node, after || null);
}

function appGroup(n) {
  const list = $('resources');
  let g = list.querySelector(`.res-app[data-app="${n}"]`);
  if (!g) {
    g = el('div', { class: 'res-app', 'data-app': n }, el('h3', {}));
    placeSorted(list, g, n, (c) => Number(c.dataset.app));
  }
  const connected = state.apps.some((a) => a.app === n);
  g.classList.toggle('gone', !connected);
  g.firstChild.textContent = appName(n);
  return g;
}

function drawResources() {
  resourcesPending = false;
  const all = [...resources.values()].sort((a, b) => a.app - b.app || (a.uri < b.uri ? -1 : a.uri > b.uri ? 1 : 0));
  $('res-empty').hidden = all.length > 0;
  $('res-count').textContent = all.length ? '(' + all.length + ')' : '';
  $('res-note').textContent = all.length > MAX_CARDS ? 'showing the first ' + MAX_CARDS + ' heard of, of ' + all.length : '';
  for (const r of all.filter((x) => x.index < MAX_CARDS)) {
    const g = appGroup(r.app);
    if (!r.card) {
      r.card = resourceCard(r);
      placeSorted(g, r.card, r.uri, (c) => (c.classList.contains('res') ? c.dataset.uri : ''));
    }
    updateCard(r);
  }
}

function resourceCard(r) {
  const use = () => useResource(r);
  return el('div', { class: 'res', 'data-app': r.app, 'data-uri': r.uri },
    el('div', { class: 'res-head', title: 'Fill the request form with this resource', onclick: use, onkeydown: activates(use),
      tabindex: '0', role: 'button' },
      el('span', { class: 'uri' }, outsideText(r.uri, r.uri_bytes)), el('span', { class: 'meta' })),
    el('pre', { class: 'json state', title: 'Fill the request form with this resource', onclick: use }));
}

function updateCard(r) {
  const head = r.card.querySelector('.res-head .meta');
  head.textContent = 'changed ' + r.count + '× · last ' + (r.last === 'response' ? 'answered' : 'notified') +
    ' ' + timeOfDay(r.time);
  head.title = r.time;
  const text = r.state === null ? 'no state (the payload was not JSON or there was none)' : JSON.stringify(r.state, null, 2);
  r.card.querySelector('pre.state').textContent = text.length > STATE_CHARS ? text.slice(0, STATE_CHARS) + '\n…' : text;
  if (r.series.size) drawChart(r);
}

function chartOf(r) {
  const box = el('div', { class: 'chart-box' }, el('canvas', { 'aria-label': 'values of ' + r.uri + ' over time' }));
  const pause = el('button', { type: 'button', class: 'chart-pause', onclick: () => {
    r.paused = !r.paused;
    r.waiting = 0;
    drawChart(r);
  } }, 'Pause chart');
  r.card.append(el('div', { class: 'chart' }, box, el('div', { class: 'row' }, pause, el('span', { class: 'meta points' }))));
  // Seconds on the axis, tenths too when the chart spans only a few seconds.
  function hhmmss(v) { return new Date(v).toISOString().slice(11, this.max - this.min < 10000 ? 21 : 19); }
  return new Chart(box.firstChild, {
    type: 'line',
    data: { datasets: [] },
    options: {
      animation: false, parsing: false, normalized: true, responsive: true, maintainAspectRatio: false,
      interaction: { mode: 'nearest', axis: 'x', intersect: false },
      elements: { point: { radius: 0, hitRadius: 6 }, line: { borderWidth: 1.5, tension: 0 } },
      scales: { x: { type: 'linear', ticks: { maxTicksLimit: 5, callback: hhmmss } }, y: { ticks: { maxTicksLimit: 4 } } },
      plugins: {
        legend: { labels: { boxWidth: 10, boxHeight: 2 } },
        tooltip: { callbacks: { title: (items) => (items.length ? new Date(items[0].parsed.x).toISOString().slice(11, 23) : '') } },
      },
    },
  });
}

// Follows the series unless paused; the chart holds copies, so a paused one
// stays as it was.
function drawChart(r) {
  if (!r.chart) r.chart = chartOf(r);
  const wrap = r.card.querySelector('.chart');
  wrap.querySelector('.chart-pause').textContent = r.paused ? 'Follow again' : 'Pause chart';
  wrap.classList.toggle('paused', r.paused);
  let drawn = 0;
  if (!r.paused) {
    r.chart.data.datasets = [...r.series.entries()].map(([member, points], i) => ({
      label: member, data: points.slice(), borderColor: PALETTE[i % PALETTE.length],
      backgroundColor: PALETTE[i % PALETTE.length] }));
    r.chart.update('none');
  }
  for (const d of r.chart.data.datasets) drawn += d.data.length;
  wrap.dataset.points = drawn;
  wrap.querySelector('.points').textContent = r.paused
    ? 'paused: ' + r.waiting + ' new ' + (r.waiting === 1 ? 'value waits' : 'values wait') : drawn + ' values, live';
}

function setupResources() {
  Chart.defaults.font.family = getComputedStyle(document.body).fontFamily;
  Chart.defaults.font.size = 11;
  Chart.defaults.color = '#6b7385';
}
