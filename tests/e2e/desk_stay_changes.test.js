// Changing a stay after booking and correcting a folio from the page: moving a guest, new
// dates, voiding a charge, leaving early with the unused nights taken off, refunding a credit,
// cancelling a reservation with its deposit and closing one as a no-show.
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
const confirmDlg = page => page.locator('#confirmDlg');
async function stayOf(engine, id) { return (await engine.call('GET', '/api/stay?id=' + id)).booking; }

test('an in-house guest moves, stays longer, has a charge voided and leaves early with a refund', async t => {
  const {engine, browser, ids} = await setUp(t, [['101', 8000], ['102', 9000]]);
  const walkIn = await engine.call('POST', '/api/booking', {roomId: ids['101'], guestName: 'Amina Otieno', idPassportNo: 'A1234567',
    nights: 2, depositPaidKES: 20000, paymentMode: 'Cash'});
  const charge = await engine.call('POST', '/api/folio-charge', {bookingId: walkIn.bookingId, category: 'Bar', description: 'Soda', amountKES: 500});
  const {page, problems} = await openPage(browser, engine);

  await nav(page, 'In-house');
  const card = () => page.locator('main').getByRole('article', {name: /^Amina Otieno, room/});
  await card().getByRole('button', {name: 'Move — Amina Otieno, room 101'}).click();
  const move = page.locator('#moveDlg');
  await move.getByLabel('New room').selectOption({label: '102 · Standard Room · Available'});
  await move.getByLabel('Reason').fill('Noisy neighbours');
  await move.getByRole('button', {name: 'Move stay'}).click();
  await confirmDlg(page).getByText(/^Move Amina Otieno \(FL-\d{4}-0001\) from room 101 to room 102/).waitFor();
  await confirmDlg(page).getByRole('button', {name: 'Move stay'}).click();
  await page.getByText('Amina Otieno moved from room 101 to room 102. Room 101 is now marked dirty for housekeeping.').waitFor();
  const moved = await stayOf(engine, walkIn.bookingId);
  assert.equal(moved.roomNo, '102');
  assert.equal((await engine.state()).rooms.find(r => r.roomNo === '101').status, 'DIRTY');

  await card().getByRole('button', {name: 'Dates — Amina Otieno, room 102'}).click();
  const dates = page.locator('#datesDlg');
  assert.equal(await dates.getByLabel('Arrival').isDisabled(), true, 'an in-house arrival is fixed');
  await dates.getByLabel('Departure').fill(isoDate(4));
  await dates.getByText('4 nights × KES 8,000.00 = KES 32,000.00 (was 2 nights, KES 16,000.00).').waitFor();
  await dates.getByRole('button', {name: 'Save dates'}).click();
  await page.getByText(/now runs .* \(4 nights\)\. Room charge KES 32,000\.00/).waitFor();

  await card().getByRole('button', {name: 'Correct — Amina Otieno, room 102'}).click();
  const fix = page.locator('#fixDlg');
  await fix.getByRole('button', {name: 'Void Soda, KES 500.00'}).click();
  await fix.getByRole('button', {name: 'Void line'}).click();
  await fix.getByText('Give a reason for voiding the charge.').waitFor();
  await fix.getByLabel('Why is this line voided?').fill('Posted twice');
  await fix.getByRole('button', {name: 'Void line'}).click();
  await fix.getByText('Voided', {exact: true}).waitFor();
  await fix.getByText('VOID Soda — Posted twice').waitFor();
  await shot(page, 'folio-corrections', false);
  await fix.getByRole('button', {name: 'Close'}).first().click();
  const voided = await stayOf(engine, walkIn.bookingId);
  assert.deepEqual([voided.extrasTotalKES, voided.charges.length], [0, 2]);
  assert.equal(charge.chargeId, voided.charges[0].id);

  // Leaving today: the stay is shortened to one night, and the deposit now exceeds the folio.
  await card().getByRole('button', {name: 'Check out — Amina Otieno, room 102'}).click();
  const out = page.locator('#outDlg');
  await out.getByText(/^Leaving early: shorten the stay to .* \(1 night instead of 4\) so the unused nights, KES 24,000\.00, are not charged\.$/).waitFor();
  assert.equal(await out.getByLabel('Settlement received now (KES)').inputValue(), '12000.00', 'the booked nights until the desk shortens');
  await out.getByRole('checkbox', {name: /^Leaving early/}).check();
  assert.equal(await out.getByLabel('Settlement received now (KES)').inputValue(), '0');
  await out.getByRole('button', {name: 'Check out'}).last().click();
  await confirmDlg(page).getByText('Amina Otieno has a credit of KES 12,000.00 on ' + walkIn.folioNo + '. Record a refund now?').waitFor();
  await confirmDlg(page).getByRole('button', {name: 'Refund credit'}).click();
  await fix.getByLabel('Refund amount (KES)').waitFor();
  assert.equal(await fix.getByLabel('Refund amount (KES)').inputValue(), '12000.00');
  await fix.getByLabel('Refund by').selectOption('Cash');
  await fix.getByLabel('Reason').fill('Left early');
  await fix.getByRole('button', {name: 'Record refund'}).click();
  await page.getByText(/^Refund of KES 12,000\.00 recorded on receipt RCP-\d{4}-0002\. Balance now KES 0\.00\.$/).waitFor();
  const done = await stayOf(engine, walkIn.bookingId);
  assert.deepEqual([done.status, done.nights, done.roomTotalKES, done.paidTotalKES, done.balanceDueKES], ['CHECKED_OUT', 1, 8000, 8000, 0]);
  const history = (await engine.call('GET', '/api/stay?id=' + walkIn.bookingId)).changes.map(c => c.kind);
  assert.deepEqual(history, ['MOVED', 'DATES_CHANGED', 'CHARGE_VOIDED', 'DATES_CHANGED', 'REFUND']);
  assert.deepEqual(problems, []);
});

