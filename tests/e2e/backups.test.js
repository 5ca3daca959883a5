// The Backups screen against the real engine: the first backup asks for a password, a saved
// backup is restored after a confirmation that names its date, and the schedule is set.
import assert from 'node:assert/strict';
import {test} from 'node:test';
import {startEngine, launchBrowser, openPage, shot, nav} from './engine.js';

const roomNumbers = state => state.rooms.map(r => r.roomNo);

test('backups: back up, change the desk, restore the backup, schedule', async t => {
  const engine = await startEngine();
  t.after(() => engine.cleanup());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  await engine.call('POST', '/api/room', {roomNo: '101', category: 'Standard', nightlyRateKES: 5000});

  const {page, problems} = await openPage(browser, engine);
  await nav(page, 'Backups');
  const facts = page.locator('#bkFacts');
  await facts.getByText('Never').waitFor();
  await facts.getByText('Not set').waitFor();

  // The first backup asks for the password that locks it.
  await page.getByRole('button', {name: 'Back up now', exact: true}).click();
  const passDlg = page.locator('#bkPassDlg');
  await passDlg.getByLabel('Backup password').fill('abc');
  await passDlg.getByRole('button', {name: 'Back up'}).click();
  await passDlg.getByText('A backup password has at least 4 characters.').waitFor();
  await passDlg.getByLabel('Backup password').fill('river-lodge-7');
  await passDlg.getByRole('button', {name: 'Back up'}).click();
  await page.locator('#bkRunReply').getByText(/^Backup saved safely on this device \(zanovi-hotel-pms_\d{8}_\d{6}\.znvbkp\)\.$/).waitFor();
  await page.locator('#bkList .list-item').first().waitFor();
  assert.equal(await page.locator('#bkList .list-item').count(), 1);
  await facts.getByText('Saved', {exact: true}).waitFor();
  const status = await engine.call('GET', '/api/zanovi/backup/status');
  assert.equal(status.config.passphraseConfigured, true);
  assert.ok(!JSON.stringify(status).includes('river-lodge-7'));

  // Work after the backup, then the restore brings the desk back as it was.
  await engine.call('POST', '/api/room', {roomNo: '102', category: 'Deluxe', nightlyRateKES: 8000});
  assert.deepEqual(roomNumbers(await engine.state()), ['101', '102']);
  const item = page.locator('#bkList .list-item').first();
  await item.getByRole('button', {name: /^Restore backup of \d+ \w{3} \d{4}, \d{2}:\d{2}$/}).click();
  const restoreDlg = page.locator('#bkRestoreDlg');
  await restoreDlg.getByRole('heading', {name: /^Restore the backup of \d+ \w{3} \d{4}, \d{2}:\d{2}\?$/}).waitFor();
  await shot(page, 'backups-restore-confirm', false);
  await restoreDlg.getByRole('button', {name: 'Restore'}).click();
  await page.locator('#bkRestoreReply').getByText(/^Backup \(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\) restored safely!$/).waitFor();
  assert.deepEqual(roomNumbers(await engine.state()), ['101']);

  // A wrong password is refused in the engine's words, next to the field.
  await item.getByRole('button', {name: /^Restore backup of/}).click();
  await restoreDlg.getByLabel('Backup password').fill('not-the-password');
  await restoreDlg.getByRole('button', {name: 'Restore'}).click();
  await restoreDlg.getByText('Incorrect backup password or damaged backup file.').waitFor();
  await restoreDlg.getByRole('button', {name: 'Cancel'}).click();

  // The schedule: weekly, keeping 10.
  const form = page.locator('#bkSettings');
  await form.getByLabel('Back up automatically').check();
  await form.getByLabel('How often').selectOption('weekly');
  await form.getByLabel('Backups to keep').fill('10');
  await form.getByRole('button', {name: 'Save backup settings'}).click();
  await page.locator('#toasts').getByText('Backup settings saved.').waitFor();
  await page.locator('#bkNext').getByText(/^\d+ \w{3} \d{4}, \d{2}:\d{2}$/).waitFor();
  const saved = await engine.call('GET', '/api/zanovi/backup/status');
  assert.equal(saved.config.interval, 'weekly');
  assert.equal(saved.config.keepCount, 10);
  assert.equal(saved.config.enabled, true);
  await shot(page, 'backups');
  // The wrong password's refusal is the one failed request.
  assert.deepEqual(problems.filter(p => !/the server responded with a status of 403/.test(p)), []);
});
