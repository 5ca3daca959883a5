// The shared shell (zanovi-shell.js) as the suite's panels use it: the panel registry, the staff
// token on every call, and the one form-dialog path with the engine's refusals.
import assert from 'node:assert/strict';
import {test} from 'node:test';
import {startEngine, launchBrowser, openPage, nav} from './engine.js';

async function setUp(t) {
  const engine = await startEngine();
  t.after(() => engine.cleanup());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  await engine.call('POST', '/api/room', {roomNo: '101', nightlyRateKES: 8000});
  return {engine, browser};
}

test('a registered panel gets a navigation entry and a view, and draws from the shared state', async t => {
  const {engine, browser} = await setUp(t);
  const {page, problems} = await openPage(browser, engine);
  await page.evaluate(() => {
    window.Zanovi.register({
      id: 'probe', title: 'Probe panel', icon: 'fa-plug',
      update(state, body) {
        const {h} = window.Zanovi;
        body.replaceChildren(h('p', {class: 'probe'}, 'Rooms on file: ' + state.rooms.length),
          h('p', {class: 'probe-room'}, state.rooms.map(r => r.notes).join('')));
      }
    });
    window.Zanovi.setBadge('probe', 3, '3 waiting');
  });
  const link = page.getByRole('navigation', {name: 'Main'}).getByRole('link', {name: /Probe panel/});
  assert.equal(await link.locator('.nav-badge').textContent(), '3');
  await nav(page, 'Probe panel');
  assert.equal(await page.locator('main h1:visible').textContent(), 'Probe panel');
  assert.equal(await link.getAttribute('aria-current'), 'page');
  assert.equal(await page.locator('#view-dashboard').isHidden(), true, 'only the chosen panel is on screen');
  await page.locator('#view-probe .probe', {hasText: 'Rooms on file: 1'}).waitFor();

  // New shared state reaches the panel on screen; its values enter the page as text.
  await engine.call('POST', '/api/room', {roomNo: '102', nightlyRateKES: 6500, notes: '<img src=x onerror="window.__hacked=1">'});
  await page.getByRole('button', {name: 'Reload figures from the engine'}).click();
  await page.locator('#view-probe .probe', {hasText: 'Rooms on file: 2'}).waitFor();
  assert.equal(await page.locator('#view-probe img').count(), 0);
  assert.equal(await page.evaluate(() => window.__hacked), undefined);

  await nav(page, 'Rooms');
  assert.equal(await page.locator('#view-probe').isHidden(), true);
  assert.deepEqual(problems, []);
});

test('a held staff token travels in every POST body and every GET to the API', async t => {
  const {engine, browser} = await setUp(t);
  const {page, problems} = await openPage(browser, engine);
  const sent = [];
  page.on('request', req => { if (new URL(req.url()).pathname.startsWith('/api/')) sent.push(req); });
  const token = 'ZNVSESS-0123456789ABCDEF01234567';
  const tokenOf = req => req.method() === 'GET' ? new URL(req.url()).searchParams.get('_znv_tok') : req.postDataJSON()._znvToken;

  await page.evaluate(tok => window.Zanovi.setToken(tok, {name: 'Akinyi'}), token);
  await page.getByRole('button', {name: 'Sign out Akinyi'}).waitFor();
  await page.getByRole('button', {name: 'Reload figures from the engine'}).click();
  await nav(page, 'Rooms');
  await page.getByRole('button', {name: 'Add room'}).click();
  const roomDlg = page.locator('#roomDlg');
  await roomDlg.getByLabel('Room / suite / cottage no.').fill('201');
  await roomDlg.getByLabel('Nightly rate (KES)').fill('9000');
  await roomDlg.getByRole('button', {name: 'Save room'}).click();
  await page.locator('main').getByRole('article', {name: 'Room 201, Available'}).waitFor();
  const post = sent.find(r => r.method() === 'POST' && r.url().endsWith('/api/room'));
  assert.equal(tokenOf(post), token);
  assert.equal(post.postDataJSON().roomNo, '201', 'the token is added beside the form values');
  const gets = sent.filter(r => r.method() === 'GET');
  assert.ok(gets.length >= 2);
  for (const get of gets) assert.equal(tokenOf(get), token, get.url());

  // The token outlives a reload of the page, and is gone after sign-out.
  const stateRequest = () => page.waitForRequest(r => new URL(r.url()).pathname === '/api/state');
  let next = stateRequest();
  await page.reload();
  assert.equal(tokenOf(await next), token);
  await page.waitForFunction(() => document.getElementById('connLabel').textContent === 'Engine online');
  await page.evaluate(() => window.Zanovi.clearToken());
  next = stateRequest();
  await page.getByRole('button', {name: 'Reload figures from the engine'}).click();
  assert.equal(tokenOf(await next), null);
  assert.deepEqual(problems, []);
});

