// The Support, Updates and About screens against the real engine, whose vendor cloud service is a
// loopback fake: a ticket filed from the page reaches the vendor and is listed with its reference;
// an update check against a manifest with a matching digest ends ready to restart; the page's own
// display errors go out as error reports, at most three a minute.
import assert from 'node:assert/strict';
import {createHash} from 'node:crypto';
import {existsSync, readFileSync} from 'node:fs';
import http from 'node:http';
import {test} from 'node:test';
import {startEngine, launchBrowser, openPage, nav} from './engine.js';

const NEW_PROGRAM = '#!/bin/sh\necho "new version"\n';

// The vendor cloud service: tickets, error reports, the update manifest and the download.
async function startVendor() {
  const vendor = {tickets: [], reports: [], manifests: 0, latest: '1.2.0', program: NEW_PROGRAM, waiters: []};
  // Resolves once at least n error reports have arrived.
  vendor.reportsArrived = n => new Promise(resolve => {
    vendor.waiters.push({n, resolve});
    vendor.wake();
  });
  vendor.wake = () => {
    vendor.waiters = vendor.waiters.filter(w => (vendor.reports.length >= w.n ? (w.resolve(), false) : true));
  };
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', chunk => { body += chunk; });
    req.on('end', () => {
      const url = new URL(req.url, 'http://127.0.0.1');
      const json = (status, value) => {
        res.writeHead(status, {'Content-Type': 'application/json'});
        res.end(JSON.stringify(value));
      };
      if (req.method === 'POST' && url.pathname === '/api/suite/support-ticket') {
        vendor.tickets.push(JSON.parse(body));
        json(200, {ok: true, ticket_ref: 'ZT-5001'});
      } else if (req.method === 'POST' && url.pathname === '/api/suite/error-report') {
        vendor.reports.push(JSON.parse(body));
        json(200, {ok: true});
        vendor.wake();
      } else if (req.method === 'GET' && url.pathname === '/api/suite/zanovi-hotel-pms/update-manifest') {
        vendor.manifests++;
        vendor.manifestQuery = url.search;
        json(200, {
          latest_version: vendor.latest, release_notes: 'Faster night audit.',
          binary_update_url: vendor.base + '/files/zanovi-stay-' + vendor.latest,
          binary_sha256: createHash('sha256').update(vendor.program).digest('hex')
        });
      } else if (req.method === 'GET' && url.pathname.startsWith('/files/')) {
        res.writeHead(200, {'Content-Type': 'application/octet-stream'});
        res.end(vendor.program);
      } else {
        json(404, {ok: false, error: 'Not found'});
      }
    });
  });
  await new Promise(resolve => server.listen(0, '127.0.0.1', resolve));
  vendor.base = 'http://127.0.0.1:' + server.address().port;
  vendor.close = () => new Promise(resolve => server.close(resolve));
  return vendor;
}

async function startWithVendor(t) {
  const vendor = await startVendor();
  t.after(() => vendor.close());
  const engine = await startEngine({env: {ZANOVI_API_BASE: vendor.base}});
  t.after(() => engine.cleanup());
  return {vendor, engine};
}
async function setUp(t) {
  const {vendor, engine} = await startWithVendor(t);
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const {page, problems} = await openPage(browser, engine);
  return {vendor, engine, page, problems};
}
const toastText = (page, text) => page.locator('#toasts').getByText(text, {exact: true}).waitFor();

test('support: a ticket filed from the screen reaches the vendor and is listed', async t => {
  const {vendor, engine, page, problems} = await setUp(t);
  await nav(page, 'Support');
  const form = page.locator('#spForm');

  await form.getByRole('button', {name: 'Send to support'}).click();
  await form.getByText('Please enter your name and describe how we can help.', {exact: true}).waitFor();
  await form.getByLabel('Your name').fill('Wanjiru Kamau');
  await form.getByLabel('How can we help?').fill('The receipt printer skips the last line.');
  await form.getByRole('button', {name: 'Send to support'}).click();
  await form.getByText('Please include your email or WhatsApp phone so we can reply.', {exact: true}).waitFor();
  assert.equal(vendor.tickets.length, 0);

  await form.getByLabel('WhatsApp phone').fill('0712 345 678');
  await form.getByRole('button', {name: 'Send to support'}).click();
  await toastText(page, 'Ticket ZT-5001 sent to Zanovi support.');

  assert.equal(vendor.tickets.length, 1);
  const sent = vendor.tickets[0];
  assert.deepEqual(Object.keys(sent), ['app_slug', 'app_name', 'app_version', 'os', 'machine_id', 'name', 'email', 'phone', 'subject', 'message']);
  assert.equal(sent.os, 'linux64');
  assert.equal(sent.phone, '0712 345 678');
  assert.equal(sent.subject, sent.app_name + ' In-App Support Request');

  const item = page.locator('#spTickets [data-ticket="ZT-5001"]');
  await item.getByText('Zanovi reference ZT-5001', {exact: false}).waitFor();
  await item.getByText('Sent to support').waitFor();
  assert.equal(await form.getByLabel('How can we help?').inputValue(), '');
  assert.equal(await form.getByLabel('Your name').inputValue(), 'Wanjiru Kamau');

  const tickets = (await engine.call('GET', '/api/zanovi/info')).tickets;
  assert.equal(tickets.length, 1);
  assert.equal(tickets[0].ticketRef, 'ZT-5001');
  assert.equal(tickets[0].synced, true);
  assert.deepEqual(problems, []);
});

