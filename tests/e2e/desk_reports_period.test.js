// Reports by period (preview, export and the exported files to download) and the dashboard's
// nights chart drawn from the whole stay history.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {test} from 'node:test';
import {startEngine, launchBrowser, openPage, shot, nav, isoDate} from './engine.js';

const pad2 = n => String(n).padStart(2, '0');
function monthBounds(offset) {
  const now = new Date();
  const first = new Date(now.getFullYear(), now.getMonth() + offset, 1);
  const last = new Date(now.getFullYear(), now.getMonth() + offset + 1, 0);
  const iso = d => d.getFullYear() + '-' + pad2(d.getMonth() + 1) + '-' + pad2(d.getDate());
  return {from: iso(first), to: iso(last), days: last.getDate()};
}

async function setUp(t) {
  const engine = await startEngine();
  t.after(() => engine.cleanup());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const ids = {};
  for (const [roomNo, rate] of [['101', 5000], ['102', 6000]]) ids[roomNo] = (await engine.call('POST', '/api/room', {roomNo, nightlyRateKES: rate})).roomId;
  // One stay last month (the 3rd to the 5th), one tonight.
  const last = monthBounds(-1);
  const lastArrival = last.from.slice(0, 8) + '03';
  await engine.call('POST', '/api/booking', {roomId: ids['101'], guestName: 'Wanjiru Lastmonth', idPassportNo: 'LM1001', checkInDate: lastArrival, nights: 2});
  await engine.call('POST', '/api/booking', {roomId: ids['102'], guestName: 'Grace Thismonth', idPassportNo: 'TM2002', nights: 1});
  return {engine, browser, ids, last, lastArrival};
}

test('the reports and their export follow the chosen period; the exported files download', async t => {
  const {engine, browser, last} = await setUp(t);
  const {page, problems} = await openPage(browser, engine);
  await nav(page, 'Reports');
  const area = page.locator('#reportArea');
  await area.locator('.jr-paper').waitFor();
  const preview = () => page.waitForResponse(r => r.url().includes('/api/report-preview?type=guest_register'));
  let answered = preview();
  await page.getByRole('tab', {name: 'Guest ID register'}).click();
  assert.equal(new URL((await answered).url()).searchParams.get('from'), null, 'all dates by default');
  await area.locator('.jr-paper', {hasText: 'Wanjiru Lastmonth'}).waitFor();
  const quick = page.getByRole('group', {name: 'Quick periods'});

  const cases = [
    ['Last month', last, 'Wanjiru Lastmonth', 'Grace Thismonth'],
    ['This month', monthBounds(0), 'Grace Thismonth', 'Wanjiru Lastmonth']];
  for (const [chip, period, shown, left] of cases) {
    answered = preview();
    await quick.getByRole('button', {name: chip}).click();
    const asked = new URL((await answered).url()).searchParams;
    assert.deepEqual([asked.get('from'), asked.get('to')], [period.from, period.to], chip);
    assert.equal(await page.getByLabel('From', {exact: true}).inputValue(), period.from);
    assert.equal(await page.getByLabel('To', {exact: true}).inputValue(), period.to);
    await area.locator('.jr-paper', {hasText: shown}).waitFor();
    assert.doesNotMatch(await area.textContent(), new RegExp(left), chip + ' leaves out ' + left);
    assert.equal(await quick.getByRole('button', {name: chip}).getAttribute('aria-pressed'), 'true');
  }
  answered = preview();
  await quick.getByRole('button', {name: 'All dates'}).click();
  assert.equal(new URL((await answered).url()).searchParams.get('from'), null);
  await area.locator('.jr-paper', {hasText: 'Grace Thismonth'}).waitFor();
  assert.match(await area.textContent(), /Wanjiru Lastmonth/);

  // A half-chosen period, or one that ends before it starts, is caught before anything is asked.
  let asked = 0;
  page.on('request', r => { if (r.url().includes('/api/report-preview')) asked++; });
  await page.getByLabel('From', {exact: true}).fill(last.to);
  await page.locator('#reportError').getByText('Choose both the first and the last day of the period, or “All dates”.', {exact: true}).waitFor();
  await page.getByLabel('To', {exact: true}).fill(last.from);
  await page.locator('#reportError').getByText(/^The period ends before it starts: choose a “To” date on or after /).waitFor();
  assert.equal(asked, 0);
  await page.getByRole('button', {name: 'Export all'}).click();
  await page.locator('#exportMsg[role="alert"]', {hasText: 'The period ends before it starts'}).waitFor();
  assert.equal(fs.existsSync(engine.dir + '/exports'), false, 'nothing was exported');

  // Last month's export, then every written file as a download; the one for Excel comes first.
  await quick.getByRole('button', {name: 'Last month'}).click();
  const exported = page.waitForRequest(r => r.url().endsWith('/api/export-reports'));
  await page.getByRole('button', {name: 'Export all'}).click();
  const body = JSON.parse((await exported).postData());
  assert.deepEqual([body.from, body.to], [last.from, last.to]);
  await page.locator('#exportMsg', {hasText: 'Saved the four reports'}).waitFor();
  const files = page.locator('#exportFiles');
  const links = files.getByRole('link');
  await links.first().waitFor();
  assert.deepEqual(await links.allTextContents(), [
    'All folios for Excel — open this one in Excel',
    'Occupancy & night audit — web page, opens in the browser',
    'Revenue, VAT & collections — web page, opens in the browser',
    'Guest ID register — web page, opens in the browser',
    'Housekeeping sheet — web page, opens in the browser',
    'All folios, plain CSV — for other programs and imports',
    'Every charge and payment line, voids and refunds with their reasons — opens in Excel']);
  await shot(page, 'reports-period-export', false);
  const [download] = await Promise.all([page.waitForEvent('download'), files.getByRole('link', {name: /open this one in Excel/}).click()]);
  assert.equal(download.suggestedFilename(), 'zanovi_stay_folios_excel.csv');
  const csv = fs.readFileSync(await download.path());
  assert.deepEqual([...csv.subarray(0, 3)], [0xef, 0xbb, 0xbf], 'starts with the byte-order mark Excel reads');
  const text = csv.toString('utf8');
  assert.match(text, /\r\n/);
  assert.match(text, /Wanjiru Lastmonth/);
  assert.doesNotMatch(text, /Grace Thismonth/, 'only the period\'s stays');
  const [page1] = await Promise.all([page.waitForEvent('download'), files.getByRole('link', {name: /^Guest ID register/}).click()]);
  assert.equal(page1.suggestedFilename(), '3_official_guest_id_register.html');
  assert.deepEqual(problems, []);
});