test('a refused dialog shows the engine\'s words beside the field or above the buttons and keeps what was typed', async t => {
  const {engine, browser} = await setUp(t);
  const {page, problems} = await openPage(browser, engine);
  await nav(page, 'Guests');
  await page.getByRole('button', {name: 'Add guest'}).click();
  const guestDlg = page.locator('#guestDlg');
  const typed = [['Full name', 'Njeri Wambui'], ['Phone', '0733 222 111'], ['E-mail', 'njeri@example.co.ke'], ['Notes', 'late arrival']];
  for (const [label, value] of typed) await guestDlg.getByLabel(label, {exact: true}).fill(value);
  const keepsTyping = async () => {
    assert.equal(await guestDlg.isVisible(), true, 'the dialog stays open');
    for (const [label, value] of typed) assert.equal(await guestDlg.getByLabel(label, {exact: true}).inputValue(), value, label);
  };

  await guestDlg.getByRole('button', {name: 'Save guest'}).click();
  const idField = guestDlg.getByLabel('National ID / passport no.');
  await guestDlg.locator('.field', {has: page.getByLabel('National ID / passport no.')}).getByRole('alert')
    .getByText('Guest National ID or Passport number is required.', {exact: true}).waitFor();
  assert.equal(await idField.getAttribute('aria-invalid'), 'true');
  await keepsTyping();

  // Refusals of the access gate and of a busy engine come in the engine's words too; a 401 that
  // asks for a staff sign-in opens the sign-in dialog.
  await idField.fill('27654321');
  const refusals = [
    [401, {ok: false, rbacRequired: true, error: 'Please sign in with your staff account to perform this action.'}, true],
    [403, {ok: false, rbacDenied: true, error: 'Your account has read-only access and cannot create or modify records.'}, false],
    [429, {ok: false, error: 'Too many requests. Wait a minute, then try again.'}, false]
  ];
  for (const [status, body, signIn] of refusals) {
    await page.route('**/api/guest', route => route.fulfill({status, contentType: 'application/json', body: JSON.stringify(body)}));
    await guestDlg.getByRole('button', {name: 'Save guest'}).click();
    await guestDlg.locator('.form-error[role="alert"]').getByText(body.error, {exact: true}).waitFor();
    assert.equal(await page.locator('#signDlg').isVisible(), signIn, 'sign-in asked for on ' + status);
    if (signIn) {
      await page.keyboard.press('Escape');
      await page.locator('#signDlg').waitFor({state: 'hidden'});
    }
    await keepsTyping();
    await page.unrouteAll();
  }

  await guestDlg.getByRole('button', {name: 'Save guest'}).click();
  await guestDlg.waitFor({state: 'hidden'});
  const guest = (await engine.state()).guests.find(g => g.fullName === 'Njeri Wambui');
  assert.equal(guest.idPassportNo, '27654321');
  assert.equal(guest.email, 'njeri@example.co.ke');
  // The browser logs each refused request; nothing else may go wrong.
  assert.deepEqual(problems.filter(p => !/the server responded with a status of (400|401|403|429)/.test(p)), []);
});
