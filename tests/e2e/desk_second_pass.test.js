// The places where a receptionist's first day went wrong: early check-ins, "Add" that would
// overwrite, settings the store would clamp, payments without a check, searches as staff type
// them, printing, order and labels, the phone, and arrivals in the past.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';
import {ARTIFACTS, startEngine, launchBrowser, openPage, shot, nav, isoDate} from './engine.js';

const PHONE = {viewport: {width: 390, height: 844}, isMobile: true, hasTouch: true, deviceScaleFactor: 1};

async function setUp(t, rooms) {
  const engine = await startEngine();
  t.after(() => engine.cleanup());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const ids = {};
  for (const [roomNo, rate, floorWing] of rooms) {
    ids[roomNo] = (await engine.call('POST', '/api/room', {roomNo, nightlyRateKES: rate, floorWing: floorWing || 'Ground Floor'})).roomId;
  }
  return {engine, browser, ids};
}
// "20 Dec", as the page writes a date.
function dayMonth(iso) {
  const [y, m, d] = iso.split('-').map(Number);
  return new Date(y, m - 1, d).toLocaleDateString('en-GB', {day: 'numeric', month: 'short'});
}
const confirmDlg = page => page.locator('#confirmDlg');
const fieldOf = (scope, label) => scope.locator('.field', {has: scope.page().getByLabel(label, {exact: true})});

test('a reservation is checked in early only after a question; past dates are caught', async t => {
  const {engine, browser, ids} = await setUp(t, [['101', 8000], ['102', 6500]]);
  const ahead = await engine.call('POST', '/api/booking', {status: 'RESERVED', roomId: ids['101'], guestName: 'Hans Müller',
    idPassportNo: 'C01X00T47', checkInDate: isoDate(7), nights: 3});
  const {page, problems} = await openPage(browser, engine);

  await nav(page, 'In-house');
  const hans = page.locator('main').getByRole('article', {name: 'Hans Müller, room 101'});
  await hans.getByRole('button', {name: /^Check in early/}).click();
  const question = 'Hans Müller arrives on ' + dayMonth(isoDate(7)) + ' (in 7 days) — check in early? Room 101 is occupied from today; ' +
    'the folio keeps the booked stay, ' + dayMonth(isoDate(7)) + ' → ' + dayMonth(isoDate(10)) + ' (3 nights). A check-in cannot be undone.';
  await confirmDlg(page).getByText(question, {exact: true}).waitFor();
  await shot(page, 'early-check-in-question', false);
  await confirmDlg(page).getByRole('button', {name: 'Go back'}).click();
  assert.equal((await engine.state()).activeBookings.find(b => b.id === ahead.bookingId).status, 'RESERVED', 'going back checks nobody in');
  await hans.getByRole('button', {name: /^Check in early/}).click();
  await confirmDlg(page).getByRole('button', {name: 'Check in early'}).click();
  await page.locator('#docDlg .jr-paper').waitFor();
  assert.equal((await engine.state()).activeBookings.find(b => b.id === ahead.bookingId).status, 'CHECKED_IN');
  await page.locator('#docDlg').getByRole('button', {name: 'Close'}).click();

  // A reservation cannot start yesterday; a walk-in dated two days back is asked about.
  await nav(page, 'New stay');
  const stayForm = page.locator('#stayForm');
  await stayForm.getByRole('radio', {name: 'Reservation'}).check();
  await stayForm.getByLabel('Full name').fill('Late Booker');
  await stayForm.getByLabel('National ID / passport no.').fill('11223344');
  await stayForm.getByLabel('Arrival').fill(isoDate(-1));
  await stayForm.getByRole('radio', {name: /^Room 102,/}).check();
  await stayForm.getByRole('button', {name: 'Save reservation'}).click();
  await fieldOf(stayForm, 'Arrival').getByRole('alert')
    .getByText('A reservation cannot start in the past. Choose today or a later arrival date.', {exact: true}).waitFor();

  await stayForm.getByRole('radio', {name: /^Walk-in/}).check();
  await stayForm.getByLabel('Arrival').fill(isoDate(-2));
  await stayForm.getByLabel('Nights').fill('3');
  await stayForm.getByRole('radio', {name: /^Room 102,/}).check();
  await stayForm.getByRole('button', {name: 'Check in now'}).click();
  await confirmDlg(page).getByText('The arrival date is ' + dayMonth(isoDate(-2)) + ' (2 days ago)', {exact: false}).waitFor();
  await confirmDlg(page).getByRole('button', {name: 'Go back'}).click();
  assert.equal((await engine.state()).activeBookings.length, 1, 'going back books nothing');
  await stayForm.getByRole('button', {name: 'Check in now'}).click();
  await confirmDlg(page).getByRole('button', {name: 'Check in from ' + dayMonth(isoDate(-2))}).click();
  await page.locator('#stayResult').getByText('Checked in: Late Booker · Room 102').waitFor();
  const late = (await engine.state()).activeBookings.find(b => b.guestName === 'Late Booker');
  assert.deepEqual([late.status, late.checkInDate, late.nights], ['CHECKED_IN', isoDate(-2), 3]);
  assert.deepEqual(problems, []);
});

