// The suite's screens against the real engine: integrations (secrets only ever masked), the
// business profile, the customer book, notifications and hardware, each answering in the
// engine's own words; and what a cashier may do there.
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import {join} from 'node:path';
import {test} from 'node:test';
import {startEngine, launchBrowser, openPage, shot, nav} from './engine.js';

const SAVED = 'Saved Paystack, MSpace Bulk SMS & Hardware preferences.';
const PAYSTACK_SECRET = 'sk_live_7Hq2Lm9Xw4Tz8Kp3';
// The integrations store as the engine wrote it.
function storedIntegrations(engine) {
  return JSON.parse(readFileSync(join(engine.dir, 'data', 'zanovi_integrations.json'), 'utf8'));
}

const TWILIO_TOKEN = 'twl-auth-55f0e1d2c3b4a596';
const PRINT_FAILED = /^Printer spooler could not dispatch job \(.+\)\. Check that a printer is connected and online\.$/s;
const info = engine => engine.call('GET', '/api/zanovi/info');

async function setUp(t) {
  const engine = await startEngine();
  t.after(() => engine.cleanup());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  return {engine, browser};
}
const toastText = (page, text) => page.locator('#toasts').getByText(text, {exact: true}).waitFor();

test('integrations: secrets are saved, shown only masked after a reload, and cleared', async t => {
  const {engine, browser} = await setUp(t);
  const {page, problems} = await openPage(browser, engine);
  await nav(page, 'Integrations');
  const form = page.locator('#igForm');
  const paystackSecret = form.locator('[data-secret="paystackSecretKey"]');
  await paystackSecret.getByText('Not set').waitFor();

  await form.getByLabel('Public key').fill('pk_live_0a1b2c3d4e');
  await form.getByLabel('Secret key', {exact: true}).fill(PAYSTACK_SECRET);
  await form.getByLabel('Mode').selectOption('sandbox');
  await form.locator('#igMspace').getByLabel('Username').fill('baobablodge');
  await form.locator('#igMspace').getByLabel('Sender ID').fill('BAOBAB');
  const smsProvider = form.locator('[data-channel="sms"]');
  await smsProvider.getByLabel('Provider').selectOption('twilio');
  await smsProvider.getByLabel('Account SID').fill('AC1234567890');
  await smsProvider.getByLabel('Auth token', {exact: true}).fill(TWILIO_TOKEN);
  await smsProvider.getByLabel('From number').fill('+15005550006');
  // Twilio WhatsApp uses the same setting names in its own settings object.
  const waProvider = form.locator('[data-channel="wa"]');
  await waProvider.getByLabel('Provider').selectOption('twilio_wa');
  await waProvider.getByLabel('Account SID').fill('ACwa55');
  await waProvider.getByLabel('Auth token', {exact: true}).fill('wa-token-0011223344');
  await waProvider.getByLabel('From number').fill('whatsapp:+14155238886');
  await form.getByLabel('Room code').fill('nairobi-desk');
  await form.getByRole('button', {name: 'Save integrations'}).click();
  await toastText(page, SAVED);

  let view = (await info(engine)).integrations;
  assert.equal(view.paystackPublicKey, 'pk_live_0a1b2c3d4e');
  assert.equal(view.paystackSecretConfigured, true);
  assert.equal(view.paystackSecretMask, 'sk_li...8Kp3');
  assert.equal(view.paypalMode, 'sandbox');
  assert.equal(view.mspaceUsername, 'baobablodge');
  assert.equal(view.syncRoomCode, 'NAIROBI-DESK');
  assert.equal(view.smsProvider, 'twilio');
  // Provider credentials leave the engine only masked; the store keeps them whole.
  assert.deepEqual(view.smsProviderConfig, {accountSid: 'AC1234567890', authToken: 'twl-a...a596', fromNumber: '+15005550006'});
  assert.equal(storedIntegrations(engine).smsProviderConfig.authToken, TWILIO_TOKEN);
  assert.equal(view.waProvider, 'twilio_wa');
  assert.deepEqual(view.waProviderConfig, {accountSid: 'ACwa55', authToken: 'wa-to...3344', fromNumber: 'whatsapp:+14155238886'});
  assert.equal(storedIntegrations(engine).waProviderConfig.authToken, 'wa-token-0011223344');
  assert.equal(view.emailProvider, 'resend');

  // After a reload the secrets show masked only; their fields are empty for a new value.
  await page.reload();
  await page.waitForFunction(() => document.getElementById('connLabel').textContent === 'Engine online');
  await page.locator('#igForm').waitFor();
  await paystackSecret.locator('code.mask').getByText('sk_li...8Kp3', {exact: true}).waitFor();
  assert.equal(await form.getByLabel('Secret key', {exact: true}).inputValue(), '');
  await smsProvider.locator('[data-secret="smsCfg_authToken"] code.mask').getByText('twl-a...a596', {exact: true}).waitFor();
  assert.equal(await smsProvider.getByLabel('Auth token', {exact: true}).inputValue(), '');
  assert.equal(await smsProvider.getByLabel('Account SID').inputValue(), 'AC1234567890');
  const html = await page.content();
  assert.ok(!html.includes(PAYSTACK_SECRET) && !html.includes(TWILIO_TOKEN), 'no secret in the page');
  await shot(page, 'suite-integrations');

  // Saving again without typing a secret keeps every secret.
  await form.getByLabel('Sender ID').fill('BAOBABLDG');
  await form.getByRole('button', {name: 'Save integrations'}).click();
  await toastText(page, SAVED);
  view = (await info(engine)).integrations;
  assert.equal(view.mspaceSenderId, 'BAOBABLDG');
  assert.equal(view.paystackSecretConfigured, true);
  assert.equal(storedIntegrations(engine).smsProviderConfig.authToken, TWILIO_TOKEN);

  // Clear sends the clear flag, after a question.
  await paystackSecret.getByRole('button', {name: 'Clear the saved Paystack secret key'}).click();
  const confirm = page.locator('#confirmDlg');
  await confirm.getByText('Clear the Paystack secret key?').waitFor();
  await confirm.getByRole('button', {name: 'Clear', exact: true}).click();
  await paystackSecret.getByText('Not set').waitFor();
  view = (await info(engine)).integrations;
  assert.equal(view.paystackSecretConfigured, false);
  assert.equal(view.paystackSecretMask, '');
  assert.equal(storedIntegrations(engine).smsProviderConfig.authToken, TWILIO_TOKEN, 'other secrets stay');
  assert.deepEqual(problems, []);
});

