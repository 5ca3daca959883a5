// Staff access in the page: the owner sets it up in "Staff & roles", staff sign in with their PIN,
// each role sees its own screens, and the engine's refusals come in its own words.
import assert from 'node:assert/strict';
import {test} from 'node:test';
import {startEngine, launchBrowser, openPage, shot, nav} from './engine.js';

const OWNER = 'Admin / Owner';
const navNames = page => page.getByRole('navigation', {name: 'Main'}).getByRole('link').allInnerTexts()
  .then(names => names.map(n => n.trim()).filter(Boolean));
const signDlg = page => page.locator('#signDlg');

// Signs in through the overlay, which must already be open.
async function signIn(page, account, pin) {
  const dlg = signDlg(page);
  await dlg.waitFor();
  await dlg.getByLabel('Your account').selectOption({label: account});
  await dlg.getByLabel('PIN', {exact: true}).fill(pin);
  await dlg.getByRole('button', {name: 'Sign in'}).click();
}
async function pinRefusal(page, message) {
  await signDlg(page).locator('.field', {has: page.locator('#signPin')}).getByRole('alert').getByText(message).waitFor();
}
function staffPage(browser, engine, viewport) {
  return openPage(browser, engine, viewport ? {viewport} : undefined);
}
// Turns Staff Access on through the API, as the panel would: an owner with a PIN and a cashier.
async function staffAccessOn(engine, extra) {
  const cfg = await engine.call('GET', '/api/zanovi/rbac/config');
  const users = cfg.users.map(u => { const c = {...u}; delete c.hasPin; return c; });
  users[0].pin = '2468';
  users.push({name: 'Wanjiru', username: 'wanjiru', roleId: 'cashier', active: true, pin: '1357'});
  await engine.call('POST', '/api/zanovi/rbac/save', {enabled: true, roles: cfg.roles, users, ...extra});
}