test('"Add" with a number already on file says whose it is and opens that record instead', async t => {
  const {engine, browser, ids} = await setUp(t, [['101', 8000], ['102', 6500]]);
  await engine.call('POST', '/api/guest', {fullName: 'Amina Otieno', idPassportNo: '12345678', phone: '0712345678'});
  const {page, problems} = await openPage(browser, engine);

  await nav(page, 'Rooms');
  await page.getByRole('button', {name: 'Add room'}).click();
  const roomDlg = page.locator('#roomDlg');
  await roomDlg.getByLabel('Room / suite / cottage no.').fill('101');
  await roomDlg.getByLabel('Nightly rate (KES)').fill('5000');
  await roomDlg.getByRole('button', {name: 'Save room'}).click();
  await roomDlg.getByRole('alert').getByText('Room 101 is already on file (Standard Room, Ground Floor, KES 8,000.00 a night, available). Open it to change it.').waitFor();
  assert.equal(await roomDlg.getByLabel('Room / suite / cottage no.').getAttribute('aria-invalid'), 'true');
  assert.equal((await engine.state()).rooms.find(r => r.roomNo === '101').nightlyRateKES, 8000, 'the room on file keeps its rate');
  await roomDlg.getByRole('button', {name: 'Open room 101'}).click();
  await roomDlg.getByRole('heading', {name: 'Edit room 101'}).waitFor();
  assert.equal(await roomDlg.getByLabel('Nightly rate (KES)').inputValue(), '8000');
  await page.keyboard.press('Escape');

  // Editing room 102 to the number of room 101: a sentence, never the database's words.
  await page.getByRole('button', {name: 'Edit room 102'}).click();
  await roomDlg.getByLabel('Room / suite / cottage no.').fill('101');
  await roomDlg.getByRole('button', {name: 'Save room'}).click();
  const refusal = roomDlg.getByRole('alert');
  await refusal.getByText(/^Room 101 is already on file .*Choose another number\.$/).waitFor();
  assert.doesNotMatch(await roomDlg.textContent(), /UNIQUE|constraint/);
  assert.deepEqual((await engine.state()).rooms.map(r => r.roomNo).sort(), ['101', '102']);
  assert.equal((await engine.state()).rooms.find(r => r.id === ids['102']).roomNo, '102');
  await page.keyboard.press('Escape');

  await nav(page, 'Guests');
  await page.getByRole('button', {name: 'Add guest'}).click();
  const guestDlg = page.locator('#guestDlg');
  await guestDlg.getByLabel('Full name').fill('A. Otieno');
  await guestDlg.getByLabel('National ID / passport no.').fill('12345678');
  await guestDlg.getByRole('button', {name: 'Save guest'}).click();
  await guestDlg.getByRole('alert').getByText('ID / passport 12345678 is already on file for Amina Otieno (+254712345678, 0 stays). Open that guest to change the record.').waitFor();
  await shot(page, 'guest-already-on-file', false);
  assert.deepEqual((await engine.state()).guests.map(g => g.fullName), ['Amina Otieno'], 'the guest on file keeps her name');
  await guestDlg.getByRole('button', {name: 'Open Amina Otieno'}).click();
  await guestDlg.getByRole('heading', {name: 'Edit guest'}).waitFor();
  assert.equal(await guestDlg.getByLabel('Full name').inputValue(), 'Amina Otieno');
  assert.deepEqual(problems, []);
});

