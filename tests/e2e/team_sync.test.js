// The Team sync screen against the real engine and a loopback stand-in for the vendor's sync room:
// the room is saved, "Sync now" brings in a queued phone action that the desk then shows, and the
// phone link's QR code loads.
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import http from 'node:http';
import {join} from 'node:path';
import {test} from 'node:test';
import {startEngine, launchBrowser, openPage, shot, nav} from './engine.js';

const SAVED = 'Saved Paystack, MSpace Bulk SMS & Hardware preferences.';
const PUSH_PATH = '/api/suite/zanovi-hotel-pms/cloud-sync/push';
const TOO_SHORT = 'Enter your Team Sync Code and Team Sync Password (at least 4 characters each) first.';

function storedIntegrations(engine) {
  return JSON.parse(readFileSync(join(engine.dir, 'data', 'zanovi_integrations.json'), 'utf8'));
}

// The sync room: records every push; the first push that takes the queue gets the queued
// actions, every other push a plain yes.
async function startCloud(queue) {
  const pushes = [];
  let pending = queue;
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', chunk => { body += chunk; });
    req.on('end', () => {
      let answer = {ok: false, error: 'Unknown path.'};
      if (req.method === 'POST' && req.url === PUSH_PATH) {
        const push = JSON.parse(body);
        pushes.push(push);
        answer = {ok: true};
        if (push.consume_queue === true) { answer.queued_actions = pending; pending = []; }
      }
      res.writeHead(req.url === PUSH_PATH ? 200 : 404, {'Content-Type': 'application/json'});
      res.end(JSON.stringify(answer));
    });
  });
  await new Promise(resolve => server.listen(0, '127.0.0.1', resolve));
  return {url: 'http://127.0.0.1:' + server.address().port, pushes, close: () => new Promise(r => server.close(r))};
}

test('team sync: a refusal keeps what was typed; the room is saved and synced', async t => {
  const cloud = await startCloud([]);
  t.after(() => cloud.close());
  const engine = await startEngine({env: {ZANOVI_API_BASE: cloud.url}});
  t.after(() => engine.cleanup());
  const browser = await launchBrowser();
  t.after(() => browser.close());

  await engine.call('POST', '/api/room', {roomNo: '101', nightlyRateKES: 6500});

  const {page, problems} = await openPage(browser, engine);
  await nav(page, 'Team sync');
  const form = page.locator('#tsForm');
  await form.locator('#tsPassNow').getByText('Not set').waitFor();
  await form.getByText('Not synced with the cloud yet.').waitFor();

  // A sync with nothing saved is refused in the engine's words, and nothing typed is lost.
  await form.getByLabel('Room code').fill('baobab');
  await form.getByRole('button', {name: 'Sync now'}).click();
  await form.getByText(TOO_SHORT).waitFor();
  assert.equal(await form.getByLabel('Room code').inputValue(), 'baobab');
  assert.equal(cloud.pushes.length, 0);

  await form.getByLabel('Pass key').fill('lake-view-22');
  await form.getByRole('button', {name: 'Save room'}).click();
  await page.locator('#toasts').getByText(SAVED, {exact: true}).waitFor();
  await form.locator('#tsPassNow').getByText('Saved').waitFor();
  assert.equal(await form.getByLabel('Room code').inputValue(), 'BAOBAB');
  assert.equal(await form.getByLabel('Pass key').inputValue(), '');
  let stored = storedIntegrations(engine);
  assert.equal(stored.syncRoomCode, 'BAOBAB');
  assert.equal(stored.syncPasskey, 'lake-view-22');
  assert.ok(!(await page.content()).includes('lake-view-22'), 'the pass key never comes back to the page');

  // Sync now with the saved room: nothing was queued.
  await form.getByRole('button', {name: 'Sync now'}).click();
  await form.locator('#tsReply').getByText('Cloud Sync completed (0 mobile action(s) merged).').waitFor();
  assert.equal(cloud.pushes.length, 1);
  assert.deepEqual(Object.keys(cloud.pushes[0]), ['room_code', 'passkey', 'machine_id', 'consume_queue', 'state']);
  assert.equal(cloud.pushes[0].room_code, 'BAOBAB');
  assert.equal(cloud.pushes[0].passkey, 'lake-view-22');
  assert.equal(cloud.pushes[0].consume_queue, true);
  assert.equal(cloud.pushes[0].state.rooms[0].roomNo, '101');
  await form.getByText(/^\s*Last cloud sync: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/).waitFor();
  // The browser logs the refused sync's 422 answer; nothing else may go wrong.
  assert.deepEqual(problems.filter(p => !/status of 422/.test(p)), []);
});

