// A whole front-desk day done through the page by clicking and typing, checked against what the
// engine stored.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';
import {ARTIFACTS, startEngine, launchBrowser, openPage, shot, nav, isoDate} from './engine.js';

// A one-pixel PNG standing in for the property's logo.
const LOGO = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');

test('a desk day: set-up, rooms, walk-in, charge, payment, check-out, housekeeping, reservation, reports', async t => {
  const engine = await startEngine();
  t.after(() => engine.cleanup());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const {page, problems} = await openPage(browser, engine);
  const main = page.locator('main');
  const toast = text => page.locator('#toasts .toast', {hasText: text}).first().waitFor();

  await page.locator('.status-label', {hasText: 'Add Your Rooms'}).waitFor();
  await shot(page, 'dashboard-first-start');

  // Morning set-up: property type and details.
  await nav(page, 'Settings');
  const settings = page.locator('#view-settings');
  await settings.getByRole('radio', {name: 'Safari lodge'}).check();
  await settings.getByRole('button', {name: 'Apply preset'}).click();
  await page.locator('#confirmDlg').getByRole('button', {name: 'Apply preset'}).click();
  await toast('Preset applied');
  assert.equal(await settings.getByLabel('Check-in time').inputValue(), '12:00');
  await settings.getByLabel('Property name').fill('Tsavo Dunes Lodge');
  await settings.getByLabel('KRA PIN').fill('P051234567X');
  await settings.getByLabel('M-Pesa paybill / till').fill('Paybill 400200, Acc: Room No.');
  await settings.getByLabel('Catering / tourism levy (%)').fill('2');
  await settings.getByLabel('Logo').setInputFiles({name: 'logo.png', mimeType: 'image/png', buffer: LOGO});
  await settings.locator('#logoPreview img').waitFor();
  await settings.getByLabel('Brand colour', {exact: true}).fill('#7c3aed');
  await settings.getByRole('button', {name: 'Save settings'}).click();
  await toast('Settings saved');
  await page.locator('#brandName', {hasText: 'Tsavo Dunes Lodge'}).waitFor();
  await shot(page, 'settings');
  let state = await engine.state();
  assert.equal(state.settings.propertyName, 'Tsavo Dunes Lodge');
  assert.equal(state.settings.presetType, 'safari_lodge');
  assert.equal(state.settings.kraPin, 'P051234567X');
  assert.match(state.settings.logoDataURI, /^data:image\/png;base64,/);
  assert.equal(state.settings.brandColor, '#7c3aed');
  assert.equal(await page.locator('.topbar').evaluate(el => getComputedStyle(el).backgroundColor), 'rgb(124, 58, 237)');

  // Rooms, several in one go.
  await nav(page, 'Rooms');
  await page.getByRole('button', {name: 'Add your first room'}).click();
  const roomDlg = page.locator('#roomDlg');
  await roomDlg.getByLabel('Room / suite / cottage no.').fill('101');
  await roomDlg.getByLabel('Nightly rate (KES)').fill('8,000');
  await roomDlg.getByLabel('Category').fill('Deluxe Room');
  await roomDlg.getByRole('button', {name: 'Save & add another'}).click();
  await roomDlg.getByText('Room 101 saved').waitFor();
  assert.equal(await roomDlg.getByLabel('Room / suite / cottage no.').inputValue(), '102');
  await roomDlg.getByLabel('Nightly rate (KES)').fill('6500');
  await roomDlg.getByLabel('Category').fill('Standard Room');
  await roomDlg.getByRole('button', {name: 'Save & add another'}).click();
  await roomDlg.getByText('Room 102 saved').waitFor();
  await roomDlg.getByLabel('Room / suite / cottage no.').fill('T1');
  await roomDlg.getByLabel('Nightly rate (KES)').fill('15000');
  await roomDlg.getByLabel('Category').fill('Luxury Tented Suite');
  await roomDlg.getByLabel('Floor / wing').fill('River Wing');
  await roomDlg.getByRole('button', {name: 'Save room'}).click();
  await main.getByRole('article', {name: 'Room T1, Available'}).waitFor();
  await main.getByRole('article', {name: 'Room 101, Available'}).waitFor();
  await shot(page, 'rooms');

  // A walk-in with a deposit.
  await nav(page, 'New stay');
  const stayForm = page.locator('#stayForm');
  await stayForm.getByLabel('Full name').fill('Amina Otieno');
  await stayForm.getByLabel('National ID / passport no.').fill('12345678');
  await stayForm.getByLabel('Phone', {exact: true}).fill('0712 345 678');
  await stayForm.getByLabel('Nights').fill('2');
  await stayForm.getByRole('radio', {name: /^Room 101,/}).check();
  await stayForm.locator('#stayTotal', {hasText: 'KES 16,000.00'}).waitFor();
  await stayForm.getByLabel('Deposit received now (KES)').fill('5000');
  await stayForm.getByLabel('Payment reference').fill('QK7ABC1234');
  await shot(page, 'new-stay');
  await stayForm.getByRole('button', {name: 'Check in now'}).click();
  const result = page.locator('#stayResult');
  await result.getByText('Checked in: Amina Otieno · Room 101').waitFor();
  assert.match(await result.textContent(), /Balance KES 11,000\.00/);
  await result.getByRole('button', {name: 'Registration card'}).click();
  const docDlg = page.locator('#docDlg');
  await docDlg.locator('.jr-paper').waitFor();
  assert.match(await docDlg.locator('.jr-paper').textContent(), /Amina Otieno/);
  await shot(page, 'registration-card', false);
  await docDlg.getByRole('button', {name: 'Print'}).click();
  const printed = await page.evaluate(() => window.__printed);
  assert.equal(printed.length, 1);
  assert.match(printed[0], /class="jr-paper"/);
  const pdf = await page.pdf({preferCSSPageSize: true, printBackground: true});
  fs.mkdirSync(ARTIFACTS, {recursive: true});
  fs.writeFileSync(path.join(ARTIFACTS, 'registration-card.pdf'), pdf);
  const pdfText = pdf.toString('latin1');
  assert.equal((pdfText.match(/\/Type\s*\/Page\b/g) || []).length, 1, 'the card prints alone on one page');
  assert.match(pdfText, /\/MediaBox \[0 0 59[45]\.\d+ 841\.\d+\]/, 'on A4');
  await page.emulateMedia({media: 'print'});
  await shot(page, 'registration-card-print');
  await page.emulateMedia({media: 'screen'});
  await docDlg.getByRole('button', {name: 'Close'}).click();

  // During the stay: a restaurant charge and a cash payment.
  await nav(page, 'In-house');
  const amina = main.getByRole('article', {name: 'Amina Otieno, room 101'});
  await amina.getByRole('button', {name: /^Charge/}).click();
  const chargeDlg = page.locator('#chargeDlg');
  await chargeDlg.getByLabel('Description').fill('Dinner for two');
  await chargeDlg.getByLabel('Unit price (KES)').fill('1500');
  await chargeDlg.locator('#chTotal', {hasText: 'KES 1,500.00'}).waitFor();
  await chargeDlg.getByRole('button', {name: 'Post charge'}).click();
  await toast('Balance now KES 12,500.00');
  await amina.getByText('12,500.00', {exact: true}).waitFor();
  await amina.getByRole('button', {name: /^Payment/}).click();
  const payDlg = page.locator('#payDlg');
  assert.equal(await payDlg.getByLabel('Amount (KES)').inputValue(), '12500.00');
  await payDlg.getByLabel('Amount (KES)').fill('3000');
  await payDlg.getByLabel('Paid by').selectOption('Cash');
  await payDlg.getByRole('button', {name: 'Record payment'}).click();
  await toast(/Receipt RCP-\d{4}-\d{4}/);
  await amina.getByText('9,500.00', {exact: true}).waitFor();
  await shot(page, 'in-house');

  // Departure: settle the balance by card and print the receipt.
  await amina.getByRole('button', {name: /^Check out/}).click();
  const outDlg = page.locator('#outDlg');
  assert.equal(await outDlg.getByLabel('Settlement received now (KES)').inputValue(), '9500.00');
  await outDlg.getByLabel('Paid by').selectOption('Card');
  await outDlg.getByLabel('Payment reference').fill('PDQ-004512');
  await outDlg.getByText('The folio will be fully settled.').waitFor();
  await shot(page, 'check-out-dialog', false);
  await outDlg.getByRole('button', {name: 'Check out'}).click();
  await docDlg.locator('.jr-paper').waitFor();
  await toast('Room 101 is now marked dirty');
  await shot(page, 'folio-after-check-out', false);
  await docDlg.getByRole('button', {name: 'Close'}).click();
  state = await engine.state();
  const stay = state.recentBookings.find(b => b.guestName === 'Amina Otieno');
  assert.equal(stay.status, 'CHECKED_OUT');
  assert.equal(stay.grossTotalKES, 17500);
  assert.equal(stay.balanceDueKES, 0);
  assert.deepEqual(state.recentPayments.map(p => [p.paymentMode, p.amountKES, p.paymentKind]).reverse(),
    [['M-Pesa', 5000, 'DEPOSIT'], ['Cash', 3000, 'INTERIM'], ['Card', 9500, 'SETTLEMENT']]);

  // Housekeeping turns the room round.
  await nav(page, 'Rooms');
  const room101 = main.getByRole('article', {name: 'Room 101, Dirty'});
  await room101.getByRole('button', {name: 'Mark clean'}).click();
  await main.getByRole('article', {name: 'Room 101, Available'}).waitFor();

  // A reservation that arrives later the same day.
  await nav(page, 'New stay');
  await stayForm.getByRole('radio', {name: 'Reservation'}).check();
  await stayForm.getByLabel('Full name').fill('John Smith');
  await stayForm.getByLabel('National ID / passport no.').fill('P1234567');
  await stayForm.getByLabel('Nationality').fill('British');
  await stayForm.getByLabel('Arrival').fill(isoDate(0));
  await stayForm.getByLabel('Nights').fill('3');
  await stayForm.getByRole('radio', {name: /^Room T1,/}).check();
  await stayForm.getByRole('button', {name: 'Save reservation'}).click();
  await result.getByText('Reservation saved: John Smith · Room T1').waitFor();
  await nav(page, 'In-house');
  const john = main.getByRole('article', {name: 'John Smith, room T1'});
  await john.getByRole('button', {name: /^Check in/}).click();
  await docDlg.locator('.jr-paper').waitFor();
  await docDlg.getByRole('button', {name: 'Close'}).click();
  await main.getByRole('region', {name: 'In house'}).getByRole('article', {name: 'John Smith, room T1'}).waitFor();
  state = await engine.state();
  assert.equal(state.rooms.find(r => r.roomNo === 'T1').status, 'OCCUPIED');
  assert.equal(state.activeBookings.find(b => b.guestName === 'John Smith').status, 'CHECKED_IN');

  // The guest directory.
  await nav(page, 'Guests');
  await page.getByLabel('Search guests').fill('amina');
  await page.getByText('1 of 2 guests match.').waitFor();
  await page.getByRole('button', {name: 'Edit Amina Otieno'}).click();
  const guestDlg = page.locator('#guestDlg');
  await guestDlg.getByLabel('E-mail').fill('amina@example.co.ke');
  await guestDlg.getByRole('button', {name: 'Save guest'}).click();
  await toast('Guest Amina Otieno saved');
  await page.getByLabel('Search guests').fill('');
  await shot(page, 'guests');
  state = await engine.state();
  assert.equal(state.guests.find(g => g.fullName === 'Amina Otieno').email, 'amina@example.co.ke');

  // Folios and receipts of the day.
  await nav(page, 'Folios');
  await page.getByText(/RCP-\d{4}-\d{4} · KES 9,500\.00/).waitFor();
  await shot(page, 'folios');

  // Reports: all four previews, print one, export all.
  await nav(page, 'Reports');
  const area = page.locator('#reportArea');
  const titles = [['Occupancy & night audit', 'OCCUPANCY, ADR & NIGHT AUDIT SUMMARY'],
    ['Revenue, VAT & collections', 'REVENUE, VAT, TOURISM LEVY & COLLECTIONS REPORT'],
    ['Guest ID register', 'OFFICIAL GUEST ID / PASSPORT REGISTER'],
    ['Housekeeping sheet', 'HOUSEKEEPING STATUS & ROOM READINESS SHEET']];
  for (const [tab, title] of titles) {
    await page.getByRole('tab', {name: tab}).click();
    await area.locator('.jr-paper', {hasText: title}).waitFor();
  }
  await page.getByRole('tab', {name: 'Revenue, VAT & collections'}).click();
  await area.locator('.jr-paper', {hasText: 'REVENUE, VAT'}).waitFor();
  await shot(page, 'reports');
  await page.getByRole('button', {name: 'Print report'}).click();
  assert.match((await page.evaluate(() => window.__printed)).at(-1), /REVENUE, VAT/);
  await page.emulateMedia({media: 'print'});
  await shot(page, 'report-print');
  await page.emulateMedia({media: 'screen'});
  await page.getByRole('button', {name: 'Export all'}).click();
  await page.locator('#exportMsg', {hasText: 'Saved the four reports'}).waitFor();
  const exported = fs.readdirSync(path.join(engine.dir, 'exports')).sort();
  assert.deepEqual(exported, ['1_occupancy_adr_audit.html', '2_revenue_vat_levy_statement.html',
    '3_official_guest_id_register.html', '4_housekeeping_room_status.html', 'zanovi_stay_folio_lines.csv',
    'zanovi_stay_folios.csv', 'zanovi_stay_folios_excel.csv']);

  // The evening dashboard.
  await nav(page, 'Dashboard');
  await page.locator('.status-label', {hasText: 'Property Active'}).waitFor();
  const tile = label => page.locator('.kpi', {has: page.locator('.k-label', {hasText: label})}).locator('.k-value');
  assert.equal(await tile('In house').textContent(), '1');
  assert.equal(await tile('Collected').textContent(), 'KES 17,500.00');
  assert.equal(await page.locator('.ms.on').count(), 4);
  await shot(page, 'dashboard');

  assert.deepEqual(problems, []);
});