test('settings outside the store\'s ranges are refused beside their field, never clamped', async t => {
  const {engine, browser} = await setUp(t, []);
  await engine.call('POST', '/api/preset', {presetType: 'boutique_hotel'});
  const {page, problems} = await openPage(browser, engine);
  await nav(page, 'Settings');
  const form = page.locator('#settingsForm');
  const cases = [
    ['VAT rate (%)', '160', 'VAT rate must be a number from 0 to 35 per cent, with at most two decimals.'],
    ['VAT rate (%)', 'sixteen', 'VAT rate must be a number from 0 to 35 per cent, with at most two decimals.'],
    ['VAT rate (%)', '16.456', 'VAT rate must be a number from 0 to 35 per cent, with at most two decimals.'],
    ['Catering / tourism levy (%)', '-1', 'Catering / tourism levy must be a number from 0 to 20 per cent, with at most two decimals.'],
    ['Catering / tourism levy (%)', '25', 'Catering / tourism levy must be a number from 0 to 20 per cent, with at most two decimals.']];
  for (const [label, typed, message] of cases) {
    await page.getByRole('button', {name: 'Undo changes'}).click();
    await form.getByLabel(label).fill(typed);
    await form.getByRole('button', {name: 'Save settings'}).click();
    await fieldOf(form, label).getByRole('alert').getByText(message, {exact: true}).waitFor();
    assert.equal(await form.getByLabel(label).inputValue(), typed, 'what was typed stays for correcting');
  }
  await shot(page, 'settings-vat-refused', false);
  let settings = (await engine.state()).settings;
  assert.deepEqual([settings.vatRate, settings.cateringLevyRate], [16, 2], 'nothing was saved');
  await page.getByRole('button', {name: 'Undo changes'}).click();
  await form.getByLabel('VAT rate (%)').fill('16.5');
  await form.getByLabel('Catering / tourism levy (%)').fill('2 %');
  await form.getByRole('button', {name: 'Save settings'}).click();
  await page.locator('#toasts .toast', {hasText: 'Settings saved.'}).waitFor();
  settings = (await engine.state()).settings;
  assert.deepEqual([settings.vatRate, settings.cateringLevyRate], [16.5, 2]);
  assert.deepEqual(problems, []);
});

test('a payment over the balance is asked about; M-Pesa, card and bank need their reference', async t => {
  const {engine, browser, ids} = await setUp(t, [['101', 7000]]);
  const stay = await engine.call('POST', '/api/booking', {roomId: ids['101'], guestName: 'Grace Achieng', idPassportNo: '45678901', nights: 2});
  const {page, problems} = await openPage(browser, engine);
  await nav(page, 'In-house');
  const grace = page.locator('main').getByRole('article', {name: 'Grace Achieng, room 101'});
  await grace.getByRole('button', {name: /^Payment/}).click();
  const payDlg = page.locator('#payDlg');
  const record = () => payDlg.getByRole('button', {name: 'Record payment'}).click();
  const refusedRef = text => fieldOf(payDlg, 'Payment reference').getByRole('alert').getByText(text, {exact: true}).waitFor();

  await payDlg.getByLabel('Amount (KES)').fill('50000');
  for (const [mode, reference, message] of [
    ['M-Pesa', '', 'Enter the M-Pesa transaction code from the confirmation SMS (10 letters and digits, e.g. QFT3K9L2MX).'],
    ['M-Pesa', 'QFT3K9', 'An M-Pesa transaction code is 10 letters and digits, e.g. QFT3K9L2MX. Check the code on the confirmation SMS.'],
    ['M-Pesa', 'QFT3K9L2MX7', 'An M-Pesa transaction code is 10 letters and digits, e.g. QFT3K9L2MX. Check the code on the confirmation SMS.'],
    ['Card', '', 'Enter the card slip (PDQ) reference.'],
    ['Bank Transfer', ' ', 'Enter the bank transfer reference.']]) {
    await payDlg.getByLabel('Paid by').selectOption(mode);
    await payDlg.getByLabel('Payment reference').fill(reference);
    await record();
    await refusedRef(message);
  }
  await payDlg.getByLabel('Paid by').selectOption('M-Pesa');
  await payDlg.getByLabel('Payment reference').fill('qft3 k9l2mx');
  await record();
  await confirmDlg(page).getByText('Grace Achieng pays KES 50,000.00 on a balance of KES 14,000.00 — record KES 36,000.00 as credit?', {exact: false}).waitFor();
  await shot(page, 'overpayment-question', false);
  await confirmDlg(page).getByRole('button', {name: 'Go back'}).click();
  assert.equal(await payDlg.getByLabel('Amount (KES)').inputValue(), '50000', 'the dialog keeps the amount to correct it');
  assert.equal((await engine.state()).recentPayments.length, 0, 'nothing was recorded');
  await record();
  await confirmDlg(page).getByRole('button', {name: 'Record credit'}).click();
  await payDlg.waitFor({state: 'hidden'});
  let folio = (await engine.state()).activeBookings.find(b => b.id === stay.bookingId);
  assert.equal(folio.balanceDueKES, -36000);
  assert.equal((await engine.state()).recentPayments[0].referenceCode, 'QFT3K9L2MX');

  // Cash needs no reference, and a payment within the balance asks nothing.
  const second = await engine.call('POST', '/api/folio-charge', {bookingId: stay.bookingId, category: 'Bar', unitPriceKES: 40000});
  assert.equal(second.balanceDueKES, 4000);
  await page.getByRole('button', {name: 'Reload figures from the engine'}).click();
  await grace.getByText('4,000.00', {exact: true}).waitFor();
  await grace.getByRole('button', {name: /^Payment/}).click();
  await payDlg.getByLabel('Paid by').selectOption('Cash');
  await payDlg.getByLabel('Amount (KES)').fill('1500');
  await record();
  await payDlg.waitFor({state: 'hidden'});
  folio = (await engine.state()).activeBookings.find(b => b.id === stay.bookingId);
  assert.equal(folio.balanceDueKES, 2500);

  // At check-out the settlement is checked the same way.
  await grace.getByRole('button', {name: /^Check out/}).click();
  const outDlg = page.locator('#outDlg');
  await outDlg.getByLabel('Paid by').selectOption('Card');
  await outDlg.getByRole('button', {name: 'Check out'}).click();
  await fieldOf(outDlg, 'Payment reference').getByRole('alert').getByText('Enter the card slip (PDQ) reference.', {exact: true}).waitFor();
  assert.equal((await engine.state()).activeBookings.length, 1, 'still in house');
  assert.deepEqual(problems, []);
});

