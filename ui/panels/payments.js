// The Payments screen: asks a guest in the house to pay into the property's own merchant account,
// by an M-Pesa prompt on the guest's phone through Paystack (POST
// /api/zanovi/customer-paystack/charge, with Paystack's checkout link as the fallback) or by a
// PayPal checkout in US dollars (POST /api/zanovi/customer-paypal/create). The engine keeps no
// payment state: this screen watches the verify route (GET .../verify) every few seconds, for a
// bounded time, until the gateway reports the payment. A confirmed payment is then offered for
// the stay's folio through the desk's own POST /api/folio-pay, with the gateway's reference, so
// the duplicate-reference guard keeps a payment from being recorded twice.
(function () {
  'use strict';
  const Z = window.Zanovi;
  if (!Z) return;
  const {h, icon} = Z;
  const S = Z.suite;

  const POLL_MS = 5000;
  // A phone prompt expires within a few minutes; a PayPal checkout takes longer to fill in.
  const WATCH_MS = {mpesa: 3 * 60 * 1000, paypal: 10 * 60 * 1000};
  // Gateway states after which no payment will come.
  const FINAL_STATES = new Set(['failed', 'reversed', 'voided', 'declined']);

  let ui = null;
  const watches = {mpesa: null, paypal: null};

  // ---- Stays ----
  function inHouse(state) {
    return S.listOf(state && state.activeBookings).filter(b => b && typeof b === 'object' && b.status === 'CHECKED_IN');
  }
  function stayById(id) {
    return inHouse(Z.state()).find(b => String(b.id) === String(id)) || null;
  }
  function guestOf(stay) {
    const guests = S.listOf(Z.state() && Z.state().guests);
    return guests.find(g => g && g.id === stay.guestId) || null;
  }
  function stayLabel(b) {
    return 'Room ' + S.textOf(b.roomNo) + ' · ' + S.textOf(b.guestName) + ' · ' + S.textOf(b.folioNo) +
      ' · balance ' + Z.kes(b.balanceDueKES);
  }
  // Rebuilds a stay picker from the shared state, keeping the stay chosen while it is in the house.
  function fillStays(select, state) {
    const chosen = select.value;
    const stays = inHouse(state);
    select.replaceChildren(h('option', {value: ''}, stays.length ? 'Choose the guest\'s stay…' : 'No guests in the house'),
      ...stays.map(b => h('option', {value: String(b.id)}, stayLabel(b))));
    if (stays.some(b => String(b.id) === chosen)) select.value = chosen;
  }
  function balanceText(b) {
    return Z.owes(b.balanceDueKES) ? Number(b.balanceDueKES).toFixed(2) : '';
  }
  function paystackCurrency() {
    const c = S.textOf(S.integrationsView().paystackCurrency).trim().toUpperCase();
    return c || 'KES';
  }

  // ---- The M-Pesa form ----
  function buildMpesa() {
    const stay = h('select', {id: 'payMpesaStay', name: 'stay'});
    const amountLabel = h('span', null, 'Amount (KES)');
    const form = h('form', {class: 'grid', id: 'payMpesaForm', novalidate: true, autocomplete: 'off', 'aria-labelledby': 'payMpesaTitle'},
      S.field('payMpesaStay', 'Stay', stay),
      h('div', {class: 'grid two'},
        S.field('payMpesaPhone', 'Guest phone', h('input', {type: 'tel', id: 'payMpesaPhone', name: 'phone', autocomplete: 'off', inputmode: 'tel'}),
          'The M-Pesa number that gets the prompt: 07…, 01… or +254….'),
        h('div', {class: 'field'}, h('label', {for: 'payMpesaAmount'}, amountLabel),
          h('input', {type: 'text', id: 'payMpesaAmount', name: 'amount', inputmode: 'decimal', autocomplete: 'off', 'aria-describedby': 'payMpesaAmountHint'}),
          h('span', {class: 'hint', id: 'payMpesaAmountHint'}, 'The stay\'s balance due unless you change it.')),
        S.field('payMpesaEmail', 'Guest e-mail (optional)', h('input', {type: 'email', id: 'payMpesaEmail', name: 'email', autocomplete: 'off', autocapitalize: 'none', spellcheck: 'false'}),
          'Paystack e-mails its receipt here.')),
      S.checkRow(h('input', {type: 'checkbox', id: 'payMpesaHosted', name: 'hostedOnly'}), 'Send a Paystack checkout link instead of a phone prompt',
        'For a card payment, or when the guest\'s phone does not get the prompt.'),
      h('div', {class: 'form-error', hidden: true}),
      h('div', {class: 'actions'},
        h('button', {type: 'submit', class: 'btn primary', id: 'payMpesaSend', 'data-needs': 'canCreate canEdit'}, icon('fa-paper-plane'), 'Send M-Pesa prompt')));
    const card = h('section', {class: 'card grid', id: 'payMpesa', 'aria-labelledby': 'payMpesaTitle'},
      h('h2', {id: 'payMpesaTitle'}, icon('fa-money-bill-wave'), 'M-Pesa prompt (Paystack)'),
      h('p', {class: 'card-note'}, 'The guest gets a payment prompt on the phone and approves it with the M-Pesa PIN. ' +
        'When the prompt cannot be sent, Paystack\'s checkout link is offered instead.'),
      form, h('div', {id: 'payMpesaWatch'}));
    stay.addEventListener('change', () => fillFromStay(form));
    Z.formSubmit(form, {
      busyLabel: 'Sending…',
      before(f) {
        if (!stayById(f.stay.value)) return ['Choose the stay the payment is for.', '#payMpesaStay'];
        return true;
      },
      call(f) {
        const b = stayById(f.stay.value);
        return Z.api('POST', '/api/zanovi/customer-paystack/charge', {
          amount: Z.num(f.amount.value), phone: f.phone.value.trim(), email: f.email.value.trim(),
          description: 'Folio ' + S.textOf(b.folioNo) + ' · Room ' + S.textOf(b.roomNo) + ' · ' + S.textOf(b.guestName),
          hostedOnly: f.hostedOnly.checked});
      },
      errors: [[/amount/i, '#payMpesaAmount'], [/phone/i, '#payMpesaPhone']],
      refresh: false,
      done(reply, f) {
        const b = stayById(f.stay.value);
        startWatch('mpesa', {
          reference: S.textOf(reply.reference), stay: b, requested: Z.num(f.amount.value),
          message: S.textOf(reply.message), link: reply.fallback_checkout === true ? S.textOf(reply.authorization_url) : ''
        });
      }
    });
    return {card, form, stay, amountLabel};
  }
  // A newly chosen stay brings its guest's phone, e-mail and balance due.
  function fillFromStay(form) {
    const b = stayById(form.stay.value);
    if (!b) return;
    const g = guestOf(b);
    form.phone.value = S.textOf(b.guestPhone) || (g ? S.textOf(g.phone) : '');
    form.email.value = g ? S.textOf(g.email) : '';
    form.amount.value = balanceText(b);
  }

  // ---- The PayPal form ----
  function buildPaypal() {
    const stay = h('select', {id: 'payPaypalStay', name: 'stay'});
    const form = h('form', {class: 'grid', id: 'payPaypalForm', novalidate: true, autocomplete: 'off', 'aria-labelledby': 'payPaypalTitle'},
      S.field('payPaypalStay', 'Stay', stay),
      h('div', {class: 'grid two'},
        S.field('payPaypalAmount', 'Amount (USD)', h('input', {type: 'text', id: 'payPaypalAmount', name: 'usd', inputmode: 'decimal', autocomplete: 'off'}),
          'PayPal charges in US dollars only.'),
        S.field('payPaypalDesc', 'Description (optional)', S.textInput('payPaypalDesc', 'description'),
          'Shown to the guest on the PayPal page.')),
      S.checkRow(h('input', {type: 'checkbox', id: 'payPaypalOpen', name: 'openBrowser'}), 'Open the checkout on this computer',
        'Opens the PayPal page in this computer\'s browser for the guest to pay at the desk.'),
      h('div', {class: 'form-error', hidden: true}),
      h('div', {class: 'actions'},
        h('button', {type: 'submit', class: 'btn primary', id: 'payPaypalCreate', 'data-needs': 'canCreate canEdit'}, icon('fa-credit-card'), 'Create PayPal order')));
    const card = h('section', {class: 'card grid', id: 'payPaypal', 'aria-labelledby': 'payPaypalTitle'},
      h('h2', {id: 'payPaypalTitle'}, icon('fa-credit-card'), 'PayPal checkout (US dollars)'),
      h('p', {class: 'card-note'}, 'A PayPal order the guest pays by card or PayPal account. Share the checkout link, or open it on this computer.'),
      form, h('div', {id: 'payPaypalWatch'}));
    Z.formSubmit(form, {
      busyLabel: 'Creating…',
      before(f) {
        if (!stayById(f.stay.value)) return ['Choose the stay the payment is for.', '#payPaypalStay'];
        return true;
      },
      call(f) {
        const b = stayById(f.stay.value);
        const description = f.description.value.trim() ||
          'Folio ' + S.textOf(b.folioNo) + ' · Room ' + S.textOf(b.roomNo);
        return Z.api('POST', '/api/zanovi/customer-paypal/create', {amountUsd: Z.num(f.usd.value), description, openBrowser: f.openBrowser.checked});
      },
      errors: [[/amount/i, '#payPaypalAmount']],
      refresh: false,
      done(reply, f) {
        startWatch('paypal', {
          reference: S.textOf(reply.orderId), stay: stayById(f.stay.value), usd: Number(reply.amountUsd) || Z.num(f.usd.value),
          message: S.textOf(reply.message), link: S.textOf(reply.approve_url)
        });
      }
    });
    return {card, form, stay};
  }

  // ---- Watching a payment ----
  function stopTimer(w) {
    clearTimeout(w.timer);
    w.timer = 0;
  }
  function startWatch(kind, w) {
    if (watches[kind]) stopTimer(watches[kind]);
    Object.assign(w, {kind, timer: 0, checking: false, paid: false, over: false, status: 'pending', amount: 0,
      deadline: Date.now() + WATCH_MS[kind], recorded: false});
    watches[kind] = w;
    drawWatch(w);
    schedule(w);
  }
  function schedule(w) {
    stopTimer(w);
    if (watches[w.kind] !== w || w.paid || w.over) return;
    if (Date.now() >= w.deadline) {
      w.over = true;
      w.note = 'Stopped watching after ' + Math.round(WATCH_MS[w.kind] / 60000) + ' minutes. Press "Check payment" when the guest says they have paid.';
      drawWatch(w);
      return;
    }
    w.timer = setTimeout(() => check(w), POLL_MS);
  }
  function verifyPath(w) {
    return w.kind === 'mpesa'
      ? '/api/zanovi/customer-paystack/verify?reference=' + encodeURIComponent(w.reference)
      : '/api/zanovi/customer-paypal/verify?orderId=' + encodeURIComponent(w.reference);
  }
  async function check(w, button) {
    if (w.checking || watches[w.kind] !== w) return;
    w.checking = true;
    stopTimer(w);
    try {
      const reply = await Z.withBusy(button, 'Checking…', () => Z.api('GET', verifyPath(w)));
      w.status = S.textOf(reply.status).toLowerCase() || 'pending';
      w.checkedAt = new Date();
      w.error = '';
      if (reply.paid === true) {
        w.paid = true;
        w.amount = Number(reply.amount) || 0;
        w.gatewayText = S.textOf(reply.gateway_response);
        Z.toast(w.kind === 'mpesa' ? 'M-Pesa payment confirmed: ' + w.reference + '.' : 'PayPal payment confirmed: ' + w.reference + '.');
      } else if (FINAL_STATES.has(w.status)) {
        w.over = true;
        w.note = 'The gateway reports this payment as ' + w.status + '. No money was received; start a new payment if the guest wants to try again.';
      }
    } catch (err) {
      w.checkedAt = new Date();
      w.error = err.message;
      // A lost engine is retried; a refusal (settings missing) will not change by itself.
      if (err instanceof Z.ApiError) w.over = true;
    } finally {
      w.checking = false;
    }
    drawWatch(w);
    schedule(w);
  }
  function watchBox(kind) {
    return document.getElementById(kind === 'mpesa' ? 'payMpesaWatch' : 'payPaypalWatch');
  }
  function safeLink(url) {
    return /^https?:\/\//i.test(url) ? url : '';
  }
  function drawWatch(w) {
    const box = watchBox(w.kind);
    if (!box || watches[w.kind] !== w) return;
    const id = 'pay' + w.kind;
    const link = safeLink(w.link);
    const b = w.stay;
    let line;
    if (w.paid) {
      line = h('div', {class: 'form-ok reply-line', role: 'status'}, icon('fa-circle-check'), h('span', null,
        w.kind === 'mpesa'
          ? 'Paid: ' + Z.kes(w.amount || w.requested) + ' received by M-Pesa, reference ' + w.reference + (w.gatewayText ? ' (' + w.gatewayText + ')' : '') + '.'
          : 'Paid: US$ ' + Number(w.usd).toFixed(2) + ' received through PayPal, order ' + w.reference + '.'));
    } else if (w.error) {
      line = h('div', {class: 'form-error reply-line', role: 'alert'}, icon('fa-circle-exclamation'), h('span', null, w.error));
    } else {
      const waiting = w.kind === 'mpesa' && !w.link ? 'Waiting for the guest to approve the prompt on the phone…' : 'Waiting for the guest to pay…';
      line = h('p', {class: 'hint'}, w.over ? null : icon('fa-spinner', 'spin'), ' ',
        w.over ? w.note : waiting + ' Status: ' + w.status + (w.checkedAt ? ' (checked ' + S.timeStamp(w.checkedAt).slice(11) + ')' : '') + '.');
    }
    box.replaceChildren(h('section', {class: 'card grid pay-watch', 'aria-labelledby': id + 'WatchTitle', 'data-reference': w.reference},
      h('h3', {class: 'sub-title', id: id + 'WatchTitle'}, icon(w.paid ? 'fa-circle-check' : 'fa-clock'),
        w.paid ? 'Payment confirmed' : 'Watching the payment'),
      w.message ? h('p', null, w.message) : null,
      h('p', {class: 'li-sub'}, (w.kind === 'mpesa' ? 'Reference ' : 'PayPal order ') , h('code', null, w.reference),
        b ? ' · ' + stayLabel(b).replace(/ · balance .*$/, '') : ''),
      link && !w.paid ? h('p', null, h('a', {href: link, target: '_blank', rel: 'noopener noreferrer', class: 'btn small'}, icon('fa-credit-card'),
        w.kind === 'mpesa' ? 'Open the Paystack checkout' : 'Open the PayPal checkout'), ' ',
      h('span', {class: 'hint'}, 'or send the guest this link.')) : null,
      h('div', {'aria-live': 'polite', id: id + 'WatchState'}, line),
      w.paid ? recordBlock(w) : h('div', {class: 'actions'},
        h('button', {type: 'button', class: 'btn', 'data-key': id + '-check', onclick: e => check(w, e.currentTarget)}, icon('fa-arrows-rotate'), 'Check payment'),
        w.over ? null : h('button', {type: 'button', class: 'btn', onclick: () => { w.over = true; w.note = 'Stopped watching. Press "Check payment" when the guest says they have paid.'; stopTimer(w); drawWatch(w); }},
          icon('fa-xmark'), 'Stop watching'))));
  }

  // ---- Recording a confirmed payment on the folio ----
  function recordBlock(w) {
    const id = 'pay' + w.kind + 'Record';
    const b = w.stay;
    const reply = S.replyLine(id + 'Reply');
    if (!b) {
      return h('p', {class: 'hint'}, 'Record this payment from the stay\'s folio on the desk, with the reference ' + w.reference + '.');
    }
    const amountInput = h('input', {type: 'text', id: id + 'Amount', name: 'amountKES', inputmode: 'decimal', autocomplete: 'off'});
    amountInput.value = w.kind === 'mpesa' && paystackCurrency() === 'KES' ? (w.amount || w.requested || 0).toFixed(2) : '';
    const hint = w.kind === 'mpesa'
      ? (paystackCurrency() === 'KES' ? 'As confirmed by Paystack.' : 'Paystack charged in ' + paystackCurrency() + ': enter the shilling value received.')
      : 'The shilling value of the US$ ' + Number(w.usd).toFixed(2) + ' received.';
    const mode = w.kind === 'mpesa' ? 'M-Pesa' : 'Card';
    const button = h('button', {type: 'submit', class: 'btn primary', 'data-needs': 'canCreate canEdit', disabled: w.recorded},
      icon('fa-receipt'), 'Record on folio ' + S.textOf(b.folioNo));
    const form = h('form', {class: 'grid pay-record', novalidate: true, autocomplete: 'off'},
      h('p', null, 'Record it on ' + S.textOf(b.guestName) + '\'s folio ' + S.textOf(b.folioNo) + ' as a ' + mode + ' payment with reference ' + w.reference + '?'),
      S.field(id + 'Amount', 'Amount received (KES)', amountInput, hint),
      h('div', {class: 'actions'}, button),
      reply);
    if (w.result) S.showReply(reply, w.result.ok, w.result.message);
    form.addEventListener('submit', async e => {
      e.preventDefault();
      Z.clearErrors(form);
      const amountKES = Z.num(amountInput.value);
      if (!(amountKES > 0)) {
        Z.showError(form, 'Enter the amount received in KES.', [[/amount/i, amountInput]]);
        return;
      }
      await Z.withBusy(button, 'Recording…', async () => {
        try {
          const r = await Z.api('POST', '/api/folio-pay', {bookingId: b.id, amountKES, paymentMode: mode, referenceCode: w.reference,
            paymentKind: 'INTERIM', receivedBy: 'Front Desk',
            notes: w.kind === 'mpesa' ? 'Paystack M-Pesa payment' : 'PayPal payment (US$ ' + Number(w.usd).toFixed(2) + ')'});
          w.recorded = true;
          w.result = {ok: true, message: 'Receipt ' + S.textOf(r.receiptNo) + ': ' + Z.kes(amountKES) + ' received on ' + S.textOf(r.folioNo) +
            '. Balance now ' + Z.kes(r.balanceDueKES) + '.'};
          Z.toast(w.result.message);
        } catch (err) {
          w.result = {ok: false, message: err.message};
        }
      });
      button.disabled = w.recorded;
      S.showReply(reply, w.result.ok, w.result.message);
      if (w.recorded) Z.refresh();
    });
    return form;
  }

  // ---- The screen ----
  function render(state, body) {
    if (!ui) {
      const mpesa = buildMpesa(), paypal = buildPaypal();
      ui = {mpesa, paypal, root: h('div', {class: 'cols'}, mpesa.card, paypal.card)};
    }
    if (!body.contains(ui.root)) body.replaceChildren(ui.root);
    update(state);
  }
  function update(state) {
    if (!ui) return;
    for (const part of [ui.mpesa, ui.paypal]) fillStays(part.stay, state);
    ui.mpesa.amountLabel.textContent = 'Amount (' + paystackCurrency() + ')';
  }

  Z.register({
    id: 'payments', title: 'Payments', icon: 'fa-credit-card',
    show(state, body) {
      render(state || {}, body);
      if (!S.info() || S.infoStale()) S.loadInfo().then(() => { if (ui) update(Z.state() || {}); });
    },
    update(state, body) {
      // A stay list that changes under a typing clerk would move the form: wait for the next state.
      const a = document.activeElement;
      if (ui && a && body.contains(a) && a.matches('input,textarea')) return;
      render(state || {}, body);
    }
  });
})();