test('the nights chart draws the engine\'s figures for the chosen period', async t => {
  const {engine, browser, last, lastArrival} = await setUp(t);
  const {page, problems} = await openPage(browser, engine);
  await nav(page, 'Dashboard');
  const rows = page.locator('#chartDesc tbody tr');
  await page.getByText('From the stay history: every stay that is not cancelled, its room total spread evenly over its nights.').waitFor();
  // The engine's default nights, ten back to three ahead, are the chart's first period.
  const first = await engine.call('GET', '/api/nightly-figures');
  const nice = iso => page.evaluate(d => window.ZanoviDesk.niceDate(d), iso);
  assert.equal(await rows.count(), first.nights.length);
  assert.equal(await rows.first().locator('th').textContent(), await nice(first.from));
  assert.equal(await rows.last().locator('th').textContent(), await nice(first.to));
  assert.equal(await rows.filter({hasText: await nice(isoDate(0))}).textContent(), await nice(isoDate(0)) + '50% occupied, 1 roomKES 6,000.00');

  const again = page.waitForResponse(r => r.url().includes('/api/nightly-figures?from=' + last.from + '&to=' + last.to));
  await page.getByRole('group', {name: 'Chart period'}).getByRole('button', {name: 'Last month'}).click();
  await again;
  await page.waitForFunction(n => document.querySelectorAll('#chartDesc tbody tr').length === n, last.days);
  assert.equal(await rows.filter({hasText: await nice(lastArrival)}).textContent(), await nice(lastArrival) + '50% occupied, 1 roomKES 5,000.00');
  assert.equal(await rows.filter({hasText: await nice(last.to)}).textContent(), await nice(last.to) + '0% occupied, 0 roomsKES 0.00');
  assert.equal(await page.locator('#chartDesc caption').textContent(), 'Occupancy and room revenue per night, every night of last month');
  await shot(page, 'dashboard-nights-last-month', false);
  assert.deepEqual(problems, []);
});