test('search folds accents, apostrophes, case and phone forms; the returning-guest list answers the arrow keys', async t => {
  const {engine, browser} = await setUp(t, [['101', 8000]]);
  for (const [fullName, idPassportNo, phone] of [['Carlos Álvarez', 'P7788990', '0733123456'], ['Wanjiku Ngʼangʼa', '29876543', '+254 711 000 222'],
    ['Peter Kamau', '31234567', '0722 555 666'], ['Ann Kariuki', '28765432', '']]) {
    await engine.call('POST', '/api/guest', {fullName, idPassportNo, phone});
  }
  const {page, problems} = await openPage(browser, engine);
  await nav(page, 'Guests');
  const names = () => page.locator('#guestsBody .li-title').allTextContents();
  for (const [typed, expected] of [['0733', ['Carlos Álvarez']], ['+254 733 12', ['Carlos Álvarez']], ['alvarez', ['Carlos Álvarez']],
    ['ÁLVAREZ', ['Carlos Álvarez']], ["ng'ang'a", ['Wanjiku Ngʼangʼa']], ['ng’ang’a', ['Wanjiku Ngʼangʼa']], ['nganga', ['Wanjiku Ngʼangʼa']],
    ['0722555', ['Peter Kamau']], ['254711', ['Wanjiku Ngʼangʼa']], ['ka', ['Peter Kamau', 'Ann Kariuki']]]) {
    await page.getByLabel('Search guests').fill(typed);
    await page.waitForFunction(n => document.querySelectorAll('#guestsBody .li-title').length === n, expected.length);
    assert.deepEqual((await names()).sort(), expected.slice().sort(), 'searching ' + typed);
  }

  await nav(page, 'New stay');
  const find = page.getByRole('combobox', {name: /Returning guest/});
  await find.fill('nganga');
  const list = page.getByRole('listbox', {name: 'Guests on file'});
  await list.getByRole('option', {name: /Wanjiku Ngʼangʼa/}).waitFor();
  await find.fill('ka');
  await page.waitForFunction(() => document.querySelectorAll('#stayFindResults [role="option"]').length === 2);
  const options = await list.getByRole('option').allTextContents();
  await find.press('ArrowDown');
  await find.press('ArrowDown');
  assert.equal(await find.getAttribute('aria-activedescendant'), 'find-opt-1');
  assert.equal(await list.getByRole('option', {selected: true}).textContent(), options[1]);
  await find.press('ArrowDown');
  assert.equal(await find.getAttribute('aria-activedescendant'), 'find-opt-0', 'the arrows go round the list');
  await find.press('ArrowUp');
  await shot(page, 'returning-guest-search', false);
  await find.press('Enter');
  const chosen = options[1].split(' · ')[0];
  assert.equal(await page.locator('#stayForm').getByLabel('Full name').inputValue(), chosen);
  assert.equal(await list.isHidden(), true);
  assert.equal((await engine.state()).activeBookings.length, 0, 'Enter in the search box books nothing');
  await find.fill('kar');
  await list.getByRole('option').first().waitFor();
  await find.press('Escape');
  await list.waitFor({state: 'hidden'});
  assert.deepEqual(problems, []);
});