test('updates: a check against a verified download ends ready to restart', async t => {
  const {vendor, engine, page, problems} = await setUp(t);
  await nav(page, 'Updates');
  const card = page.locator('#upCard');
  await card.locator('#upFacts').getByText('1.2.0').first().waitFor();
  assert.equal(await card.getByRole('button', {name: 'Restart to apply'}).isVisible(), false);

  vendor.latest = '1.3.0';
  const before = vendor.manifests;
  await card.getByRole('button', {name: 'Check for updates'}).click();
  await card.getByText('Checking zanovi.co.ke for the latest updates in the background.').waitFor();
  await card.locator('#upStatus [data-status="ready_to_restart"]').getByText('Ready to restart').waitFor({timeout: 30000});
  await card.getByRole('button', {name: 'Restart to apply'}).waitFor();
  await card.getByText('Faster night audit.').waitFor();
  await card.locator('#upFacts').getByText('1.3.0').waitFor();
  assert.ok(vendor.manifests > before);
  assert.equal(vendor.manifestQuery, '?os=linux64&current=1.2.0');
  assert.deepEqual(problems, []);
  // Ending the program normally applies the staged update.
  await engine.stop();
  await until('the update was applied at shutdown',
    () => !existsSync(engine.dir + '/updates/apply_update.sh') && existsSync(engine.dir + '/zanovi-stay.bak'));
  assert.equal(readFileSync(engine.dir + '/zanovi-stay', 'utf8'), vendor.program);
});

test('about: identity and the vendor contacts', async t => {
  const {page, problems} = await setUp(t);
  await nav(page, 'About');
  const program = page.locator('#aboutProgram');
  await program.getByText('linux64', {exact: true}).waitFor();
  await program.getByText(/^ZNM-[0-9A-F]{12}$/).waitFor();
  const vendorCard = page.locator('#aboutVendor');
  const support = vendorCard.getByRole('link', {name: 'support@zanovi.co.ke'});
  assert.equal(await support.getAttribute('href'), 'mailto:support@zanovi.co.ke');
  assert.deepEqual(problems, []);
});

test('display errors are reported to the vendor, at most three a minute', async t => {
  const {vendor, page, problems} = await setUp(t);
  await nav(page, 'Support');
  await page.evaluate(() => {
    for (let i = 1; i <= 5; i++) window.dispatchEvent(new ErrorEvent('error', {message: 'boom ' + i, error: new Error('boom ' + i)}));
  });
  await page.evaluate(() => {
    window.dispatchEvent(new PromiseRejectionEvent('unhandledrejection', {promise: Promise.resolve(), reason: new Error('late')}));
  });
  await vendor.reportsArrived(3);
  // The limit is decided as each error happens: with three sent, the rest were dropped at once.
  await page.evaluate(() => window.Zanovi.api('GET', '/api/zanovi/info'));
  assert.equal(vendor.reports.length, 3);
  const first = vendor.reports.find(r => r.error_message === 'boom 1');
  assert.ok(first, JSON.stringify(vendor.reports));
  assert.equal(first.section, 'support');
  assert.match(first.error_stack, /boom 1/);
  assert.match(first.url, /#support$/);
  assert.ok(first.user_agent.length > 0);
  assert.deepEqual(problems, []);
});

// Waits for a condition the engine reaches in its own time, checking every 200 ms.
async function until(what, check, ms = 30000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error('Timed out: ' + what);
    await new Promise(resolve => setTimeout(resolve, 200));
  }
}

test('restart-update answers, ends the engine and starts the verified download with the same arguments', async t => {
  const {vendor, engine} = await startWithVendor(t);
  // The new "program" is a script that says where and how it was started.
  const ran = engine.dir + '/new-program-ran.txt';
  vendor.program = "#!/bin/sh\n{ pwd; printf '%s\\n' \"$@\"; } > '" + ran + "'\n";
  vendor.latest = '1.3.0';
  await engine.call('POST', '/api/zanovi/check-update', {});
  await until('the update is ready', async () => (await engine.call('GET', '/api/zanovi/info')).update.readyToRestart);

  assert.deepEqual(await engine.call('POST', '/api/zanovi/restart-update', {}), {ok: true, restarting: true});
  await until('the new program ran', () => existsSync(ran));
  assert.equal(readFileSync(engine.dir + '/zanovi-stay', 'utf8'), vendor.program);
  assert.ok(existsSync(engine.dir + '/zanovi-stay.bak'));
  assert.ok(!existsSync(engine.dir + '/updates/apply_update.sh'));
  const [folder, ...args] = readFileSync(ran, 'utf8').trim().split('\n');
  assert.equal(folder, engine.dir.replace(/\/$/, ''));
  assert.deepEqual(args, ['--headless']);
});