test('business profile, customer book and notifications', async t => {
  const {engine, browser} = await setUp(t);
  const {page, problems} = await openPage(browser, engine);

  // Business profile: the page's own check beside the field, then the engine's message.
  await nav(page, 'Business profile');
  const bp = page.locator('#bpForm');
  await bp.getByLabel('Business name').fill('Baobab Lodge Ltd');
  await bp.getByLabel('KRA PIN').fill('P05123');
  await bp.getByLabel('E-mail').fill('stay@baobab.co.ke');
  await bp.getByLabel('Town / city').fill('Naivasha');
  await bp.getByRole('button', {name: 'Save business details'}).click();
  await bp.locator('.field', {has: page.locator('#bpKra')}).getByRole('alert')
    .getByText('A KRA PIN is a letter, nine digits and a letter, for example P051234567X.', {exact: true}).waitFor();
  await bp.getByLabel('KRA PIN').fill('p051234567x');
  await bp.getByRole('button', {name: 'Save business details'}).click();
  await toastText(page, 'Business details & Tax PIN saved.');
  let profile = (await engine.call('GET', '/api/zanovi/business-profile')).profile;
  assert.equal(profile.businessName, 'Baobab Lodge Ltd');
  assert.equal(profile.kraPin, 'P051234567X');
  assert.equal(profile.town, 'Naivasha');
  // Changed elsewhere: the form shows the engine's copy when opened again.
  await engine.call('POST', '/api/zanovi/business-profile', {phone: '+254 700 111 222'});
  await nav(page, 'Customers');
  await nav(page, 'Business profile');
  await page.waitForFunction(() => document.getElementById('bpPhone').value === '+254 700 111 222');
  assert.equal(await bp.getByLabel('Business name').inputValue(), 'Baobab Lodge Ltd');
  await shot(page, 'suite-business-profile');

  // Customers: add two, find them, edit one, delete the other.
  await nav(page, 'Customers');
  const book = page.locator('#customerBook');
  await book.getByText('No customers yet.', {exact: false}).waitFor();
  const dlg = page.locator('#custDlg');
  await book.getByRole('button', {name: 'Add customer'}).click();
  await dlg.getByRole('button', {name: 'Save customer'}).click();
  await dlg.locator('.field', {has: page.locator('#custName')}).getByRole('alert').getByText('Enter customer name.', {exact: true}).waitFor();
  await dlg.getByLabel('Customer name').fill('Achieng Otieno');
  await dlg.getByLabel('Phone').fill('0722 000 111');
  await dlg.getByLabel('KRA PIN').fill('a123456789z');
  await dlg.getByLabel('NFC tag').fill('04a1b2c3');
  await dlg.getByLabel('NFC tag').press('Enter');
  assert.equal(await dlg.isVisible(), true, 'the reader\'s Enter does not save');
  await dlg.getByLabel('Notes').fill('Prefers a garden room.');
  await dlg.getByRole('button', {name: 'Save customer'}).click();
  await toastText(page, 'Customer saved for instant recall!');
  await dlg.waitFor({state: 'hidden'});
  await book.getByRole('button', {name: 'Add customer'}).click();
  await dlg.getByLabel('Customer name').fill('Hans Müller');
  await dlg.getByLabel('E-mail').fill('hans@example.de');
  await dlg.getByLabel('NFC tag').fill('04A1B2C3');
  await dlg.getByRole('button', {name: 'Save customer'}).click();
  await dlg.locator('.field', {has: page.locator('#custNfc')}).getByRole('alert')
    .getByText('This NFC tag is already given to Achieng Otieno.', {exact: true}).waitFor();
  await dlg.getByLabel('NFC tag').fill('');
  await dlg.getByRole('button', {name: 'Save customer'}).click();
  await dlg.waitFor({state: 'hidden'});
  const items = book.locator('.customer-item');
  await book.getByText('2 customers in the book.').waitFor();
  const achieng = items.filter({hasText: 'Achieng Otieno'});
  await achieng.getByText('04A1B2C3').waitFor();
  await achieng.getByText('KRA PIN A123456789Z', {exact: false}).waitFor();

  const search = book.getByRole('searchbox', {name: 'Search customers'});
  await search.fill('MÜLL');
  await book.getByText('1 customer matches "MÜLL" of 2.').waitFor();
  assert.deepEqual(await items.locator('.li-title').allInnerTexts(), ['Hans Müller']);
  await search.fill('04a1b2');
  await book.getByText('1 customer matches "04a1b2" of 2.').waitFor();
  assert.equal(await items.count(), 1);
  await achieng.waitFor();
  await search.fill('');
  await book.getByText('2 customers in the book.').waitFor();

  await achieng.getByRole('button', {name: 'Edit customer Achieng Otieno'}).click();
  assert.equal(await dlg.getByLabel('NFC tag').inputValue(), '04A1B2C3');
  await dlg.getByLabel('Phone').fill('0711 222 333');
  await dlg.getByRole('button', {name: 'Save customer'}).click();
  await dlg.waitFor({state: 'hidden'});
  await achieng.getByText('0711 222 333', {exact: false}).waitFor();
  let customers = (await engine.call('GET', '/api/zanovi/customers')).customers;
  assert.equal(customers.length, 2);
  assert.equal(customers[0].name, 'Achieng Otieno', 'the saved customer moves to the front');
  assert.equal(customers[0].phone, '0711 222 333');
  assert.equal(customers[0].notes, 'Prefers a garden room.');
  await shot(page, 'suite-customers');

  await items.filter({hasText: 'Hans Müller'}).getByRole('button', {name: 'Delete customer Hans Müller'}).click();
  const confirm = page.locator('#confirmDlg');
  await confirm.getByText('Delete the customer Hans Müller from the customer book?', {exact: false}).waitFor();
  await confirm.getByRole('button', {name: 'Delete customer'}).click();
  await toastText(page, 'Customer Hans Müller deleted.');
  await book.getByText('1 customer in the book.').waitFor();
  customers = (await engine.call('GET', '/api/zanovi/customers')).customers;
  assert.deepEqual(customers.map(c => c.name), ['Achieng Otieno']);

  // Notifications: this computer has no desktop notifier, so the alert is only logged.
  await nav(page, 'Notifications');
  const sw = page.getByRole('switch', {name: 'Show alerts on this computer\'s desktop'});
  await page.waitForFunction(() => document.getElementById('ntEnabled').checked);
  const testForm = page.locator('#ntTestForm');
  await testForm.getByLabel('Message').fill('Generator test at the gate');
  await testForm.getByRole('button', {name: 'Send test notification'}).click();
  await testForm.getByRole('status').getByText('Notification logged in app alert center.', {exact: true}).waitFor();
  const log = page.locator('#ntLog .note-item');
  await log.first().getByText('Generator test at the gate').waitFor();
  assert.equal(await log.first().locator('.li-title').innerText().then(t => t.startsWith('Zanovi Stay')), true);
  const logged = (await info(engine)).notifications;
  assert.equal(logged[0].body, 'Generator test at the gate');
  assert.equal(logged[0].kind, 'info');
  await sw.uncheck();
  await toastText(page, 'Desktop notifications switched off: alerts are logged here only.');
  assert.equal((await info(engine)).integrations.notificationsEnabled, false);
  await shot(page, 'suite-notifications');
  assert.deepEqual(problems, []);
});