test('the owner sets up staff access; the cashier signs in and works the front desk only', async t => {
  const engine = await startEngine();
  t.after(() => engine.cleanup());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  await engine.call('POST', '/api/room', {roomNo: '101', nightlyRateKES: 8000});

  // Staff Access is off: the panel is there and the page acts as the owner.
  const owner = await staffPage(browser, engine);
  let page = owner.page;
  assert.equal(await signDlg(page).count(), 0, 'no sign-in while Staff Access is off');
  await nav(page, 'Staff & roles');
  const panel = page.locator('#view-staff');
  const accounts = panel.locator('#staffAccounts');
  await accounts.locator('[data-user="usr-admin"]').getByText('No PIN').waitFor();
  assert.equal(await panel.locator('#staffRoles .role-item').count(), 5, 'the five built-in roles');

  // Switching on without an owner PIN: the engine's refusal beside the switch.
  const access = panel.locator('#staffAccessForm');
  await access.getByRole('switch', {name: /Staff Access/}).check();
  await access.getByLabel('Ask for a sign-in when the page opens').check();
  await access.getByRole('button', {name: 'Save Staff Access'}).click();
  await access.getByRole('alert')
    .getByText('Set a 4-8 digit PIN on your Owner / Administrator account before turning on Staff Access.', {exact: true}).waitFor();

  // The owner's PIN: checked in the page first, then saved.
  await accounts.getByRole('button', {name: 'Edit account ' + OWNER}).click();
  const userDlg = page.locator('#staffUserDlg');
  await userDlg.getByLabel('PIN', {exact: true}).fill('24a');
  await userDlg.getByRole('button', {name: 'Save account'}).click();
  await userDlg.locator('.field', {has: page.locator('#suPin')}).getByRole('alert')
    .getByText('A PIN is 4 to 8 digits (numbers only).', {exact: true}).waitFor();
  await userDlg.getByLabel('PIN', {exact: true}).fill('2468');
  await userDlg.getByRole('button', {name: 'Save account'}).click();
  await userDlg.waitFor({state: 'hidden'});
  await accounts.locator('[data-user="usr-admin"]').getByText('PIN set').waitFor();

  // A cashier account.
  await accounts.getByRole('button', {name: 'Add account'}).click();
  await userDlg.getByLabel('Full name').fill('Wanjiru');
  await userDlg.getByLabel('Username').fill('wanjiru');
  await userDlg.getByLabel('Role', {exact: true}).selectOption({label: 'Cashier / Front Desk'});
  await userDlg.getByLabel('PIN', {exact: true}).fill('1357');
  await userDlg.getByRole('button', {name: 'Save account'}).click();
  await userDlg.waitFor({state: 'hidden'});
  const wanjiru = accounts.locator('.list-item', {hasText: 'wanjiru'});
  await wanjiru.getByText('Cashier / Front Desk').waitFor();
  await wanjiru.getByText('PIN set').waitFor();

  // The switch kept its ticks through the account saves; now it goes through.
  await access.getByRole('button', {name: 'Save Staff Access'}).click();
  await page.getByText('Staff Access is on. Settings saved.').waitFor();
  const cfg = await engine.call('GET', '/api/zanovi/rbac/config');
  assert.equal(cfg.enabled, true);
  assert.equal(cfg.requireLoginOnStart, true);
  const saved = cfg.users.find(u => u.username === 'wanjiru');
  assert.equal(saved.roleId, 'cashier');
  assert.equal(saved.hasPin, true);
  assert.equal(saved.pin, undefined);
  assert.equal(cfg.users.find(u => u.id === 'usr-admin').hasPin, true, 'the owner keeps the PIN set before');
  assert.match(cfg.auditLog[0].event, /^Staff Access switched on/);
  assert.ok(cfg.auditLog.some(e => e.event === 'Added staff account Wanjiru (new PIN)'));
  // The save made without a session signed this page in as the owner.
  await page.getByRole('button', {name: 'Sign out ' + OWNER}).waitFor();
  await panel.locator('#staffAudit').getByText('Added staff account Wanjiru (new PIN)').waitFor();
  await shot(page, 'staff-panel');

  // Signing out locks the page: the overlay cannot be put away.
  await page.getByRole('button', {name: 'Sign out ' + OWNER}).click();
  await signDlg(page).waitFor();
  assert.equal(await signDlg(page).getByRole('button', {name: 'Cancel'}).isVisible(), false);
  await page.keyboard.press('Escape');
  await page.waitForTimeout(100);
  await signDlg(page).waitFor({state: 'visible'});
  await shot(page, 'staff-signin', false);
  assert.deepEqual(owner.problems.filter(p => !/status of 422/.test(p)), []);

  // A fresh page asks for a sign-in at once; the cashier types a wrong PIN, then the right one.
  const desk = await staffPage(browser, engine);
  page = desk.page;
  await signIn(page, 'Wanjiru — Cashier / Front Desk', '9999');
  await pinRefusal(page, 'Incorrect PIN. Please try again.');
  assert.equal(await signDlg(page).isVisible(), true);
  await signDlg(page).getByLabel('PIN', {exact: true}).fill('1357');
  await signDlg(page).getByRole('button', {name: 'Sign in'}).click();
  await signDlg(page).waitFor({state: 'hidden'});
  await page.getByRole('button', {name: 'Sign out Wanjiru'}).waitFor();
  await page.locator('#signedIn').getByText('Cashier / Front Desk').waitFor();

  // Front-desk screens only; an address of another screen leads home.
  await page.waitForFunction(() => document.querySelector('#nav a[data-view="reports"]').hidden);
  assert.deepEqual(await navNames(page), ['Dashboard', 'Rooms', 'New stay', 'In-house', 'Room calendar', 'Guests', 'Folios', 'Customers', 'Hardware']);
  await page.evaluate(() => { location.hash = 'settings'; });
  await page.waitForFunction(() => location.hash === '#dashboard');
  assert.equal(await page.locator('#view-settings').isHidden(), true);
  // Money figures are not shown to a cashier.
  await page.locator('.kpi', {hasText: 'In house'}).waitFor();
  assert.equal(await page.locator('.kpi', {hasText: 'Gross revenue'}).isVisible(), false);

  // A booking works.
  await nav(page, 'New stay');
  const stayForm = page.locator('#stayForm');
  await stayForm.getByLabel('Full name').fill('Achieng Otieno');
  await stayForm.getByLabel('National ID / passport no.').fill('30111222');
  await stayForm.getByRole('radio', {name: /^Room 101,/}).check();
  await stayForm.getByRole('button', {name: 'Check in now'}).click();
  await page.locator('#stayResult').getByText('Checked in: Achieng Otieno · Room 101').waitFor();

  // Settings are the administrator's: the engine refuses in its own words.
  const refusal = await page.evaluate(async () => {
    try { await window.Zanovi.api('POST', '/api/settings', {propertyName: 'Cashier Lodge'}); return null; }
    catch (err) { return {status: err.status, message: err.message}; }
  });
  assert.deepEqual(refusal, {status: 403, message: 'This action is restricted by your administrator.'});
  assert.notEqual((await engine.state()).settings.propertyName, 'Cashier Lodge');

  // Signed out, the owner signs in and finds the panel again.
  await page.getByRole('button', {name: 'Sign out Wanjiru'}).click();
  await signIn(page, OWNER + ' — Owner / Administrator', '2468');
  await signDlg(page).waitFor({state: 'hidden'});
  await nav(page, 'Staff & roles');
  const audit = page.locator('#view-staff #staffAudit');
  await audit.getByText('Signed in (cashier)').waitFor();
  await audit.getByText('Failed PIN sign-in attempt blocked').first().waitFor();
  assert.deepEqual(await navNames(page), ['Dashboard', 'Rooms', 'New stay', 'In-house', 'Room calendar', 'Guests', 'Folios', 'Reports', 'Settings', 'Staff & roles', 'Customers', 'Hardware', 'Notifications', 'Business profile', 'Integrations',
    'Backups', 'Messaging', 'Payments', 'Team sync', 'Support', 'Updates', 'About']);
  assert.deepEqual(desk.problems.filter(p => !/status of (401|403)/.test(p)), []);

  // On a phone: the overlay and the panel fit the width.
  const phone = await staffPage(browser, engine, {width: 390, height: 844});
  page = phone.page;
  await signDlg(page).waitFor();
  await shot(page, 'phone-staff-signin', false);
  await signIn(page, OWNER + ' — Owner / Administrator', '2468');
  await signDlg(page).waitFor({state: 'hidden'});
  await nav(page, 'Staff & roles');
  await page.locator('#staffAccounts .list-item').first().waitFor();
  const sideways = await page.evaluate(() => document.documentElement.scrollWidth - 390);
  assert.ok(sideways <= 0, 'the staff panel scrolls sideways by ' + sideways + ' px on a phone');
  await shot(page, 'phone-staff-panel');
  assert.deepEqual(phone.problems, []);
});

