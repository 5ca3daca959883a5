// The Payments screen against the real engine and a loopback stand-in of Paystack: an M-Pesa
// prompt for a guest in the house, the watch until Paystack confirms it, and the confirmed
// payment recorded on the stay's folio with Paystack's reference.
import assert from 'node:assert/strict';
import http from 'node:http';
import {test} from 'node:test';
import {startEngine, launchBrowser, openPage, shot, nav} from './engine.js';

const SECRET = 'sk_test_9c1Fa7Qw2Er5Ty8U';

// A Paystack stand-in on a free loopback port: accepts the charge, reports the transaction as
// still going on at the first verify and as paid from then on; records every request.
async function fakePaystack(t) {
  const requests = [];
  let charged = 0, verifies = 0;
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', chunk => { body += chunk; });
    req.on('end', () => {
      requests.push({method: req.method, url: req.url, headers: req.headers, body});
      const answer = (status, value) => {
        res.writeHead(status, {'Content-Type': 'application/json'});
        res.end(JSON.stringify(value));
      };
      if (req.method === 'POST' && req.url === '/charge') {
        charged = JSON.parse(body).amount;
        answer(200, {status: true, message: 'Charge attempted', data: {status: 'pay_offline'}});
      } else if (req.method === 'GET' && req.url.startsWith('/transaction/verify/')) {
        verifies += 1;
        answer(200, {status: true, data: verifies === 1
          ? {status: 'ongoing', amount: charged, gateway_response: 'Awaiting customer'}
          : {status: 'success', amount: charged, gateway_response: 'Approved'}});
      } else {
        answer(404, {status: false, message: 'Not found'});
      }
    });
  });
  await new Promise(resolve => server.listen(0, '127.0.0.1', resolve));
  t.after(() => new Promise(resolve => server.close(resolve)));
  return {url: 'http://127.0.0.1:' + server.address().port, requests};
}

test('M-Pesa prompt: charge, watch until paid, record on the folio', async t => {
  const paystack = await fakePaystack(t);
  const engine = await startEngine({env: {ZANOVI_PAYSTACK_URL: paystack.url}});
  t.after(() => engine.cleanup());
  const browser = await launchBrowser();
  t.after(() => browser.close());

  await engine.call('POST', '/api/zanovi/integrations', {paystackSecretKey: SECRET});
  const roomId = (await engine.call('POST', '/api/room', {roomNo: '101', nightlyRateKES: 8000})).roomId;
  const stay = await engine.call('POST', '/api/booking', {roomId, guestName: 'Grace Achieng', idPassportNo: '45678901',
    phone: '0722 000 111', nights: 2});
  const owed = stay.balanceDueKES;
  assert.ok(owed > 0);

  const {page, problems} = await openPage(browser, engine);
  await nav(page, 'Payments');
  const card = page.locator('#payMpesa');
  await card.getByLabel('Stay').selectOption(String(stay.bookingId));
  assert.equal(await card.getByLabel('Guest phone').inputValue(), stay.booking.guestPhone);
  assert.equal(await card.getByLabel('Amount (KES)').inputValue(), owed.toFixed(2));
  await card.getByRole('button', {name: 'Send M-Pesa prompt'}).click();

  await card.getByText('M-Pesa STK prompt sent to customer (+254722000111). Watching for confirmation...', {exact: true}).waitFor();
  const charge = paystack.requests.find(r => r.url === '/charge');
  assert.equal(charge.headers.authorization, 'Bearer ' + SECRET);
  const sent = JSON.parse(charge.body);
  assert.equal(sent.amount, Math.round(owed * 100));
  assert.deepEqual(sent.mobile_money, {phone: '+254722000111', provider: 'mpesa'});
  const reference = sent.reference;
  assert.match(reference, /^MERCH_\d{14}_\d{3}$/);
  await card.locator('.pay-watch code').getByText(reference, {exact: true}).waitFor();

  // The first check finds the prompt still open; the next one finds it paid.
  const check = card.getByRole('button', {name: 'Check payment'});
  await check.click();
  await card.getByText(/Status: ongoing/).waitFor();
  await check.click();
  await card.getByRole('heading', {name: 'Payment confirmed'}).waitFor();
  assert.equal(paystack.requests.filter(r => r.url === '/transaction/verify/' + reference).length, 2);

  const amount = card.getByLabel('Amount received (KES)');
  assert.equal(await amount.inputValue(), owed.toFixed(2));
  const record = card.getByRole('button', {name: 'Record on folio ' + stay.folioNo});
  await record.click();
  await card.locator('.reply-line.form-ok').getByText(/^Receipt RCP-\d{4}-\d{4}: KES .* received on /).waitFor();
  assert.ok(await record.isDisabled(), 'a recorded payment cannot be recorded twice from here');
  await shot(page, 'payments-mpesa-recorded');

  const state = await engine.state();
  const booking = state.activeBookings.find(b => b.id === stay.bookingId);
  assert.ok(Math.abs(booking.balanceDueKES) < 0.005, 'the balance is paid: ' + booking.balanceDueKES);
  const payment = state.recentPayments[0];
  assert.equal(payment.paymentMode, 'M-Pesa');
  assert.equal(payment.referenceCode, reference);
  assert.equal(payment.amountKES, owed);
  // The secret key never reaches the page.
  assert.ok(!(await page.content()).includes(SECRET));
  assert.deepEqual(problems, []);
});