test('hardware: a scan shows its progress, then what it found; a missing printer answers in the spooler\'s words', async t => {
  const {engine, browser} = await setUp(t);
  const {page, problems} = await openPage(browser, engine);
  // The scan is held until its progress has been seen.
  let release;
  const held = new Promise(resolve => { release = resolve; });
  await page.route('**/api/zanovi/hardware/scan', async route => { await held; await route.continue(); });

  await nav(page, 'Hardware');
  const found = page.locator('#hwFound');
  await found.getByText('Not scanned since the program started.').waitFor();
  await found.getByRole('button', {name: 'Scan connected hardware'}).click();
  await found.getByRole('status').getByText('Scanning printers and serial ports… This can take several seconds.').waitFor();
  assert.equal(await page.locator('#hwScanBtn').isDisabled(), true);
  await shot(page, 'suite-hardware-scanning', false);
  release();
  await found.getByText(/^Last scan \d{4}-\d\d-\d\d \d\d:\d\d:\d\d: \d+ printers? and \d+ modems? found\.$/).waitFor({timeout: 60000});
  const snapshot = (await info(engine)).hardware;
  assert.equal(await found.locator('#hwPrinters .hw-item').count(), snapshot.printers.length);
  assert.equal(await found.locator('#hwModems .hw-item').count(), snapshot.modems.length);
  if (!snapshot.printers.length) await found.getByText('No printers found.', {exact: false}).waitFor();

  // The printer in use, saved with the integrations.
  const prefs = page.locator('#hwPrefsForm');
  await prefs.getByLabel('Default printer').fill('Front Desk Epson');
  await prefs.getByRole('button', {name: 'Save printer & modem'}).click();
  await toastText(page, SAVED);
  assert.equal((await info(engine)).integrations.defaultPrinter, 'Front Desk Epson');

  // A test page to a printer this computer does not have.
  const testForm = page.locator('#hwTestForm');
  assert.equal(await testForm.getByLabel('Printer').inputValue(), 'Front Desk Epson');
  await testForm.getByLabel('Printer').fill('Ghost Printer 9');
  await testForm.getByRole('button', {name: 'Test print'}).click();
  const refusal = testForm.getByRole('alert');
  await refusal.waitFor();
  assert.match((await refusal.innerText()).trim(), PRINT_FAILED);
  await testForm.getByRole('button', {name: 'Open cash drawer'}).click();
  await page.waitForFunction(() => !document.getElementById('hwDrawer').disabled);
  assert.match((await testForm.getByRole('alert').innerText()).trim(), PRINT_FAILED);
  await shot(page, 'suite-hardware');
  assert.deepEqual(problems.filter(p => !/status of 422/.test(p)), []);
});