test('a refused action asks for a sign-in; the screen locks when idle; repeated wrong PINs are throttled', async t => {
  const engine = await startEngine();
  t.after(() => engine.cleanup());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  await staffAccessOn(engine, {requireLoginOnStart: false, autoLockMinutes: 1});

  const context = await browser.newContext({locale: 'en-GB', viewport: {width: 1280, height: 900}});
  await context.clock.install();
  const page = await context.newPage();
  page.setDefaultTimeout(15000);
  const pageErrors = [];
  page.on('pageerror', err => pageErrors.push(err.message));
  await page.goto(engine.url);
  await page.waitForFunction(() => document.getElementById('connLabel').textContent === 'Engine online');

  // Without a session the screens open for viewing; the first change asks for a sign-in.
  await page.getByRole('button', {name: 'Staff sign-in'}).waitFor();
  assert.equal(await signDlg(page).count(), 0);
  await nav(page, 'Rooms');
  await page.getByRole('button', {name: 'Add room'}).click();
  const roomDlg = page.locator('#roomDlg');
  await roomDlg.getByLabel('Room / suite / cottage no.').fill('301');
  await roomDlg.getByLabel('Nightly rate (KES)').fill('7000');
  await roomDlg.getByRole('button', {name: 'Save room'}).click();
  await roomDlg.getByText('Please sign in with your staff account to perform this action.').waitFor();
  await signDlg(page).getByText('Sign in with your staff account to do this.').waitFor();
  await signIn(page, OWNER + ' — Owner / Administrator', '2468');
  await page.getByText('Signed in as Admin / Owner. Please repeat your last action.').waitFor();
  await roomDlg.getByRole('button', {name: 'Save room'}).click();
  await roomDlg.waitFor({state: 'hidden'});
  await page.locator('main').getByRole('article', {name: 'Room 301, Available'}).waitFor();

  // A minute without input locks the screen and ends the session.
  await page.clock.fastForward('01:10');
  await signDlg(page).getByText('Locked after 1 minute without use. Sign in to continue.').waitFor();
  assert.equal(await page.locator('#signedIn').getByRole('button', {name: /^Sign out/}).count(), 0);
  const cfg = await engine.call('GET', '/api/zanovi/rbac/config');
  assert.equal(cfg.auditLog[0].event, 'Signed out / locked workstation');

  // Five wrong PINs, then the engine makes the account wait; its words are shown.
  await signDlg(page).getByLabel('Your account').selectOption({label: 'Wanjiru — Cashier / Front Desk'});
  for (let i = 0; i < 5; i++) {
    await signDlg(page).getByLabel('PIN', {exact: true}).fill('000' + i);
    await signDlg(page).getByRole('button', {name: 'Sign in'}).click();
    await pinRefusal(page, 'Incorrect PIN. Please try again.');
  }
  await signDlg(page).getByLabel('PIN', {exact: true}).fill('1357');
  await signDlg(page).getByRole('button', {name: 'Sign in'}).click();
  await pinRefusal(page, /^Too many incorrect PINs\. Try again in \d+ seconds\.$/);
  assert.equal(await signDlg(page).isVisible(), true);
  assert.deepEqual(pageErrors, []);
});