// Pages of a printed PDF and the text of each, read with poppler's pdftotext (poppler-utils).
function pdfPages(pdf, name) {
  fs.mkdirSync(ARTIFACTS, {recursive: true});
  const file = path.join(ARTIFACTS, name + '.pdf');
  fs.writeFileSync(file, pdf);
  const count = (pdf.toString('latin1').match(/\/Type\s*\/Page\b/g) || []).length;
  const text = i => execFileSync('pdftotext', ['-layout', '-f', String(i), '-l', String(i), file, '-'], {encoding: 'utf8'});
  return {count, text};
}

test('Ctrl+P prints the open folio alone; a short folio fits one A4 page, a long one repeats its number and page', async t => {
  const {engine, browser, ids} = await setUp(t, [['101', 8000], ['102', 6500]]);
  const short = await engine.call('POST', '/api/booking', {roomId: ids['101'], guestName: 'Amina Otieno', idPassportNo: '12345678',
    nights: 2, depositPaidKES: 5000, referenceCode: 'QK7ABC1234'});
  await engine.call('POST', '/api/folio-charge', {bookingId: short.bookingId, category: 'Restaurant', description: 'Dinner for two', unitPriceKES: 1500});
  const long = await engine.call('POST', '/api/booking', {roomId: ids['102'], guestName: 'Hans Müller', idPassportNo: 'C01X00T47', nights: 14});
  for (let i = 1; i <= 70; i++) {
    await engine.call('POST', '/api/folio-charge', {bookingId: long.bookingId, category: i % 2 ? 'Bar' : 'Restaurant', description: 'Line ' + i, unitPriceKES: 100 + i});
  }
  const {page, problems} = await openPage(browser, engine);
  await nav(page, 'In-house');
  const docDlg = page.locator('#docDlg');

  await page.locator('main').getByRole('article', {name: 'Amina Otieno, room 101'}).getByRole('button', {name: /^Folio/}).click();
  await docDlg.locator('.jr-paper').waitFor();
  await shot(page, 'folio-desktop', false);
  await page.keyboard.press('Control+P');
  const printed = await page.evaluate(() => window.__printed);
  assert.equal(printed.length, 1, 'Ctrl+P prints');
  assert.match(printed[0], new RegExp(short.folioNo));
  await page.emulateMedia({media: 'print'});
  await shot(page, 'folio-printed');
  await page.emulateMedia({media: null});
  const one = pdfPages(await page.pdf({preferCSSPageSize: true, printBackground: true}), 'folio-short');
  assert.equal(one.count, 1, 'a short folio fits one page');
  assert.match(one.text(1), new RegExp('Folio ' + short.folioNo));
  assert.match(one.text(1), /Page 1 of 1/);
  assert.match(one.text(1), /Amina Otieno/);
  assert.doesNotMatch(one.text(1), /Dashboard|Engine online/, 'the page around the folio is not printed');
  await docDlg.getByRole('button', {name: 'Close'}).click();

  await page.locator('main').getByRole('article', {name: 'Hans Müller, room 102'}).getByRole('button', {name: /^Folio/}).click();
  await docDlg.locator('.jr-paper', {hasText: long.folioNo}).waitFor();
  await page.keyboard.press('Control+P');
  assert.equal((await page.evaluate(() => window.__printed)).length, 2);
  const many = pdfPages(await page.pdf({preferCSSPageSize: true, printBackground: true}), 'folio-long');
  assert.ok(many.count >= 2, 'seventy lines run over ' + many.count + ' page(s)');
  for (let i = 1; i <= many.count; i++) {
    const text = many.text(i);
    assert.match(text, new RegExp('Folio ' + long.folioNo), 'page ' + i + ' names the folio');
    assert.match(text, new RegExp('Page ' + i + ' of ' + many.count), 'page ' + i + ' is numbered');
  }
  assert.doesNotMatch(many.text(many.count).replace(/Folio FL-\S+|Page \d+ of \d+/g, ''), /^\s*$/, 'the last page has more than the running head');
  await docDlg.getByRole('button', {name: 'Close'}).click();

  // The browser's own Print (no key pressed) on the Reports screen prints the report.
  await page.evaluate(() => window.dispatchEvent(new Event('afterprint')));
  await nav(page, 'Reports');
  await page.locator('#reportArea .jr-paper').waitFor();
  await page.evaluate(() => window.dispatchEvent(new Event('beforeprint')));
  assert.match(await page.locator('#printRoot').innerHTML(), /OCCUPANCY, ADR &amp; NIGHT AUDIT/);
  assert.deepEqual(problems, []);
});