test('a reservation is cancelled with its deposit refunded, another closed as a no-show', async t => {
  const {engine, browser, ids} = await setUp(t, [['201', 7000], ['202', 6000]]);
  const later = await engine.call('POST', '/api/booking', {status: 'RESERVED', roomId: ids['201'], guestName: 'Hans Müller', idPassportNo: 'C01X00T47',
    checkInDate: isoDate(5), nights: 2, depositPaidKES: 5000, paymentMode: 'M-Pesa', referenceCode: 'QWE1234567'});
  const today = await engine.call('POST', '/api/booking', {status: 'RESERVED', roomId: ids['202'], guestName: 'Ali Hassan', idPassportNo: '22334455',
    checkInDate: isoDate(0), nights: 3});
  const {page, problems} = await openPage(browser, engine);
  await nav(page, 'In-house');
  const hans = page.locator('main').getByRole('article', {name: 'Hans Müller, room 201'});
  assert.equal(await hans.getByRole('button', {name: /^No-show/}).count(), 0, 'no no-show before the arrival day');
  await hans.getByRole('button', {name: 'Cancel — Hans Müller, room 201'}).click();
  const cancel = page.locator('#cancelDlg');
  await cancel.getByText('The guest paid KES 5,000.00 — what becomes of it?').waitFor();
  await cancel.getByRole('button', {name: 'Cancel reservation'}).click();
  await cancel.getByText('Give a reason for the cancellation.').waitFor();
  await cancel.getByLabel('Reason').fill('Flight cancelled');
  await cancel.getByRole('button', {name: 'Cancel reservation'}).click();
  await cancel.getByText('Choose whether the deposit is kept or refunded.').waitFor();
  await cancel.getByRole('radio', {name: 'Refund it to the guest'}).check();
  await cancel.getByLabel('Refund reference').fill('QWE1234568');
  await cancel.getByRole('button', {name: 'Cancel reservation'}).click();
  await page.getByText(/^Reservation FL-\d{4}-0001 cancelled\. Refund recorded on receipt RCP-\d{4}-0002\.$/).waitFor();
  const cancelled = await stayOf(engine, later.bookingId);
  assert.deepEqual([cancelled.status, cancelled.paidTotalKES, cancelled.balanceDueKES], ['CANCELLED', 0, 0]);
  assert.equal(cancelled.payments[1].paymentMode, 'M-Pesa', 'refunded the way the deposit came in');
  await hans.waitFor({state: 'detached'});

  const ali = page.locator('main').getByRole('article', {name: 'Ali Hassan, room 202'});
  await ali.getByRole('button', {name: 'No-show — Ali Hassan, room 202'}).click();
  const noShow = page.locator('#noShowDlg');
  await noShow.getByRole('radio', {name: 'One night (KES 6,000.00)'}).check();
  await noShow.getByRole('button', {name: 'Close as no-show'}).click();
  await page.getByText(/^Reservation FL-\d{4}-0002 closed as a no-show\. KES 6,000\.00 is owed on the folio\.$/).waitFor();
  const closed = await stayOf(engine, today.bookingId);
  assert.deepEqual([closed.status, closed.nights, closed.extrasTotalKES], ['CHECKED_OUT', 0, 6000]);

  // Both stay on the folio list, the cancelled one set apart.
  await nav(page, 'Folios');
  const row = page.locator('#recentFolios .list-item.cancelled');
  await row.getByText(/Hans Müller/).waitFor();
  await shot(page, 'cancelled-folio-listed', false);
  assert.deepEqual(problems, []);
});
