// What the desk sees when the engine says no, when values carry markup, and when the engine goes away.
import assert from 'node:assert/strict';
import {test} from 'node:test';
import {startEngine, launchBrowser, openPage, shot, nav, isoDate} from './engine.js';

async function setUp(t, rooms) {
  const engine = await startEngine();
  t.after(() => engine.cleanup());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const ids = {};
  for (const [roomNo, rate] of rooms) ids[roomNo] = (await engine.call('POST', '/api/room', {roomNo, nightlyRateKES: rate})).roomId;
  return {engine, browser, ids};
}

test('refusals are shown in the engine\'s own words next to what caused them', async t => {
  const {engine, browser, ids} = await setUp(t, [['101', 8000], ['102', 6500]]);
  const {page, problems} = await openPage(browser, engine);
  const stayForm = page.locator('#stayForm');

  // Another desk books the room while this one is still filling in the form.
  await nav(page, 'New stay');
  await stayForm.getByRole('radio', {name: 'Reservation'}).check();
  await stayForm.getByLabel('Full name').fill('Wanjiru Kamau');
  await stayForm.getByLabel('National ID / passport no.').fill('23456789');
  await stayForm.getByLabel('Arrival').fill(isoDate(3));
  await stayForm.getByLabel('Nights').fill('2');
  await stayForm.getByRole('radio', {name: /^Room 101,/}).check();
  const other = await engine.call('POST', '/api/booking', {status: 'RESERVED', roomId: ids['101'], guestName: 'Other Desk Guest',
    idPassportNo: 'A1111111', checkInDate: isoDate(4), nights: 1});
  await stayForm.getByRole('button', {name: 'Save reservation'}).click();
  const refusal = 'DOUBLE-BOOKING SHIELD: Room 101 is already booked under ' + other.folioNo + ' (' + isoDate(4) + ' to ' +
    isoDate(5) + '). Choose another room or different dates.';
  await page.locator('#roomPicker + .field-error[role="alert"]').getByText(refusal, {exact: true}).waitFor();
  await stayForm.locator('label.pick.busy', {hasText: other.folioNo}).waitFor();
  assert.equal(await stayForm.getByRole('radio', {name: /^Room 101,/}).isDisabled(), true);
  assert.equal(await stayForm.getByLabel('Full name').inputValue(), 'Wanjiru Kamau', 'the form keeps what was typed');
  await shot(page, 'double-booking-refused');
  await stayForm.getByRole('radio', {name: /^Room 102,/}).check();
  assert.equal(await page.locator('#roomPicker + .field-error').count(), 0, 'choosing another room clears the refusal');
  await stayForm.getByRole('button', {name: 'Save reservation'}).click();
  await page.locator('#stayResult').getByText('Reservation saved: Wanjiru Kamau · Room 102').waitFor();

  // A reservation whose room is still dirty cannot be checked in; the card says why.
  const arriving = await engine.call('POST', '/api/booking', {status: 'RESERVED', roomId: ids['101'], guestName: 'Peter Mwangi',
    idPassportNo: '34567890', checkInDate: isoDate(0), nights: 1});
  await engine.call('POST', '/api/room-status', {roomId: ids['101'], status: 'DIRTY'});
  await nav(page, 'In-house');
  const peter = page.locator('main').getByRole('article', {name: 'Peter Mwangi, room 101'});
  await peter.getByRole('button', {name: /^Check in/}).click();
  await peter.getByRole('alert').getByText('HOUSEKEEPING GUARD: Room 101 is still marked Dirty — mark it Clean first.', {exact: true}).waitFor();
  await shot(page, 'check-in-refused');

  // A payment reference used before is refused beside the reference field; the dialog stays open.
  const first = await engine.call('POST', '/api/folio-pay', {bookingId: other.bookingId, amountKES: 500, referenceCode: 'QK7ABC1234'});
  await peter.getByRole('button', {name: /^Payment/}).click();
  const payDlg = page.locator('#payDlg');
  await payDlg.getByLabel('Amount (KES)').fill('1000');
  await payDlg.getByLabel('Payment reference').fill('qk7abc1234');
  await payDlg.getByRole('button', {name: 'Record payment'}).click();
  const reference = payDlg.getByLabel('Payment reference');
  await payDlg.locator('.field', {has: page.getByLabel('Payment reference')}).getByRole('alert')
    .getByText('DUPLICATE PAYMENT REF SHIELD: Reference QK7ABC1234 was already used on receipt ' + first.receiptNo + '.', {exact: true}).waitFor();
  assert.equal(await reference.getAttribute('aria-invalid'), 'true');
  await shot(page, 'duplicate-reference-refused', false);
  await reference.fill('QK7XYZ9876');
  await payDlg.getByRole('button', {name: 'Record payment'}).click();
  await payDlg.waitFor({state: 'hidden'});
  const peterNow = (await engine.state()).activeBookings.find(b => b.id === arriving.bookingId);
  assert.equal(peterNow.paidTotalKES, 1000);

  // Settings and rooms: the message sits under the field that needs attention.
  await nav(page, 'Settings');
  const settings = page.locator('#settingsForm');
  await settings.getByLabel('Property name').fill('   ');
  await settings.getByRole('button', {name: 'Save settings'}).click();
  await settings.locator('.field', {has: page.getByLabel('Property name')})
    .getByText('Property name cannot be empty.', {exact: true}).waitFor();
  await nav(page, 'Rooms');
  await page.getByRole('button', {name: 'Add room'}).click();
  const roomDlg = page.locator('#roomDlg');
  await roomDlg.getByLabel('Room / suite / cottage no.').fill('103');
  await roomDlg.getByRole('button', {name: 'Save room'}).click();
  await roomDlg.locator('.field', {has: page.getByLabel('Nightly rate (KES)')})
    .getByText('Nightly rate must be greater than KES 0.00.', {exact: true}).waitFor();

  // The browser logs each refused request; nothing else may go wrong.
  assert.deepEqual(problems.filter(p => !/the server responded with a status of 400/.test(p)), []);
});

