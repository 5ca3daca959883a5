// The messaging screen against the real engine and loopback fakes of MSpace Bulk SMS and Resend:
// a bulk SMS to two in-house guests, the SMS log showing it, and one e-mail.
import assert from 'node:assert/strict';
import http from 'node:http';
import {test} from 'node:test';
import {startEngine, launchBrowser, openPage, nav} from './engine.js';

// A loopback service that records each request and answers as `answer` says.
async function fakeService(answer) {
  const requests = [];
  const server = http.createServer((req, res) => {
    let body = '';
    req.setEncoding('utf8');
    req.on('data', chunk => { body += chunk; });
    req.on('end', () => {
      const request = {method: req.method, url: req.url, headers: req.headers, body};
      requests.push(request);
      const [status, reply] = answer(request);
      res.writeHead(status, {'Content-Type': 'application/json'});
      res.end(reply);
    });
  });
  await new Promise(resolve => server.listen(0, '127.0.0.1', resolve));
  return {requests, url: 'http://127.0.0.1:' + server.address().port, close: () => new Promise(r => server.close(r))};
}

test('messaging: bulk SMS to two guests is logged, and one e-mail goes out', async t => {
  const service = await fakeService(request => request.url === '/smsapi/v2/sendtext'
    ? [200, JSON.stringify({message: [{status: 111, to: '254722000111'}, {status: 111, to: '254733000222'}]})]
    : [202, '{"id":"em_1"}']);
  t.after(() => service.close());
  const engine = await startEngine({env: {
    ZANOVI_MSPACE_URL: service.url + '/smsapi/v2/sendtext', ZANOVI_RESEND_URL: service.url + '/resend'}});
  t.after(() => engine.cleanup());
  const browser = await launchBrowser();
  t.after(() => browser.close());

  await engine.call('POST', '/api/zanovi/integrations', {
    mspaceApiKey: 'msk_live_5566778899', mspaceUsername: 'baobablodge', mspaceSenderId: 'BAOBAB',
    emailProvider: 'resend', emailProviderConfig: {apiKey: 're_live_0011223344', fromEmail: 'desk@baobab.co.ke', fromName: 'Baobab Lodge'}});
  for (const [roomNo, guestName, idPassportNo, phone] of [['101', 'Grace Achieng', '45678901', '0722000111'],
    ['102', 'Otieno Were', '23456789', '0733000222']]) {
    const {roomId} = await engine.call('POST', '/api/room', {roomNo, nightlyRateKES: 8000});
    await engine.call('POST', '/api/booking', {roomId, guestName, idPassportNo, phone, nights: 1});
  }

  const {page, problems} = await openPage(browser, engine);
  await nav(page, 'Messaging');
  const bulk = page.locator('#msgBulkForm');
  await bulk.getByLabel('Grace Achieng').check();
  await bulk.getByLabel('Otieno Were').check();
  await bulk.getByText('2 recipients chosen.').waitFor();
  await bulk.getByLabel('Message', {exact: true}).fill('Breakfast is served until 10:30. Karibu!');
  await bulk.getByText('40 characters · 1 SMS part').waitFor();
  await bulk.getByRole('button', {name: 'Send bulk SMS'}).click();
  await bulk.locator('#msgBulkReply').getByText('MSpace Bulk SMS v2 dispatched: 2/2 recipient(s) confirmed (status 111).').waitFor();

  const sms = service.requests.find(r => r.url === '/smsapi/v2/sendtext');
  assert.equal(sms.method, 'POST');
  assert.equal(sms.headers.apikey, 'msk_live_5566778899');
  assert.deepEqual(JSON.parse(sms.body), {username: 'baobablodge', senderId: 'BAOBAB',
    recipient: '+254722000111,+254733000222', message: 'Breakfast is served until 10:30. Karibu!'});
  const logRow = page.locator('#msgLog tbody tr').first();
  await logRow.getByText('Sent (111)').waitFor();
  await logRow.getByText('2/2 message(s) accepted by MSpace v2').waitFor();
  await logRow.getByText('MSpace Bulk SMS v2').waitFor();

  const one = page.locator('#msgOneForm');
  await one.getByLabel('Channel').selectOption('email');
  await one.getByLabel('To').fill('grace@example.com');
  await one.getByLabel('Subject').fill('Your stay');
  await one.getByLabel('Message', {exact: true}).fill('Thank you for staying with us.');
  await one.getByRole('button', {name: 'Send message'}).click();
  await one.locator('#msgOneReply').getByText('Email sent cleanly!').waitFor();
  const email = service.requests.find(r => r.url === '/resend/emails');
  assert.equal(email.headers.authorization, 'Bearer re_live_0011223344');
  assert.deepEqual(JSON.parse(email.body), {from: 'Baobab Lodge <desk@baobab.co.ke>', to: ['grace@example.com'],
    subject: 'Your stay', text: 'Thank you for staying with us.'});

  // A refusal shows in the engine's own words and keeps what was typed.
  await one.getByLabel('Channel').selectOption('sms');
  await one.getByLabel('To').fill('');
  await one.getByRole('button', {name: 'Send message'}).click();
  await one.locator('#msgOneReply').getByText('Enter recipient and message first.').waitFor();
  assert.equal(await one.getByLabel('Message', {exact: true}).inputValue(), 'Thank you for staying with us.');
  // The browser reports the refused request itself; nothing else may go wrong in the page.
  assert.deepEqual(problems.filter(p => !/the server responded with a status of 422/.test(p)), []);
});