test('a custom role and an account with its own permissions are saved whole', async t => {
  const engine = await startEngine();
  t.after(() => engine.cleanup());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const {page, problems} = await staffPage(browser, engine);
  await nav(page, 'Staff & roles');
  const panel = page.locator('#view-staff');

  await panel.getByRole('button', {name: 'Add role'}).click();
  const roleDlg = page.locator('#staffRoleDlg');
  await roleDlg.getByLabel('Role name').fill('Night Auditor');
  await roleDlg.getByLabel('Description').fill('Closes the day and prints the night audit.');
  await roleDlg.getByLabel('Export & download').check();
  await roleDlg.getByLabel('See financial figures').check();
  await roleDlg.getByLabel('Finance screens').check();
  await roleDlg.getByLabel('In-house').check();
  await roleDlg.getByRole('button', {name: 'Save role'}).click();
  await roleDlg.waitFor({state: 'hidden'});
  const item = panel.locator('#staffRoles .role-item', {hasText: 'Night Auditor'});
  await item.getByText('Screens: Finance screens, In-house · 0 accounts').waitFor();

  await panel.getByRole('button', {name: 'Add account'}).click();
  const userDlg = page.locator('#staffUserDlg');
  await userDlg.getByLabel('Full name').fill('Otieno <b>Night</b>');
  await userDlg.getByLabel('Username').fill('ADMIN');
  await userDlg.getByLabel('Role', {exact: true}).selectOption({label: 'Night Auditor'});
  await userDlg.getByRole('button', {name: 'Save account'}).click();
  await userDlg.locator('.field', {has: page.locator('#suUsername')}).getByRole('alert')
    .getByText('The account of Admin / Owner already uses this username.').waitFor();
  await userDlg.getByLabel('Username').fill('otieno');
  await userDlg.getByLabel('Custom permissions for this account').check();
  // The role's actions are the starting point of the account's own.
  assert.equal(await userDlg.getByLabel('See financial figures').isChecked(), true);
  await userDlg.getByLabel('Create records').check();
  await userDlg.getByRole('button', {name: 'Save account'}).click();
  await userDlg.waitFor({state: 'hidden'});
  await panel.locator('.list-item', {hasText: 'otieno'}).getByText('Custom permissions').waitFor();
  assert.equal(await panel.locator('#staffAccounts b').count(), 0, 'names are shown as text');

  const cfg = await engine.call('GET', '/api/zanovi/rbac/config');
  const role = cfg.roles.find(r => r.name === 'Night Auditor');
  assert.equal(role.id, 'role-night-auditor');
  assert.deepEqual(role.allowedViews, ['__preset_finance__', 'inhouse']);
  assert.deepEqual(Object.keys(role.actions).filter(f => role.actions[f]), ['canExport', 'canViewFinancials']);
  const user = cfg.users.find(u => u.username === 'otieno');
  assert.match(user.id, /^usr-/);
  assert.equal(user.roleId, role.id);
  assert.equal(user.useCustomPermissions, true);
  assert.deepEqual(Object.keys(user.actions).filter(f => user.actions[f]), ['canCreate', 'canExport', 'canViewFinancials']);
  assert.equal(user.hasPin, false);
  assert.equal(cfg.roles.length, 6);
  assert.deepEqual(problems, []);
});
