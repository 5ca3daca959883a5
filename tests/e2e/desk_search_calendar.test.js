// Searching every record (not only the guests and bookings the page's snapshot carries) and the
// room calendar: reservations from a free day, folios from a bar, stays moved and re-dated by
// dragging or from the bar's menu, refusals in the engine's words, and the phone.
import assert from 'node:assert/strict';
import {createRequire} from 'node:module';
import {test} from 'node:test';
import {startEngine, launchBrowser, openPage, shot, nav, isoDate} from './engine.js';

const AXE = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
const PHONE = {viewport: {width: 390, height: 844}, isMobile: true, hasTouch: true, deviceScaleFactor: 1};

async function setUp(t, rooms) {
  const engine = await startEngine();
  t.after(() => engine.cleanup());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const ids = {};
  for (const [roomNo, rate] of rooms) ids[roomNo] = (await engine.call('POST', '/api/room', {roomNo, nightlyRateKES: rate})).roomId;
  return {engine, browser, ids};
}
// Many requests at once, a few at a time.
async function inBatches(items, size, fn) {
  for (let i = 0; i < items.length; i += size) await Promise.all(items.slice(i, i + size).map(fn));
}
// The sentence of a refusal, asked of the engine directly.
async function refusal(engine, route, body) {
  const res = await fetch(new URL(route, engine.url), {method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify(body)});
  const data = await res.json();
  assert.equal(res.status, 400, route + ' should refuse: ' + JSON.stringify(data));
  return data.error;
}
// What axe-core (WCAG 2 A and AA, best practices) finds on the screen as it stands.
async function axe(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.addScriptTag({path: AXE});
  const result = await page.evaluate(() => window.axe.run(document, {runOnly: {type: 'tag', values: ['wcag2a', 'wcag2aa', 'best-practice']},
    resultTypes: ['violations']}));
  return result.violations.map(v => v.id + ': ' + v.nodes.map(n => n.target.join(' ')).join(', '));
}
const toast = (page, text) => page.locator('#toasts .toast', {hasText: text}).first().waitFor();

