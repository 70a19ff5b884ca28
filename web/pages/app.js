// Portivo's pages: one script for all of them, chosen by the body's data-page.
'use strict';

let csrf = '';
let texts = {};

// A text of the page in the site's language, its {name} places filled in.
function t(id, values) {
  const text = texts[id] ?? id;
  return text.replace(/\{(\w+)\}/g, (whole, name) => (values && Object.hasOwn(values, name) ? String(values[name]) : whole));
}

// The page's own texts: elements name their text with data-t and their
// accessible name with data-t-label.
async function loadTexts(page) {
  const answer = await api('texts?page=' + encodeURIComponent(page));
  texts = answer.texts;
  if (answer.lang) document.documentElement.lang = answer.lang;
  for (const e of document.querySelectorAll('[data-t]')) e.textContent = t(e.dataset.t);
  for (const e of document.querySelectorAll('[data-t-label]')) e.setAttribute('aria-label', t(e.dataset.tLabel));
}

function el(tag, attrs, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (k === 'class') e.className = v; else e.setAttribute(k, v);
  }
  for (const c of children) e.append(c instanceof Node ? c : document.createTextNode(c == null ? '' : String(c)));
  return e;
}

async function api(path, options) {
  const response = await fetch('/api/v1/' + path, Object.assign({ credentials: 'same-origin' }, options || {}));
  if (response.status === 401 && document.body.dataset.page !== 'login') { location.href = '/login'; throw new Error('login'); }
  const data = (response.headers.get('Content-Type') || '').startsWith('application/json') ? await response.json() : null;
  if (!response.ok) throw new Error((data && data.error) || t('error', { status: response.status }));
  return data;
}

function post(path, body) {
  return api(path, { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-CSRF-Token': csrf }, body: JSON.stringify(body || {}) });
}

function table(headers, rows, numeric) {
  const head = el('tr', {}, ...headers.map((h, i) => el('th', { scope: 'col', class: numeric && numeric[i] ? 'num' : '' }, h)));
  const body = rows.map(r => el('tr', {}, ...r.map((c, i) => el('td', { class: numeric && numeric[i] ? 'num' : '' }, c))));
  return el('table', {}, el('thead', {}, head), el('tbody', {}, ...body));
}

function timeText(iso) { return iso ? new Date(iso).toLocaleTimeString('fi-FI') : ''; }
function dayText(iso) { return iso ? iso.split('-').reverse().map(Number).join('.') : ''; }
function todayIso() { const d = new Date(); d.setMinutes(d.getMinutes() - d.getTimezoneOffset()); return d.toISOString().slice(0, 10); }

async function startPage() {
  const page = document.body.dataset.page;
  await loadTexts(page);
  if (page === 'login') return loginPage();
  const me = await api('session');
  csrf = me.csrf;
  document.getElementById('who').textContent = me.admin ? t('admin', { name: me.name }) : me.name;
  for (const a of document.querySelectorAll('.top a')) if (a.getAttribute('href') === location.pathname) a.setAttribute('aria-current', 'page');
  document.getElementById('logout').addEventListener('click', async () => { await post('logout'); location.href = '/login'; });
  ({ live: livePage, today: todayPage, health: healthPage, lookup: lookupPage, reports: reportsPage })[page](me);
}

function loginPage() {
  document.getElementById('login-form').addEventListener('submit', async ev => {
    ev.preventDefault();
    const message = document.getElementById('message');
    message.textContent = '';
    try {
      await api('login', { method: 'POST', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ user: document.getElementById('user').value, password: document.getElementById('password').value }) });
      location.href = '/live';
    } catch (e) { message.textContent = e.message; }
  });
}

// ---- the doors live ----
const nodeBoxes = new Map();

function nodeBox(node) {
  let box = nodeBoxes.get(node);
  if (box) return box;
  // On a phone each row is set as a card (style.css); the roles keep it a
  // table for screen readers, which a changed display would otherwise lose.
  const body = el('tbody', { role: 'rowgroup' });
  const heads = eventColumns().map(c => el('th', { scope: 'col', role: 'columnheader' }, c));
  const section = el('section', { class: 'node', 'aria-label': t('station', { node }) },
    el('h2', {}, t('station', { node })),
    el('table', { class: 'events', role: 'table' }, el('thead', { role: 'rowgroup' }, el('tr', { role: 'row' }, ...heads)), body));
  const all = [...nodeBoxes.keys(), node].sort();
  const container = document.getElementById('nodes');
  const after = all[all.indexOf(node) + 1];
  container.insertBefore(section, after ? nodeBoxes.get(after).section : null);
  box = { section, body };
  nodeBoxes.set(node, box);
  return box;
}

