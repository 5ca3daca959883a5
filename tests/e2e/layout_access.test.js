// The page on a phone held by a manager, and at the desk with only a keyboard.
import assert from 'node:assert/strict';
import {test} from 'node:test';
import {startEngine, launchBrowser, openPage, shot, nav, isoDate} from './engine.js';

test('phone-sized layout: every screen fits the width and the desk works by touch', async t => {
  const engine = await startEngine();
  t.after(() => engine.cleanup());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const room = {};
  for (const [roomNo, rate, floorWing] of [['101', 8000, 'Ground Floor'], ['102', 6500, 'Ground Floor'], ['C1', 12000, 'Garden Cottages']]) {
    room[roomNo] = (await engine.call('POST', '/api/room', {roomNo, nightlyRateKES: rate, floorWing, category: 'Deluxe Room'})).roomId;
  }
  const stay = await engine.call('POST', '/api/booking', {roomId: room['101'], guestName: 'Grace Achieng', idPassportNo: '45678901',
    phone: '0722000111', nights: 2, depositPaidKES: 4000, referenceCode: 'QA1B2C3D4E'});
  await engine.call('POST', '/api/folio-charge', {bookingId: stay.bookingId, category: 'Bar', description: 'Sundowners', qty: 2, unitPriceKES: 650});
  await engine.call('POST', '/api/booking', {status: 'RESERVED', roomId: room.C1, guestName: 'Hans Müller', idPassportNo: 'C01X00T47',
    nationality: 'German', checkInDate: isoDate(1), nights: 4});
  await engine.call('POST', '/api/room-status', {roomId: room['102'], status: 'DIRTY'});

  const {page, problems} = await openPage(browser, engine,
    {viewport: {width: 390, height: 844}, isMobile: true, hasTouch: true, deviceScaleFactor: 1});
  const screens = [['Dashboard', '.kpi'], ['Rooms', '.room'], ['New stay', '.pick'], ['In-house', '.stay'], ['Guests', '#guestsBody .list-item'],
    ['Folios', '#recentFolios .list-item'], ['Reports', '#reportArea .jr-paper'], ['Settings', '#settingsForm']];
  for (const [name, content] of screens) {
    await nav(page, name);
    await page.locator(content).first().waitFor();
    const sideways = await page.evaluate(() => document.documentElement.scrollWidth - 390);
    assert.ok(sideways <= 0, name + ' scrolls sideways by ' + sideways + ' px on a phone');
    await shot(page, 'phone-' + name.toLowerCase().replace(/[^a-z]+/g, '-'));
  }

  // The manager takes a payment by touch; the dialog fits the screen.
  await nav(page, 'In-house');
  const grace = page.locator('main').getByRole('article', {name: 'Grace Achieng, room 101'});
  await grace.getByRole('button', {name: /^Payment/}).tap();
  const payDlg = page.locator('#payDlg');
  const box = await payDlg.boundingBox();
  assert.ok(box.x >= 0 && box.x + box.width <= 390, 'the payment dialog fits the phone width');
  await payDlg.getByLabel('Amount (KES)').fill('2000');
  await payDlg.getByLabel('Paid by').selectOption('M-Pesa');
  await payDlg.getByLabel('Payment reference').fill('QF5G6H7J8K');
  await shot(page, 'phone-payment-dialog', false);
  await payDlg.getByRole('button', {name: 'Record payment'}).tap();
  await grace.getByText('11,300.00', {exact: true}).waitFor();
  await grace.getByRole('button', {name: /^Folio/}).tap();
  await page.locator('#docDlg .jr-paper').waitFor();
  const sideways = await page.evaluate(() => document.documentElement.scrollWidth - 390);
  assert.ok(sideways <= 0, 'the folio viewer scrolls the page sideways by ' + sideways + ' px');
  await shot(page, 'phone-folio', false);
  assert.deepEqual(problems, []);
});

test('keyboard only: open a screen, add a room, mark it dirty, close a dialog with Escape', async t => {
  const engine = await startEngine();
  t.after(() => engine.cleanup());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const {page, problems} = await openPage(browser, engine);
  const focused = () => page.evaluate(() => {
    const el = document.activeElement;
    return {tag: el.tagName, id: el.id, text: el.textContent.trim(), key: el.dataset.key || ''};
  });

  await page.keyboard.press('Tab');
  assert.equal((await focused()).text, 'Skip to main content');
  await page.getByRole('navigation', {name: 'Main'}).getByRole('link', {name: 'Rooms'}).focus();
  await page.keyboard.press('Enter');
  // The screen changes on the hashchange event, a task after the key press.
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'h-rooms',
    null, {timeout: 5000}).catch(() => {});
  assert.equal((await focused()).id, 'h-rooms', 'the new screen\'s heading takes the focus');
  await page.keyboard.press('Tab');
  assert.equal((await focused()).text, 'Add room');
  await page.keyboard.press('Enter');
  assert.equal((await focused()).id, 'roomNo');
  await page.keyboard.type('201');
  await page.keyboard.press('Tab');
  assert.equal((await focused()).id, 'roomRate');
  await page.keyboard.type('9000');
  await page.keyboard.press('Enter');
  const card = page.locator('main').getByRole('article', {name: 'Room 201, Available'});
  await card.waitFor();

  for (let i = 0; i < 20 && (await focused()).text !== 'Mark dirty'; i++) await page.keyboard.press('Tab');
  assert.equal((await focused()).text, 'Mark dirty');
  await page.keyboard.press('Enter');
  await page.locator('main').getByRole('article', {name: 'Room 201, Dirty'}).waitFor();
  assert.match((await focused()).key, /^room-\d+-/, 'focus stays on the room card after its buttons change');

  await page.getByRole('button', {name: 'Add room'}).focus();
  await page.keyboard.press('Enter');
  await page.locator('#roomDlg').waitFor();
  await page.keyboard.press('Escape');
  await page.locator('#roomDlg').waitFor({state: 'hidden'});
  assert.equal((await focused()).text, 'Add room', 'closing a dialog returns focus to what opened it');
  assert.deepEqual(problems, []);
});