test('team sync: a queued phone action is applied on the desk; background sync switch; QR code', async t => {
  const queued = [];
  const cloud = await startCloud(queued);
  t.after(() => cloud.close());
  const engine = await startEngine({env: {ZANOVI_API_BASE: cloud.url}});
  t.after(() => engine.cleanup());
  const browser = await launchBrowser();
  t.after(() => browser.close());

  const room = await engine.call('POST', '/api/room', {roomNo: '101', nightlyRateKES: 6500});
  // A housekeeper marked the room dirty on a phone while away from the hotel's network.
  queued.push({method: 'POST', path: '/api/room-status', body: {roomId: room.roomId, status: 'DIRTY'}});

  const {page, problems} = await openPage(browser, engine);
  await nav(page, 'Rooms');
  await page.getByRole('article', {name: 'Room 101, Available'}).waitFor();

  await nav(page, 'Team sync');
  const form = page.locator('#tsForm');
  await form.getByLabel('Room code').fill('baobab');
  await form.getByLabel('Pass key').fill('lake-view-22');
  await form.getByRole('button', {name: 'Sync now'}).click();
  await form.locator('#tsReply').getByText('Cloud Sync completed (1 mobile action(s) merged).').waitFor();
  await page.locator('#toasts').getByText('Cloud Sync completed (1 mobile action(s) merged).', {exact: true}).waitFor();

  // Two pushes: the first takes the queue, the second shows the room the desk's new state.
  assert.equal(cloud.pushes.length, 2);
  assert.deepEqual(cloud.pushes.map(p => p.consume_queue), [true, false]);
  assert.equal(cloud.pushes[0].state.rooms[0].status, 'AVAILABLE');
  assert.equal(cloud.pushes[1].state.rooms[0].status, 'DIRTY');
  // The sync remembered the room for the background job.
  await form.locator('#tsPassNow').getByText('Saved').waitFor();
  assert.equal(await form.getByLabel('Room code').inputValue(), 'BAOBAB');
  const stored = storedIntegrations(engine);
  assert.equal(stored.syncRoomCode, 'BAOBAB');
  assert.equal(stored.syncPasskey, 'lake-view-22');

  await nav(page, 'Rooms');
  await page.getByRole('article', {name: 'Room 101, Dirty'}).waitFor();

  // Background sync on, saved like every other integration setting.
  await nav(page, 'Team sync');
  const cloudSwitch = form.getByRole('switch', {name: 'Sync in the background'});
  assert.equal(await cloudSwitch.isChecked(), false);
  await cloudSwitch.check();
  await page.locator('#toasts').getByText('Background cloud sync switched on.', {exact: true}).waitFor();
  assert.equal(storedIntegrations(engine).cloudSyncEnabled, true);

  // The phone link and its QR code, drawn by the engine.
  const info = await engine.call('GET', '/api/zanovi/info');
  const link = info.lanPhoneURL;
  assert.match(link, new RegExp(':' + engine.port + '/$'));
  const phone = page.locator('#tsPhone');
  await phone.getByRole('link', {name: link}).waitFor();
  const qr = phone.getByRole('img', {name: 'QR code of the phone link ' + link});
  await qr.waitFor();
  await page.waitForFunction(() => {
    const img = document.getElementById('tsQr');
    return img && img.complete && img.naturalWidth > 0;
  });
  const svg = await fetch(new URL('/phone-link-qr.svg', engine.url));
  assert.equal(svg.status, 200);
  assert.equal(svg.headers.get('content-type'), 'image/svg+xml');
  assert.match(await svg.text(), /^<svg xmlns="http:\/\/www.w3.org\/2000\/svg" viewBox="0 0 \d+ \d+"/);
  await shot(page, 'team-sync');
  assert.deepEqual(problems, []);
});