test('the suite screens fit a phone', async t => {
  const {engine, browser} = await setUp(t);
  await engine.call('POST', '/api/zanovi/customers', {name: 'Wanjiku Kamau-Ndegwa Enterprises Limited', phone: '0722 000 111',
    email: 'accounts.department@wanjiku-kamau-enterprises.co.ke', kraPin: 'P051234567X', nfcTag: '04A1B2C3D4E5F6', notes: 'Corporate rate.'});
  await engine.call('POST', '/api/zanovi/integrations', {paystackSecretKey: 'sk_live_abcdefghijklmnop', mspaceApiKey: 'short'});
  await engine.call('POST', '/api/zanovi/notify', {title: 'Backup finished', body: 'Nightly backup saved to /media/usb/backups/hotel.znvbkp'});
  const {page, problems} = await openPage(browser, engine,
    {viewport: {width: 390, height: 844}, isMobile: true, hasTouch: true, deviceScaleFactor: 1});
  const screens = [['Customers', '.customer-item'], ['Hardware', '#hwTestForm'], ['Notifications', '.note-item'],
    ['Business profile', '#bpForm'], ['Integrations', '#igForm code.mask']];
  for (const [name, content] of screens) {
    await nav(page, name);
    await page.locator(content).first().waitFor();
    const sideways = await page.evaluate(() => document.documentElement.scrollWidth - 390);
    assert.ok(sideways <= 0, name + ' scrolls sideways by ' + sideways + ' px on a phone');
    await shot(page, 'phone-suite-' + name.toLowerCase().replace(/[^a-z]+/g, '-'));
  }
  assert.deepEqual(problems, []);
});

