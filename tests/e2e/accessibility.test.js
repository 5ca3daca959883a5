// An outside accessibility check: axe-core (WCAG 2 A and AA, and its best practices) over every
// screen of the page, the suite's panels included, and the dialogs a desk opens most, at desk and
// phone sizes. The bar is no violation at all.
import assert from 'node:assert/strict';
import {createRequire} from 'node:module';
import {test} from 'node:test';
import {startEngine, launchBrowser, openPage, isoDate} from './engine.js';

const AXE = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
const TAGS = ['wcag2a', 'wcag2aa', 'best-practice'];

// A property with something on every screen: rooms in every state, a guest in house with a
// charge and a payment, a reservation ahead and a stay already closed.
async function furnish(engine) {
  const room = {};
  for (const [roomNo, rate, floorWing, category] of [['101', 8000, 'Ground Floor', 'Deluxe Room'], ['102', 6500, 'Ground Floor', 'Standard Room'],
    ['201', 9000, 'First Floor', 'Twin Room'], ['C1', 12000, 'Garden Cottages', 'Garden Cottage']]) {
    room[roomNo] = (await engine.call('POST', '/api/room', {roomNo, nightlyRateKES: rate, floorWing, category})).roomId;
  }
  const stay = await engine.call('POST', '/api/booking', {roomId: room['101'], guestName: 'Grace Achieng', idPassportNo: '45678901',
    phone: '0722000111', nights: 2, depositPaidKES: 4000, referenceCode: 'QA1B2C3D4E'});
  await engine.call('POST', '/api/folio-charge', {bookingId: stay.bookingId, category: 'Bar', description: 'Sundowners', qty: 2, unitPriceKES: 650});
  const gone = await engine.call('POST', '/api/booking', {roomId: room['102'], guestName: 'Otieno Baraka', idPassportNo: '22334455', nights: 1});
  await engine.call('POST', '/api/checkout', {bookingId: gone.bookingId, finalPaymentKES: 6500, paymentMode: 'Cash'});
  await engine.call('POST', '/api/booking', {status: 'RESERVED', roomId: room.C1, guestName: 'Hans Müller', idPassportNo: 'C01X00T47',
    nationality: 'German', checkInDate: isoDate(3), nights: 2});
  await engine.call('POST', '/api/room-status', {roomId: room['201'], status: 'MAINTENANCE'});
  return stay;
}

async function axeViolations(page, where) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.addScriptTag({path: AXE});
  const result = await page.evaluate(tags => window.axe.run(document, {runOnly: {type: 'tag', values: tags}, resultTypes: ['violations']}), TAGS);
  return result.violations.map(v => where + ': ' + v.id + ' (' + v.impact + ') ' + v.help + '\n    ' +
    v.nodes.slice(0, 4).map(n => n.target.join(' ') + ' — ' + (n.failureSummary || '').replace(/\s+/g, ' ').slice(0, 200)).join('\n    '));
}

// Every entry of the navigation, opened in turn, then the folio viewer and the payment dialog.
async function checkEveryScreen(page) {
  const found = [];
  const names = await page.locator('#nav a:visible').allTextContents();
  assert.ok(names.length >= 15, 'the navigation lists the page\'s and the suite\'s screens: ' + names.join(', '));
  for (const raw of names) {
    const name = raw.replace(/\d+$/, '').trim();
    await page.locator('#nav a:visible', {hasText: name}).first().click();
    await page.locator('main section.view:not([hidden]) h1').first().waitFor();
    if (name === 'Reports') await page.locator('#reportArea .jr-paper').waitFor();
    await page.waitForLoadState('networkidle');
    found.push(...await axeViolations(page, name));
  }
  await page.locator('#nav a', {hasText: 'In-house'}).click();
  const grace = page.locator('main').getByRole('article', {name: 'Grace Achieng, room 101'});
  await grace.getByRole('button', {name: /^Folio/}).click();
  await page.locator('#docDlg .jr-paper').waitFor();
  found.push(...await axeViolations(page, 'folio viewer'));
  await page.locator('#docDlg').getByRole('button', {name: 'Close'}).click();
  await grace.getByRole('button', {name: /^Payment/}).click();
  await page.locator('#payDlg').waitFor();
  found.push(...await axeViolations(page, 'payment dialog'));
  await page.keyboard.press('Escape');
  return found;
}

for (const [size, options] of [
  ['desk (1280×800)', {viewport: {width: 1280, height: 800}}],
  ['phone (390×844)', {viewport: {width: 390, height: 844}, isMobile: true, hasTouch: true, deviceScaleFactor: 1}]]) {
  test('axe finds nothing on any screen at ' + size, async t => {
    const engine = await startEngine();
    t.after(() => engine.cleanup());
    await furnish(engine);
    const browser = await launchBrowser();
    t.after(() => browser.close());
    const {page, problems} = await openPage(browser, engine, options);
    const found = await checkEveryScreen(page);
    assert.equal(found.length, 0, 'axe found:\n' + found.join('\n'));
    assert.deepEqual(problems.filter(p => !/ERR_CONNECTION_REFUSED|status of 50[23]/.test(p)), []);
  });
}