function eventColumns() { return [t('time'), t('result'), t('card'), t('holder'), t('place')]; }

function showEvent(e, atTop) {
  const box = nodeBox(e.node);
  const cells = [timeText(e.time), e.accepted ? t('accepted') : t('refused', { decision: e.decision }), e.shortNumber, e.holder,
    e.placeName || e.place];
  const classes = ['time', e.accepted ? 'result ok' : 'result bad', 'card', 'holder', 'place'];
  const labels = eventColumns();
  const row = el('tr', { class: 'event', role: 'row', 'data-card': e.shortNumber },
    ...cells.map((c, i) => el('td', { class: classes[i], role: 'cell', 'data-label': labels[i] }, c)));
  if (atTop) box.body.prepend(row); else box.body.append(row);
  while (box.body.rows.length > 20) box.body.lastChild.remove();
}

async function livePage() {
  const status = document.getElementById('status');
  const snapshot = await api('door');
  for (const n of snapshot.nodes) for (const e of n.events) showEvent(e, false);
  const connect = () => {
    const ws = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/live-feed');
    ws.onopen = () => { status.textContent = t('open'); };
    ws.onmessage = m => {
      const msg = JSON.parse(m.data);
      if (msg.type === 'event') showEvent(msg, true);
      if (msg.type === 'line') status.textContent = t(msg.down ? 'lineDown' : 'lineUp', { server: msg.server });
    };
    ws.onclose = e => {
      if (e.code === 1008) { location.href = '/login'; return; }  // the session ended
      status.textContent = t('reconnecting');
      setTimeout(connect, 2000);
    };
  };
  connect();
}

// ---- today ----
async function todayPage() {
  const day = document.getElementById('day');
  day.value = todayIso();
  const show = async () => {
    const d = await api('today?day=' + encodeURIComponent(day.value));
    document.getElementById('totals').textContent =
      t('totals', { total: d.total, weekAgo: dayText(d.weekAgo), weekAgoTotal: d.weekAgoTotal });
    const chart = document.getElementById('chart');
    chart.replaceChildren();
    for (const p of d.places) {
      const max = Math.max(1, ...p.hours);
      const bars = el('div', { class: 'bars', role: 'img', 'aria-label': (p.placeName || p.place) + ': ' + p.hours.map((n, h) => h + ' ' + n).filter((t, h) => p.hours[h]).join(', ') });
      p.hours.forEach((n, h) => { const b = el('div', { class: 'bar', title: h + ':00 ' + n }); b.style.height = (100 * n / max) + '%'; bars.append(b); });
      chart.append(el('div', {}, el('h3', {}, (p.placeName || p.place) + ' (' + p.hours.reduce((a, b) => a + b, 0) + ')'), bars,
        el('div', { class: 'hours', 'aria-hidden': 'true' }, ...p.hours.map((n, h) => el('span', {}, h)))));
    }
    if (!d.places.length) chart.append(el('p', {}, t('none')));
    const body = document.querySelector('#refusals tbody');
    body.replaceChildren(...d.refusals.map(r => el('tr', {}, el('td', {}, r.reason), el('td', { class: 'num' }, r.count))));
  };
  document.getElementById('day-form').addEventListener('submit', ev => { ev.preventDefault(); show(); });
  show();
}

// ---- health ----
async function healthPage() {
  const show = async () => {
    const h = await api('health');
    document.querySelector('#stations tbody').replaceChildren(...h.nodes.map(n => el('tr', {},
      el('td', {}, n.node), el('td', {}, n.place), el('td', {}, n.lastHeard ? dayText(n.lastHeard.slice(0, 10)) + ' ' + timeText(n.lastHeard) : t('notHeard')),
      el('td', { class: 'num' }, n.answersLastHour), el('td', { class: 'num' }, n.refusalsLastHour),
      el('td', { class: n.lineDown ? 'bad' : 'ok' }, n.lineDown ? t('down') : t('up')))));
    document.getElementById('lines').textContent =
      h.lines.filter(l => l.down).map(l => t('lineDown', { server: l.server, text: l.text })).join(' ');
  };
  show();
  setInterval(show, 10000);
}