// Staff Access on: a cashier works the customer book and the printer, but may not delete a
// customer; the settings screens are not theirs.
test('a cashier may add customers and print, not delete customers or change settings', async t => {
  const {engine, browser} = await setUp(t);
  await engine.call('POST', '/api/zanovi/customers', {name: 'Achieng Otieno', phone: '0722000111'});
  const cfg = await engine.call('GET', '/api/zanovi/rbac/config');
  const users = cfg.users.map(u => { const c = {...u}; delete c.hasPin; return c; });
  users[0].pin = '2468';
  users.push({name: 'Wanjiru', username: 'wanjiru', roleId: 'cashier', active: true, pin: '1357'});
  await engine.call('POST', '/api/zanovi/rbac/save', {enabled: true, roles: cfg.roles, users});

  const {page, problems} = await openPage(browser, engine);
  const cfgNow = await engine.call('GET', '/api/zanovi/rbac/config');
  const cashier = cfgNow.users.find(u => u.username === 'wanjiru');
  const login = await page.evaluate(async id => window.Zanovi.api('POST', '/api/zanovi/rbac/login', {userId: id, pin: '1357'}), cashier.id);
  await page.evaluate(token => { window.Zanovi.setToken(token, {name: 'Wanjiru'}); return window.Zanovi.staff.reload(); }, login.token);

  const links = page.getByRole('navigation', {name: 'Main'});
  await page.waitForFunction(() => document.querySelector('#nav a[data-view="integrations"]').hidden);
  assert.equal(await links.getByRole('link', {name: 'Customers'}).isVisible(), true);
  assert.equal(await links.getByRole('link', {name: 'Hardware'}).isVisible(), true);
  assert.equal(await links.getByRole('link', {name: 'Business profile'}).isVisible(), false);

  await nav(page, 'Customers');
  await page.getByRole('button', {name: 'Add customer'}).click();
  await page.locator('#custDlg').getByLabel('Customer name').fill('Otieno Safaris Ltd');
  await page.locator('#custDlg').getByRole('button', {name: 'Save customer'}).click();
  await toastText(page, 'Customer saved for instant recall!');
  const item = page.locator('#customerBook .customer-item', {hasText: 'Achieng Otieno'});
  const del = item.getByRole('button', {name: 'Delete customer Achieng Otieno'});
  await page.waitForFunction(() => document.querySelector('#custList button.danger').classList.contains('znv-denied'));
  await del.click({force: true});
  await toastText(page, 'Your account does not have permission for this action. Ask your administrator.');
  assert.equal(await page.locator('#confirmDlg').isVisible().catch(() => false), false);
  assert.deepEqual((await engine.call('GET', '/api/zanovi/customers')).customers.map(c => c.name), ['Otieno Safaris Ltd', 'Achieng Otieno']);
  // The engine is the real gate.
  const refused = await page.evaluate(async () => {
    try { await window.Zanovi.api('DELETE', '/api/zanovi/customers?id=x'); return null; }
    catch (err) { return {status: err.status, message: err.message}; }
  });
  assert.deepEqual(refused, {status: 403, message: 'This action is restricted by your administrator.'});

  await nav(page, 'Hardware');
  assert.equal(await page.locator('#hwTestPrint').evaluate(b => b.classList.contains('znv-denied')), false);
  assert.equal(await page.locator('#hwPrefsSave').evaluate(b => b.classList.contains('znv-denied')), true);
  assert.deepEqual(problems.filter(p => !/status of (401|403)/.test(p)), []);
});