test('text from the engine is shown as text, never run as markup', async t => {
  const {engine, browser, ids} = await setUp(t, [['101', 8000]]);
  const name = '<img src=x onerror="window.__hacked=1">Ann & "Co"';
  await engine.call('POST', '/api/room', {id: ids['101'], roomNo: '101', nightlyRateKES: 8000, notes: '<b>sea view</b>'});
  await engine.call('POST', '/api/booking', {roomId: ids['101'], guestName: name, idPassportNo: 'B2222222', nights: 1});
  const {page, problems} = await openPage(browser, engine);
  for (const [screen, where] of [['Rooms', '#roomsBody'], ['In-house', '#inhouseBody'],
    ['Guests', '#guestsBody'], ['Folios', '#recentFolios']]) {
    await nav(page, screen);
    await page.locator(where).getByText(name).first().waitFor();
    assert.equal(await page.locator(where + ' img, ' + where + ' b').count(), 0, screen + ' turned a value into markup');
  }
  await nav(page, 'Rooms');
  await page.locator('#roomsBody').getByText('<b>sea view</b>', {exact: true}).waitFor();
  assert.equal(await page.evaluate(() => window.__hacked), undefined);
  assert.deepEqual(problems, []);
});

test('a lost engine is shown, explained where an action failed, and retried until it is back', async t => {
  const {engine, browser} = await setUp(t, []);
  const {page, problems} = await openPage(browser, engine);
  await engine.stop();
  await page.getByRole('button', {name: 'Reload figures from the engine'}).click();
  await page.getByRole('alert').filter({hasText: 'Lost connection to the Zanovi Stay engine'}).waitFor();
  await nav(page, 'Rooms');
  await page.getByRole('button', {name: 'Add your first room'}).click();
  const roomDlg = page.locator('#roomDlg');
  await roomDlg.getByLabel('Room / suite / cottage no.').fill('101');
  await roomDlg.getByLabel('Nightly rate (KES)').fill('5000');
  await roomDlg.getByRole('button', {name: 'Save room'}).click();
  await roomDlg.getByRole('alert').getByText(/^Cannot reach the Zanovi Stay engine\. Nothing was saved/).waitFor();
  await shot(page, 'engine-offline', false);

  await engine.restart();
  await page.locator('#offline').waitFor({state: 'hidden', timeout: 40000});
  await page.waitForFunction(() => document.getElementById('connLabel').textContent === 'Engine online');
  await roomDlg.getByRole('button', {name: 'Save room'}).click();
  await page.locator('main').getByRole('article', {name: 'Room 101, Available'}).waitFor();
  // While the engine is away the browser reports the failed requests in its own words, which
  // depend on where the stop or the restart caught the connection.
  const lostEngine = /ERR_CONNECTION_REFUSED|ERR_CONNECTION_RESET|ERR_SOCKET_NOT_CONNECTED|ERR_EMPTY_RESPONSE|Failed to fetch/;
  assert.deepEqual(problems.filter(p => !lostEngine.test(p)), []);
});
