// The shell every Zanovi page shares: the DOM builder, money text, the staff session token, the
// API caller, busy state and toasts, form errors and the one form-dialog helper, and the panel
// registry with its router. Everything is reached through the one global `window.Zanovi`.
//
// Values from the user or the engine enter the page only as text: through `h()` / `s()`, which
// turn strings into text nodes and attribute values, never through innerHTML.
(function () {
'use strict';

// ---- DOM builder ----
const SVGNS = 'http://www.w3.org/2000/svg';
const $ = (sel, root) => (root || document).querySelector(sel);
const $$ = (sel, root) => Array.from((root || document).querySelectorAll(sel));

// h('button', {class: 'btn', onclick: fn}, icon('fa-check'), 'Save'): props set attributes (true
// sets an empty one; null, undefined and false leave it out), on* functions become listeners,
// `text` sets the text; children are nodes or values shown as text; arrays are flattened.
function h(tag, props, ...kids) {
  const el = document.createElement(tag);
  setProps(el, props);
  appendKids(el, kids);
  return el;
}
function s(tag, props, ...kids) {
  const el = document.createElementNS(SVGNS, tag);
  setProps(el, props);
  appendKids(el, kids);
  return el;
}
function setProps(el, props) {
  if (!props) return;
  for (const [k, v] of Object.entries(props)) {
    if (v === null || v === undefined || v === false) continue;
    if (k === 'class') el.setAttribute('class', v);
    else if (k === 'text') el.textContent = String(v);
    else if (k.startsWith('on') && typeof v === 'function') el.addEventListener(k.slice(2), v);
    else if (v === true) el.setAttribute(k, '');
    else el.setAttribute(k, String(v));
  }
}
function appendKids(el, kids) {
  for (const kid of kids.flat(Infinity)) {
    if (kid === null || kid === undefined || kid === false) continue;
    el.append(kid instanceof Node ? kid : document.createTextNode(String(kid)));
  }
}
// An icon of the bundled icon font; an unknown name shows a neutral glyph instead of a class
// chosen by data.
function icon(name, extra) {
  const safe = /^fa-[a-z0-9-]+$/.test(name || '') ? name : 'fa-circle-check';
  return h('i', {class: 'fa ' + safe + (extra ? ' ' + extra : ''), 'aria-hidden': 'true'});
}

// Documents the engine builds (folio, registration card, reports) are markup by nature. They are
// parsed inert and stripped of everything that could run — scripts, frames, event attributes,
// javascript: links — before they enter the page; values inside them are escaped by the engine.
const BLOCKED_IN_DOCUMENTS = 'script,iframe,frame,frameset,object,embed,applet,base,meta,link,form,template';
const URL_ATTRIBUTES = new Set(['href', 'src', 'xlink:href', 'action', 'formaction', 'srcdoc', 'data']);
function documentNodes(html) {
  const parsed = new DOMParser().parseFromString(String(html || ''), 'text/html');
  parsed.querySelectorAll(BLOCKED_IN_DOCUMENTS).forEach(el => el.remove());
  for (const el of parsed.querySelectorAll('*')) {
    for (const attr of Array.from(el.attributes)) {
      const name = attr.name.toLowerCase();
      const bare = attr.value.replace(/[\u0000-\u0020]/g, '').toLowerCase();
      if (name.startsWith('on') || (URL_ATTRIBUTES.has(name) && (bare.startsWith('javascript:') || bare.startsWith('vbscript:')))) {
        el.removeAttribute(attr.name);
      }
    }
  }
  const fragment = document.createDocumentFragment();
  for (const node of [...parsed.head.childNodes, ...parsed.body.childNodes]) fragment.append(document.importNode(node, true));
  return fragment;
}

// ---- Money and input text ----
// Half a cent (KES). The engine stores money rounded to whole cents, so an amount smaller than
// this prints as KES 0.00 and is neither owed nor a credit.
const CENT_TOLERANCE = 0.005;
const moneyFmt = new Intl.NumberFormat('en-US', {minimumFractionDigits: 2, maximumFractionDigits: 2});
function isZeroMoney(n) { return Math.abs(Number(n) || 0) < CENT_TOLERANCE; }
function owes(n) { return (Number(n) || 0) >= CENT_TOLERANCE; }
function inCredit(n) { return (Number(n) || 0) <= -CENT_TOLERANCE; }
// 12500 -> "12,500.00"; a negative amount keeps its sign only when it prints as one.
function amount(n) {
  const v = Number(n) || 0;
  return (inCredit(v) ? '-' : '') + moneyFmt.format(Math.abs(v));
}
function kes(n) {
  const v = Number(n) || 0;
  return (inCredit(v) ? '-KES ' : 'KES ') + moneyFmt.format(Math.abs(v));
}
// Lenient number reading: "8,000", " 1500 " and "KES 250" all read; anything else reads as 0
// and the engine's own message then explains what it needs.
function num(v) {
  const t = String(v === undefined || v === null ? '' : v).replace(/kes/ig, '').replace(/[,\s]/g, '');
  if (t === '') return 0;
  const n = Number(t);
  return Number.isFinite(n) ? n : 0;
}
function int(v) { return Math.round(num(v)); }
// Search text: matching ignores letter case and surrounding spaces.
function norm(t) { return String(t === undefined || t === null ? '' : t).toLowerCase(); }
function matches(query, values) {
  const q = norm(query).trim();
  return !q || values.some(v => norm(v).includes(q));
}

// ---- Page settings ----
const config = {
  product: 'Zanovi Stay',
  host: 'the front-desk computer',
  home: '',
  loadState: () => api('GET', '/api/state'),
  onState: null,
  // Named sets of the page's own view ids that staff roles may allow (see Staff access).
  viewSets: {}
};
function configure(options) { Object.assign(config, options || {}); }

// ---- Events ----
const listeners = {};
function on(name, fn) { (listeners[name] = listeners[name] || []).push(fn); }
function emit(name, ...args) {
  for (const fn of listeners[name] || []) {
    try { fn(...args); } catch (err) { console.error(err); }
  }
}

// ---- Staff session token ----
// Kept for this browser tab only (a front-desk computer is shared); one storage key holds the
// token and the signed-in name.
const SESSION_KEY = 'znvStaffSession';
let session = readSession();
function readSession() {
  try {
    const saved = JSON.parse(sessionStorage.getItem(SESSION_KEY) || 'null');
    if (saved && typeof saved.token === 'string' && saved.token) return {token: saved.token, name: String(saved.name || '')};
  } catch (err) { /* no storage, or not ours: no session */ }
  return {token: '', name: ''};
}
function setToken(token, info) {
  const clean = String(token || '').trim();
  session = {token: clean, name: clean && info && info.name ? String(info.name) : ''};
  try {
    if (clean) sessionStorage.setItem(SESSION_KEY, JSON.stringify(session)); else sessionStorage.removeItem(SESSION_KEY);
  } catch (err) { /* storage refused: the session lasts as long as the page */ }
  emit('session', getSession());
}
function getToken() { return session.token; }
function getSession() { return {token: session.token, name: session.name}; }
function clearToken() { setToken(''); }

// ---- Busy state ----
let inflight = 0, progressTimer = 0, busyKey = null;
function progressBar() {
  let bar = document.getElementById('progress');
  if (!bar) {
    bar = h('div', {id: 'progress', class: 'progress', hidden: true, 'aria-hidden': 'true'});
    document.body.prepend(bar);
  }
  return bar;
}
function busy(delta) {
  inflight += delta;
  if (inflight > 0 && !progressTimer) progressTimer = setTimeout(() => { progressBar().hidden = false; }, 200);
  if (inflight <= 0) { inflight = 0; clearTimeout(progressTimer); progressTimer = 0; progressBar().hidden = true; }
}
// Runs `fn` with the button disabled and showing `label`; the button's own content comes back after.
async function withBusy(button, label, fn) {
  if (!button) return fn();
  const saved = Array.from(button.childNodes);
  if (button.dataset.key) busyKey = button.dataset.key;
  button.disabled = true;
  button.setAttribute('aria-busy', 'true');
  button.replaceChildren(icon('fa-spinner', 'spin'), h('span', null, label));
  try { return await fn(); }
  finally {
    busyKey = null;
    button.disabled = false;
    button.removeAttribute('aria-busy');
    button.replaceChildren(...saved);
  }
}

// ---- Toasts ----
function toast(message, bad) {
  let shelf = document.getElementById('toasts');
  if (!shelf) {
    shelf = h('div', {id: 'toasts', 'aria-live': 'polite', 'aria-atomic': 'false'});
    document.body.append(shelf);
  }
  const box = h('div', {class: 'toast' + (bad ? ' bad' : ''), role: bad ? 'alert' : 'status'},
    icon(bad ? 'fa-triangle-exclamation' : 'fa-circle-check'), h('span', null, message),
    h('button', {type: 'button', 'aria-label': 'Dismiss', onclick: () => box.remove()}, icon('fa-xmark')));
  shelf.append(box);
  const all = $$('.toast', shelf);
  all.slice(0, Math.max(0, all.length - 3)).forEach(old => old.remove());
  setTimeout(() => box.remove(), bad ? 12000 : 6000);
}

// ---- Talking to the engine ----
class ApiError extends Error {
  constructor(message, status, body) { super(message); this.name = 'ApiError'; this.status = status; this.body = body; }
}
class ConnectionError extends Error {
  constructor(message) { super(message); this.name = 'ConnectionError'; }
}
let signInHook = null;
// The staff sign-in overlay registers here; it is called when the engine answers 401 with
// "rbacRequired". Returns the hook it replaces.
function setSignInHook(fn) {
  const previous = signInHook;
  signInHook = typeof fn === 'function' ? fn : null;
  return previous;
}

// GET, POST, PUT or DELETE of JSON. A held staff token travels as "_znvToken" in every request
// body (a POST or PUT always has one) and as the query parameter "_znv_tok" of a request to
// /api/ that has none. A refusal throws ApiError carrying the engine's own message; no answer
// throws ConnectionError. `body` is a plain object.
async function api(method, path, body, opts) {
  const verb = String(method || 'GET').toUpperCase();
  const timeout = (opts && opts.timeout) || 20000;
  if (body === undefined && (verb === 'POST' || verb === 'PUT')) body = {};
  const token = getToken();
  const ctl = new AbortController();
  const timer = setTimeout(() => ctl.abort(), timeout);
  const init = {method: verb, signal: ctl.signal, cache: 'no-store', headers: {}};
  let url = String(path);
  if (body !== undefined) {
    const payload = Object.assign({}, body);
    if (token) payload._znvToken = token;
    init.body = JSON.stringify(payload);
    init.headers['Content-Type'] = 'application/json';
  } else if (token && url.startsWith('/api/')) {
    url += (url.includes('?') ? '&' : '?') + '_znv_tok=' + encodeURIComponent(token);
  }
  busy(1);
  let res, text;
  try {
    res = await fetch(url, init);
    text = await res.text();
  } catch (err) {
    const timedOut = ctl.signal.aborted;
    connection.lost();
    throw new ConnectionError(timedOut
      ? 'The engine did not answer in time. The action may not have been saved — the page reloads the latest figures once the engine answers.'
      : 'Cannot reach the ' + config.product + ' engine. Nothing was saved — check that the program is running on ' + config.host + ', then try again.');
  } finally {
    clearTimeout(timer);
    busy(-1);
  }
  connection.ok();
  let data = null;
  try { data = text ? JSON.parse(text) : null; } catch (err) { data = null; }
  if (!data || typeof data !== 'object') {
    throw new ApiError('The engine gave an unexpected answer (HTTP ' + res.status + ').', res.status, null);
  }
  if (!res.ok || data.ok === false) {
    const message = typeof data.error === 'string' && data.error.trim() ? data.error : 'The engine refused the request (HTTP ' + res.status + ').';
    const err = new ApiError(message, res.status, data);
    if (res.status === 401 && data.rbacRequired === true && signInHook) {
      try { signInHook(data, err); } catch (hookErr) { console.error(hookErr); }
    }
    throw err;
  }
  return data;
}

// ---- Connection watch: a lost engine is shown and retried ----
const connection = {
  online: null, delay: 2000, timer: 0, tick: 0, due: 0,
  show(online) {
    const conn = document.getElementById('conn'), label = document.getElementById('connLabel'), banner = document.getElementById('offline');
    if (conn) {
      conn.classList.toggle('off', !online);
      conn.setAttribute('aria-label', online ? 'Connected to the engine' : 'Not connected to the engine');
    }
    if (label) label.textContent = online ? 'Engine online' : 'Offline';
    if (banner) banner.hidden = online;
  },
  offlineText(text) {
    const el = document.getElementById('offlineText');
    if (el) el.textContent = text;
  },
  ok() {
    const was = this.online;
    this.online = true;
    this.delay = 2000;
    clearTimeout(this.timer); this.timer = 0;
    clearInterval(this.tick); this.tick = 0;
    this.show(true);
    if (was === false) { toast('Connection to the engine restored.'); refresh(); }
  },
  lost() {
    this.online = false;
    this.show(false);
    this.schedule();
  },
  schedule() {
    if (this.timer) return;
    this.due = Date.now() + this.delay;
    this.timer = setTimeout(() => { this.timer = 0; refresh(); }, this.delay);
    this.delay = Math.min(this.delay * 2, 15000);
    const tell = () => {
      const secs = Math.max(0, Math.ceil((this.due - Date.now()) / 1000));
      this.offlineText('Lost connection to the ' + config.product + ' engine at ' + location.host + '. ' +
        (secs > 0 ? 'Retrying in ' + secs + ' s…' : 'Retrying…'));
    };
    clearInterval(this.tick);
    tell();
    this.tick = setInterval(tell, 1000);
  },
  retryNow() {
    clearTimeout(this.timer); this.timer = 0;
    this.offlineText('Trying to reach the engine…');
    refresh();
  }
};

// ---- Errors beside their cause ----
function clearErrors(form) {
  $$('.field-error', form).forEach(e => e.remove());
  $$('[aria-invalid="true"]', form).forEach(e => {
    e.removeAttribute('aria-invalid');
    const ids = (e.getAttribute('aria-describedby') || '').split(' ').filter(id => id && !id.startsWith('err-'));
    if (ids.length) e.setAttribute('aria-describedby', ids.join(' ')); else e.removeAttribute('aria-describedby');
  });
  $$('.form-error', form).forEach(e => { e.hidden = true; e.replaceChildren(); });
}
let errSeq = 0;
// Shows a message in its own words beside the field it is about — the first rule
// [pattern, selector or element] whose pattern matches it — or above the form's buttons when no
// single field caused it.
function showError(form, message, rules) {
  const target = (rules || []).find(r => r[0].test(message));
  const el = target ? (typeof target[1] === 'string' ? form.querySelector(target[1]) : target[1]) : null;
  if (el) {
    const id = 'err-' + (++errSeq);
    const box = h('div', {class: 'field-error', id, role: 'alert'}, icon('fa-circle-exclamation'), h('span', null, message));
    const field = el.closest('.field') || el;
    if (el.matches('input,select,textarea')) {
      el.setAttribute('aria-invalid', 'true');
      el.setAttribute('aria-describedby', ((el.getAttribute('aria-describedby') || '') + ' ' + id).trim());
      field.append(box);
      el.focus();
    } else {
      el.after(box);
      box.setAttribute('tabindex', '-1');
      box.scrollIntoView({block: 'center', behavior: 'smooth'});
    }
    return;
  }
  let box = $('.form-error', form);
  if (!box) {
    box = h('div', {class: 'form-error'});
    form.append(box);
  }
  box.replaceChildren(icon('fa-circle-exclamation'), h('span', null, message));
  box.hidden = false;
  box.setAttribute('role', 'alert');
  box.scrollIntoView({block: 'nearest'});
}
// A failed call: the engine's refusal goes beside its field; a lost engine is never blamed on one.
function fail(form, err, rules) {
  showError(form, err.message, err instanceof ConnectionError ? [] : rules);
}
// An error box of a card or list row (not a form): shows the message and takes the focus.
function showInlineError(box, message) {
  box.replaceChildren(icon('fa-circle-exclamation'), h('span', null, message));
  box.hidden = false;
  box.setAttribute('tabindex', '-1');
  box.focus();
}

// ---- Forms and dialogs ----
document.addEventListener('click', e => {
  const closer = e.target.closest && e.target.closest('[data-close]');
  const dlg = closer && closer.closest('dialog');
  if (dlg) dlg.close();
});
function openDialog(dlg) {
  clearErrors(dlg);
  if (!dlg.open) dlg.showModal();
}
function anyDialogOpen() { return $$('dialog').some(d => d.open); }

let confirmDlg = null;
// Asks a yes/no question in a modal; resolves true for yes.
function confirmBox(title, text, yesLabel) {
  if (!confirmDlg) {
    confirmDlg = h('dialog', {id: 'confirmDlg', 'aria-labelledby': 'confirmTitle', 'aria-describedby': 'confirmText'},
      h('form', {method: 'dialog'},
        h('div', {class: 'dlg-head'}, h('h2', {id: 'confirmTitle'}, 'Are you sure?')),
        h('div', {class: 'dlg-body'}, h('p', {id: 'confirmText'})),
        h('div', {class: 'dlg-foot'},
          h('button', {type: 'submit', class: 'btn', value: 'no'}, 'Go back'),
          h('button', {type: 'submit', class: 'btn primary', value: 'yes', id: 'confirmYes'}, 'Continue'))));
    document.body.append(confirmDlg);
  }
  $('#confirmTitle', confirmDlg).textContent = title;
  $('#confirmText', confirmDlg).textContent = text;
  $('#confirmYes', confirmDlg).textContent = yesLabel || 'Continue';
  confirmDlg.returnValue = '';
  confirmDlg.showModal();
  return new Promise(resolve => confirmDlg.addEventListener('close', () => resolve(confirmDlg.returnValue === 'yes'), {once: true}));
}

// The submit path every form shares. On submit: prevent the browser's own submission, clear old
// errors, run `before` (may return false to stop, or a message to show), show the button busy,
// `call` the engine; on success close the dialog the form sits in (unless `close` says no), show
// `toast`, run `done`, reload the shared state (unless `refresh` is false) and run `after`. On a
// refusal the engine's message goes beside its field (`errors`: [pattern, selector] rules) and
// the form keeps everything that was typed. Returns a function that submits with options
// ({button} picks the busy button; the rest is passed to the callbacks).
function formSubmit(form, desc) {
  const pick = (v, ...args) => (typeof v === 'function' ? v(...args) : v);
  const run = async opts => {
    const options = opts || {};
    clearErrors(form);
    if (desc.before) {
      const verdict = await desc.before(form, options);
      if (verdict === false) return undefined;
      if (typeof verdict === 'string') { showError(form, verdict, []); return undefined; }
      if (Array.isArray(verdict)) { showError(form, verdict[0], [[/[\s\S]*/, verdict[1]]]); return undefined; }
    }
    const button = options.button || pick(desc.button, form, options) || form.querySelector('button[type="submit"]');
    return withBusy(button, pick(desc.busyLabel, form, options) || 'Saving…', async () => {
      let reply;
      try {
        reply = await desc.call(form, options);
      } catch (err) {
        if (desc.refreshOnRefusal && err instanceof ApiError) refresh();
        fail(form, err, pick(desc.errors, form, options));
        return undefined;
      }
      const dlg = form.closest('dialog');
      if (dlg && dlg.open && pick(desc.close, reply, form, options) !== false) dlg.close();
      const message = pick(desc.toast, reply, form, options);
      if (desc.done) desc.done(reply, form, options);
      if (desc.refresh !== false) await refresh();
      if (desc.after) await desc.after(reply, form, options);
      // Said once the page shows what changed, so what the toast reports is on screen.
      if (message) toast(message);
      return reply;
    });
  };
  form.addEventListener('submit', e => { e.preventDefault(); run(); });
  return run;
}

// One dialog with its frame: a titled head with a close button, the fields (nodes, or the
// selector of a <template> holding them), a place for form-wide errors, and a foot with Cancel,
// any extra `buttons` and the submit button. The rest of `desc` is the submit path of
// formSubmit. Returns {dialog, form, open, close, submit, setTitle, setSubmitLabel}.
function formDialog(desc) {
  const titleId = desc.id + 'Title';
  const titleText = h('span', null, desc.title);
  const sub = desc.submit || {};
  const submitText = h('span', null, sub.label || 'Save');
  const submitButton = h('button', {type: 'submit', class: 'btn ' + (sub.cls || 'primary'), id: sub.id || null},
    sub.icon === null ? null : icon(sub.icon || 'fa-check'), submitText);
  const form = h('form', {method: 'dialog', novalidate: true, autocomplete: 'off'},
    h('div', {class: 'dlg-head'},
      h('h2', {id: titleId}, desc.icon ? icon(desc.icon) : null, titleText),
      h('button', {type: 'button', class: 'icon-btn', 'data-close': true, 'aria-label': 'Close'}, icon('fa-xmark'))),
    h('div', {class: 'dlg-body'}, fieldsOf(desc.fields), h('div', {class: 'form-error', hidden: true})),
    h('div', {class: 'dlg-foot'},
      h('button', {type: 'button', class: 'btn', 'data-close': true}, desc.cancelLabel || 'Cancel'),
      desc.buttons || [], submitButton));
  const dialog = h('dialog', {id: desc.id, class: desc.cls || null, 'aria-labelledby': titleId}, form);
  document.body.append(dialog);
  const submit = formSubmit(form, desc);
  return {
    dialog, form, submitButton, submit,
    open() { openDialog(dialog); },
    close() { dialog.close(); },
    setTitle(text) { titleText.textContent = text; },
    setSubmitLabel(text) { submitText.textContent = text; }
  };
}
function fieldsOf(fields) {
  if (typeof fields === 'string') {
    const tpl = document.querySelector(fields);
    if (!tpl || !(tpl instanceof HTMLTemplateElement)) throw new Error('No field template ' + fields);
    return tpl.content.cloneNode(true);
  }
  return fields || [];
}

// ---- Panels, navigation and the shared state ----
// A panel is one screen: register({id, title, icon, show, update}). The shell adds its
// navigation entry and its view section (or adopts the ones already in the page, matched by
// data-view="id" and id="view-id"), shows it when the address names it, and calls
// show(state, body) on entry and update(state, body) with every new shared state while it is on
// screen. A panel draws only inside its own body and reads only the shared state.
const panels = new Map();
let current = '', routedOnce = false, started = false, state = null, refreshing = null;

function register(desc) {
  const id = String(desc && desc.id || '');
  if (!/^[a-z][a-z0-9-]*$/.test(id)) throw new Error('A panel id is lower-case letters, digits and hyphens: ' + id);
  if (panels.has(id)) throw new Error('Panel ' + id + ' is already registered');
  const main = document.getElementById('main') || document.body;
  let section = document.getElementById('view-' + id), body = section;
  const adopted = !!section;
  if (!section) {
    body = h('div', {class: 'view panel-body'});
    section = h('section', {class: 'view', id: 'view-' + id, 'aria-labelledby': 'h-' + id, 'data-panel': id, hidden: true},
      h('div', {class: 'view-head'}, h('h1', {id: 'h-' + id, tabindex: '-1'}, icon(desc.icon || 'fa-circle-info'), desc.title)),
      body);
    main.append(section);
  }
  const nav = document.getElementById('nav');
  let link = nav ? $$('a[data-view]', nav).find(a => a.dataset.view === id) : null;
  if (!link && nav) {
    link = h('a', {href: '#' + id, 'data-view': id}, icon(desc.icon || 'fa-circle-info'), h('span', null, desc.title));
    nav.append(link);
  }
  const panel = {id, desc, section, body, link, adopted};
  panels.set(id, panel);
  if (link && panelGate) link.hidden = !panelAllowed(id);
  if (started && location.hash.replace(/^#/, '').split('?')[0] === id) route();
  return {id, section, body, link, badge: (n, label) => setBadge(id, n, label)};
}
// A count on a panel's navigation entry (hidden at zero).
function setBadge(id, n, label) {
  const panel = panels.get(id);
  if (!panel || !panel.link) return;
  let badge = $('.nav-badge', panel.link);
  if (!badge) { badge = h('span', {class: 'nav-badge', hidden: true}); panel.link.append(badge); }
  badge.hidden = !(n > 0);
  badge.textContent = n > 0 ? String(n) : '';
  badge.setAttribute('aria-label', label || String(n || 0));
}
function callPanel(panel, what) {
  const fn = panel.desc[what];
  if (typeof fn !== 'function') return;
  try { fn.call(panel.desc, state, panel.body); } catch (err) { console.error(err); }
}
// Which panels the signed-in staff member may open (Staff access sets it); a panel it refuses
// loses its navigation entry and its address leads home.
let panelGate = null;
function panelAllowed(id) { return !panelGate || panelGate(id, panels.get(id)); }
function syncNav() {
  for (const p of panels.values()) if (p.link) p.link.hidden = !panelAllowed(p.id);
}
function route() {
  syncNav();
  let name = location.hash.replace(/^#/, '').split('?')[0];
  if (!panels.has(name) || !panelAllowed(name)) {
    const wanted = name;
    name = panels.has(config.home) && panelAllowed(config.home) ? config.home
      : Array.from(panels.keys()).find(panelAllowed) || '';
    if (name && wanted && panels.has(wanted)) history.replaceState(null, '', '#' + name);
  }
  if (!name) return;
  const changed = name !== current;
  current = name;
  for (const p of panels.values()) p.section.hidden = p.id !== name;
  for (const p of panels.values()) {
    if (!p.link) continue;
    if (p.id === name) p.link.setAttribute('aria-current', 'page'); else p.link.removeAttribute('aria-current');
  }
  const panel = panels.get(name);
  if (panel.link && panel.link.scrollIntoView) panel.link.scrollIntoView({block: 'nearest', inline: 'nearest'});
  callPanel(panel, 'show');
  if (state) callPanel(panel, 'update');
  if (changed && routedOnce) {
    if (state && connection.online) refresh();
    window.scrollTo(0, 0);
    const heading = document.getElementById('h-' + name);
    if (heading) heading.focus({preventScroll: true});
  }
  routedOnce = true;
}
function go(name) {
  if (location.hash === '#' + name) route(); else location.hash = name;
}
// Takes a new shared state: the page's own chrome first, then the panel on screen. Keeps the
// keyboard where it was: the same button, or the first one of the same card when the pressed
// button is gone (a room marked clean offers other actions).
function setState(next) {
  const active = document.activeElement;
  const focusKey = (active && active.dataset && active.dataset.key) || busyKey;
  state = next;
  if (config.onState) {
    try { config.onState(state); } catch (err) { console.error(err); }
  }
  emit('state', state);
  const panel = panels.get(current);
  if (panel) callPanel(panel, 'update');
  if (focusKey && (!document.activeElement || document.activeElement === document.body)) {
    const family = focusKey.replace(/-[^-]*$/, '-');
    const again = document.querySelector('[data-key="' + CSS.escape(focusKey) + '"]') ||
      $$('[data-key]').find(el => el.dataset.key.startsWith(family));
    if (again) again.focus();
  }
}
// Reloads the shared state once at a time; a refusal is shown as a toast, a lost engine by the
// connection watch.
function refresh() {
  if (refreshing) return refreshing;
  refreshing = (async () => {
    try {
      setState(await config.loadState());
    } catch (err) {
      if (!(err instanceof ConnectionError)) toast(err.message, true);
    } finally {
      refreshing = null;
    }
  })();
  return refreshing;
}
function start() {
  if (started) return;
  started = true;
  window.addEventListener('hashchange', route);
  window.addEventListener('online', () => connection.retryNow());
  document.addEventListener('visibilitychange', () => { if (document.visibilityState === 'visible' && connection.online) refresh(); });
  const retry = document.getElementById('retryNow');
  if (retry) retry.addEventListener('click', () => connection.retryNow());
  // Other desks and phones change the same data: reload it now and then, but never while
  // someone is typing or a dialog is open.
  setInterval(() => {
    if (document.visibilityState !== 'visible' || connection.online !== true || inflight > 0) return;
    if (anyDialogOpen()) return;
    const a = document.activeElement;
    if (a && a.matches && a.matches('input,select,textarea')) return;
    refresh();
  }, 20000);
  route();
  refresh();
  emit('start');
}

// ==== Staff access ====
// The staff screens: the sign-in overlay, who is signed in (top bar), the idle lock, the page's
// permissions and the "Staff & roles" panel. Everything comes from the engine's staff access
// configuration (GET /api/zanovi/rbac/config). The engine is the real gate: the page only hides
// and greys out what the signed-in role may not use, and a refused request always shows the
// engine's own words.

// The eight action flags, in the order staff see them.
const STAFF_FLAGS = [
  ['canCreate', 'Create records', 'New stays, charges, payments, rooms and guests'],
  ['canEdit', 'Edit records', 'Change stays, rooms and guests; check in and out'],
  ['canDelete', 'Delete records', 'Remove records for good'],
  ['canExport', 'Export & download', 'Report files, CSV exports and backup downloads'],
  ['canPrint', 'Print', 'Folios, registration cards and reports'],
  ['canViewFinancials', 'See financial figures', 'Reports and money figures on the dashboard'],
  ['canManageSettings', 'Manage settings', 'Property settings, presets, integrations and backups'],
  ['canManageUsers', 'Manage staff & roles', 'Accounts, PINs, roles and Staff Access itself']
];
const VIEW_ALL = '*', VIEW_NONE = '0';
const VIEW_PRESETS = [
  ['__preset_frontdesk__', 'Front-desk screens'],
  ['__preset_finance__', 'Finance screens']
];
const NOT_PERMITTED = 'Your account does not have permission for this action. Ask your administrator.';
const PIN_RULE = /^\d{4,8}$/;
const PIN_MESSAGE = 'A PIN is 4 to 8 digits (numbers only).';
// How long a loaded configuration counts as fresh when the shared state is reloaded (ms).
const ACCESS_STALE_MS = 15000;

const staff = {
  config: null,        // the last configuration reply
  loadedAt: 0,
  loading: null,
  locked: false,       // the sign-in overlay may not be dismissed
  fromHook: false,     // the overlay was opened by a refused action
  lastInput: Date.now(),
  needAdminPin: false  // the engine asked for an Admin PIN on the last save
};

// ---- Reading the configuration ----
const lower = t => String(t === undefined || t === null ? '' : t).trim().toLowerCase();
const listOf = v => (Array.isArray(v) ? v : []);
function staffOn() { return !!(staff.config && staff.config.enabled === true); }
function findRole(id) { return listOf(staff.config && staff.config.roles).find(r => r && lower(r.id) === lower(id)) || null; }
function roleName(id) { const r = findRole(id); return r && r.name ? String(r.name) : String(id || ''); }
function isAdminUser(u) { const r = findRole(u.roleId); return (r && r.fullAccess === true) || lower(u.roleId) === 'admin'; }
// The same rule the engine applies: the administrator role grants everything; an account with
// custom permissions uses its own flags, any other its role's.
function userCan(u, flag) {
  if (!u || u.active === false) return false;
  if (isAdminUser(u)) return true;
  if (u.useCustomPermissions === true && u.actions && typeof u.actions === 'object') return u.actions[flag] === true;
  const r = findRole(u.roleId);
  return !!(r && r.actions && r.actions[flag] === true);
}
// The signed-in staff member while Staff Access is on (none when nobody is signed in).
function staffUser() { return staffOn() && staff.config.currentUser ? staff.config.currentUser : null; }
// Whether the page offers an action: always while Staff Access is off or nobody is signed in
// (the engine then asks for a sign-in); otherwise by the signed-in account's flags.
function can(flag) {
  const u = staffUser();
  return !u || userCan(u, flag);
}
function canAny(flags) { return flags.some(can); }
function viewSets() {
  const sets = Object.assign({}, config.viewSets || {});
  for (const [key] of VIEW_PRESETS) if (!Array.isArray(sets[key])) sets[key] = [config.home].filter(Boolean);
  return sets;
}
// The page views an account may open: null for all, else a set of view ids. "0" or nothing
// leaves the dashboard (home) only.
function allowedViewIds(u) {
  if (isAdminUser(u)) return null;
  const r = findRole(u.roleId);
  const views = listOf(u.useCustomPermissions === true && Array.isArray(u.allowedViews) ? u.allowedViews : r && r.allowedViews);
  if (views.some(v => String(v).trim() === VIEW_ALL)) return null;
  const sets = viewSets(), ids = new Set();
  for (const v of views.map(x => String(x).trim())) {
    if (sets[v]) sets[v].forEach(id => ids.add(id));
    else if (v && v !== VIEW_NONE) ids.add(v);
  }
  if (!ids.size && config.home) ids.add(config.home);
  return ids;
}
function allowedSuiteTabs(u) {
  if (isAdminUser(u)) return null;
  const r = findRole(u.roleId);
  const tabs = listOf(u.useCustomPermissions === true && Array.isArray(u.allowedSuiteTabs) ? u.allowedSuiteTabs : r && r.allowedSuiteTabs)
    .map(x => lower(x));
  return tabs.includes(VIEW_ALL) ? null : tabs;
}
panelGate = (id, panel) => {
  if (id === 'staff') return !staffOn() || can('canManageUsers');
  const u = staffUser();
  if (!u) return true;
  // A view of the page itself (adopted, or named in one of the page's view sets, as a screen
  // a page script adds is) follows the role's views; the suite's own screens its tabs.
  if (panel && (panel.adopted || Object.values(config.viewSets || {}).some(set => Array.isArray(set) && set.includes(id)))) {
    const ids = allowedViewIds(u);
    return !ids || ids.has(id);
  }
  const tabs = allowedSuiteTabs(u);
  return !tabs || tabs.some(tab => tab === id || tab === id + 's' || tab + 's' === id);
};

function setAccess(cfg) {
  if (!cfg || typeof cfg !== 'object') return;
  staff.config = cfg;
  staff.loadedAt = Date.now();
  const session = getSession();
  if (staffOn() && session.token && !cfg.currentUser) {
    // The engine no longer knows this session (it restarted, or the account was suspended).
    setToken('');
  } else if (session.token && cfg.currentUser && cfg.currentUser.name && cfg.currentUser.name !== session.name && staffOn()) {
    setToken(session.token, {name: cfg.currentUser.name});
  }
  applyAccess();
  if (staffOn() && !cfg.currentUser && cfg.requireLoginOnStart === true) openSignIn({locked: true});
}
function loadAccess() {
  if (staff.loading) return staff.loading;
  staff.loading = (async () => {
    try {
      setAccess(await api('GET', '/api/zanovi/rbac/config'));
    } catch (err) {
      if (!(err instanceof ConnectionError)) toast(err.message, true);
    } finally {
      staff.loading = null;
    }
    return staff.config;
  })();
  return staff.loading;
}
// Puts the configuration to work: navigation, action buttons, the top bar and the panel.
function applyAccess() {
  const panel = panels.get(current);
  if (panel && !panelAllowed(current)) route(); else syncNav();
  applyNeeds(document.body);
  showSignedIn();
  if (current === 'staff') renderStaff();
}

// ---- Actions the signed-in role may not use ----
// An element names the flags it needs in data-needs ("canCreate canEdit": any of them). A button
// or link is greyed out and says why when pressed; anything else is hidden.
function applyNeeds(root) {
  if (!root || !root.querySelectorAll) return;
  const els = root.matches && root.matches('[data-needs]') ? [root] : [];
  els.push(...root.querySelectorAll('[data-needs]'));
  for (const el of els) {
    const ok = canAny(el.dataset.needs.split(/\s+/).filter(Boolean));
    if (el.matches('button,a,input,select,textarea')) {
      el.classList.toggle('znv-denied', !ok);
      if (ok) { el.removeAttribute('aria-disabled'); if (el.dataset.deniedTitle) { el.removeAttribute('title'); delete el.dataset.deniedTitle; } }
      else { el.setAttribute('aria-disabled', 'true'); if (!el.title) { el.title = NOT_PERMITTED; el.dataset.deniedTitle = '1'; } }
    } else {
      el.classList.toggle('znv-denied-hide', !ok);
    }
  }
}
new MutationObserver(records => {
  if (!staffUser()) return;
  for (const rec of records) for (const node of rec.addedNodes) if (node.nodeType === 1) applyNeeds(node);
}).observe(document.body, {childList: true, subtree: true});
// A press on a greyed-out action (also the Enter key of a form, which presses its first button)
// does nothing but say why.
document.addEventListener('click', e => {
  const el = e.target.closest && e.target.closest('.znv-denied');
  if (!el) return;
  e.preventDefault();
  e.stopImmediatePropagation();
  toast(NOT_PERMITTED, true);
}, true);

// ---- Who is signed in (top bar) ----
function showSignedIn() {
  let box = document.getElementById('signedIn');
  if (!box) {
    const bar = $('.topbar');
    if (!bar) return;
    box = h('span', {id: 'signedIn', class: 'signed', hidden: true});
    bar.insertBefore(box, $('#refreshBtn', bar));
  }
  const session = getSession(), user = staffUser();
  if (session.token) {
    const name = (user && user.name) || session.name || 'Staff';
    const role = user ? roleName(user.roleId) : '';
    box.replaceChildren(
      h('span', {class: 'who', title: role ? name + ' · ' + role : name},
        h('span', {class: 'who-initials', 'aria-hidden': 'true'}, initials(name)),
        h('span', {class: 'who-text'}, h('span', {class: 'who-name'}, name), role ? h('span', {class: 'who-role'}, role) : null)),
      h('button', {type: 'button', class: 'top-btn', id: 'signOutBtn', 'aria-label': 'Sign out ' + name, onclick: () => signOut()},
        icon('fa-right-from-bracket'), h('span', {class: 'lbl'}, 'Sign out')));
    box.hidden = false;
  } else if (staffOn()) {
    box.replaceChildren(h('button', {type: 'button', class: 'top-btn', id: 'signInBtn', 'aria-label': 'Staff sign-in', onclick: () => openSignIn({})},
      icon('fa-right-to-bracket'), h('span', {class: 'lbl'}, 'Staff sign-in')));
    box.hidden = false;
  } else {
    box.replaceChildren();
    box.hidden = true;
  }
}
// "Admin / Owner" -> "AO", "Wanjiru" -> "W": the signed-in badge of a phone's top bar.
function initials(name) {
  const words = String(name).split(/[^\p{L}\p{N}]+/u).filter(Boolean);
  return words.slice(0, 2).map(w => w[0].toUpperCase()).join('') || '?';
}
on('session', showSignedIn);

// ---- Sign-in overlay ----
let signDlg = null;
function signDialog() {
  if (signDlg) return signDlg;
  const lead = h('p', {class: 'lead', id: 'signLead'});
  const account = h('select', {id: 'signUser', name: 'userId', autocomplete: 'username'});
  const pin = h('input', {id: 'signPin', name: 'pin', type: 'password', inputmode: 'numeric', autocomplete: 'current-password',
    maxlength: 8, 'aria-describedby': 'signPinHint'});
  const pinHint = h('span', {class: 'hint', id: 'signPinHint'});
  signDlg = formDialog({
    id: 'signDlg', cls: 'signin', title: 'Staff sign-in', icon: 'fa-lock',
    fields: [lead,
      h('div', {class: 'field'}, h('label', {for: 'signUser'}, 'Your account'), account),
      h('div', {class: 'field'}, h('label', {for: 'signPin'}, 'PIN'), pin, pinHint)],
    submit: {label: 'Sign in', icon: 'fa-right-to-bracket', id: 'signSubmit'},
    busyLabel: 'Signing in…',
    before: f => (f.userId.value ? true : ['Choose your account.', '#signUser']),
    async call(f) {
      const reply = await api('POST', '/api/zanovi/rbac/login', {userId: f.userId.value, pin: f.pin.value});
      staff.locked = false;
      return reply;
    },
    errors: [[/PIN/i, '#signPin'], [/account/i, '#signUser']],
    done(r) {
      const name = (r.user && r.user.name) || 'Staff';
      setToken(r.token, {name});
      staff.lastInput = Date.now();
      setAccess(r.config);
    },
    toast: r => 'Signed in as ' + ((r.user && r.user.name) || 'Staff') + '.' + (staff.fromHook ? ' Please repeat your last action.' : '')
  });
  account.addEventListener('change', () => showPinHint());
  // A locked overlay cannot be put away: Escape does nothing, and a close forced by the browser
  // brings it straight back.
  signDlg.dialog.addEventListener('cancel', e => { if (staff.locked) e.preventDefault(); });
  signDlg.dialog.addEventListener('close', () => {
    if (staff.locked && !getToken()) setTimeout(() => { if (staff.locked && !signDlg.dialog.open) signDlg.dialog.showModal(); }, 0);
  });
  return signDlg;
}
function showPinHint() {
  const dlg = signDialog();
  const u = listOf(staff.config && staff.config.users).find(x => x.id === dlg.form.userId.value);
  $('#signPinHint', dlg.form).textContent = u && u.hasPin !== true ? 'This account has no PIN yet: leave the PIN empty.' : '4 to 8 digits.';
}
// Opens the overlay: {locked} when it may not be dismissed, {reason} for the line above the
// fields, {fromHook} when a refused action opened it.
async function openSignIn(opts) {
  const options = opts || {};
  const dlg = signDialog();
  if (!staff.config) await loadAccess();
  const cfg = staff.config || {};
  staff.locked = !!options.locked || (dlg.dialog.open && staff.locked);
  staff.fromHook = !!options.fromHook;
  dlg.dialog.classList.toggle('locked', staff.locked);
  $$('[data-close]', dlg.form).forEach(b => { b.hidden = staff.locked; });
  $('#signLead', dlg.form).textContent = options.reason ||
    (staff.fromHook ? 'Sign in with your staff account to do this.' : 'Staff Access is on for this property. Sign in with your staff account to continue.');
  const select = dlg.form.userId;
  const chosen = select.value;
  const users = listOf(cfg.users).filter(u => u && u.active !== false);
  select.replaceChildren(h('option', {value: ''}, 'Choose your account…'),
    ...users.map(u => h('option', {value: u.id}, (u.name || u.username || u.id) + ' — ' + roleName(u.roleId))));
  if (users.some(u => u.id === chosen)) select.value = chosen;
  else if (users.length === 1) select.value = users[0].id;
  if (!dlg.dialog.open) {
    dlg.form.pin.value = '';
    dlg.open();
  }
  showPinHint();
  (select.value ? dlg.form.pin : select).focus();
}
setSignInHook(() => openSignIn({fromHook: true}));

async function signOut(reason) {
  const token = getToken();
  setToken('');
  try { await api('POST', '/api/zanovi/rbac/logout', {token}); } catch (err) { /* the session ends on this device either way */ }
  if (!reason) toast('Signed out.');
  await loadAccess();
  if (staffOn()) {
    if (reason) openSignIn({locked: true, reason});
    else if (!(signDlg && signDlg.dialog.open)) openSignIn({locked: staff.config.requireLoginOnStart === true});
  }
}

// ---- Idle lock ----
// After autoLockMinutes without a key, touch or pointer, the session ends and the overlay asks
// for a PIN again; dialogs left open stay underneath with what was typed.
for (const ev of ['pointerdown', 'pointermove', 'keydown', 'wheel', 'touchstart']) {
  document.addEventListener(ev, () => { staff.lastInput = Date.now(); }, {capture: true, passive: true});
}
function checkIdle() {
  const minutes = Math.floor(Number(staff.config && staff.config.autoLockMinutes) || 0);
  if (minutes <= 0 || !staffUser() || !getToken()) return;
  if (Date.now() - staff.lastInput < minutes * 60000) return;
  signOut('Locked after ' + minutes + ' minute' + (minutes === 1 ? '' : 's') + ' without use. Sign in to continue.');
}
setInterval(checkIdle, 5000);

// Keeps the configuration in step with other desks (a role changed, Staff Access switched on).
on('state', () => { if (Date.now() - staff.loadedAt > ACCESS_STALE_MS) loadAccess(); });
on('start', () => { loadAccess(); showSignedIn(); });

// ---- Saving staff access ----
// Every save sends the whole roles and users lists. A user object goes back as it came without
// "hasPin"; "pin" only when a new PIN was typed.
function cleanUser(u) {
  const copy = Object.assign({}, u);
  delete copy.hasPin; delete copy.pin; delete copy.pinHash;
  return copy;
}
function needsAdminPin() { return staff.needAdminPin || (staffOn() && !can('canManageUsers')) || (staffOn() && !staffUser()); }
async function saveAccess(changes, adminPin) {
  const cfg = staff.config || {};
  const body = Object.assign({
    token: getToken(),
    enabled: cfg.enabled === true,
    requireLoginOnStart: cfg.requireLoginOnStart === true,
    autoLockMinutes: Number(cfg.autoLockMinutes) || 0,
    roles: listOf(cfg.roles).map(r => Object.assign({}, r)),
    users: listOf(cfg.users).map(cleanUser)
  }, changes);
  const pin = String(adminPin || '').trim();
  if (pin) body.adminPin = pin;
  try {
    const reply = await api('POST', '/api/zanovi/rbac/save', body);
    staff.needAdminPin = false;
    if (reply.token && reply.token !== getToken()) setToken(reply.token, {name: (reply.currentUser && reply.currentUser.name) || 'Staff'});
    setAccess(reply);
    return reply;
  } catch (err) {
    if (err instanceof ApiError && err.status === 403) staff.needAdminPin = true;
    throw err;
  }
}
// The Admin PIN field of a staff form, shown only while the engine needs one.
function adminPinField(id) {
  return h('div', {class: 'field admin-pin', hidden: true},
    h('label', {for: id}, 'Admin PIN'),
    h('input', {id, name: 'adminPin', type: 'password', inputmode: 'numeric', autocomplete: 'off', maxlength: 8, 'aria-describedby': id + 'Hint'}),
    h('span', {class: 'hint', id: id + 'Hint'}, 'Your account cannot change staff settings: an Owner / Administrator types their PIN to approve this change.'));
}
function syncAdminPin(form) {
  const field = $('.admin-pin', form);
  if (field) field.hidden = !needsAdminPin();
}
const ADMIN_PIN_ERRORS = form => {
  syncAdminPin(form);
  const field = $('.admin-pin', form);
  return field && !field.hidden ? [[/Admin PIN/i, $('input', field)]] : [];
};
function timeStamp(d) {
  const p = n => String(n).padStart(2, '0');
  return d.getFullYear() + '-' + p(d.getMonth() + 1) + '-' + p(d.getDate()) + ' ' + p(d.getHours()) + ':' + p(d.getMinutes()) + ':' + p(d.getSeconds());
}
// A tick box with its label and, under it, what it means (a description, not part of its name).
function checkRow(input, label, hint, cls) {
  const hintId = hint === null || hint === undefined ? null : input.id + 'Hint';
  if (hintId) input.setAttribute('aria-describedby', hintId);
  return h('div', {class: 'check' + (cls ? ' ' + cls : '')}, input,
    h('span', null, h('label', {class: 'check-label', for: input.id}, label), hintId ? h('span', {class: 'hint', id: hintId}, hint) : null));
}
function flagBoxes(prefix, actions, disabled) {
  return h('div', {class: 'flags'}, STAFF_FLAGS.map(([flag, label, what]) => {
    const box = h('input', {type: 'checkbox', name: flag, id: prefix + flag, disabled});
    box.checked = !!(actions && actions[flag] === true);
    return checkRow(box, label, what);
  }));
}
function readFlags(form) {
  const actions = {};
  for (const [flag] of STAFF_FLAGS) actions[flag] = !!(form.elements[flag] && form.elements[flag].checked);
  return actions;
}

// ---- "Staff & roles" panel ----
let staffPanel = null, accessForm = null, accessDirty = false, auditAll = false;
function staffBody() { return staffPanel && staffPanel.body; }

function buildAccessForm() {
  const minutesHint = h('span', {class: 'hint', id: 'saLockHint'}, '0 keeps the screen unlocked. Locking signs the member of staff out.');
  accessForm = h('form', {class: 'card grid', id: 'staffAccessForm', novalidate: true, autocomplete: 'off'},
    h('h2', null, icon('fa-shield-halved'), 'Staff Access'),
    h('p', {class: 'lead'}, 'With Staff Access on, each member of staff signs in with their own account and PIN, and sees only the screens and actions of their role. While it is off, anyone at this computer acts as the Owner / Administrator.'),
    h('p', {class: 'note-box'}, icon('fa-key'), h('span', null, 'Staff Access needs an Owner / Administrator account with a PIN. Set that PIN under Staff accounts first.')),
    checkRow(h('input', {type: 'checkbox', id: 'saEnabled', name: 'enabled', role: 'switch'}), 'Staff Access', '', 'switch'),
    checkRow(h('input', {type: 'checkbox', id: 'saRequire', name: 'requireLoginOnStart'}), 'Ask for a sign-in when the page opens',
      'Otherwise the screens open for viewing and a sign-in is asked for at the first change.'),
    h('div', {class: 'field narrow'}, h('label', {for: 'saLock'}, 'Lock the screen after this many idle minutes'),
      h('input', {type: 'text', id: 'saLock', name: 'autoLockMinutes', inputmode: 'numeric', 'aria-describedby': 'saLockHint'}), minutesHint),
    adminPinField('saAdminPin'),
    h('div', {class: 'form-error', hidden: true}),
    h('div', {class: 'actions'}, h('button', {type: 'submit', class: 'btn primary', id: 'saSave'}, icon('fa-check'), 'Save Staff Access'),
      h('button', {type: 'button', class: 'btn', onclick: () => { accessDirty = false; clearErrors(accessForm); fillAccessForm(); }}, 'Undo changes')));
  accessForm.addEventListener('input', () => { accessDirty = true; syncAccessState(); });
  formSubmit(accessForm, {
    button: () => $('#saSave', accessForm),
    before(f) {
      const minutes = f.autoLockMinutes.value.trim();
      if (!/^\d{1,4}$/.test(minutes) || Number(minutes) > 1440) return ['Enter the idle minutes as a whole number from 0 to 1440.', '#saLock'];
      return true;
    },
    call: f => saveAccess({enabled: f.enabled.checked, requireLoginOnStart: f.requireLoginOnStart.checked,
      autoLockMinutes: Number(f.autoLockMinutes.value.trim()),
      auditNote: 'Staff Access ' + (f.enabled.checked ? 'switched on' : 'switched off') + (f.enabled.checked ? ', sign-in on start ' + (f.requireLoginOnStart.checked ? 'on' : 'off') + ', idle lock ' + Number(f.autoLockMinutes.value.trim()) + ' min' : '')},
    f.adminPin.value),
    errors: f => ADMIN_PIN_ERRORS(f).concat([[/PIN|Owner \/ Administrator/i, '.switch']]),
    refresh: false,
    done(r, f) { accessDirty = false; f.adminPin.value = ''; fillAccessForm(); },
    toast: r => (r.enabled ? 'Staff Access is on.' : 'Staff Access is off.') + ' Settings saved.'
  });
}
function syncAccessState() {
  const on = accessForm.enabled.checked;
  $('#saEnabledHint', accessForm).textContent = on ? 'On — staff sign in with their PIN.' : 'Off — nobody needs to sign in.';
  accessForm.requireLoginOnStart.disabled = !on;
  accessForm.autoLockMinutes.disabled = !on;
}
function fillAccessForm() {
  const cfg = staff.config || {};
  if (!accessDirty) {
    accessForm.enabled.checked = cfg.enabled === true;
    accessForm.requireLoginOnStart.checked = cfg.requireLoginOnStart === true;
    accessForm.autoLockMinutes.value = String(Math.max(0, Math.floor(Number(cfg.autoLockMinutes) || 0)));
  }
  syncAccessState();
  syncAdminPin(accessForm);
}

// Account dialog: add or edit one staff account.
let userDlg = null, editingUser = null;
function userDialog() {
  if (userDlg) return userDlg;
  userDlg = formDialog({
    id: 'staffUserDlg', title: 'Add staff account', icon: 'fa-user-plus', submit: {label: 'Save account', id: 'suSave'},
    fields: [
      h('div', {class: 'grid two'},
        h('div', {class: 'field'}, h('label', {for: 'suName'}, 'Full name'), h('input', {type: 'text', id: 'suName', name: 'name', autocomplete: 'off'})),
        h('div', {class: 'field'}, h('label', {for: 'suUsername'}, 'Username'),
          h('input', {type: 'text', id: 'suUsername', name: 'username', autocapitalize: 'none', spellcheck: 'false', autocomplete: 'off'})),
        h('div', {class: 'field'}, h('label', {for: 'suRole'}, 'Role'), h('select', {id: 'suRole', name: 'roleId'})),
        h('div', {class: 'field'}, h('label', {for: 'suActive'}, 'Status'),
          h('select', {id: 'suActive', name: 'active'}, h('option', {value: 'true'}, 'Active'), h('option', {value: 'false'}, 'Suspended — cannot sign in'))),
        h('div', {class: 'field'}, h('label', {for: 'suPin', id: 'suPinLabel'}, 'PIN'),
          h('input', {type: 'password', id: 'suPin', name: 'pin', inputmode: 'numeric', autocomplete: 'new-password', maxlength: 8, 'aria-describedby': 'suPinHint'}),
          h('span', {class: 'hint', id: 'suPinHint'}))),
      checkRow(h('input', {type: 'checkbox', id: 'suCustom', name: 'useCustomPermissions'}), 'Custom permissions for this account',
        'Use the actions ticked below instead of the role\'s.'),
      h('fieldset', {id: 'suFlags', hidden: true}, h('legend', {class: 'section-title'}, 'Actions this account may perform'), h('div', {id: 'suFlagBoxes'})),
      adminPinField('suAdminPin')],
    before(f) {
      const name = f.name.value.trim(), username = f.username.value.trim();
      if (!name) return ['Enter the staff member\'s name.', '#suName'];
      if (!username) return ['Enter a username for signing in.', '#suUsername'];
      const twin = listOf(staff.config && staff.config.users).find(u => (!editingUser || u.id !== editingUser.id) &&
        (lower(u.username) === lower(username) || lower(u.id) === lower(username)));
      if (twin) return ['The account of ' + (twin.name || twin.username) + ' already uses this username.', '#suUsername'];
      if (f.pin.value.trim() && !PIN_RULE.test(f.pin.value.trim())) return [PIN_MESSAGE, '#suPin'];
      return true;
    },
    call(f) {
      const users = listOf(staff.config.users).map(cleanUser);
      const base = editingUser ? cleanUser(editingUser) : {id: '', createdAt: timeStamp(new Date())};
      const role = findRole(f.roleId.value);
      const user = Object.assign(base, {
        name: f.name.value.trim(), username: f.username.value.trim(), roleId: f.roleId.value, active: f.active.value === 'true',
        useCustomPermissions: f.useCustomPermissions.checked
      });
      if (user.useCustomPermissions) user.actions = readFlags(f);
      else if (!user.actions && role && role.actions) user.actions = Object.assign({}, role.actions);
      if (!Array.isArray(user.allowedViews)) user.allowedViews = listOf(role && role.allowedViews).slice();
      if (!Array.isArray(user.allowedSuiteTabs)) user.allowedSuiteTabs = listOf(role && role.allowedSuiteTabs).slice();
      const pin = f.pin.value.trim();
      if (pin) user.pin = pin;
      const at = editingUser ? users.findIndex(u => u.id === editingUser.id) : -1;
      if (at >= 0) users[at] = user; else users.push(user);
      const note = (editingUser ? 'Updated staff account ' : 'Added staff account ') + user.name + (pin ? ' (new PIN)' : '');
      return saveAccess({users, auditNote: note}, f.adminPin.value);
    },
    errors: f => ADMIN_PIN_ERRORS(f).concat([[/PIN/i, '#suPin'], [/Owner \/ Administrator/i, '#suRole']]),
    refresh: false,
    toast: (r, f) => 'Account ' + f.name.value.trim() + ' saved.'
  });
  userDlg.form.useCustomPermissions.addEventListener('change', () => { $('#suFlags').hidden = !userDlg.form.useCustomPermissions.checked; });
  userDlg.form.roleId.addEventListener('change', () => {
    // An account that follows its role shows the role's actions as the starting point.
    if (!userDlg.form.useCustomPermissions.checked) fillUserFlags(null);
  });
  return userDlg;
}
function fillUserFlags(actions) {
  const f = userDlg.form;
  const role = findRole(f.roleId.value);
  $('#suFlagBoxes').replaceChildren(flagBoxes('suFlag-', actions || (role && role.actions) || {}, false));
}
function openUser(u) {
  const dlg = userDialog();
  editingUser = u;
  const f = dlg.form;
  f.reset();
  dlg.setTitle(u ? 'Edit account: ' + (u.name || u.username) : 'Add staff account');
  f.roleId.replaceChildren(...listOf(staff.config.roles).map(r => h('option', {value: r.id}, r.name || r.id)));
  f.name.value = u ? u.name || '' : '';
  f.username.value = u ? u.username || '' : '';
  f.roleId.value = u ? u.roleId : (findRole('cashier') ? findRole('cashier').id : f.roleId.value);
  f.active.value = !u || u.active !== false ? 'true' : 'false';
  f.useCustomPermissions.checked = !!(u && u.useCustomPermissions === true);
  fillUserFlags(u && u.useCustomPermissions === true ? u.actions : null);
  $('#suFlags').hidden = !f.useCustomPermissions.checked;
  $('#suPinLabel').textContent = u && u.hasPin ? 'New PIN' : 'PIN';
  $('#suPinHint').textContent = u && u.hasPin ? '4 to 8 digits. Leave empty to keep the current PIN.' : '4 to 8 digits. Every account signs in with its PIN while Staff Access is on.';
  syncAdminPin(f);
  dlg.open();
  f.name.focus();
}

// Role dialog: its name, the eight actions and the screens it may open.
let roleDlg = null, editingRole = null;
function pageViews() {
  return Array.from(panels.values()).filter(p => p.adopted).map(p => [p.id, String(p.desc.title || p.id)]);
}
function roleDialog() {
  if (roleDlg) return roleDlg;
  roleDlg = formDialog({
    id: 'staffRoleDlg', title: 'Edit role', icon: 'fa-user-shield', submit: {label: 'Save role', id: 'srSave'},
    fields: [
      h('div', {class: 'grid two'},
        h('div', {class: 'field'}, h('label', {for: 'srName'}, 'Role name'), h('input', {type: 'text', id: 'srName', name: 'name'})),
        h('div', {class: 'field'}, h('label', {for: 'srDesc'}, 'Description'), h('input', {type: 'text', id: 'srDesc', name: 'description'}))),
      h('p', {class: 'note-box', id: 'srAdminNote', hidden: true}, icon('fa-circle-info'), h('span', null, 'The Owner / Administrator role always has every permission and every screen.')),
      h('fieldset', null, h('legend', {class: 'section-title'}, 'Actions'), h('div', {id: 'srFlagBoxes'})),
      h('fieldset', null, h('legend', {class: 'section-title'}, 'Screens'),
        h('p', {class: 'hint'}, 'Nothing ticked: the dashboard only.'), h('div', {id: 'srViews', class: 'flags'})),
      adminPinField('srAdminPin')],
    before: f => (f.name.value.trim() ? true : ['Enter a name for the role.', '#srName']),
    call(f) {
      const roles = listOf(staff.config.roles).map(r => Object.assign({}, r));
      const base = editingRole ? Object.assign({}, editingRole) : {id: newRoleId(f.name.value), isSystem: false, fullAccess: false, allowedSuiteTabs: []};
      const views = $$('#srViews input:checked', f).map(b => b.value);
      const role = Object.assign(base, {name: f.name.value.trim(), description: f.description.value.trim(), actions: readFlags(f),
        allowedViews: views.includes(VIEW_ALL) ? [VIEW_ALL] : views.length ? views : [VIEW_NONE]});
      const at = editingRole ? roles.findIndex(r => r.id === editingRole.id) : -1;
      if (at >= 0) roles[at] = role; else roles.push(role);
      return saveAccess({roles, auditNote: (editingRole ? 'Updated role ' : 'Added role ') + role.name}, f.adminPin.value);
    },
    errors: f => ADMIN_PIN_ERRORS(f),
    refresh: false,
    toast: (r, f) => 'Role ' + f.name.value.trim() + ' saved.'
  });
  roleDlg.form.addEventListener('change', e => {
    if (e.target.name === 'view' && e.target.value === VIEW_ALL) syncViewBoxes();
  });
  return roleDlg;
}
function syncViewBoxes() {
  const all = $('#srViews input[value="*"]');
  $$('#srViews input', roleDlg.form).forEach(b => { if (b !== all) b.disabled = all.checked || roleDlg.form.dataset.admin === '1'; });
}
function newRoleId(name) {
  const slug = lower(name).replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '').slice(0, 24) || 'role';
  let id = 'role-' + slug, n = 2;
  while (findRole(id)) id = 'role-' + slug + '-' + (n++);
  return id;
}
function openRole(r) {
  const dlg = roleDialog();
  editingRole = r;
  const f = dlg.form;
  f.reset();
  const admin = !!r && (r.fullAccess === true || lower(r.id) === 'admin');
  f.dataset.admin = admin ? '1' : '';
  dlg.setTitle(r ? 'Edit role: ' + (r.name || r.id) : 'Add role');
  f.name.value = r ? r.name || '' : '';
  f.description.value = r ? r.description || '' : '';
  $('#srAdminNote').hidden = !admin;
  const allOn = {};
  STAFF_FLAGS.forEach(([flag]) => { allOn[flag] = true; });
  $('#srFlagBoxes').replaceChildren(flagBoxes('srFlag-', admin ? allOn : (r && r.actions) || {}, admin));
  const views = listOf(r ? r.allowedViews : [VIEW_NONE]).map(v => String(v).trim());
  const choices = [[VIEW_ALL, 'All screens']].concat(VIEW_PRESETS, pageViews());
  $('#srViews').replaceChildren(...choices.map(([value, label], i) => {
    const box = h('input', {type: 'checkbox', name: 'view', value, id: 'srView' + i});
    box.checked = admin || views.includes(value);
    const sets = viewSets();
    const sub = sets[value] ? sets[value].map(id => (pageViews().find(v => v[0] === id) || [id, id])[1]).join(', ') : '';
    return checkRow(box, label, sub || null);
  }));
  if (admin) $$('#srViews input', f).forEach(b => { b.disabled = true; });
  else syncViewBoxes();
  syncAdminPin(f);
  dlg.open();
  f.name.focus();
}
function viewsSummary(r) {
  const views = listOf(r.allowedViews).map(v => String(v).trim());
  if (r.fullAccess === true || lower(r.id) === 'admin' || views.includes(VIEW_ALL)) return 'All screens';
  const names = views.filter(v => v && v !== VIEW_NONE).map(v => {
    const preset = VIEW_PRESETS.find(p => p[0] === v);
    return preset ? preset[1] : ((pageViews().find(p => p[0] === v) || [v, v])[1]);
  });
  return names.length ? names.join(', ') : 'Dashboard only';
}

function renderStaff() {
  const body = staffBody();
  if (!body) return;
  const cfg = staff.config;
  if (!cfg) {
    body.replaceChildren(h('div', {class: 'empty'}, 'Loading staff accounts…'));
    return;
  }
  if (!accessForm) buildAccessForm();
  fillAccessForm();
  const me = staffUser();
  const users = listOf(cfg.users);
  const accounts = h('div', {class: 'card', id: 'staffAccounts'},
    h('div', {class: 'card-head'}, h('h2', null, icon('fa-users'), 'Staff accounts'),
      h('button', {type: 'button', class: 'btn primary', id: 'addStaffBtn', onclick: () => openUser(null)}, icon('fa-user-plus'), 'Add account')),
    users.length ? h('div', {class: 'list'}, users.map(u => h('div', {class: 'list-item staff-item', 'data-user': u.id},
      h('div', {class: 'li-main'},
        h('div', {class: 'li-title'}, u.name || u.username || u.id),
        h('div', {class: 'li-sub'}, 'Username ', h('strong', null, u.username || '—'), ' · ', roleName(u.roleId)),
        h('div', {class: 'chips pills'},
        u.active !== false ? h('span', {class: 'pill pill-ok'}, icon('fa-circle-check'), 'Active') : h('span', {class: 'pill pill-bad'}, icon('fa-lock'), 'Suspended'),
        u.hasPin === true ? h('span', {class: 'pill pill-ok'}, icon('fa-key'), 'PIN set') : h('span', {class: 'pill pill-warn'}, icon('fa-key'), 'No PIN'),
        u.useCustomPermissions === true ? h('span', {class: 'pill pill-muted'}, 'Custom permissions') : null,
        me && me.id === u.id ? h('span', {class: 'pill pill-muted'}, icon('fa-user'), 'Signed in') : null)),
      h('button', {type: 'button', class: 'btn small', 'data-key': 'staff-user-' + u.id, 'aria-label': 'Edit account ' + (u.name || u.username),
        onclick: () => openUser(u)}, icon('fa-pen'), 'Edit'))))
      : h('p', {class: 'card-note'}, 'No staff accounts.'));
  const roles = listOf(cfg.roles);
  const rolesCard = h('div', {class: 'card', id: 'staffRoles'},
    h('div', {class: 'card-head'}, h('h2', null, icon('fa-user-shield'), 'Roles'),
      h('button', {type: 'button', class: 'btn', id: 'addRoleBtn', onclick: () => openRole(null)}, icon('fa-plus'), 'Add role')),
    h('div', {class: 'list'}, roles.map(r => {
      const admin = r.fullAccess === true || lower(r.id) === 'admin';
      const granted = STAFF_FLAGS.filter(([flag]) => admin || (r.actions && r.actions[flag] === true));
      const usedBy = users.filter(u => lower(u.roleId) === lower(r.id)).length;
      return h('div', {class: 'list-item staff-item role-item', 'data-role': r.id},
        h('div', {class: 'li-main'},
          h('div', {class: 'li-title'}, r.name || r.id, r.isSystem === true ? h('span', {class: 'pill pill-muted'}, 'Built-in') : null),
          r.description ? h('div', {class: 'li-sub'}, r.description) : null,
          h('div', {class: 'li-sub'}, 'Screens: ', viewsSummary(r), ' · ', usedBy === 1 ? '1 account' : usedBy + ' accounts'),
          h('ul', {class: 'flag-list', 'aria-label': 'Permissions of ' + (r.name || r.id)},
            granted.length ? granted.map(([, label]) => h('li', null, label)) : h('li', {class: 'none'}, 'View only'))),
        h('button', {type: 'button', class: 'btn small', 'data-key': 'staff-role-' + r.id, 'aria-label': 'Edit role ' + (r.name || r.id),
          onclick: () => openRole(r)}, icon('fa-pen'), 'Edit'));
    })));
  const log = listOf(cfg.auditLog);
  const shown = auditAll ? log : log.slice(0, 20);
  const audit = h('div', {class: 'card', id: 'staffAudit'},
    h('h2', null, icon('fa-clock-rotate-left'), 'Audit log'),
    h('p', {class: 'card-note'}, 'Sign-ins, refused PINs and changes to staff access, newest first (the latest 100 are kept).'),
    log.length ? h('div', {class: 'tbl-wrap'}, h('table', {class: 'tbl audit'},
      h('thead', null, h('tr', null, h('th', {scope: 'col'}, 'When'), h('th', {scope: 'col'}, 'Who'), h('th', {scope: 'col'}, 'What'))),
      h('tbody', null, shown.map(e => h('tr', null, h('td', {class: 'num'}, e.ts || ''), h('td', null, e.actor || ''), h('td', null, e.event || ''))))))
      : h('p', {class: 'card-note'}, 'Nothing recorded yet.'),
    log.length > shown.length ? h('div', {class: 'actions'}, h('button', {type: 'button', class: 'btn small', onclick: () => { auditAll = true; renderStaff(); }},
      'Show all ' + log.length + ' entries')) : null);
  body.replaceChildren(h('div', {class: 'cols staff-cols'}, accessForm, accounts), rolesCard, audit);
}
staffPanel = register({
  id: 'staff', title: 'Staff & roles', icon: 'fa-user-shield',
  show() { renderStaff(); loadAccess(); }
});

// ==== Suite panels: shared ====
// The customer book, hardware, notifications, business profile and integrations screens. Most
// of them read the engine's information reply (GET /api/zanovi/info: the integrations with their
// secrets masked, the business profile, the notification log, the last hardware scan and the SMS
// log); the customer book and the business profile have routes of their own. Every save answers
// in the engine's words; the page only greys out what the signed-in role may not do.

// How long a loaded information reply counts as fresh when the shared state is reloaded (ms).
const INFO_STALE_MS = 15000;
const suite = {info: null, loadedAt: 0, loading: null, error: ''};
const suiteRenderers = new Map();   // panel id -> function drawing it from suite.info

function loadSuiteInfo() {
  if (suite.loading) return suite.loading;
  suite.loading = (async () => {
    try {
      suite.info = await api('GET', '/api/zanovi/info');
      suite.error = '';
    } catch (err) {
      suite.error = err.message;
    } finally {
      suite.loadedAt = Date.now();
      suite.loading = null;
    }
    const draw = suiteRenderers.get(current);
    if (draw) draw();
    return suite.info;
  })();
  return suite.loading;
}
function infoPart(key) {
  const v = suite.info && suite.info[key];
  return v && typeof v === 'object' ? v : null;
}
function integrationsView() { return infoPart('integrations') || {}; }
function infoStale() { return Date.now() - suite.loadedAt > INFO_STALE_MS; }
// Reloads the information reply with the shared state, unless someone is typing in the panel.
function refreshInfoQuietly(body) {
  const a = document.activeElement;
  if (body && a && body.contains(a) && a.matches('input,select,textarea')) return;
  if (infoStale()) loadSuiteInfo();
}
// Saves integration settings (only the keys given) and reloads the view; answers the engine's reply.
async function saveIntegrations(changes) {
  const reply = await api('POST', '/api/zanovi/integrations', changes);
  await loadSuiteInfo();
  return reply;
}
// The card shown while the information reply could not be read.
function loadProblem(message, retry) {
  return h('div', {class: 'card load-problem'},
    h('div', {class: 'form-error', role: 'alert'}, icon('fa-circle-exclamation'), h('span', null, message)),
    h('div', {class: 'actions'}, h('button', {type: 'button', class: 'btn small', onclick: e => withBusy(e.currentTarget, 'Loading…', retry)},
      icon('fa-arrows-rotate'), 'Try again')));
}
// A reply line under an action: the engine's message, good or bad, in its own words.
function replyLine(id) {
  return h('div', {class: 'form-ok reply-line', id, hidden: true});
}
function showReply(box, ok, message) {
  box.className = (ok ? 'form-ok' : 'form-error') + ' reply-line';
  box.setAttribute('role', ok ? 'status' : 'alert');
  box.replaceChildren(icon(ok ? 'fa-circle-check' : 'fa-circle-exclamation'), h('span', null, message));
  box.hidden = false;
}
// The masked form of a secret, as the engine shows it: first five characters, "...", last four;
// eight characters or fewer show as eight stars.
function maskSecret(value) {
  const t = String(value === undefined || value === null ? '' : value).trim();
  if (!t) return '';
  return t.length <= 8 ? '********' : t.slice(0, 5) + '...' + t.slice(-4);
}
function textOf(v) { return typeof v === 'string' ? v : (v === undefined || v === null ? '' : String(v)); }
function field(id, label, input, hint) {
  if (hint) input.setAttribute('aria-describedby', id + 'Hint');
  return h('div', {class: 'field'}, h('label', {for: id}, label), input, hint ? h('span', {class: 'hint', id: id + 'Hint'}, hint) : null);
}
function textInput(id, name, extra) {
  return h('input', Object.assign({type: 'text', id, name, autocomplete: 'off'}, extra || {}));
}
function selectOf(id, name, options) {
  return h('select', {id, name}, options.map(([value, label]) => h('option', {value}, label)));
}
// Sets a select to a value, adding it as a choice first when the list does not have it.
function selectValue(select, value) {
  const v = textOf(value);
  if (!Array.from(select.options).some(o => o.value === v)) select.append(h('option', {value: v}, v));
  select.value = v;
}
function plural2(n, one, many) { return n + ' ' + (n === 1 ? one : many); }

// ==== Customers panel ====
// The customer book: regular customers for quick recall at the desk (GET, POST and DELETE
// /api/zanovi/customers). A customer's NFC card id can be typed or read by a USB reader, which
// types it like a keyboard; the search box finds a customer by it.
let customersPanel = null, customerList = null, customersError = '', customersLoadedAt = 0, customersLoading = null, customerSearch = '', custDlg = null, editingCustomer = null;
const CUSTOMER_DELETE_NOTE = 'This removes the customer from the book for good. Stays and folios already recorded are not changed.';

function loadCustomers() {
  if (customersLoading) return customersLoading;
  customersLoading = (async () => {
    try {
      const reply = await api('GET', '/api/zanovi/customers');
      customerList = listOf(reply.customers).filter(c => c && typeof c === 'object');
      customersError = '';
    } catch (err) {
      customersError = err.message;
    } finally {
      customersLoadedAt = Date.now();
      customersLoading = null;
    }
    renderCustomers();
  })();
  return customersLoading;
}
function customerTitle(c) { return textOf(c.name) || textOf(c.id); }
function customerDialog() {
  if (custDlg) return custDlg;
  const nfc = textInput('custNfc', 'nfcTag', {autocapitalize: 'characters', spellcheck: 'false'});
  custDlg = formDialog({
    id: 'custDlg', title: 'Add customer', icon: 'fa-address-book', submit: {label: 'Save customer', id: 'custSave'},
    fields: [
      h('div', {class: 'grid two'},
        field('custName', 'Customer name', textInput('custName', 'name')),
        field('custPhone', 'Phone', h('input', {type: 'tel', id: 'custPhone', name: 'phone', autocomplete: 'off', inputmode: 'tel'})),
        field('custEmail', 'E-mail', h('input', {type: 'email', id: 'custEmail', name: 'email', autocomplete: 'off', autocapitalize: 'none', spellcheck: 'false'})),
        field('custKra', 'KRA PIN', textInput('custKra', 'kraPin', {autocapitalize: 'characters', spellcheck: 'false'}), 'For tax invoices to a company or a registered person.'),
        field('custAddress', 'Address', textInput('custAddress', 'address')),
        field('custNfc', 'NFC tag', nfc, 'Select this field and tap the customer\'s card on the reader, or type the tag\'s ID.')),
      field('custNotes', 'Notes', h('textarea', {id: 'custNotes', name: 'notes', rows: 3}))],
    before(f) {
      const name = f.name.value.trim(), email = f.email.value.trim(), tag = f.nfcTag.value.trim().toUpperCase();
      if (!name) return ['Enter customer name.', '#custName'];
      if (email && !/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(email)) return ['Enter the e-mail address in full, like name@example.com.', '#custEmail'];
      const holder = tag && listOf(customerList).find(c => (!editingCustomer || c.id !== editingCustomer.id) && textOf(c.nfcTag).toUpperCase() === tag);
      if (holder) return ['This NFC tag is already given to ' + customerTitle(holder) + '.', '#custNfc'];
      return true;
    },
    call(f) {
      const body = {name: f.name.value.trim(), phone: f.phone.value.trim(), email: f.email.value.trim(), kraPin: f.kraPin.value.trim(),
        address: f.address.value.trim(), nfcTag: f.nfcTag.value.trim(), notes: f.notes.value.trim()};
      if (editingCustomer && editingCustomer.id) body.id = editingCustomer.id;
      return api('POST', '/api/zanovi/customers', body);
    },
    errors: [[/NFC/i, '#custNfc'], [/e-?mail/i, '#custEmail'], [/phone/i, '#custPhone'], [/PIN/i, '#custKra'], [/name/i, '#custName']],
    refresh: false,
    done(r) {
      customerList = listOf(r.customers).filter(c => c && typeof c === 'object');
      customersError = '';
      renderCustomers();
    },
    toast: r => r.message || 'Customer saved.'
  });
  // A card reader ends the tag with Enter: keep the dialog open and move on.
  nfc.addEventListener('keydown', e => {
    if (e.key === 'Enter') { e.preventDefault(); custDlg.form.notes.focus(); }
  });
  return custDlg;
}
function openCustomer(c) {
  const dlg = customerDialog();
  editingCustomer = c;
  const f = dlg.form;
  f.reset();
  dlg.setTitle(c ? 'Edit customer: ' + customerTitle(c) : 'Add customer');
  for (const key of ['name', 'phone', 'email', 'kraPin', 'address', 'nfcTag', 'notes']) f[key].value = c ? textOf(c[key]) : '';
  dlg.open();
  f.name.focus();
}
async function deleteCustomer(c, button) {
  const name = customerTitle(c);
  if (!await confirmBox('Delete ' + name + '?', 'Delete the customer ' + name + ' from the customer book? ' + CUSTOMER_DELETE_NOTE, 'Delete customer')) return;
  await withBusy(button, 'Deleting…', async () => {
    try {
      const reply = await api('DELETE', '/api/zanovi/customers?id=' + encodeURIComponent(textOf(c.id)));
      customerList = listOf(reply.customers).filter(x => x && typeof x === 'object');
      toast('Customer ' + name + ' deleted.');
    } catch (err) {
      toast(err.message, true);
    }
  });
  renderCustomers();
}
function customerItem(c) {
  const name = customerTitle(c);
  const contact = [textOf(c.phone), textOf(c.email)].filter(Boolean);
  const tax = [c.kraPin ? 'KRA PIN ' + textOf(c.kraPin) : '', textOf(c.address)].filter(Boolean);
  return h('div', {class: 'list-item customer-item', 'data-customer': textOf(c.id)},
    h('div', {class: 'li-main'},
      h('div', {class: 'li-title'}, name, c.nfcTag ? h('span', {class: 'pill pill-muted', title: 'NFC tag'}, icon('fa-tag'), textOf(c.nfcTag)) : null),
      contact.length ? h('div', {class: 'li-sub'}, contact.join(' · ')) : null,
      tax.length ? h('div', {class: 'li-sub'}, tax.join(' · ')) : null,
      c.notes ? h('div', {class: 'li-sub customer-notes'}, textOf(c.notes)) : null,
      c.updatedAt ? h('div', {class: 'li-sub faint'}, 'Updated ' + textOf(c.updatedAt)) : null),
    h('div', {class: 'actions'},
      h('button', {type: 'button', class: 'btn small', 'data-key': 'cust-edit-' + textOf(c.id), 'data-needs': 'canCreate canEdit',
        'aria-label': 'Edit customer ' + name, onclick: () => openCustomer(c)}, icon('fa-pen'), 'Edit'),
      h('button', {type: 'button', class: 'btn small danger', 'data-key': 'cust-del-' + textOf(c.id), 'data-needs': 'canDelete',
        'aria-label': 'Delete customer ' + name, onclick: e => deleteCustomer(c, e.currentTarget)}, icon('fa-trash-can'), 'Delete')));
}
let customerShell = null;
function renderCustomers() {
  const body = customersPanel && customersPanel.body;
  if (!body) return;
  if (!customerShell) {
    const search = h('input', {type: 'search', id: 'custSearch', 'aria-label': 'Search customers', autocomplete: 'off', spellcheck: 'false',
      placeholder: 'Name, phone, e-mail, KRA PIN or NFC tag'});
    search.addEventListener('input', () => { customerSearch = search.value; drawCustomerList(); });
    customerShell = {
      card: h('div', {class: 'card', id: 'customerBook'},
        h('div', {class: 'card-head'}, h('h2', null, icon('fa-address-book'), 'Customer book'),
          h('button', {type: 'button', class: 'btn primary', id: 'addCustomerBtn', 'data-needs': 'canCreate canEdit', onclick: () => openCustomer(null)},
            icon('fa-user-plus'), 'Add customer')),
        h('p', {class: 'card-note'}, 'Regular customers and companies for quick recall at the desk. Find one by name, phone or the NFC card they carry.'),
        h('div', {class: 'toolbar'}, h('div', {class: 'search'}, icon('fa-magnifying-glass'), search)),
        h('p', {class: 'hint list-count', id: 'custCount', 'aria-live': 'polite'}),
        h('div', {class: 'list', id: 'custList'})),
      search
    };
  }
  if (customersError && !customerList) {
    body.replaceChildren(loadProblem('The customer book could not be read: ' + customersError, loadCustomers));
    return;
  }
  if (!body.contains(customerShell.card)) body.replaceChildren(customerShell.card);
  drawCustomerList();
}
function drawCustomerList() {
  const list = $('#custList', customerShell.card), count = $('#custCount', customerShell.card);
  if (!customerList) {
    list.replaceChildren(h('div', {class: 'empty'}, 'Loading the customer book…'));
    count.textContent = '';
    return;
  }
  const found = customerList.filter(c => matches(customerSearch, [c.name, c.phone, c.email, c.kraPin, c.nfcTag, c.address, c.notes]));
  count.textContent = customerSearch.trim()
    ? plural2(found.length, 'customer matches', 'customers match') + ' "' + customerSearch.trim() + '" of ' + customerList.length + '.'
    : plural2(customerList.length, 'customer', 'customers') + ' in the book.';
  list.replaceChildren(...(found.length ? found.map(customerItem)
    : [h('div', {class: 'empty'}, customerList.length ? 'No customer matches this search.' : 'No customers yet. Add the first with "Add customer".')]));
}
customersPanel = register({
  id: 'customers', title: 'Customers', icon: 'fa-address-book',
  show() { renderCustomers(); loadCustomers(); },
  // Other desks add customers too: reload with the shared state, but not while someone types or edits.
  update() {
    if (customersLoading || Date.now() - customersLoadedAt < INFO_STALE_MS || anyDialogOpen()) return;
    if (document.activeElement && document.activeElement.id === 'custSearch') return;
    loadCustomers();
  }
});

// ==== Hardware panel ====
// Printers and GSM modems found on this computer (GET|POST /api/zanovi/hardware/scan), the
// printer and modem the suite uses (saved with the integrations), a test page
// (POST /api/zanovi/hardware/print) and the cash drawer (POST /api/zanovi/hardware/cash-drawer).
// A scan probes every serial port and can take several seconds.
const SCAN_TIMEOUT_MS = 60000, PRINT_TIMEOUT_MS = 30000;
let hardwarePanel = null, hw = null, scanning = false;

function buildHardware() {
  const scanState = h('div', {class: 'scan-state', id: 'hwScanState', role: 'status', 'aria-live': 'polite'});
  const prefs = h('form', {class: 'card grid', id: 'hwPrefsForm', novalidate: true, autocomplete: 'off'},
    h('h2', null, icon('fa-sliders'), 'Printer & modem in use'),
    h('div', {class: 'grid two'},
      field('hwDefaultPrinter', 'Default printer', textInput('hwDefaultPrinter', 'defaultPrinter', {list: 'hwPrinterNames', spellcheck: 'false'}),
        'Receipts and test pages go here when no printer is chosen. Leave empty for the computer\'s own default printer.'),
      field('hwModemPort', 'GSM modem port', textInput('hwModemPort', 'modemPort', {list: 'hwModemPorts', spellcheck: 'false'}),
        'The serial port of the SMS modem, for example /dev/ttyUSB0.')),
    h('p', {class: 'hint', id: 'hwModemInfo'}),
    h('div', {class: 'form-error', hidden: true}),
    h('div', {class: 'actions'}, h('button', {type: 'submit', class: 'btn primary', id: 'hwPrefsSave', 'data-needs': 'canManageSettings'},
      icon('fa-check'), 'Save printer & modem')));
  formSubmit(prefs, {
    call(f) {
      const view = integrationsView();
      const port = f.modemPort.value.trim();
      const changes = {defaultPrinter: f.defaultPrinter.value.trim(), modemPort: port};
      // Another port is another modem: its model and IMEI are those of the old one no more.
      if (port !== textOf(view.modemPort)) Object.assign(changes, {modemModel: '', modemImei: ''});
      return saveIntegrations(changes);
    },
    errors: [[/printer/i, '#hwDefaultPrinter'], [/modem|port/i, '#hwModemPort']],
    refresh: false,
    done() { hw.prefsDirty = false; fillHardware(); },
    toast: r => r.message
  });
  prefs.addEventListener('input', () => { hw.prefsDirty = true; });

  const test = h('form', {class: 'card grid', id: 'hwTestForm', novalidate: true, autocomplete: 'off'},
    h('h2', null, icon('fa-print'), 'Test print & cash drawer'),
    field('hwTestPrinter', 'Printer', textInput('hwTestPrinter', 'printerName', {list: 'hwPrinterNames', spellcheck: 'false'}),
      'Leave empty for the computer\'s own default printer. The cash drawer opens through the receipt printer it is plugged into.'),
    h('div', {class: 'actions'},
      h('button', {type: 'submit', class: 'btn primary', id: 'hwTestPrint', 'data-needs': 'canPrint'}, icon('fa-print'), 'Test print'),
      h('button', {type: 'button', class: 'btn', id: 'hwDrawer', 'data-needs': 'canPrint', onclick: e => openDrawer(e.currentTarget)},
        icon('fa-cash-register'), 'Open cash drawer')),
    replyLine('hwReply'));
  test.addEventListener('submit', e => { e.preventDefault(); testPrint($('#hwTestPrint', test)); });

  hw = {
    prefsDirty: false, testTouched: false, scanState, prefs, test,
    scanButton: h('button', {type: 'button', class: 'btn primary', id: 'hwScanBtn', onclick: () => scanHardware()},
      icon('fa-magnifying-glass'), 'Scan connected hardware'),
    printers: h('div', {class: 'list', id: 'hwPrinters'}),
    modems: h('div', {class: 'list', id: 'hwModems'}),
    printerNames: h('datalist', {id: 'hwPrinterNames'}),
    modemPorts: h('datalist', {id: 'hwModemPorts'})
  };
  test.printerName.addEventListener('input', () => { hw.testTouched = true; });
  hw.found = h('div', {class: 'card', id: 'hwFound'},
    h('div', {class: 'card-head'}, h('h2', null, icon('fa-microchip'), 'Connected hardware'), hw.scanButton),
    h('p', {class: 'card-note'}, 'Finds the printers set up on this computer and GSM modems on its USB and serial ports.'),
    scanState,
    h('div', {class: 'cols hw-cols'},
      h('section', {'aria-labelledby': 'hwPrintersTitle'}, h('h3', {id: 'hwPrintersTitle', class: 'sub-title'}, icon('fa-print'), 'Printers'), hw.printers),
      h('section', {'aria-labelledby': 'hwModemsTitle'}, h('h3', {id: 'hwModemsTitle', class: 'sub-title'}, icon('fa-sim-card'), 'GSM modems'), hw.modems)),
    hw.printerNames, hw.modemPorts);
}
function hardwareSnapshot() {
  let snap = infoPart('hardware') || {};
  // The scan this page made, until the information reply has caught up with it.
  if (hw && hw.scan && textOf(hw.scan.scannedAt) >= textOf(snap.scannedAt)) snap = hw.scan;
  return {scannedAt: textOf(snap.scannedAt), printers: listOf(snap.printers).filter(p => p && typeof p === 'object'),
    modems: listOf(snap.modems).filter(m => m && typeof m === 'object')};
}
function showScanState() {
  const snap = hardwareSnapshot();
  if (scanning) {
    hw.scanState.className = 'scan-state busy';
    hw.scanState.replaceChildren(icon('fa-spinner', 'spin'),
      h('span', null, 'Scanning printers and serial ports… This can take several seconds.'));
  } else if (snap.scannedAt) {
    hw.scanState.className = 'scan-state';
    hw.scanState.replaceChildren(icon('fa-circle-check'), h('span', null, 'Last scan ' + snap.scannedAt + ': ' +
      plural2(snap.printers.length, 'printer', 'printers') + ' and ' + plural2(snap.modems.length, 'modem', 'modems') + ' found.'));
  } else {
    hw.scanState.className = 'scan-state';
    hw.scanState.replaceChildren(icon('fa-circle-info'), h('span', null, 'Not scanned since the program started.'));
  }
}
function fillHardware() {
  if (!hw) return;
  const view = integrationsView(), snap = hardwareSnapshot();
  const chosen = textOf(view.defaultPrinter), port = textOf(view.modemPort);
  showScanState();
  hw.printers.replaceChildren(...(snap.printers.length ? snap.printers.map(p => {
    const name = textOf(p.name), offline = textOf(p.status) === 'Offline';
    return h('div', {class: 'list-item hw-item', 'data-printer': name},
      h('div', {class: 'li-main'},
        h('div', {class: 'li-title'}, name),
        h('div', {class: 'li-sub'}, 'Port ', textOf(p.port)),
        h('div', {class: 'chips pills'},
          offline ? h('span', {class: 'pill pill-bad'}, icon('fa-triangle-exclamation'), 'Offline') : h('span', {class: 'pill pill-ok'}, icon('fa-circle-check'), textOf(p.status) || 'Ready'),
          p.isDefault === true ? h('span', {class: 'pill pill-muted'}, 'Computer\'s default') : null,
          name === chosen ? h('span', {class: 'pill pill-ok'}, icon('fa-star'), 'Used for printing') : null)),
      h('div', {class: 'actions'},
        name === chosen ? null : h('button', {type: 'button', class: 'btn small', 'data-needs': 'canManageSettings', 'aria-label': 'Use ' + name + ' as the default printer',
          onclick: e => choosePrinter(name, e.currentTarget)}, icon('fa-star'), 'Use as default'),
        h('button', {type: 'button', class: 'btn small', 'data-needs': 'canPrint', 'aria-label': 'Test print on ' + name,
          onclick: e => { hw.test.printerName.value = name; hw.testTouched = true; testPrint(e.currentTarget); }}, icon('fa-print'), 'Test print')));
  }) : [h('p', {class: 'empty'}, snap.scannedAt ? 'No printers found. Check that the printer is switched on and set up on this computer, then scan again.'
    : 'Scan to list the printers of this computer.')]));
  hw.modems.replaceChildren(...(snap.modems.length ? snap.modems.map(m => {
    const mport = textOf(m.port);
    return h('div', {class: 'list-item hw-item', 'data-modem': mport},
      h('div', {class: 'li-main'},
        h('div', {class: 'li-title'}, textOf(m.model) || 'GSM modem'),
        h('div', {class: 'li-sub'}, 'Port ', mport, m.imei ? ' · IMEI ' + textOf(m.imei) : ''),
        h('div', {class: 'chips pills'}, h('span', {class: 'pill pill-muted'}, textOf(m.status) || 'Detected'),
          mport === port ? h('span', {class: 'pill pill-ok'}, icon('fa-star'), 'Used for SMS') : null)),
      mport === port ? null : h('div', {class: 'actions'}, h('button', {type: 'button', class: 'btn small', 'data-needs': 'canManageSettings',
        'aria-label': 'Use the modem on ' + mport, onclick: e => chooseModem(m, e.currentTarget)}, icon('fa-sim-card'), 'Use this modem')));
  }) : [h('p', {class: 'empty'}, snap.scannedAt ? 'No GSM modems found. Plug the modem in, wait for its light, then scan again.'
    : 'Scan to look for GSM modems.')]));
  hw.printerNames.replaceChildren(...snap.printers.map(p => h('option', {value: textOf(p.name)})));
  hw.modemPorts.replaceChildren(...snap.modems.map(m => h('option', {value: textOf(m.port)}, textOf(m.model))));
  if (!hw.prefsDirty) {
    hw.prefs.defaultPrinter.value = chosen;
    hw.prefs.modemPort.value = port;
  }
  const modemInfo = [view.modemModel ? 'Model ' + textOf(view.modemModel) : '', view.modemImei ? 'IMEI ' + textOf(view.modemImei) : ''].filter(Boolean);
  $('#hwModemInfo', hw.prefs).textContent = modemInfo.length ? 'Modem in use: ' + modemInfo.join(' · ') + '.' : '';
  $('#hwModemInfo', hw.prefs).hidden = !modemInfo.length;
  if (!hw.testTouched) hw.test.printerName.value = chosen;
}
async function scanHardware() {
  if (scanning) return;
  scanning = true;
  showScanState();
  await withBusy(hw.scanButton, 'Scanning…', async () => {
    try {
      const reply = await api('POST', '/api/zanovi/hardware/scan', {}, {timeout: SCAN_TIMEOUT_MS});
      hw.scan = reply;
      scanning = false;
      fillHardware();
      loadSuiteInfo();
    } catch (err) {
      scanning = false;
      showScanState();
      toast(err.message, true);
    }
  });
}
async function choosePrinter(name, button) {
  await withBusy(button, 'Saving…', async () => {
    try {
      const reply = await saveIntegrations({defaultPrinter: name});
      hw.prefsDirty = false;
      fillHardware();
      toast(reply.message);
    } catch (err) { toast(err.message, true); }
  });
}
async function chooseModem(m, button) {
  await withBusy(button, 'Saving…', async () => {
    try {
      const reply = await saveIntegrations({modemPort: textOf(m.port), modemModel: textOf(m.model), modemImei: textOf(m.imei)});
      hw.prefsDirty = false;
      fillHardware();
      toast(reply.message);
    } catch (err) { toast(err.message, true); }
  });
}
// Test page and cash drawer: the reply goes under the buttons in the engine's words (a failed
// print carries the printing system's own output).
async function hardwareAction(button, label, path, body) {
  const box = $('#hwReply', hw.test);
  box.hidden = true;
  await withBusy(button, label, async () => {
    try {
      const reply = await api('POST', path, body, {timeout: PRINT_TIMEOUT_MS});
      showReply(box, true, textOf(reply.message) || 'Done.');
    } catch (err) {
      showReply(box, false, err.message);
    }
  });
}
function testPrint(button) {
  return hardwareAction(button, 'Printing…', '/api/zanovi/hardware/print', {printerName: hw.test.printerName.value.trim()});
}
function openDrawer(button) {
  return hardwareAction(button, 'Opening…', '/api/zanovi/hardware/cash-drawer', {printerName: hw.test.printerName.value.trim()});
}
function renderHardware() {
  const body = hardwarePanel && hardwarePanel.body;
  if (!body) return;
  if (!hw) buildHardware();
  if (!suite.info && suite.error) {
    body.replaceChildren(loadProblem('The hardware settings could not be read: ' + suite.error, loadSuiteInfo));
    return;
  }
  if (!body.contains(hw.found)) body.replaceChildren(hw.found, h('div', {class: 'cols'}, hw.prefs, hw.test));
  fillHardware();
}
suiteRenderers.set('hardware', renderHardware);
hardwarePanel = register({
  id: 'hardware', title: 'Hardware', icon: 'fa-print',
  show() { renderHardware(); loadSuiteInfo(); },
  update(st, body) { refreshInfoQuietly(body); }
});

// ==== Notifications panel ====
// The alert log (the latest 25, newest first), the desktop-notification switch (the
// integrations' "notificationsEnabled") and a test notification (POST /api/zanovi/notify).
let notificationsPanel = null, nt = null;
function buildNotifications() {
  const sw = h('input', {type: 'checkbox', id: 'ntEnabled', name: 'notificationsEnabled', role: 'switch', 'data-needs': 'canManageSettings'});
  sw.addEventListener('change', () => switchNotifications(sw));
  const testForm = h('form', {class: 'card grid', id: 'ntTestForm', novalidate: true, autocomplete: 'off'},
    h('h2', null, icon('fa-paper-plane'), 'Test notification'),
    h('div', {class: 'grid'},
      field('ntTitle', 'Title', textInput('ntTitle', 'noteTitle')),
      field('ntBody', 'Message', textInput('ntBody', 'noteBody'))),
    h('div', {class: 'form-error', hidden: true}),
    h('div', {class: 'actions'}, h('button', {type: 'submit', class: 'btn primary', id: 'ntSend'}, icon('fa-paper-plane'), 'Send test notification')),
    replyLine('ntReply'));
  testForm.noteTitle.value = config.product;
  testForm.noteBody.value = 'Desktop & mobile notification channel active.';
  formSubmit(testForm, {
    busyLabel: 'Sending…',
    before(f) { $('#ntReply', f).hidden = true; return true; },
    async call(f) {
      const reply = await api('POST', '/api/zanovi/notify', {title: f.noteTitle.value.trim(), body: f.noteBody.value.trim(), kind: 'info'});
      await loadSuiteInfo();
      return reply;
    },
    errors: [[/title/i, '#ntTitle'], [/message|body/i, '#ntBody']],
    refresh: false,
    done(r, f) { showReply($('#ntReply', f), true, textOf(r.message) || 'Notification sent.'); }
  });
  nt = {
    sw, testForm,
    switchCard: h('div', {class: 'card grid', id: 'ntSwitchCard'},
      h('h2', null, icon('fa-bell'), 'Desktop notifications'),
      checkRow(sw, 'Show alerts on this computer\'s desktop', 'Backups, updates and other alerts pop up on the desktop. Switched off, they are kept in the log below only.', 'switch')),
    log: h('div', {class: 'card', id: 'ntLog'})
  };
}
async function switchNotifications(sw) {
  const on = sw.checked;
  sw.disabled = true;
  try {
    await saveIntegrations({notificationsEnabled: on});
    toast(on ? 'Desktop notifications switched on.' : 'Desktop notifications switched off: alerts are logged here only.');
  } catch (err) {
    sw.checked = !on;
    toast(err.message, true);
  } finally {
    sw.disabled = false;
  }
}
function renderNotifications() {
  const body = notificationsPanel && notificationsPanel.body;
  if (!body) return;
  if (!nt) buildNotifications();
  if (!suite.info && suite.error) {
    body.replaceChildren(loadProblem('The notifications could not be read: ' + suite.error, loadSuiteInfo));
    return;
  }
  if (!body.contains(nt.log)) body.replaceChildren(h('div', {class: 'cols'}, nt.switchCard, nt.testForm), nt.log);
  const view = integrationsView();
  if (!nt.sw.disabled) nt.sw.checked = suite.info ? view.notificationsEnabled !== false : false;
  const entries = listOf(suite.info && suite.info.notifications).filter(e => e && typeof e === 'object');
  nt.log.replaceChildren(
    h('h2', null, icon('fa-clock-rotate-left'), 'Notification log'),
    h('p', {class: 'card-note'}, 'Alerts from backups, updates and this screen, newest first (the latest 25 are kept).'),
    !suite.info ? h('div', {class: 'empty'}, 'Loading notifications…')
      : entries.length ? h('ol', {class: 'list note-log'}, entries.map(e => h('li', {class: 'list-item note-item'},
        h('div', {class: 'li-main'},
          h('div', {class: 'li-title'}, textOf(e.title), e.kind ? h('span', {class: 'pill pill-muted'}, textOf(e.kind)) : null),
          h('div', {class: 'note-body'}, textOf(e.body)),
          h('div', {class: 'li-sub num'}, textOf(e.createdAt))))))
        : h('p', {class: 'card-note'}, 'No notifications yet.'));
}
suiteRenderers.set('notifications', renderNotifications);
notificationsPanel = register({
  id: 'notifications', title: 'Notifications', icon: 'fa-bell',
  show() { renderNotifications(); loadSuiteInfo(); },
  update(st, body) { refreshInfoQuietly(body); }
});

// ==== Business profile panel ====
// The property's business details for documents and messages (GET|POST
// /api/zanovi/business-profile): every member is text; members this form does not know are kept
// by the engine.
const PROFILE_FIELDS = [
  ['businessName', 'Business name', 'bpName', {autocomplete: 'organization'}],
  ['kraPin', 'KRA PIN', 'bpKra', {autocapitalize: 'characters', spellcheck: 'false'}, 'A letter, nine digits and a letter, for example P051234567X.'],
  ['vatNumber', 'VAT registration number', 'bpVat', {spellcheck: 'false'}, 'Leave empty when the business is not registered for VAT.'],
  ['phone', 'Phone', 'bpPhone', {type: 'tel', inputmode: 'tel'}],
  ['email', 'E-mail', 'bpEmail', {type: 'email', autocapitalize: 'none', spellcheck: 'false'}],
  ['website', 'Website', 'bpWebsite', {type: 'url', autocapitalize: 'none', spellcheck: 'false'}],
  ['address', 'Physical address', 'bpAddress', {}],
  ['postalAddress', 'Postal address', 'bpPostal', {}, 'For example P.O. Box 123-00100.'],
  ['town', 'Town / city', 'bpTown', {}]
];
const KRA_PIN_RULE = /^[A-Z]\d{9}[A-Z]$/;
let businessPanel = null, bp = null;
async function loadProfile() {
  try {
    const reply = await api('GET', '/api/zanovi/business-profile');
    bp.profile = reply.profile && typeof reply.profile === 'object' ? reply.profile : {};
    bp.error = '';
  } catch (err) {
    bp.error = err.message;
  }
  renderBusiness();
}
function buildBusiness() {
  const form = h('form', {class: 'card grid', id: 'bpForm', novalidate: true, autocomplete: 'off'},
    h('h2', null, icon('fa-building'), 'Business details'),
    h('p', {class: 'lead'}, 'The name, KRA PIN and contacts of the business behind this property, for invoices, receipts and messages to guests.'),
    h('div', {class: 'grid two'}, PROFILE_FIELDS.map(([name, label, id, extra, hint]) =>
      field(id, label, h('input', Object.assign({type: 'text', id, name, autocomplete: 'off'}, extra)), hint))),
    h('div', {class: 'form-error', hidden: true}),
    h('div', {class: 'actions'},
      h('button', {type: 'submit', class: 'btn primary', id: 'bpSave', 'data-needs': 'canManageSettings'}, icon('fa-check'), 'Save business details'),
      h('button', {type: 'button', class: 'btn', onclick: () => { bp.dirty = false; clearErrors(form); fillBusiness(); }}, 'Undo changes')));
  form.addEventListener('input', () => { bp.dirty = true; });
  formSubmit(form, {
    before(f) {
      if (!f.businessName.value.trim()) return ['Enter the business name.', '#bpName'];
      const pin = f.kraPin.value.trim().toUpperCase();
      if (pin && !KRA_PIN_RULE.test(pin)) return ['A KRA PIN is a letter, nine digits and a letter, for example P051234567X.', '#bpKra'];
      const email = f.email.value.trim();
      if (email && !/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(email)) return ['Enter the e-mail address in full, like bookings@example.co.ke.', '#bpEmail'];
      return true;
    },
    call(f) {
      const body = {};
      for (const [name] of PROFILE_FIELDS) body[name] = f[name].value.trim();
      body.kraPin = body.kraPin.toUpperCase();
      return api('POST', '/api/zanovi/business-profile', body);
    },
    errors: [[/KRA|PIN/i, '#bpKra'], [/VAT/i, '#bpVat'], [/e-?mail/i, '#bpEmail'], [/phone/i, '#bpPhone'], [/web/i, '#bpWebsite'],
      [/postal/i, '#bpPostal'], [/address/i, '#bpAddress'], [/town|city/i, '#bpTown'], [/business name/i, '#bpName']],
    refresh: false,
    done(r) {
      bp.profile = r.profile && typeof r.profile === 'object' ? r.profile : bp.profile;
      bp.dirty = false;
      fillBusiness();
    },
    toast: r => r.message
  });
  bp = {form, profile: null, error: '', dirty: false};
}
function fillBusiness() {
  if (bp.dirty || !bp.profile) return;
  for (const [name] of PROFILE_FIELDS) bp.form[name].value = textOf(bp.profile[name]);
}
function renderBusiness() {
  const body = businessPanel && businessPanel.body;
  if (!body) return;
  if (!bp) buildBusiness();
  if (!bp.profile && bp.error) {
    body.replaceChildren(loadProblem('The business details could not be read: ' + bp.error, loadProfile));
    return;
  }
  if (!body.contains(bp.form)) body.replaceChildren(bp.form);
  fillBusiness();
}
businessPanel = register({
  id: 'business', title: 'Business profile', icon: 'fa-building',
  show() { renderBusiness(); loadProfile(); }
});

// ==== Integrations panel ====
// Payment gateways, MSpace bulk SMS, the SMS, e-mail and WhatsApp providers, team sync and the
// notification switch (POST /api/zanovi/integrations; read back through the information reply).
// Secrets never come back from the engine: a saved one shows in its masked form with a "Clear"
// button, and its field stays empty for a new value (empty keeps the saved one).
// A provider's settings: [key, label, secret?]. Keys are those the engine reads for the provider.
const EMAIL_SETTINGS = [['apiKey', 'API key', true], ['fromEmail', 'From e-mail'], ['fromName', 'From name (optional)']];
const TWILIO_SETTINGS = [['accountSid', 'Account SID'], ['authToken', 'Auth token', true], ['fromNumber', 'From number']];
const PROVIDERS = {
  sms: {label: 'SMS', title: 'SMS provider', icon: 'fa-comment-sms', fallback: 'mspace', choices: [
    ['mspace', 'MSpace Bulk SMS', [], 'Uses the MSpace Bulk SMS settings above.'],
    ['africastalking', 'Africa\'s Talking', [['username', 'Username'], ['apiKey', 'API key', true], ['senderId', 'Sender ID (optional)']],
      'Use the username "sandbox" to try the Africa\'s Talking sandbox.'],
    ['twilio', 'Twilio', TWILIO_SETTINGS],
    ['vonage', 'Vonage', [['apiKey', 'API key'], ['apiSecret', 'API secret', true], ['senderId', 'Sender ID (optional)']]],
    ['clicksend', 'ClickSend', [['username', 'Username'], ['apiKey', 'API key', true]]]]},
  email: {label: 'E-mail', title: 'E-mail provider', icon: 'fa-envelope', fallback: 'resend', choices: [
    ['resend', 'Resend', EMAIL_SETTINGS], ['sendgrid', 'SendGrid', EMAIL_SETTINGS], ['brevo', 'Brevo', EMAIL_SETTINGS],
    ['mailgun', 'Mailgun', EMAIL_SETTINGS.concat([['domain', 'Mailgun domain']])], ['postmark', 'Postmark', EMAIL_SETTINGS]]},
  wa: {label: 'WhatsApp', title: 'WhatsApp provider', icon: 'fa-comments', fallback: 'direct_wa', choices: [
    ['direct_wa', 'WhatsApp on this device (no account)', [], 'Messages open in WhatsApp on this computer or phone; nothing to set up.'],
    ['meta_cloud', 'Meta WhatsApp Cloud API', [['phoneNumberId', 'Phone number ID'], ['accessToken', 'Access token', true]]],
    ['twilio_wa', 'Twilio WhatsApp', TWILIO_SETTINGS],
    ['ultramsg', 'UltraMsg', [['instanceUrl', 'Instance link (URL)'], ['accessToken', 'Access token', true]]]]}
};
// The secrets with a clear flag: [request key, clear flag, mask key, configured key, what it is].
const SECRETS = [
  ['paystackSecretKey', 'clearPaystackSecret', 'paystackSecretMask', 'paystackSecretConfigured', 'Paystack secret key'],
  ['paypalClientSecret', 'clearPaypalSecret', 'paypalSecretMask', 'paypalSecretConfigured', 'PayPal secret'],
  ['mspaceApiKey', 'clearMspaceApiKey', 'mspaceApiKeyMask', 'mspaceApiKeyConfigured', 'MSpace API key']
];
// Plain values saved as typed: [request key, read default].
const PLAIN_SETTINGS = [['paystackPublicKey', ''], ['paystackCurrency', 'KES'], ['paypalClientId', ''], ['paypalMode', 'live'],
  ['mspaceEndpoint', ''], ['mspaceUsername', ''], ['mspaceSenderId', ''], ['mspaceMethod', 'POST_JSON'], ['defaultSmsChannel', 'mspace'],
  ['syncRoomCode', '']];
let integrationsPanel = null, ig = null;

function secretField(id, name, label, hint) {
  return h('div', {class: 'field secret-field', 'data-secret': name},
    h('label', {for: id}, label),
    h('input', {type: 'password', id, name, autocomplete: 'new-password', spellcheck: 'false', 'aria-describedby': id + 'Now' + (hint ? ' ' + id + 'Hint' : '')}),
    h('div', {class: 'secret-now', id: id + 'Now'}),
    hint ? h('span', {class: 'hint', id: id + 'Hint'}, hint) : null);
}
// What a secret field shows of the saved value: its mask and a Clear button, or "Not set".
function showSecretState(fieldEl, mask, configured, onClear, what) {
  const now = $('.secret-now', fieldEl), input = $('input', fieldEl);
  if (configured) {
    now.replaceChildren(h('span', {class: 'pill pill-ok'}, icon('fa-key'), 'Saved'), h('code', {class: 'mask'}, mask || '********'),
      h('button', {type: 'button', class: 'btn small danger', 'data-needs': 'canManageSettings', 'aria-label': 'Clear the saved ' + what,
        onclick: e => onClear(e.currentTarget)}, icon('fa-eraser'), 'Clear'));
    input.placeholder = 'Type to replace';
  } else {
    now.replaceChildren(h('span', {class: 'pill pill-warn'}, icon('fa-key'), 'Not set'));
    input.placeholder = '';
  }
}
async function clearSecret(changes, what, button) {
  if (!await confirmBox('Clear the ' + what + '?', 'The saved ' + what + ' is removed from this computer. The service stops working until a new one is saved.', 'Clear')) return;
  await withBusy(button, 'Clearing…', async () => {
    try {
      const reply = await saveIntegrations(changes);
      toast(reply.message);
    } catch (err) { toast(err.message, true); }
  });
  fillIntegrations();
}

function buildIntegrations() {
  const sub = (text, ic) => h('h3', {class: 'sub-title'}, ic ? icon(ic) : null, text);
  const payments = h('div', {class: 'card grid', id: 'igPayments'},
    h('h2', null, icon('fa-credit-card'), 'Payments'),
    h('section', {class: 'grid', 'aria-labelledby': 'igPaystackTitle'},
      h('h3', {class: 'sub-title', id: 'igPaystackTitle'}, 'Paystack (M-Pesa and cards)'),
      h('div', {class: 'grid two'},
        field('igPaystackPublic', 'Public key', textInput('igPaystackPublic', 'paystackPublicKey', {spellcheck: 'false'})),
        secretField('igPaystackSecret', 'paystackSecretKey', 'Secret key'),
        field('igPaystackCurrency', 'Currency', selectOf('igPaystackCurrency', 'paystackCurrency',
          [['KES', 'KES — Kenyan shilling'], ['USD', 'USD — US dollar'], ['NGN', 'NGN — Nigerian naira'], ['GHS', 'GHS — Ghanaian cedi'], ['ZAR', 'ZAR — South African rand']])))),
    h('section', {class: 'grid', 'aria-labelledby': 'igPaypalTitle'},
      h('h3', {class: 'sub-title', id: 'igPaypalTitle'}, 'PayPal'),
      h('div', {class: 'grid two'},
        field('igPaypalId', 'Client ID', textInput('igPaypalId', 'paypalClientId', {spellcheck: 'false'})),
        secretField('igPaypalSecret', 'paypalClientSecret', 'Secret'),
        field('igPaypalMode', 'Mode', selectOf('igPaypalMode', 'paypalMode', [['live', 'Live'], ['sandbox', 'Sandbox (test payments)']])))));
  const sms = h('div', {class: 'card grid', id: 'igMspace'},
    h('h2', null, icon('fa-comment-sms'), 'Bulk SMS — MSpace'),
    h('div', {class: 'grid two'},
      field('igMspaceUser', 'Username', textInput('igMspaceUser', 'mspaceUsername', {spellcheck: 'false', autocapitalize: 'none'})),
      secretField('igMspaceKey', 'mspaceApiKey', 'API key'),
      field('igMspaceSender', 'Sender ID', textInput('igMspaceSender', 'mspaceSenderId', {spellcheck: 'false'}), 'The name guests see as the sender, as registered with MSpace.'),
      field('igMspaceMethod', 'Sending method', selectOf('igMspaceMethod', 'mspaceMethod',
        [['POST_JSON', 'JSON (POST)'], ['POST_XML', 'XML (POST)'], ['GET', 'Web link (GET)']])),
      field('igMspaceEndpoint', 'Service address', h('input', {type: 'url', id: 'igMspaceEndpoint', name: 'mspaceEndpoint', autocomplete: 'off', spellcheck: 'false'}),
        'Leave empty for MSpace\'s own address.'),
      field('igSmsChannel', 'Send bulk SMS through', selectOf('igSmsChannel', 'defaultSmsChannel',
        [['mspace', 'MSpace Bulk SMS'], ['modem', 'The GSM modem on this computer']]), 'The modem is chosen under Hardware.')));
  const providers = h('div', {class: 'card grid', id: 'igProviders'},
    h('h2', null, icon('fa-comments'), 'Messaging providers'),
    h('p', {class: 'card-note'}, 'The services that send single messages to guests by SMS, e-mail and WhatsApp. Only the chosen provider\'s settings are kept.'),
    Object.entries(PROVIDERS).map(([channel, p]) => h('section', {class: 'grid provider', 'data-channel': channel, 'aria-labelledby': 'ig' + channel + 'Title'},
      h('h3', {class: 'sub-title', id: 'ig' + channel + 'Title'}, icon(p.icon), p.title),
      field('ig' + channel + 'Provider', 'Provider', selectOf('ig' + channel + 'Provider', channel === 'wa' ? 'waProvider' : channel + 'Provider',
        p.choices.map(([value, label]) => [value, label]))),
      h('div', {class: 'grid two provider-fields', id: 'ig' + channel + 'Fields'}))));
  const team = h('div', {class: 'card grid', id: 'igSync'},
    h('h2', null, icon('fa-rotate'), 'Team sync'),
    h('p', {class: 'card-note'}, 'Desks in other places join the same room with the same code and pass key.'),
    h('div', {class: 'grid two'},
      field('igSyncRoom', 'Room code', textInput('igSyncRoom', 'syncRoomCode', {autocapitalize: 'characters', spellcheck: 'false'})),
      h('div', {class: 'field secret-field', 'data-secret': 'syncPasskey'},
        h('label', {for: 'igSyncPass'}, 'Pass key'),
        h('input', {type: 'password', id: 'igSyncPass', name: 'syncPasskey', autocomplete: 'new-password', 'aria-describedby': 'igSyncPassNow'}),
        h('div', {class: 'secret-now', id: 'igSyncPassNow'}))));
  const notify = h('div', {class: 'card grid', id: 'igNotify'},
    h('h2', null, icon('fa-bell'), 'Notifications'),
    checkRow(h('input', {type: 'checkbox', id: 'igNotifications', name: 'notificationsEnabled', role: 'switch'}), 'Desktop notifications',
      'Show backup, update and other alerts on this computer\'s desktop. They are always kept in the Notifications log.', 'switch'));
  const form = h('form', {class: 'view integrations-form', id: 'igForm', novalidate: true, autocomplete: 'off'},
    h('div', {class: 'cols'}, payments, sms), providers, h('div', {class: 'cols'}, team, notify),
    h('div', {class: 'save-bar', id: 'igSaveBar'},
      h('div', {class: 'form-error', hidden: true}),
      h('div', {class: 'actions'},
        h('button', {type: 'submit', class: 'btn primary', id: 'igSave', 'data-needs': 'canManageSettings'}, icon('fa-check'), 'Save integrations'),
        h('button', {type: 'button', class: 'btn', onclick: () => { setIntegrationsDirty(false); ig.typed = {}; clearErrors(form); fillIntegrations(); }}, 'Undo changes'),
        h('span', {class: 'hint unsaved'}, 'Unsaved changes'))));
  form.addEventListener('input', e => {
    setIntegrationsDirty(true);
    if (e.target.dataset.cfg) {
      const channel = e.target.closest('.provider').dataset.channel;
      ig.typed[channel + '.' + form[providerKey(channel)].value + '.' + e.target.dataset.cfg] = e.target.value;
    }
  });
  for (const channel of Object.keys(PROVIDERS)) {
    $('#ig' + channel + 'Provider', form).addEventListener('change', () => drawProviderFields(channel));
  }
  formSubmit(form, {
    button: () => $('#igSave', form),
    call(f) {
      const body = {};
      for (const [key] of PLAIN_SETTINGS) body[key] = f[key].value.trim();
      for (const [key] of SECRETS) if (f[key].value.trim()) body[key] = f[key].value.trim();
      if (f.syncPasskey.value.trim()) body.syncPasskey = f.syncPasskey.value.trim();
      body.notificationsEnabled = f.notificationsEnabled.checked;
      for (const channel of Object.keys(PROVIDERS)) Object.assign(body, providerChanges(channel));
      return saveIntegrations(body);
    },
    errors: [[/Paystack/i, '#igPaystackPublic'], [/PayPal/i, '#igPaypalId'], [/MSpace/i, '#igMspaceUser']],
    refresh: false,
    done(r, f) {
      setIntegrationsDirty(false);
      ig.typed = {};
      for (const input of $$('input[type="password"]', f)) input.value = '';
      fillIntegrations();
    },
    toast: r => r.message
  });
  ig = {form, dirty: false, typed: {}, smsLog: h('div', {class: 'card', id: 'igSmsLog'})};
}
// Unsaved changes keep the save buttons in reach at the bottom of the screen.
function setIntegrationsDirty(dirty) {
  ig.dirty = dirty;
  $('#igSaveBar', ig.form).classList.toggle('pending', dirty);
}
function providerKey(channel) { return channel === 'wa' ? 'waProvider' : channel + 'Provider'; }
function providerChoice(channel, id) {
  const known = PROVIDERS[channel].choices.find(c => c[0] === id);
  if (known) return known;
  // A provider this page does not know: its saved settings, as they are.
  const saved = integrationsView()[providerKey(channel) + 'Config'] || {};
  return [id, id, Object.keys(saved).map(k => [k, k, /key|token|secret|pass/i.test(k)])];
}
// The settings fields of the provider chosen for a channel. The saved values show only while the
// saved provider is chosen; secrets show masked.
function drawProviderFields(channel) {
  const view = integrationsView(), form = ig.form;
  const chosen = form[providerKey(channel)].value;
  const [, , settings, note] = providerChoice(channel, chosen);
  const same = chosen === textOf(view[providerKey(channel)] || PROVIDERS[channel].fallback);
  const saved = same && view[providerKey(channel) + 'Config'] && typeof view[providerKey(channel) + 'Config'] === 'object' ? view[providerKey(channel) + 'Config'] : {};
  const box = $('#ig' + channel + 'Fields', form);
  box.replaceChildren(...(note ? [h('p', {class: 'hint provider-note'}, note)] : []), ...settings.map(([key, label, secret]) => {
    const id = 'ig' + channel + 'Cfg-' + key;
    const typed = ig.typed[channel + '.' + chosen + '.' + key];
    if (secret) {
      const el = secretField(id, channel + 'Cfg_' + key, label);
      const input = $('input', el);
      input.dataset.cfg = key;
      input.value = typed || '';
      const value = textOf(saved[key]);
      showSecretState(el, maskSecret(value), !!value.trim(), button => {
        const rest = Object.assign({}, saved);
        delete rest[key];
        return clearSecret({[providerKey(channel)]: chosen, [providerKey(channel) + 'Config']: rest}, PROVIDERS[channel].label + ' ' + label.toLowerCase(), button);
      }, PROVIDERS[channel].label + ' ' + label.toLowerCase());
      return el;
    }
    const input = textInput(id, channel + 'Cfg_' + key, {spellcheck: 'false', autocapitalize: 'none', 'data-cfg': key});
    input.value = typed !== undefined ? typed : textOf(saved[key]);
    return field(id, label, input);
  }));
  if (!settings.length && !note) box.replaceChildren(h('p', {class: 'hint'}, 'Nothing to set up.'));
}
// The request members of a channel's provider: its id and, when it has settings, the whole
// settings object (typed values; an empty secret keeps the saved one of the same provider).
function providerChanges(channel) {
  const view = integrationsView(), form = ig.form, key = providerKey(channel);
  const chosen = form[key].value;
  const [, , settings] = providerChoice(channel, chosen);
  const changes = {[key]: chosen};
  if (!settings.length) return changes;
  const same = chosen === textOf(view[key] || PROVIDERS[channel].fallback);
  const cfg = same && view[key + 'Config'] && typeof view[key + 'Config'] === 'object' ? Object.assign({}, view[key + 'Config']) : {};
  for (const [name, , secret] of settings) {
    const input = $('#ig' + channel + 'Fields', form).querySelector('[data-cfg="' + CSS.escape(name) + '"]');
    const value = input ? input.value.trim() : '';
    if (!secret || value) cfg[name] = value;
  }
  // A provider nobody has set up yet leaves its settings object out.
  if (Object.values(cfg).some(v => textOf(v).trim())) changes[key + 'Config'] = cfg;
  return changes;
}
function fillIntegrations() {
  if (!ig || !suite.info) return;
  const view = integrationsView(), f = ig.form;
  if (!ig.dirty) {
    for (const [key, fallback] of PLAIN_SETTINGS) {
      const value = textOf(view[key]) || fallback;
      if (f[key].tagName === 'SELECT') selectValue(f[key], value); else f[key].value = value;
    }
    f.notificationsEnabled.checked = view.notificationsEnabled !== false;
    for (const channel of Object.keys(PROVIDERS)) selectValue(f[providerKey(channel)], textOf(view[providerKey(channel)]) || PROVIDERS[channel].fallback);
  }
  for (const [key, flag, maskKey, configuredKey, what] of SECRETS) {
    showSecretState(f[key].closest('.secret-field'), textOf(view[maskKey]), view[configuredKey] === true,
      button => clearSecret({[flag]: true}, what, button), what);
  }
  const pass = f.syncPasskey.closest('.secret-field');
  $('.secret-now', pass).replaceChildren(view.syncPasskeyConfigured === true
    ? h('span', {class: 'pill pill-ok'}, icon('fa-key'), 'Saved') : h('span', {class: 'pill pill-warn'}, icon('fa-key'), 'Not set'));
  f.syncPasskey.placeholder = view.syncPasskeyConfigured === true ? 'Type to replace' : '';
  for (const channel of Object.keys(PROVIDERS)) drawProviderFields(channel);
  const log = listOf(suite.info.smsLogs).filter(e => e && typeof e === 'object');
  ig.smsLog.replaceChildren(
    h('h2', null, icon('fa-clock-rotate-left'), 'Bulk SMS log'),
    h('p', {class: 'card-note'}, 'The latest bulk SMS sends, newest first (50 are kept).'),
    log.length ? h('div', {class: 'tbl-wrap'}, h('table', {class: 'tbl sms-log'},
      h('thead', null, h('tr', null, ['When', 'Route', 'Recipients', 'Outcome', 'Details'].map(t => h('th', {scope: 'col'}, t)))),
      h('tbody', null, log.map(e => h('tr', null, h('td', {class: 'num'}, textOf(e.createdAt)), h('td', null, textOf(e.channel)),
        h('td', {class: 'num r'}, textOf(e.recipients)), h('td', null, textOf(e.status)), h('td', null, textOf(e.summary)))))))
      : h('p', {class: 'card-note'}, 'No bulk SMS sent yet.'));
}
function renderIntegrations() {
  const body = integrationsPanel && integrationsPanel.body;
  if (!body) return;
  if (!ig) buildIntegrations();
  if (!suite.info) {
    body.replaceChildren(suite.error ? loadProblem('The integration settings could not be read: ' + suite.error, loadSuiteInfo)
      : h('div', {class: 'empty'}, 'Loading integration settings…'));
    return;
  }
  if (!body.contains(ig.form)) body.replaceChildren(ig.form, ig.smsLog);
  fillIntegrations();
}
suiteRenderers.set('integrations', renderIntegrations);
integrationsPanel = register({
  id: 'integrations', title: 'Integrations', icon: 'fa-plug',
  show() { renderIntegrations(); loadSuiteInfo(); },
  update(st, body) { refreshInfoQuietly(body); }
});

window.Zanovi = Object.freeze({
  // DOM
  $, $$, h, s, icon, documentNodes,
  // money and input text
  CENT_TOLERANCE, kes, amount, isZeroMoney, owes, inCredit, num, int, norm, matches,
  // page settings and events
  configure, on,
  // staff session
  setToken, getToken, getSession, clearToken, setSignInHook,
  // engine
  api, ApiError, ConnectionError, isOnline: () => connection.online === true,
  // feedback
  busy, withBusy, toast, clearErrors, showError, fail, showInlineError,
  // forms and dialogs
  openDialog, confirmBox, formSubmit, formDialog, anyDialogOpen,
  // panels and state
  register, setBadge, go, route, current: () => current, state: () => state, setState, refresh, start,
  // staff access
  staff: Object.freeze({can, config: () => staff.config, reload: loadAccess, openSignIn, signOut: () => signOut()}),
  // the suite's screens: the information reply and the pieces their forms are built from
  suite: Object.freeze({
    info: () => suite.info, infoError: () => suite.error, loadInfo: loadSuiteInfo, infoPart, infoStale, refreshInfoQuietly,
    integrationsView, saveIntegrations, setRenderer: (id, draw) => suiteRenderers.set(id, draw), INFO_STALE_MS,
    field, textInput, selectOf, selectValue, checkRow, loadProblem, replyLine, showReply, maskSecret,
    textOf, listOf, plural: plural2, timeStamp
  })
});
})();
