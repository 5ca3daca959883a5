// The room calendar (tape chart): rooms down the side, days across, each stay a bar coloured by
// its status. Two weeks or a month at a time, read from GET /api/calendar.
//
// A free day of a room starts a reservation there (the page's new-stay form, filled in); a bar
// opens the stay's folio. With a mouse a bar drags to another room (POST /api/booking-move) or
// along the days, and its right end drags to change the departure (POST /api/booking-dates);
// each change is asked first, naming the guest, the room and the dates, and a refusal shows the
// engine's own sentence. Every change is also on the bar's menu ("Move to room…", "Change
// dates…") for the keyboard and for phones, where the calendar only scrolls.
(function () {
'use strict';
const Z = window.Zanovi, D = window.ZanoviDesk;
if (!Z || !D) return;
const {h, icon, $, $$, api, toast, confirmBox, formDialog} = Z;

const STYLE = [
  '.fa-calendar-days{--fa:"\\f073"}.fa-chevron-left{--fa:"\\f053"}.fa-chevron-right{--fa:"\\f054"}.fa-ellipsis-vertical{--fa:"\\f142"}',
  '.fa-arrows-up-down{--fa:"\\f07d"}.fa-calendar-week{--fa:"\\f784"}',
  '.cal-bar-top{display:flex;flex-wrap:wrap;gap:8px 12px;align-items:center;justify-content:space-between}',
  '.cal-nav{display:flex;gap:6px;align-items:center;flex-wrap:wrap}',
  '.cal-range{font-size:1.05rem;font-weight:800;min-width:12ch}',
  '.cal-opts{display:flex;gap:10px;align-items:center;flex-wrap:wrap}',
  '.cal-opts label.cal-check{display:inline-flex;gap:6px;align-items:center;font-weight:650;font-size:.88rem;cursor:pointer}',
  '.cal-legend{display:flex;flex-wrap:wrap;gap:10px;font-size:.8rem;color:var(--muted)}',
  '.cal-legend span{display:inline-flex;gap:6px;align-items:center}',
  '.cal-legend i.sw{width:14px;height:12px;border-radius:3px;border:1px solid;display:inline-block}',
  '.cal-scroll{overflow:auto;max-height:calc(100dvh - 250px);min-height:180px;border:1px solid var(--line);border-radius:10px;background:#fff;--day-w:56px;--room-w:112px;--row-h:40px}',
  '.cal-scroll.month{--day-w:40px}',
  // The days share the width; below --day-w each the calendar scrolls sideways.
  '.cal-grid{display:grid;grid-template-columns:var(--room-w) minmax(0,1fr);min-width:calc(var(--room-w) + var(--days) * var(--day-w))}',
  '.cal-head{display:contents}',
  '.cal-corner,.cal-room{position:sticky;left:0;z-index:3;background:#fff;border-right:1px solid var(--line2)}',
  '.cal-corner{top:0;z-index:5;font-size:.74rem;font-weight:750;color:var(--faint);text-transform:uppercase;padding:6px 8px;display:flex;align-items:flex-end;border-bottom:1px solid var(--line2)}',
  '.cal-days{position:sticky;top:0;z-index:4;display:grid;grid-template-columns:repeat(var(--days),minmax(0,1fr));background:#fff;border-bottom:1px solid var(--line2)}',
  '.cal-day{text-align:center;padding:4px 0;font-size:.72rem;color:var(--faint);line-height:1.2;border-left:1px solid var(--line)}',
  '.cal-day b{display:block;font-size:.95rem;color:var(--ink)}',
  '.cal-day.we{background:#f8fafc}',
  '.cal-day.today{background:var(--brand);color:var(--brand-ink)}.cal-day.today b{color:var(--brand-ink)}',
  '.cal-room{padding:6px 8px;border-bottom:1px solid var(--line);display:flex;flex-direction:column;justify-content:center;min-width:0}',
  '.cal-room b{font-size:1rem}',
  '.cal-room span{font-size:.72rem;color:var(--faint);white-space:nowrap;overflow:hidden;text-overflow:ellipsis}',
  '.cal-lane{position:relative;display:grid;grid-template-columns:repeat(var(--days),minmax(0,1fr));border-bottom:1px solid var(--line);min-height:var(--row-h)}',
  '.cal-cell{border:0;border-left:1px solid var(--line);background:transparent;margin:0;padding:0;font:inherit;min-height:var(--row-h)}',
  '.cal-cell.we{background:#f8fafc}',
  '.cal-cell.today{background:#f0fdfa}',
  '.cal-cell.past{background:repeating-linear-gradient(135deg,#f8fafc 0 6px,#f1f5f9 6px 12px)}',
  'button.cal-free{cursor:pointer;color:#166534;font-weight:800}',
  'button.cal-free:hover,button.cal-free:focus-visible{background:#ecfdf5}',
  'button.cal-free:hover::after,button.cal-free:focus-visible::after{content:"+"}',
  'button.cal-free:focus-visible{outline:3px solid #2563eb;outline-offset:-3px}',
  '.cal-stay{position:absolute;height:calc(var(--row-h) - 8px);display:flex;align-items:stretch;border-radius:8px;border:1px solid;overflow:hidden;z-index:1;box-shadow:0 1px 2px rgba(15,23,42,.12)}',
  '.cal-stay.clip-l{border-top-left-radius:0;border-bottom-left-radius:0;border-left-style:dashed}',
  '.cal-stay.clip-r{border-top-right-radius:0;border-bottom-right-radius:0;border-right-style:dashed}',
  '.cal-stay .cal-bar{flex:1;min-width:0;border:0;background:transparent;color:inherit;font:inherit;font-size:.8rem;font-weight:700;text-align:left;padding:0 6px;cursor:pointer;white-space:nowrap;overflow:hidden;text-overflow:ellipsis;touch-action:pan-x pan-y}',
  '.cal-stay .cal-bar:focus-visible,.cal-stay .cal-more:focus-visible{outline:3px solid #2563eb;outline-offset:-3px}',
  '.cal-stay .cal-more{flex:none;width:24px;border:0;background:rgba(255,255,255,.45);color:inherit;cursor:pointer;padding:0;font:inherit}',
  '.cal-stay .cal-grip{flex:none;width:7px;cursor:ew-resize;background:rgba(15,23,42,.12)}',
  '.cal-stay.movable .cal-bar{cursor:grab}',
  '.cal-stay.dragging{opacity:.85;box-shadow:0 6px 18px rgba(15,23,42,.3);z-index:6;transition:none}',
  '.cal-stay.dragging .cal-bar{cursor:grabbing}',
  '.cal-s-reserved{background:#ede9fe;color:#4c1d95;border-color:#8b5cf6}',
  '.cal-s-in{background:#dbeafe;color:#1e3a8a;border-color:#3b82f6}',
  '.cal-s-out{background:#f1f5f9;color:#334155;border-color:#94a3b8}',
  '.cal-s-cancelled{background:repeating-linear-gradient(135deg,#fef2f2 0 6px,#fee2e2 6px 12px);color:#7f1d1d;border-color:#f87171;border-style:dashed}',
  '.cal-lane.drop{background:#ecfdf5;box-shadow:inset 0 0 0 2px #16a34a}',
  '.cal-menu{position:fixed;z-index:60;min-width:200px;background:#fff;border:1px solid var(--line2);border-radius:10px;box-shadow:0 10px 30px rgba(15,23,42,.22);padding:4px;display:flex;flex-direction:column}',
  '.cal-menu button{display:flex;gap:8px;align-items:center;border:0;background:transparent;font:inherit;font-weight:600;text-align:left;padding:10px 12px;border-radius:8px;cursor:pointer;color:var(--ink)}',
  '.cal-menu button:hover,.cal-menu button:focus{background:#f1f5f9;outline:none}',
  '.cal-menu button:focus-visible{outline:3px solid #2563eb;outline-offset:-3px}',
  '.cal-summary{background:#f8fafc;border:1px solid var(--line);border-radius:10px;padding:10px 12px;font-weight:600}',
  '@media (pointer:coarse){.cal-help-mouse{display:none}}@media not (pointer:coarse){.cal-help-touch{display:none}}',
  '@media (max-width:599px){.cal-scroll{--day-w:46px;--room-w:76px;max-height:none}.cal-scroll.month{--day-w:36px}.cal-stay .cal-grip{display:none}}'
].join('\n');
document.head.append(h('style', {id: 'room-calendar-style'}, STYLE));

const BAR_STATUS = {
  RESERVED: {cls: 'cal-s-reserved', label: 'Reserved'},
  CHECKED_IN: {cls: 'cal-s-in', label: 'In house'},
  CHECKED_OUT: {cls: 'cal-s-out', label: 'Checked out'},
  CANCELLED: {cls: 'cal-s-cancelled', label: 'Cancelled'}
};
const SPANS = {
  fortnight: {label: 'Two weeks', days: () => 14, step: (from, n) => D.addDays(from, 7 * n), today: today => today},
  month: {label: 'Month', days: from => daysInMonth(from), step: (from, n) => monthStart(from, n), today: today => monthStart(today, 0)}
};
const DRAG_START_PX = 6;

function daysInMonth(iso) { const [y, m] = iso.split('-').map(Number); return new Date(y, m, 0).getDate(); }
function monthStart(iso, n) {
  const [y, m] = iso.split('-').map(Number);
  const d = new Date(y, m - 1 + n, 1);
  return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-01';
}
function weekday(iso) { const [y, m, d] = iso.split('-').map(Number); return new Date(y, m - 1, d).getDay(); }
function dayLabel(iso) {
  const [y, m, d] = iso.split('-').map(Number);
  return new Date(y, m - 1, d).toLocaleDateString('en-GB', {weekday: 'short'});
}
function stayDates(checkIn, checkOut) {
  const nights = D.daysBetween(checkIn, checkOut);
  return D.shortDate(checkIn) + ' → ' + D.shortDate(checkOut) + ' (' + D.plural(nights, 'night') + ')';
}
function who() { return Z.getSession().name || ''; }

const cal = {
  span: 'fortnight', from: '', showCancelled: false,
  data: null, error: '', seq: 0, loaded: false,
  panel: null, ui: null, drag: null, menu: null, suppressClick: false
};

// ---- Reading the calendar ----
async function load() {
  if (!cal.from) cal.from = SPANS[cal.span].today(D.todayIso());
  const mine = ++cal.seq;
  const days = SPANS[cal.span].days(cal.from);
  try {
    const r = await api('GET', '/api/calendar?from=' + cal.from + '&days=' + days + (cal.showCancelled ? '&cancelled=1' : ''));
    if (mine !== cal.seq) return;
    cal.data = r;
    cal.error = '';
  } catch (err) {
    if (mine !== cal.seq) return;
    cal.error = err.message;
  }
  cal.loaded = true;
  draw();
}
// Another look at the engine when the shared state changes, unless the desk is in the middle of
// changing a stay here.
function reloadQuietly() {
  if (cal.drag || cal.menu || Z.anyDialogOpen()) return;
  load();
}
function goTo(from) {
  cal.from = from;
  closeMenu();
  drawTop();
  load();
}

// ---- Drawing ----
function build() {
  const range = h('h2', {class: 'cal-range', id: 'calRange', 'aria-live': 'polite'});
  const prev = h('button', {type: 'button', class: 'btn small', id: 'calPrev', onclick: () => goTo(SPANS[cal.span].step(cal.from, -1))}, icon('fa-chevron-left'), 'Previous');
  const today = h('button', {type: 'button', class: 'btn small', id: 'calToday', onclick: () => goTo(SPANS[cal.span].today(D.todayIso()))}, 'Today');
  const next = h('button', {type: 'button', class: 'btn small', id: 'calNext', onclick: () => goTo(SPANS[cal.span].step(cal.from, 1))}, 'Next', icon('fa-chevron-right'));
  const spans = h('div', {class: 'chips', role: 'group', 'aria-label': 'Days shown'}, Object.entries(SPANS).map(([key, sp]) =>
    h('button', {type: 'button', class: 'chip', 'data-span': key, 'aria-pressed': String(key === cal.span), onclick: () => {
      const today = D.todayIso();
      cal.span = key;
      // The month of the days on screen, or two weeks from today (or from the 1st of another month).
      cal.from = key === 'month' ? monthStart(cal.from, 0) : sameMonth(cal.from, today) ? today : monthStart(cal.from, 0);
      $$('[data-span]', spans).forEach(b => b.setAttribute('aria-pressed', String(b.dataset.span === key)));
      goTo(cal.from);
    }}, sp.label)));
  const cancelled = h('input', {type: 'checkbox', id: 'calCancelled'});
  cancelled.addEventListener('change', () => { cal.showCancelled = cancelled.checked; load(); });
  const legend = h('div', {class: 'cal-legend', 'aria-label': 'Colours of the stays', role: 'list'}, ['RESERVED', 'CHECKED_IN', 'CHECKED_OUT', 'CANCELLED'].map(st =>
    h('span', {role: 'listitem'}, h('i', {class: 'sw ' + BAR_STATUS[st].cls, 'aria-hidden': 'true'}), BAR_STATUS[st].label)));
  const top = h('div', {class: 'card grid'},
    h('div', {class: 'cal-bar-top'},
      h('div', {class: 'cal-nav', role: 'group', 'aria-label': 'Move through the calendar'}, prev, today, next, range),
      h('div', {class: 'cal-opts'}, spans, h('label', {class: 'cal-check', for: 'calCancelled'}, cancelled, 'Show cancelled stays'))),
    legend,
    h('p', {class: 'hint', id: 'calHelp'}, 'Choose a free day to take a reservation, or a stay to open its folio. ',
      h('span', {class: 'cal-help-mouse'}, 'Drag a stay to another room or other days, or drag its right end to change the departure; ' +
        'each stay\'s menu (⋮) does the same from the keyboard.'),
      h('span', {class: 'cal-help-touch'}, 'Scroll sideways for more days; a stay\'s menu (⋮) moves it or changes its dates.')));
  const status = h('div', {id: 'calStatus'});
  const scroll = h('div', {class: 'cal-scroll', id: 'calScroll'});
  cal.ui = {top, range, status, scroll};
  cal.panel.body.replaceChildren(top, status, scroll);
}
function sameMonth(a, b) { return a.slice(0, 7) === b.slice(0, 7); }
function drawTop() {
  const days = SPANS[cal.span].days(cal.from);
  const last = D.addDays(cal.from, days - 1);
  const [fy] = cal.from.split('-'), [ly] = last.split('-');
  cal.ui.range.textContent = D.shortDate(cal.from) + (fy === ly ? '' : ' ' + fy) + ' – ' + D.shortDate(last) + ' ' + ly;
}
function draw() {
  if (!cal.ui) return;
  drawTop();
  const keep = document.activeElement && cal.panel.body.contains(document.activeElement) ? document.activeElement.dataset.key : '';
  const {status, scroll} = cal.ui;
  if (cal.error) {
    status.replaceChildren(h('div', {class: 'form-error', role: 'alert'}, icon('fa-circle-exclamation'),
      h('span', null, 'The calendar could not be read: ' + cal.error)));
  } else {
    status.replaceChildren();
  }
  const data = cal.data;
  if (!data) {
    scroll.replaceChildren(h('div', {class: 'empty'}, cal.error ? '' : 'Loading the calendar…'));
    return;
  }
  const rooms = Array.isArray(data.rooms) ? data.rooms : [];
  if (!rooms.length) {
    scroll.replaceChildren(h('div', {class: 'empty'}, 'No rooms yet. ', h('a', {href: '#rooms'}, 'Add your rooms'), ' to see them here.'));
    return;
  }
  const from = data.from, days = Number(data.days) || 0, today = D.todayIso();
  const dates = Array.from({length: days}, (_, i) => D.addDays(from, i));
  scroll.classList.toggle('month', days > 21);
  scroll.style.setProperty('--days', String(days));
  const head = h('div', {class: 'cal-head'},
    h('div', {class: 'cal-corner'}, 'Room'),
    h('div', {class: 'cal-days'}, dates.map(d => h('div', {class: 'cal-day' + (d === today ? ' today' : '') + (weekday(d) % 6 === 0 ? ' we' : ''),
      title: D.niceDate(d)}, dayLabel(d), h('b', null, String(Number(d.slice(8))))))));
  const stays = (Array.isArray(data.stays) ? data.stays : []).filter(st => st.checkOutDate > st.checkInDate);
  const rows = rooms.map((room, r) => roomRow(room, r, stays.filter(st => st.roomId === room.id), dates, today));
  const grid = h('div', {class: 'cal-grid', role: 'group', 'aria-label': 'Rooms and days, ' + cal.ui.range.textContent}, head, rows);
  scroll.replaceChildren(grid);
  rovingStart(grid);
  if (keep) {
    const again = $('[data-key="' + CSS.escape(keep) + '"]', scroll);
    if (again && again.classList.contains('cal-free')) freeCells().forEach(b => { b.tabIndex = b === again ? 0 : -1; });
    if (again) again.focus({preventScroll: true});
  }
}
// One room: its name, then a lane of days where the stays lie as bars; the stays that overlap
// (cancelled ones shown beside the stay that took their place) take lanes of their own.
function roomRow(room, r, stays, dates, today) {
  const from = dates[0], to = D.addDays(from, dates.length);
  const lanes = [];
  const placed = stays.slice().sort((a, b) => (a.status === 'CANCELLED') - (b.status === 'CANCELLED') || a.checkInDate.localeCompare(b.checkInDate)).map(st => {
    let lane = lanes.findIndex(end => end <= st.checkInDate);
    if (lane < 0) { lane = lanes.length; lanes.push(''); }
    lanes[lane] = st.checkOutDate;
    return {st, lane};
  });
  const taken = new Set();
  for (const st of stays) {
    if (st.status === 'CANCELLED') continue;
    for (let d = st.checkInDate < from ? from : st.checkInDate; d < st.checkOutDate && d < to; d = D.addDays(d, 1)) taken.add(d);
  }
  const label = 'Room ' + room.roomNo + (room.category ? ', ' + room.category : '');
  const cells = dates.map((d, i) => {
    const cls = 'cal-cell' + (d === today ? ' today' : '') + (weekday(d) % 6 === 0 ? ' we' : '') + (d < today ? ' past' : '');
    if (taken.has(d) || d < today) return h('span', {class: cls, 'aria-hidden': 'true'});
    return h('button', {type: 'button', class: cls + ' cal-free', tabindex: '-1', 'data-row': r, 'data-day': i, 'data-key': 'cal-free-' + room.id + '-' + d,
      'data-needs': 'canCreate canEdit', 'aria-label': 'Reserve room ' + room.roomNo + ' from ' + D.niceDate(d),
      onclick: () => D.startReservation(room.id, d)});
  });
  const lane = h('div', {class: 'cal-lane', role: 'group', 'aria-label': label, 'data-room': room.id, 'data-row': r,
    style: 'min-height:calc(var(--row-h) * ' + Math.max(1, lanes.length) + ')'}, cells, placed.map(p => stayBar(p.st, p.lane, room, from, dates.length)));
  return [h('div', {class: 'cal-room', title: label, 'aria-hidden': 'true'}, h('b', null, room.roomNo), h('span', null, room.category || '')), lane];
}
function canChange(st) { return st.status === 'RESERVED' || st.status === 'CHECKED_IN'; }
function stayBar(st, lane, room, from, days) {
  const info = BAR_STATUS[st.status] || {cls: 'cal-s-out', label: st.status};
  const start = Math.max(0, D.daysBetween(from, st.checkInDate));
  const end = Math.min(days, D.daysBetween(from, st.checkOutDate));
  const clipL = st.checkInDate < from, clipR = D.daysBetween(from, st.checkOutDate) > days;
  const text = st.guestName + ', room ' + st.roomNo + ', ' + info.label.toLowerCase() + ', ' + stayDates(st.checkInDate, st.checkOutDate) +
    ', folio ' + st.folioNo + (Z.owes(st.balanceDueKES) ? ', balance ' + Z.kes(st.balanceDueKES) : '');
  const bar = h('button', {type: 'button', class: 'cal-bar', 'data-key': 'cal-stay-' + st.id, 'aria-label': text + '. Open folio', title: text},
    st.guestName);
  bar.addEventListener('click', e => {
    if (cal.suppressClick) { cal.suppressClick = false; e.preventDefault(); return; }
    D.openFolio(st.id, bar);
  });
  const changeable = canChange(st);
  const parts = [bar];
  if (changeable) {
    const more = h('button', {type: 'button', class: 'cal-more', 'data-key': 'cal-more-' + st.id, 'aria-haspopup': 'menu', 'aria-expanded': 'false',
      'aria-label': 'Change the stay of ' + st.guestName + ', room ' + st.roomNo}, icon('fa-ellipsis-vertical'));
    more.addEventListener('click', () => { if (cal.menu && cal.menu.button === more) closeMenu(true); else openMenu(st, more); });
    parts.push(more);
    if (!clipR) parts.push(h('span', {class: 'cal-grip', 'aria-hidden': 'true', title: 'Drag to change the departure'}));
  }
  const box = h('div', {class: 'cal-stay ' + info.cls + (changeable ? ' movable' : '') + (clipL ? ' clip-l' : '') + (clipR ? ' clip-r' : ''),
    'data-stay': st.id, style: 'left:calc(100% * ' + start + ' / ' + days + ' + 3px);width:calc(100% * ' + Math.max(1, end - start) + ' / ' + days + ' - 6px);' +
      'top:calc(var(--row-h) * ' + lane + ' + 4px)'}, parts);
  if (changeable) box.addEventListener('pointerdown', e => startDrag(e, st, room, box));
  return box;
}

// ---- Keyboard: one tab stop for the free days, arrow keys between them ----
function rovingStart(grid) {
  const today = D.todayIso();
  const free = $$('button.cal-free', grid);
  const first = free.find(b => b.dataset.key.endsWith('-' + today)) || free[0];
  if (first) first.tabIndex = 0;
}
function freeCells() { return cal.ui ? $$('button.cal-free', cal.ui.scroll) : []; }
function moveRoving(fromCell, target) {
  if (!target) return;
  freeCells().forEach(b => { b.tabIndex = -1; });
  target.tabIndex = 0;
  target.focus();
}
function onGridKey(e) {
  const cell = e.target.closest && e.target.closest('button.cal-free');
  if (!cell || !['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End'].includes(e.key)) return;
  e.preventDefault();
  const row = Number(cell.dataset.row), day = Number(cell.dataset.day);
  const all = freeCells();
  const inRow = rr => all.filter(b => Number(b.dataset.row) === rr);
  let target = null;
  if (e.key === 'ArrowRight') target = inRow(row).find(b => Number(b.dataset.day) > day);
  else if (e.key === 'ArrowLeft') target = inRow(row).reverse().find(b => Number(b.dataset.day) < day);
  else if (e.key === 'Home') target = inRow(row)[0];
  else if (e.key === 'End') target = inRow(row).pop();
  else {
    const rows = Array.from(new Set(all.map(b => Number(b.dataset.row)))).sort((a, b) => a - b);
    const nextRow = e.key === 'ArrowDown' ? rows.find(x => x > row) : rows.reverse().find(x => x < row);
    if (nextRow !== undefined) {
      target = inRow(nextRow).reduce((best, b) => !best || Math.abs(Number(b.dataset.day) - day) < Math.abs(Number(best.dataset.day) - day) ? b : best, null);
    }
  }
  moveRoving(cell, target);
}

// ---- The menu of a stay ----
function openMenu(st, button) {
  closeMenu();
  const items = [
    ['fa-file-invoice', 'Open folio', null, () => D.openFolio(st.id)],
    ['fa-arrows-up-down', 'Move to room…', 'canEdit', () => openMove(st)],
    ['fa-calendar-week', 'Change dates…', 'canEdit', () => openDates(st)]
  ].map(([ic, label, needs, act]) => h('button', {type: 'button', role: 'menuitem', tabindex: '-1', 'data-needs': needs,
    onclick: () => { closeMenu(true); act(); }}, icon(ic), label));
  const menu = h('div', {class: 'cal-menu', role: 'menu', 'aria-label': 'Stay of ' + st.guestName}, items);
  menu.addEventListener('keydown', e => {
    const i = items.indexOf(document.activeElement);
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      items[(i + (e.key === 'ArrowDown' ? 1 : items.length - 1)) % items.length].focus();
    } else if (e.key === 'Home' || e.key === 'End') {
      e.preventDefault();
      items[e.key === 'Home' ? 0 : items.length - 1].focus();
    } else if (e.key === 'Escape' || e.key === 'Tab') {
      if (e.key === 'Escape') e.preventDefault();
      closeMenu(e.key === 'Escape');
    }
  });
  // Inside the screen's own region (main), where assistive technology looks for it.
  cal.panel.body.append(menu);
  const box = button.getBoundingClientRect();
  const width = menu.offsetWidth, height = menu.offsetHeight;
  menu.style.left = Math.max(4, Math.min(innerWidth - width - 4, box.right - width)) + 'px';
  menu.style.top = (box.bottom + height + 4 > innerHeight ? Math.max(4, box.top - height - 4) : box.bottom + 4) + 'px';
  button.setAttribute('aria-expanded', 'true');
  cal.menu = {menu, button};
  items[0].focus();
}
function closeMenu(returnFocus) {
  if (!cal.menu) return;
  const {menu, button} = cal.menu;
  cal.menu = null;
  menu.remove();
  button.setAttribute('aria-expanded', 'false');
  if (returnFocus && button.isConnected) button.focus();
}
document.addEventListener('pointerdown', e => { if (cal.menu && !cal.menu.menu.contains(e.target) && !cal.menu.button.contains(e.target)) closeMenu(); }, true);
window.addEventListener('resize', () => closeMenu());

// ---- Moving a stay to another room, changing its dates ----
function roomsOf() { return cal.data && Array.isArray(cal.data.rooms) ? cal.data.rooms : []; }
function roomNo(id) { const r = roomsOf().find(x => x.id === id); return r ? r.roomNo : String(id); }
function moveQuestion(st, toRoom) {
  return 'Move ' + st.guestName + ' from room ' + st.roomNo + ' to room ' + toRoom + ', ' + stayDates(st.checkInDate, st.checkOutDate) + '?';
}
function datesQuestion(st, checkIn, checkOut) {
  return 'Change the stay of ' + st.guestName + ' in room ' + st.roomNo + ' from ' + stayDates(st.checkInDate, st.checkOutDate) +
    ' to ' + stayDates(checkIn, checkOut) + '?';
}
const reason = (id, name) => h('div', {class: 'field'}, h('label', {for: id}, 'Reason (kept in the stay\'s history)'),
  h('input', {type: 'text', id, name, placeholder: 'e.g. guest asked for a quieter room'}));
let moving = null;
const moveDialog = formDialog({
  id: 'calMoveDlg', title: 'Move to another room', icon: 'fa-arrows-up-down', submit: {label: 'Move stay', id: 'calMoveSubmit'},
  fields: [
    h('div', {class: 'field'}, h('label', {for: 'calMoveRoom'}, 'Move to room'), h('select', {id: 'calMoveRoom', name: 'roomId'})),
    reason('calMoveReason', 'reason'),
    h('p', {class: 'cal-summary', id: 'calMoveSummary', 'aria-live': 'polite'})],
  busyLabel: 'Moving…',
  before: f => (Number(f.roomId.value) ? true : ['Choose the room to move to.', '#calMoveRoom']),
  call: f => api('POST', '/api/booking-move', {bookingId: moving.id, roomId: Number(f.roomId.value), reason: f.reason.value.trim() || 'Moved on the room calendar', doneBy: who()}),
  errors: [[/./, '#calMoveRoom']],
  toast: r => moving.guestName + ' moved to room ' + (r.roomNo || roomNo(Number(moveDialog.form.roomId.value))) + ' (' + (r.folioNo || moving.folioNo) + ').',
  after: () => load()
});
function syncMoveSummary() {
  const f = moveDialog.form;
  const to = Number(f.roomId.value);
  $('#calMoveSummary').textContent = to ? moveQuestion(moving, roomNo(to)).replace(/\?$/, '.') : '';
}
moveDialog.form.roomId.addEventListener('change', syncMoveSummary);
function openMove(st) {
  moving = st;
  const f = moveDialog.form;
  f.reset();
  const others = roomsOf().filter(r => r.id !== st.roomId).slice().sort(D.byRoomNo);
  f.roomId.replaceChildren(h('option', {value: ''}, 'Choose a room'), ...others.map(r =>
    h('option', {value: r.id}, 'Room ' + r.roomNo + (r.category ? ' · ' + r.category : '') + (r.status && r.status !== 'AVAILABLE' ? ' · now ' + String(r.status).toLowerCase() : ''))));
  moveDialog.setTitle('Move ' + st.guestName + ' to another room');
  syncMoveSummary();
  moveDialog.open();
  f.roomId.focus();
}
let dating = null;
const datesDialog = formDialog({
  id: 'calDatesDlg', title: 'Change dates', icon: 'fa-calendar-week', submit: {label: 'Change dates', id: 'calDatesSubmit'},
  fields: [
    h('div', {class: 'grid two'},
      h('div', {class: 'field'}, h('label', {for: 'calIn'}, 'Arrival'), h('input', {type: 'date', id: 'calIn', name: 'checkInDate', 'aria-describedby': 'calInHint'}),
        h('span', {class: 'hint', id: 'calInHint'})),
      h('div', {class: 'field'}, h('label', {for: 'calOut'}, 'Departure'), h('input', {type: 'date', id: 'calOut', name: 'checkOutDate'}))),
    reason('calDatesReason', 'reason'),
    h('p', {class: 'cal-summary', id: 'calDatesSummary', 'aria-live': 'polite'})],
  busyLabel: 'Saving…',
  before(f) {
    const checkIn = dating.status === 'RESERVED' ? f.checkInDate.value : dating.checkInDate, checkOut = f.checkOutDate.value;
    if (!/^\d{4}-\d{2}-\d{2}$/.test(checkIn)) return ['Choose the arrival day.', '#calIn'];
    if (!/^\d{4}-\d{2}-\d{2}$/.test(checkOut) || checkOut <= checkIn) return ['The departure comes at least one night after the arrival.', '#calOut'];
    return true;
  },
  call(f) {
    const body = {bookingId: dating.id, checkOutDate: f.checkOutDate.value, reason: f.reason.value.trim() || 'Dates changed on the room calendar', doneBy: who()};
    if (dating.status === 'RESERVED') body.checkInDate = f.checkInDate.value;
    return api('POST', '/api/booking-dates', body);
  },
  errors: [[/arriv|check-in|check in|start/i, '#calIn'], [/./, '#calOut']],
  toast: r => 'The stay of ' + dating.guestName + ' is now ' + stayDates(r.checkInDate || dating.checkInDate, r.checkOutDate || datesDialog.form.checkOutDate.value) + '.',
  after: () => load()
});
function syncDatesSummary() {
  const f = datesDialog.form;
  const checkIn = dating.status === 'RESERVED' ? f.checkInDate.value : dating.checkInDate, checkOut = f.checkOutDate.value;
  const ok = /^\d{4}-\d{2}-\d{2}$/.test(checkIn) && /^\d{4}-\d{2}-\d{2}$/.test(checkOut) && checkOut > checkIn;
  $('#calDatesSummary').textContent = ok ? datesQuestion(dating, checkIn, checkOut).replace(/\?$/, '.') : '';
}
datesDialog.form.checkInDate.addEventListener('input', syncDatesSummary);
datesDialog.form.checkOutDate.addEventListener('input', syncDatesSummary);
function openDates(st) {
  dating = st;
  const f = datesDialog.form;
  f.reset();
  f.checkInDate.value = st.checkInDate;
  f.checkOutDate.value = st.checkOutDate;
  const inHouse = st.status === 'CHECKED_IN';
  f.checkInDate.disabled = inHouse;
  $('#calInHint').textContent = inHouse ? 'The guest is in house: only the departure can change.' : '';
  datesDialog.setTitle('Change the dates of ' + st.guestName);
  syncDatesSummary();
  datesDialog.open();
  (inHouse ? f.checkOutDate : f.checkInDate).focus();
}

// ---- Dragging with a mouse ----
// The first move decides what a drag does: up or down moves the stay to another room, sideways
// shifts a reservation's days; the right end (grip) moves the departure.
function startDrag(e, st, room, box) {
  if (e.button !== 0 || e.pointerType === 'touch' || cal.drag || !Z.staff.can('canEdit')) return;
  const grip = e.target.closest('.cal-grip');
  if (!grip && !e.target.closest('.cal-bar')) return;
  // No text selection or native drag while the bar moves; a press without a move still clicks.
  e.preventDefault();
  const dayW = box.parentElement.querySelector('.cal-cell').getBoundingClientRect().width;
  cal.drag = {st, room, box, x: e.clientX, y: e.clientY, mode: grip ? 'end' : '', dayW, width: box.offsetWidth, target: null, days: 0, id: e.pointerId};
  if (grip) box.classList.add('dragging');
  window.addEventListener('pointermove', onDragMove);
  window.addEventListener('pointerup', onDragEnd);
  window.addEventListener('pointercancel', cancelDrag);
}
function lanes() { return cal.ui ? $$('.cal-lane', cal.ui.scroll) : []; }
function onDragMove(e) {
  const dr = cal.drag;
  if (!dr || e.pointerId !== dr.id) return;
  const dx = e.clientX - dr.x, dy = e.clientY - dr.y;
  if (!dr.mode) {
    if (Math.max(Math.abs(dx), Math.abs(dy)) < DRAG_START_PX) return;
    dr.mode = Math.abs(dy) > Math.abs(dx) ? 'room' : dr.st.status === 'RESERVED' ? 'days' : 'none';
    dr.box.classList.add('dragging');
    closeMenu();
  }
  if (dr.mode === 'room') {
    const lane = lanes().find(l => { const b = l.getBoundingClientRect(); return e.clientY >= b.top && e.clientY < b.bottom; });
    lanes().forEach(l => l.classList.toggle('drop', l === lane && Number(l.dataset.room) !== dr.st.roomId));
    dr.target = lane ? Number(lane.dataset.room) : null;
    dr.box.style.transform = 'translateY(' + dy + 'px)';
  } else if (dr.mode === 'days') {
    dr.days = Math.round(dx / dr.dayW);
    dr.box.style.transform = 'translateX(' + dr.days * dr.dayW + 'px)';
  } else if (dr.mode === 'end') {
    const nights = D.daysBetween(dr.st.checkInDate, dr.st.checkOutDate);
    dr.days = Math.max(1 - nights, Math.round(dx / dr.dayW));
    dr.box.style.width = Math.max(dr.dayW - 6, dr.width + dr.days * dr.dayW) + 'px';
  }
}
function endDragUi() {
  const dr = cal.drag;
  if (!dr) return null;
  cal.drag = null;
  window.removeEventListener('pointermove', onDragMove);
  window.removeEventListener('pointerup', onDragEnd);
  window.removeEventListener('pointercancel', cancelDrag);
  lanes().forEach(l => l.classList.remove('drop'));
  return dr;
}
function cancelDrag() {
  const dr = endDragUi();
  if (dr) draw();
}
async function onDragEnd(e) {
  if (cal.drag && e.pointerId !== cal.drag.id) return;
  const dr = endDragUi();
  if (!dr) return;
  if (!dr.mode || (dr.mode === 'end' && dr.days === 0 && Math.abs(e.clientX - dr.x) < DRAG_START_PX)) { dr.box.classList.remove('dragging'); return; }
  // The click that ends a drag does not open the folio.
  cal.suppressClick = true;
  setTimeout(() => { cal.suppressClick = false; }, 0);
  e.preventDefault();
  const st = dr.st;
  if (dr.mode === 'room' && dr.target && dr.target !== st.roomId) {
    const to = roomNo(dr.target);
    await change(dr.box, 'Move the stay to room ' + to + '?', moveQuestion(st, to), 'Move to room ' + to,
      () => api('POST', '/api/booking-move', {bookingId: st.id, roomId: dr.target, reason: 'Moved on the room calendar', doneBy: who()}),
      r => st.guestName + ' moved to room ' + (r.roomNo || to) + ' (' + (r.folioNo || st.folioNo) + ').');
    return;
  }
  if ((dr.mode === 'days' || dr.mode === 'end') && dr.days !== 0) {
    const checkIn = dr.mode === 'days' ? D.addDays(st.checkInDate, dr.days) : st.checkInDate;
    const checkOut = D.addDays(st.checkOutDate, dr.days);
    const body = {bookingId: st.id, checkOutDate: checkOut, reason: 'Dates changed on the room calendar', doneBy: who()};
    if (st.status === 'RESERVED') body.checkInDate = checkIn;
    await change(dr.box, 'Change the dates?', datesQuestion(st, checkIn, checkOut), 'Change dates',
      () => api('POST', '/api/booking-dates', body),
      r => 'The stay of ' + st.guestName + ' is now ' + stayDates(r.checkInDate || checkIn, r.checkOutDate || checkOut) + '.');
    return;
  }
  draw();
}
// Asks, then changes the stay; a refusal is shown in the engine's words and the bar goes back.
async function change(box, title, question, yes, call, said) {
  const bar = $('.cal-bar', box);
  if (!(await confirmBox(title, question, yes))) { draw(); if (bar && bar.isConnected) bar.focus(); return; }
  try {
    const r = await call();
    toast(said(r));
    await Z.refresh();
  } catch (err) {
    toast(err.message, true);
  }
  await load();
}

// ---- The panel ----
document.addEventListener('keydown', e => {
  if (e.key === 'Escape' && cal.drag) { e.preventDefault(); cancelDrag(); }
});
cal.panel = Z.register({
  id: 'calendar', title: 'Room calendar', icon: 'fa-calendar-days',
  show() {
    if (!cal.ui) {
      build();
      cal.ui.scroll.addEventListener('keydown', onGridKey);
    }
    drawTop();
    if (!cal.loaded) draw();
    load();
  },
  update() { if (cal.ui && cal.loaded) reloadQuietly(); }
});
})();