test('every search box finds records the snapshot does not carry', async t => {
  const {engine, browser, ids} = await setUp(t, [['101', 5000], ['102', 6000]]);
  // The first folio, with a deposit, then sixty newer bookings: it is no longer among the
  // snapshot's latest bookings.
  const first = await engine.call('POST', '/api/booking', {status: 'RESERVED', roomId: ids['101'], guestName: 'Zawadi Mwende', idPassportNo: '30111222',
    checkInDate: isoDate(200), nights: 1, depositPaidKES: 2000, paymentMode: 'Cash'});
  const receiptNo = (await engine.state()).recentPayments.find(p => p.bookingId === first.bookingId).receiptNo;
  await inBatches(Array.from({length: 60}, (_, i) => i), 10, i => engine.call('POST', '/api/booking', {status: 'RESERVED',
    roomId: ids['102'], guestName: 'Booker ' + String(i).padStart(3, '0'), idPassportNo: 'BK' + (1000 + i), checkInDate: isoDate(10 + i), nights: 1}));
  // 250 guests without stays whose names sort first, then one more: she is not in the snapshot.
  await inBatches(Array.from({length: 250}, (_, i) => i), 25, i => engine.call('POST', '/api/guest',
    {fullName: 'Amani Filler ' + String(i).padStart(3, '0'), idPassportNo: 'AF' + (5000 + i)}));
  await engine.call('POST', '/api/guest', {fullName: 'Zuhura Zaïtuni', idPassportNo: 'ZZ-4242', phone: '0799 123 456'});
  const state = await engine.state();
  assert.equal(state.guests.length, 250);
  assert.ok(!state.guests.some(g => g.fullName === 'Zuhura Zaïtuni'), 'the guest is beyond the snapshot');
  assert.ok(!state.recentBookings.some(b => b.id === first.bookingId), 'the first folio is beyond the snapshot');
  const onFile = state.kpis.guestCount;

  const {page, problems} = await openPage(browser, engine);
  await nav(page, 'Guests');
  // Everything the count line says while the desk types is kept.
  await page.evaluate(() => {
    window.__counts = [];
    new MutationObserver(() => window.__counts.push(document.getElementById('guestCount').textContent))
      .observe(document.getElementById('guestCount'), {childList: true, characterData: true, subtree: true});
  });
  const names = () => page.locator('#guestsBody .li-title').allTextContents();
  const search = page.getByLabel('Search guests');
  for (const typed of ['zaituni', 'ZUHURA', '0799123', '+254 799 12', 'zz-4242']) {
    await search.fill('');
    await search.fill('amani');
    await search.fill(typed);
    await page.getByText('1 guest of ' + onFile + ' on file matches.', {exact: true}).waitFor();
    assert.deepEqual(await names(), ['Zuhura Zaïtuni'], 'searching ' + typed);
  }
  // An answer that comes back after a newer query's is dropped.
  let release;
  const held = new Promise(resolve => { release = resolve; });
  await page.route(url => url.pathname === '/api/search' && url.searchParams.get('q') === 'filler', async route => { await held; await route.continue(); });
  const old = page.waitForRequest(r => r.url().includes('/api/search?q=filler'));
  await search.fill('filler');
  await old;
  await search.fill('zuhura');
  await page.getByText('1 guest of ' + onFile + ' on file matches.', {exact: true}).waitFor();
  const oldDone = page.waitForEvent('requestfinished', r => r.url().includes('/api/search?q=filler'));
  release();
  await oldDone;
  await page.evaluate(() => new Promise(resolve => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  assert.deepEqual(await names(), ['Zuhura Zaïtuni'], 'the late answer for "filler" is dropped');
  const counts = await page.evaluate(() => window.__counts);
  assert.ok(!counts.some(c => /^0 of /.test(c)), 'never "0 of 250 match": ' + counts.join(' | '));
  await shot(page, 'search-guest-beyond-snapshot', false);

  // "Already on file" knows her number too.
  await page.getByRole('button', {name: 'Add guest'}).click();
  const guestDlg = page.locator('#guestDlg');
  await guestDlg.getByLabel('Full name').fill('Z. Zaituni');
  await guestDlg.getByLabel('National ID / passport no.').fill('zz-4242');
  await guestDlg.getByText('ID / passport ZZ-4242 is already on file for Zuhura Zaïtuni (+254799123456, 0 stays). Open that guest to change the record.').waitFor();
  await guestDlg.getByRole('button', {name: 'Save guest'}).click();
  await guestDlg.getByRole('alert').getByText(/^ID \/ passport ZZ-4242 is already on file for Zuhura Zaïtuni/).waitFor();
  await guestDlg.getByRole('button', {name: 'Open Zuhura Zaïtuni'}).click();
  await guestDlg.getByRole('heading', {name: 'Edit guest'}).waitFor();
  assert.equal(await guestDlg.getByLabel('Phone').inputValue(), '+254799123456');
  await page.keyboard.press('Escape');

  // The returning-guest box of a new stay.
  await nav(page, 'New stay');
  const find = page.getByRole('combobox', {name: /Returning guest/});
  await find.fill('zuhura');
  await page.getByRole('listbox', {name: 'Guests on file'}).getByRole('option', {name: /^Zuhura Zaïtuni · ZZ-4242/}).waitFor();
  await find.press('ArrowDown');
  await find.press('Enter');
  assert.equal(await page.locator('#stayForm').getByLabel('Full name').inputValue(), 'Zuhura Zaïtuni');
  assert.equal(await page.locator('#stayForm').getByLabel('National ID / passport no.').inputValue(), 'ZZ-4242');

  // The folio list finds the first folio by its number and by its deposit's receipt, and opens it.
  await nav(page, 'Folios');
  const folios = page.locator('#recentFolios');
  for (const typed of [first.folioNo.toLowerCase(), receiptNo]) {
    await page.getByLabel('Filter recent folios').fill(typed);
    await folios.locator('.li-title', {hasText: first.folioNo + ' · Zawadi Mwende'}).waitFor();
    assert.equal(await folios.locator('.list-item').count(), 1, 'searching ' + typed);
  }
  await folios.getByRole('button', {name: 'Folio ' + first.folioNo, exact: true}).click();
  await page.locator('#docDlg .jr-paper', {hasText: first.folioNo}).waitFor();
  await page.locator('#docDlg').getByRole('button', {name: 'Close'}).click();

  // In-house: an arrival found by the receipt number of its deposit.
  await nav(page, 'In-house');
  await page.getByLabel('Filter stays by guest, room or folio').fill(receiptNo);
  await page.locator('main').getByRole('article', {name: 'Zawadi Mwende, room 101'}).waitFor();
  await page.getByRole('region', {name: 'Arrivals & reservations'}).getByRole('heading', {name: /\(1\)$/}).waitFor();

  // Bulk SMS finds her too, by her name without its accent.
  await nav(page, 'Messaging');
  await page.getByLabel('Find guests and customers').fill('zaituni');
  await page.locator('#msgPeople').getByLabel('Zuhura Zaïtuni').check();
  await page.getByText('1 recipient chosen.').waitFor();
  assert.deepEqual(problems, []);
});

test('the room calendar books a free day, opens a folio, and moves and re-dates stays', async t => {
  const {engine, browser, ids} = await setUp(t, [['101', 5000], ['102', 6000], ['103', 7000]]);
  const grace = await engine.call('POST', '/api/booking', {status: 'RESERVED', roomId: ids['101'], guestName: 'Grace Achieng', idPassportNo: '45678901',
    checkInDate: isoDate(2), nights: 2});
  const john = await engine.call('POST', '/api/booking', {roomId: ids['102'], guestName: 'John Smith', idPassportNo: 'P998877', nights: 5});
  const gone = await engine.call('POST', '/api/booking', {status: 'RESERVED', roomId: ids['103'], guestName: 'Otieno Baraka', idPassportNo: '22334455',
    checkInDate: isoDate(1), nights: 1});
  await engine.call('POST', '/api/booking-cancel', {bookingId: gone.bookingId, reason: 'Plans changed', deposit: 'KEEP'});
  const {page, problems} = await openPage(browser, engine);
  const nice = iso => page.evaluate(d => window.ZanoviDesk.niceDate(d), iso);
  const short = iso => page.evaluate(d => window.ZanoviDesk.shortDate(d), iso);
  const stayOf = async id => (await engine.state()).activeBookings.find(b => b.id === id);

  await nav(page, 'Room calendar');
  const scroll = page.locator('#calScroll');
  const graceBar = () => scroll.getByRole('button', {name: /^Grace Achieng, room \d+, reserved/});
  await graceBar().waitFor();
  await scroll.getByRole('button', {name: /^John Smith, room 102, in house, /}).waitFor();
  assert.equal(await scroll.getByRole('button', {name: /^Otieno Baraka/}).count(), 0, 'cancelled stays are hidden');
  await page.getByLabel('Show cancelled stays').check();
  await scroll.getByRole('button', {name: /^Otieno Baraka, room 103, cancelled, /}).waitFor();
  assert.deepEqual(await axe(page), [], 'the calendar with every kind of bar');
  await page.getByLabel('Show cancelled stays').uncheck();
  await scroll.getByRole('button', {name: /^Otieno Baraka/}).waitFor({state: 'detached'});
  await shot(page, 'room-calendar', false);

  // A free day starts a reservation of that room from that day.
  await scroll.getByRole('button', {name: 'Reserve room 103 from ' + await nice(isoDate(5))}).click();
  const stayForm = page.locator('#stayForm');
  await page.locator('#h-stay').waitFor();
  assert.equal(await stayForm.getByRole('radio', {name: 'Reservation'}).isChecked(), true);
  assert.equal(await stayForm.getByLabel('Arrival').inputValue(), isoDate(5));
  assert.equal(await stayForm.getByLabel('Departure').inputValue(), isoDate(6));
  assert.equal(await stayForm.getByRole('radio', {name: /^Room 103,/}).isChecked(), true);

  // A bar opens the stay's folio.
  await nav(page, 'Room calendar');
  await graceBar().click();
  await page.locator('#docDlg .jr-paper', {hasText: grace.folioNo}).waitFor();
  await page.locator('#docDlg').getByRole('button', {name: 'Close'}).click();

  // Dragged to room 103: asked first, naming guest, rooms and dates.
  const lane = roomId => scroll.locator('.cal-lane[data-room="' + roomId + '"]');
  const drag = async (from, to) => {
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(to.x, to.y, {steps: 8});
    await page.mouse.up();
  };
  const centre = async loc => { const b = await loc.boundingBox(); return {x: b.x + b.width / 2, y: b.y + b.height / 2}; };
  const confirmDlg = page.locator('#confirmDlg');
  let at = await centre(graceBar());
  await drag(at, {x: at.x, y: (await centre(lane(ids['103']))).y});
  const dates = (a, b, n) => Promise.all([short(a), short(b)]).then(([x, y]) => x + ' → ' + y + ' (' + n + ' nights)');
  await confirmDlg.getByText('Move Grace Achieng from room 101 to room 103, ' + await dates(isoDate(2), isoDate(4), 2) + '?', {exact: true}).waitFor();
  await confirmDlg.getByRole('button', {name: 'Move to room 103'}).click();
  await toast(page, 'Grace Achieng moved to room 103 (' + grace.folioNo + ').');
  await lane(ids['103']).getByRole('button', {name: /^Grace Achieng, room 103, reserved/}).waitFor();
  assert.equal((await stayOf(grace.bookingId)).roomNo, '103');

  // Its right end dragged one day on: one more night, asked first.
  const dayWidth = (await scroll.locator('.cal-cell').first().boundingBox()).width;
  at = await centre(scroll.locator('.cal-stay[data-stay="' + grace.bookingId + '"] .cal-grip'));
  await drag(at, {x: at.x + dayWidth, y: at.y});
  await confirmDlg.getByText('Change the stay of Grace Achieng in room 103 from ' + await dates(isoDate(2), isoDate(4), 2) + ' to ' +
    await dates(isoDate(2), isoDate(5), 3) + '?', {exact: true}).waitFor();
  await confirmDlg.getByRole('button', {name: 'Change dates'}).click();
  await scroll.getByRole('button', {name: /^Grace Achieng, room 103, reserved, .*\(3 nights\)/}).waitFor();
  assert.deepEqual(Object.values((({checkInDate, checkOutDate, nights}) => ({checkInDate, checkOutDate, nights}))(await stayOf(grace.bookingId))),
    [isoDate(2), isoDate(5), 3]);

  // A reservation dragged along the days: both dates move. "Go back" changes nothing.
  at = await centre(graceBar());
  await drag(at, {x: at.x + dayWidth * 2, y: at.y});
  await confirmDlg.getByText(await dates(isoDate(4), isoDate(7), 3) + '?', {exact: false}).waitFor();
  await confirmDlg.getByRole('button', {name: 'Go back'}).click();
  assert.equal((await stayOf(grace.bookingId)).checkInDate, isoDate(2));

  // A move the engine refuses (room 103 is taken on John's nights) shows the engine's sentence.
  const refused = await refusal(engine, '/api/booking-move', {bookingId: john.bookingId, roomId: ids['103'], reason: 'test'});
  const johnBar = scroll.getByRole('button', {name: /^John Smith, room 102/});
  at = await centre(johnBar);
  await drag(at, {x: at.x, y: (await centre(lane(ids['103']))).y});
  await confirmDlg.getByRole('button', {name: 'Move to room 103'}).click();
  await page.locator('#toasts .toast[role="alert"]', {hasText: refused}).waitFor();
  await lane(ids['102']).getByRole('button', {name: /^John Smith, room 102/}).waitFor();
  assert.equal((await stayOf(john.bookingId)).roomNo, '102');

  // The keyboard: the bar's menu moves John's stay to room 101 and gives him a night more.
  const johnMenu = scroll.getByRole('button', {name: 'Change the stay of John Smith, room 102'});
  await johnMenu.focus();
  await page.keyboard.press('Enter');
  const menu = page.getByRole('menu', {name: 'Stay of John Smith'});
  await menu.getByRole('menuitem', {name: 'Open folio'}).waitFor();
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Open folio');
  assert.deepEqual(await axe(page), [], 'the menu of a stay');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  const moveDlg = page.locator('#calMoveDlg');
  await moveDlg.getByLabel('Move to room').selectOption({label: 'Room 101 · Standard Room'});
  await moveDlg.getByText('Move John Smith from room 102 to room 101, ' + await dates(isoDate(0), isoDate(5), 5) + '.', {exact: true}).waitFor();
  await moveDlg.getByLabel(/^Reason/).fill('Quieter room');
  assert.deepEqual(await axe(page), [], 'the move dialog');
  await moveDlg.getByRole('button', {name: 'Move stay'}).click();
  await toast(page, 'John Smith moved to room 101');
  assert.equal((await stayOf(john.bookingId)).roomNo, '101');
  await scroll.getByRole('button', {name: 'Change the stay of John Smith, room 101'}).focus();
  await page.keyboard.press('Enter');
  await page.keyboard.press('End');
  await page.keyboard.press('Enter');
  const datesDlg = page.locator('#calDatesDlg');
  assert.equal(await datesDlg.getByLabel('Arrival').isDisabled(), true, 'an in-house guest keeps the arrival');
  await datesDlg.getByLabel('Departure').fill(isoDate(6));
  await datesDlg.getByRole('button', {name: 'Change dates'}).click();
  await toast(page, 'The stay of John Smith is now ' + await dates(isoDate(0), isoDate(6), 6) + '.');
  assert.equal((await stayOf(john.bookingId)).nights, 6);

  // Arrow keys move between free days; Escape closes a menu back onto its button.
  const firstFree = scroll.locator('button.cal-free[tabindex="0"]');
  await firstFree.focus();
  const before = await page.evaluate(() => document.activeElement.dataset.key);
  await page.keyboard.press('ArrowRight');
  const after = await page.evaluate(() => document.activeElement.dataset.key);
  assert.notEqual(after, before);
  assert.match(after, /^cal-free-/);
  await scroll.getByRole('button', {name: 'Change the stay of John Smith, room 101'}).click();
  await page.keyboard.press('Escape');
  await menu.waitFor({state: 'detached'});
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Change the stay of John Smith, room 101');
  // The one refused move is the only failed request.
  assert.deepEqual(problems, ['console: Failed to load resource: the server responded with a status of 400 (Bad Request)']);
});

test('the calendar moves by weeks and months and scrolls on a phone', async t => {
  const {engine, browser, ids} = await setUp(t, [['101', 5000], ['102', 6000]]);
  await engine.call('POST', '/api/booking', {status: 'RESERVED', roomId: ids['101'], guestName: 'Far Ahead', idPassportNo: 'FA1',
    checkInDate: isoDate(40), nights: 3});
  const {page, problems} = await openPage(browser, engine, PHONE);
  await nav(page, 'Room calendar');
  const scroll = page.locator('#calScroll');
  await scroll.locator('.cal-lane').first().waitFor();
  const farBar = scroll.getByRole('button', {name: /^Far Ahead/});
  assert.equal(await farBar.count(), 0);
  const calls = [];
  page.on('request', r => { if (r.url().includes('/api/calendar?')) calls.push(new URL(r.url()).searchParams); });
  for (let i = 0; i < 6 && !(await farBar.count()); i++) {
    const answered = page.waitForResponse(r => r.url().includes('/api/calendar?'));
    await page.getByRole('button', {name: 'Next', exact: true}).click();
    await answered;
  }
  await farBar.waitFor();
  assert.deepEqual(calls.map(p => p.get('days')), calls.map(() => '14'));
  assert.ok(calls.some(p => p.get('from') === isoDate(7)), 'two weeks step a week at a time');

  let answered = page.waitForResponse(r => r.url().includes('/api/calendar?') && /from=\d{4}-\d{2}-01&/.test(r.url()));
  await page.getByRole('button', {name: 'Month', exact: true}).click();
  await answered;
  const month = isoDate(0).slice(0, 8) + '01';
  answered = page.waitForResponse(r => r.url().includes('/api/calendar?from=' + month + '&'));
  await page.getByRole('button', {name: 'Today', exact: true}).click();
  await answered;
  const [y, m] = month.split('-').map(Number);
  await page.waitForFunction(n => document.querySelectorAll('#calScroll .cal-day').length === n, new Date(y, m, 0).getDate());

  // On a phone the chart scrolls sideways inside its box; the page itself does not.
  const widths = await scroll.evaluate(el => ({inner: el.scrollWidth, box: el.clientWidth, page: document.documentElement.scrollWidth}));
  assert.ok(widths.inner > widths.box, 'the days scroll inside the calendar');
  assert.ok(widths.page <= 390, 'the page does not scroll sideways: ' + widths.page);
  await shot(page, 'room-calendar-phone', false);
  assert.deepEqual(problems, []);
});