test('floors in building order, rooms in counting order, buttons that name their room, notices clear of the rows', async t => {
  const rooms = [['10', 5000, 'First Floor'], ['2', 5000, 'First Floor'], ['1', 5000, 'First Floor'], ['C1', 9000, 'Garden Cottages'],
    ['G2', 4000, 'Ground Floor'], ['G10', 4000, 'Ground Floor'], ['201', 6000, 'Second Floor'], ['B1', 3000, 'Basement']];
  for (let i = 11; i <= 22; i++) rooms.push(['3' + i, 6000, '3rd Floor']);
  const {engine, browser, ids} = await setUp(t, rooms);
  await engine.call('POST', '/api/booking', {roomId: ids['G2'], guestName: 'Grace Achieng', idPassportNo: '45678901', nights: 1});
  await engine.call('POST', '/api/room-status', {roomId: ids['201'], status: 'MAINTENANCE'});
  const {page, problems} = await openPage(browser, engine, PHONE);
  await nav(page, 'Rooms');
  await page.locator('.room').first().waitFor();
  assert.deepEqual(await page.locator('#roomsBody .wing > h2').allTextContents(),
    ['Basement', 'Ground Floor', 'First Floor', 'Second Floor', '3rd Floor', 'Garden Cottages']);
  assert.deepEqual(await page.locator('section[aria-label="First Floor"] .room-no').allTextContents(), ['1', '2', '10']);
  assert.deepEqual(await page.locator('section[aria-label="Ground Floor"] .room-no').allTextContents(), ['G2', 'G10']);

  // Every housekeeping and check-out button says which room (and guest) it acts on.
  const main = page.locator('main');
  for (const name of ['Mark dirty — room 10', 'Out of order — room 10', 'Mark clean — room 201', 'Mark dirty — room 201',
    'Check out — Grace Achieng, room G2']) {
    await main.getByRole('button', {name, exact: true}).waitFor();
  }
  const unnamed = await page.$$eval('main .room button', list => list.map(b => b.getAttribute('aria-label') || b.textContent.trim())
    .filter(n => /^(Check out|Mark clean|Mark dirty|Out of order)$/.test(n)));
  assert.deepEqual(unnamed, []);

  // A notice after a tap never lies over the buttons of a room.
  const target = main.getByRole('button', {name: 'Mark dirty — room 318', exact: true});
  await target.evaluate(b => window.scrollBy(0, b.getBoundingClientRect().bottom - window.innerHeight + 4));
  const before = await page.evaluate(() => window.scrollY);
  await target.tap();
  await page.locator('#toasts .toast', {hasText: 'Room 318 is now dirty.'}).waitFor();
  await main.getByRole('article', {name: 'Room 318, Dirty'}).waitFor();
  await page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))));
  const covered = await page.evaluate(() => {
    const shelf = Array.from(document.querySelectorAll('#toasts .toast')).map(t => t.getBoundingClientRect());
    return Array.from(document.querySelectorAll('main .room button')).filter(b => b.getClientRects().length).map(b => [b, b.getBoundingClientRect()])
      .filter(([, r]) => shelf.some(s => r.bottom > s.top && r.top < s.bottom && r.right > s.left && r.left < s.right))
      .map(([b]) => b.getAttribute('aria-label') || b.textContent);
  });
  await page.screenshot({path: path.join(ARTIFACTS, 'phone-notice-clear-of-rows.png')});
  assert.deepEqual(covered, [], 'buttons under the notice');
  t.diagnostic('rows moved up by ' + ((await page.evaluate(() => window.scrollY)) - before) + ' px for the notice');

  // A room that cannot take a walk-in still shows its number in readable contrast.
  await nav(page, 'New stay');
  const busy = page.locator('label.pick.busy', {hasText: '201'}).locator('.p-no');
  const ratio = await busy.evaluate(el => {
    const rgb = c => c.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number);
    const lum = ([r, g, b]) => [r, g, b].map(v => { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); })
      .reduce((a, v, i) => a + v * [0.2126, 0.7152, 0.0722][i], 0);
    const fg = lum(rgb(getComputedStyle(el).color)), bg = lum(rgb(getComputedStyle(el.closest('label')).backgroundColor));
    return (Math.max(fg, bg) + 0.05) / (Math.min(fg, bg) + 0.05);
  });
  assert.ok(ratio >= 4.5, 'contrast of a taken room\'s number is ' + ratio.toFixed(2) + ':1');
  assert.deepEqual(problems, []);
});