// ---- look-up ----
function rightsTable(rights) {
  return table([t('place'), t('type'), t('from'), t('until'), t('valid'), t('visitsLeft')],
    rights.map(r => [r.placeName || r.place, r.type, dayText(r.validFrom), dayText(r.validUntil), r.valid ? t('yes') : t('no'), r.visitsLeft ?? '']));
}
function visitsTable(visits) {
  return table([t('date'), t('time'), t('place'), t('station')], visits.map(v => [dayText(v.date), v.time, v.placeName || v.place, v.node]));
}

function showCustomer(c, result) {
  result.append(el('h2', {}, t('customerTitle', { name: c.name, number: c.number })), el('p', {}, t('balance', { balance: c.balance })));
  for (const card of c.cards || []) result.append(el('h3', {}, t('cardTitle', { card: card.shortNumber })), rightsTable(card.rights));
  result.append(el('h3', {}, t('lastVisits')), visitsTable(c.lastVisits));
}

async function lookupPage() {
  const result = document.getElementById('result'), message = document.getElementById('message');
  document.getElementById('lookup-form').addEventListener('submit', async ev => {
    ev.preventDefault();
    result.replaceChildren();
    message.textContent = '';
    const card = document.getElementById('card').value.trim(), customer = document.getElementById('customer').value.trim(), name = document.getElementById('name').value.trim();
    try {
      if (card) {
        const c = await api('cards?number=' + encodeURIComponent(card));
        result.append(el('h2', { id: 'card-title' }, t('cardTitle', { card: c.shortNumber })), el('p', {}, t('cardNumber', { number: c.cardNumber })));
        if (c.holder) result.append(el('p', {}, t('holder', { name: c.holder.name, number: c.holder.number, balance: c.holder.balance })));
        result.append(el('h3', {}, t('rights')), rightsTable(c.rights), el('h3', {}, t('lastVisits')), visitsTable(c.lastVisits));
      } else if (customer) {
        showCustomer(await api('customers?number=' + encodeURIComponent(customer)), result);
      } else if (name) {
        const found = (await api('customers?name=' + encodeURIComponent(name))).customers;
        if (!found.length) message.textContent = t('noHits');
        const list = el('ul');
        for (const f of found) {
          const b = el('button', { type: 'button' }, t('customerTitle', { name: f.name, number: f.number }));
          b.addEventListener('click', async () => { result.replaceChildren(); showCustomer(await api('customers?number=' + encodeURIComponent(f.number)), result); });
          list.append(el('li', {}, b));
        }
        result.append(list);
      } else message.textContent = t('askInput');
    } catch (e) { message.textContent = e.message; }
  });
}

// ---- reports ----
async function reportsPage(me) {
  const from = document.getElementById('from'), to = document.getElementById('to'), kind = document.getElementById('kind');
  from.value = to.value = todayIso();
  if (!me.admin) for (const o of [...kind.options]) if (o.value !== 'visits:days') o.remove();
  const message = document.getElementById('message'), out = document.getElementById('report'), downloads = document.getElementById('downloads');
  document.getElementById('report-form').addEventListener('submit', async ev => {
    ev.preventDefault();
    message.textContent = '';
    out.replaceChildren();
    downloads.replaceChildren();
    const [report, mode] = kind.value.split(':');
    const query = 'reports/' + report + '?mode=' + mode + '&from=' + from.value + '&to=' + to.value;
    try {
      const r = await api(query);
      out.append(el('h2', {}, r.title), ...r.criteria.map(c => el('p', {}, c)));
      const rows = r.rows.slice();
      if (r.totals.length) rows.push(r.totals);
      out.append(table(r.columns.map(c => c.title), rows, r.columns.map(c => c.numeric)));
      for (const f of ['csv', 'xlsx', 'pdf']) downloads.append(el('a', { href: '/api/v1/' + query + '&format=' + f, download: '' }, t('download', { format: f.toUpperCase() })));
    } catch (e) { message.textContent = e.message; }
  });
}

document.addEventListener('DOMContentLoaded', () => { startPage().catch(e => { if (e.message !== 'login') console.error(e); }); });