test('on a phone: rooms side by side with one-tap housekeeping, every screen in the menu, folio lines stacked', async t => {
  const {engine, browser, ids} = await setUp(t, [['101', 8000], ['102', 6500], ['103', 6500], ['104', 7000]]);
  await engine.call('POST', '/api/room-status', {roomId: ids['102'], status: 'DIRTY'});
  const stay = await engine.call('POST', '/api/booking', {roomId: ids['101'], guestName: 'Grace Achieng', idPassportNo: '45678901',
    nights: 3, depositPaidKES: 4000, referenceCode: 'QA1B2C3D4E'});
  for (const [category, description, unitPriceKES] of [['Restaurant', 'Dinner for two, with dessert and coffee', 3450], ['Laundry', 'Express laundry', 800]]) {
    await engine.call('POST', '/api/folio-charge', {bookingId: stay.bookingId, category, description, unitPriceKES});
  }
  const {page, problems} = await openPage(browser, engine, PHONE);

  // Every entry of the navigation is on screen, none scrolled out of sight.
  const links = await page.$$eval('#nav a', list => list.filter(a => !a.hidden).map(a => {
    const r = a.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return {name: a.textContent.trim(), inside: r.left >= 0 && r.right <= window.innerWidth && r.width > 0, reachable: !!hit && a.contains(hit)};
  }));
  assert.ok(links.length >= 15, links.length + ' screens');
  assert.deepEqual(links.filter(l => !l.inside || !l.reachable).map(l => l.name), [], 'entries out of sight');
  await shot(page, 'phone-navigation', false);

  await nav(page, 'Rooms');
  const cards = page.locator('main .room');
  await cards.first().waitFor();
  const boxes = await cards.evaluateAll(list => list.map(c => c.getBoundingClientRect()).map(r => ({top: Math.round(r.top), width: r.width})));
  assert.equal(boxes[0].top, boxes[1].top, 'two rooms share a row');
  assert.ok(boxes[0].width < 195, 'a room card is at most half the phone wide');
  const colours = await cards.evaluateAll(list => list.map(c => getComputedStyle(c).borderTopColor));
  assert.equal(new Set(colours).size, 3, 'occupied, dirty and available rooms show three colours');
  await shot(page, 'phone-rooms');
  await page.locator('main').getByRole('button', {name: 'Mark clean — room 102', exact: true}).tap();
  await page.locator('main').getByRole('article', {name: 'Room 102, Available'}).waitFor();

  // The folio's lines stack on a phone: nothing scrolls sideways, each value has its column's name.
  await nav(page, 'In-house');
  await page.locator('main').getByRole('article', {name: 'Grace Achieng, room 101'}).getByRole('button', {name: /^Folio/}).tap();
  const body = page.locator('#docBody');
  await body.locator('.jr-paper').waitFor();
  const sideways = await body.evaluate(el => el.scrollWidth - el.clientWidth);
  assert.ok(sideways <= 0, 'the folio scrolls sideways by ' + sideways + ' px');
  const cell = body.locator('td[data-label="Description"]', {hasText: 'Dinner for two'});
  assert.equal(await cell.evaluate(td => getComputedStyle(td, '::before').content), '"Description"');
  assert.equal(await body.locator('.jr-tbl thead').first().isVisible(), false);
  await shot(page, 'phone-folio-stacked', false);
  assert.deepEqual(problems, []);
});
