// The messaging screen: bulk SMS to guests and customers (through MSpace Bulk SMS or the GSM
// modem, POST /api/zanovi/sms/send) with the bulk SMS log, one message by SMS, e-mail or WhatsApp
// (POST /api/zanovi/messaging/send), and asking for a provider we do not offer yet
// (POST /api/zanovi/provider-request). Every reply is shown in the engine's own words.
(function () {
'use strict';
const Z = window.Zanovi;
const {h, icon, $} = Z;
const S = Z.suite;

// GSM-7 basic characters count one, its extension characters two; any other character makes the
// whole message UCS-2.
const GSM_BASIC = '@£$¥èéùìòÇ\nØø\rÅåΔ_ΦΓΛΩΠΨΣΘΞÆæßÉ !"#¤%&\'()*+,-./0123456789:;<=>?' +
  '¡ABCDEFGHIJKLMNOPQRSTUVWXYZÄÖÑÜ§¿abcdefghijklmnopqrstuvwxyzäöñüà';
const GSM_EXTENDED = '^{}\\[~]|€\f';
const MODEM_SEND_MS = 10000, MSPACE_TIMEOUT_MS = 30000, CUSTOMERS_STALE_MS = 30000;

const CHANNELS = [['sms', 'SMS'], ['email', 'E-mail'], ['whatsapp', 'WhatsApp']];
const PROVIDER_NAMES = {
  mspace: 'MSpace Bulk SMS', africastalking: 'Africa\'s Talking', twilio: 'Twilio', vonage: 'Vonage', clicksend: 'ClickSend',
  resend: 'Resend', sendgrid: 'SendGrid', brevo: 'Brevo', mailgun: 'Mailgun', postmark: 'Postmark',
  direct_wa: 'WhatsApp on this device', meta_cloud: 'Meta WhatsApp Cloud API', twilio_wa: 'Twilio WhatsApp', ultramsg: 'UltraMsg'
};
const PROVIDER_DEFAULTS = {sms: 'mspace', email: 'resend', whatsapp: 'direct_wa'};
const PROVIDER_KEYS = {sms: 'smsProvider', email: 'emailProvider', whatsapp: 'waProvider'};

let panel = null, ui = null;
let customers = null, customersError = '', customersAt = 0, customersLoading = null;
const picked = new Set();  // phone numbers ticked in the recipient list

// Characters and SMS parts of a message: 160 in one part or 153 a part in GSM-7; 70 or 67 in UCS-2.
function smsCount(text) {
  const chars = Array.from(text);
  let units = 0, gsm = true;
  for (const c of chars) {
    if (GSM_BASIC.includes(c)) units += 1;
    else if (GSM_EXTENDED.includes(c)) units += 2;
    else { gsm = false; break; }
  }
  if (!gsm) units = chars.reduce((n, c) => n + (c.codePointAt(0) > 0xFFFF ? 2 : 1), 0);
  const single = gsm ? 160 : 70, part = gsm ? 153 : 67;
  const parts = units === 0 ? 0 : units <= single ? 1 : Math.ceil(units / part);
  return {chars: chars.length, units, gsm, parts};
}
function countLine(text) {
  const c = smsCount(text);
  return S.plural(c.chars, 'character', 'characters') + ' · ' + S.plural(c.parts, 'SMS part', 'SMS parts') +
    (c.chars ? (c.gsm ? ' (standard characters)' : ' (special characters: 70 per SMS)') : '');
}
function phoneKey(phone) { return S.textOf(phone).replace(/[^\d+]/g, ''); }

// Everyone with a phone number: the desk's guests and the customer book, one entry a number.
function people() {
  const seen = new Map();
  const add = (name, phone, email, source) => {
    const key = phoneKey(phone);
    if (!key || seen.has(key)) return;
    seen.set(key, {name: S.textOf(name).trim() || S.textOf(phone), phone: S.textOf(phone).trim(), email: S.textOf(email).trim(), source, key});
  };
  const st = Z.state() || {};
  for (const g of S.listOf(st.guests)) if (g && typeof g === 'object') add(g.fullName, g.phone, g.email, 'Guest');
  for (const b of S.listOf(st.activeBookings)) if (b && typeof b === 'object') add(b.guestName, b.guestPhone, '', 'In house');
  for (const c of S.listOf(customers)) if (c && typeof c === 'object') add(c.name, c.phone, c.email, 'Customer');
  // Guests beyond the snapshot's latest, found by the engine's search for what is typed.
  if (found.query && ui && found.query === ui.bulk.search.value.trim()) for (const g of found.guests) add(g.fullName, g.phone, g.email, 'Guest');
  return Array.from(seen.values());
}

// The engine's search over every guest on file, asked a moment after typing stops; an answer to
// an older query is dropped.
const found = {query: '', guests: [], timer: 0, seq: 0};
function askEngine() {
  clearTimeout(found.timer);
  const q = ui ? ui.bulk.search.value.trim() : '';
  if (!q) { found.query = ''; found.guests = []; return; }
  found.timer = setTimeout(async () => {
    const seq = ++found.seq;
    try {
      const reply = await Z.api('GET', '/api/search?q=' + encodeURIComponent(q) + '&limit=50');
      if (seq !== found.seq) return;
      found.query = q;
      found.guests = S.listOf(reply.guests).filter(g => g && typeof g === 'object');
      drawPeople();
    } catch (err) {
      // The list keeps what the snapshot and the customer book hold.
    }
  }, 200);
}
// The page's own fold (accents, apostrophes, case, phone forms) when the desk page is there.
function personMatches(q, values) {
  const desk = window.ZanoviDesk;
  return desk && typeof desk.found === 'function' ? desk.found(q, values) : Z.matches(q, values);
}

async function loadCustomers() {
  if (customersLoading) return customersLoading;
  customersLoading = (async () => {
    try {
      const reply = await Z.api('GET', '/api/zanovi/customers');
      customers = S.listOf(reply.customers);
      customersError = '';
    } catch (err) {
      customersError = err.message;
    } finally {
      customersAt = Date.now();
      customersLoading = null;
    }
    if (ui) drawPeople();
  })();
  return customersLoading;
}

function messageBox(id, name, countId) {
  const box = h('textarea', {id, name, rows: 4, 'aria-describedby': countId});
  const count = h('span', {class: 'hint', id: countId, 'aria-live': 'polite'});
  const show = () => { count.textContent = countLine(box.value); };
  box.addEventListener('input', show);
  show();
  return {box, count, show};
}

// The reply box of an action: the engine's message on success, its error (or the message it gave
// with "ok" false) on failure. The form keeps what was typed either way.
function report(box, reply) { S.showReply(box, true, S.textOf(reply.message) || 'Done.'); }
function reportError(box, err) {
  const body = err && err.body;
  const message = body && typeof body.message === 'string' && body.message.trim() && !(typeof body.error === 'string' && body.error.trim())
    ? body.message : err.message;
  S.showReply(box, false, message);
}

// ---- Bulk SMS ----
function buildBulk() {
  const text = messageBox('msgBulkText', 'message', 'msgBulkCount');
  const search = h('input', {type: 'search', id: 'msgPeopleSearch', autocomplete: 'off', placeholder: 'Name or phone', 'aria-controls': 'msgPeople'});
  search.addEventListener('input', () => { drawPeople(); askEngine(); });
  const list = h('div', {class: 'list', id: 'msgPeople', role: 'group', 'aria-label': 'Guests and customers'});
  const chosen = h('p', {class: 'hint', id: 'msgPicked', 'aria-live': 'polite'});
  const route = S.selectOf('msgRoute', 'channel', [['mspace', 'MSpace Bulk SMS'], ['modem', 'GSM modem']]);
  const form = h('form', {class: 'card grid', id: 'msgBulkForm', novalidate: true, autocomplete: 'off'},
    h('h2', null, Z.icon('fa-comment-sms'), 'Bulk SMS'),
    h('p', {class: 'card-note'}, 'Pick guests and customers, add any other numbers, and send one text to all of them.'),
    S.field('msgPeopleSearch', 'Find guests and customers', search),
    h('div', {class: 'actions'},
      h('button', {type: 'button', class: 'btn small', id: 'msgPickAll', onclick: () => { for (const p of shownPeople()) picked.add(p.key); drawPeople(); }},
        icon('fa-check'), 'Select all shown'),
      h('button', {type: 'button', class: 'btn small', id: 'msgPickNone', onclick: () => { picked.clear(); drawPeople(); }},
        icon('fa-eraser'), 'Clear selection')),
    list, chosen,
    S.field('msgOtherNumbers', 'Other numbers', S.textInput('msgOtherNumbers', 'otherNumbers', {inputmode: 'tel', spellcheck: 'false'}),
      'Separate numbers with commas, for example 0712 345 678, 0733 111 222.'),
    h('div', {class: 'grid two'},
      S.field('msgRoute', 'Send through', route),
      h('p', {class: 'hint', id: 'msgRouteNote'})),
    h('div', {class: 'field'}, h('label', {for: 'msgBulkText'}, 'Message'), text.box, text.count),
    h('div', {class: 'form-error', hidden: true}),
    h('div', {class: 'actions'},
      h('button', {type: 'submit', class: 'btn primary', id: 'msgBulkSend', 'data-needs': 'canCreate canEdit'}, icon('fa-paper-plane'), 'Send bulk SMS')),
    S.replyLine('msgBulkReply'));
  route.addEventListener('change', () => { ui.routeTouched = true; drawRouteNote(); });
  form.otherNumbers.addEventListener('input', showPicked);
  form.addEventListener('submit', e => { e.preventDefault(); sendBulk(); });
  return {form, list, search, chosen, route, text};
}
function shownPeople() {
  const q = ui.bulk.search.value;
  return people().filter(p => personMatches(q, [p.name, p.phone, p.email, p.source]));
}
function numbersToSend() {
  const all = people();
  const numbers = all.filter(p => picked.has(p.key)).map(p => p.phone);
  for (const n of ui.bulk.form.otherNumbers.value.split(',')) if (n.trim()) numbers.push(n.trim());
  return numbers;
}
function showPicked() {
  const n = numbersToSend().length;
  ui.bulk.chosen.textContent = n ? S.plural(n, 'recipient', 'recipients') + ' chosen.' : 'No recipients chosen yet.';
}
function drawPeople() {
  if (!ui) return;
  const shown = shownPeople();
  const rows = shown.map((p, i) => {
    const box = h('input', {type: 'checkbox', id: 'msgPerson' + i, 'data-phone': p.key, checked: picked.has(p.key)});
    box.addEventListener('change', () => { if (box.checked) picked.add(p.key); else picked.delete(p.key); showPicked(); });
    return S.checkRow(box, p.name, p.source + ' · ' + p.phone);
  });
  const empty = customers === null && !customersError ? 'Loading guests and customers…'
    : people().length ? 'Nobody matches this search.' : 'No guests or customers with a phone number yet.';
  ui.bulk.list.replaceChildren(...(rows.length ? rows : [h('p', {class: 'empty'}, empty)]),
    ...(customersError ? [h('p', {class: 'hint'}, 'The customer book could not be read: ' + customersError)] : []));
  showPicked();
}
function drawRouteNote() {
  const view = S.integrationsView();
  const port = S.textOf(view.modemPort).trim();
  const mspaceReady = view.mspaceApiKeyConfigured === true && S.textOf(view.mspaceUsername).trim() && S.textOf(view.mspaceSenderId).trim();
  const modemOption = ui.bulk.route.querySelector('option[value="modem"]');
  modemOption.textContent = port ? 'GSM modem (' + port + ')' : 'GSM modem (no port saved)';
  modemOption.disabled = !port;
  const mspaceOption = ui.bulk.route.querySelector('option[value="mspace"]');
  mspaceOption.textContent = mspaceReady ? 'MSpace Bulk SMS' : 'MSpace Bulk SMS (not set up)';
  if (!ui.routeTouched) {
    const preferred = S.textOf(view.defaultSmsChannel).toLowerCase() === 'modem' && port ? 'modem' : 'mspace';
    ui.bulk.route.value = preferred;
  }
  const note = $('#msgRouteNote', ui.bulk.form);
  note.textContent = ui.bulk.route.value === 'modem'
    ? 'Each number is sent in turn through the modem; allow about ten seconds a number.'
    : mspaceReady ? 'Sent by MSpace Bulk SMS with sender ID ' + S.textOf(view.mspaceSenderId) + '.'
      : 'Set up MSpace (user name, secret key and sender ID) under Integrations, or choose the modem.';
}
async function sendBulk() {
  const form = ui.bulk.form, box = $('#msgBulkReply', form);
  Z.clearErrors(form);
  box.hidden = true;
  const numbers = numbersToSend();
  const channel = ui.bulk.route.value;
  const timeout = channel === 'modem' ? Math.max(MSPACE_TIMEOUT_MS, (numbers.length + 1) * MODEM_SEND_MS) : MSPACE_TIMEOUT_MS;
  await Z.withBusy($('#msgBulkSend', form), 'Sending…', async () => {
    try {
      const reply = await Z.api('POST', '/api/zanovi/sms/send', {recipient: numbers.join(','), message: form.message.value, channel}, {timeout});
      report(box, reply);
      Z.toast(S.textOf(reply.message) || 'Sent.');
    } catch (err) {
      reportError(box, err);
    }
    await S.loadInfo();
  });
}

// ---- SMS log ----
function drawLog() {
  const info = Z.suite.info();
  const log = info ? S.listOf(info.smsLogs).filter(e => e && typeof e === 'object') : [];
  ui.log.replaceChildren(
    h('h2', null, icon('fa-clock-rotate-left'), 'Bulk SMS log'),
    h('p', {class: 'card-note'}, 'The latest bulk SMS sends, newest first (50 are kept).'),
    !info && Z.suite.infoError() ? S.loadProblem('The SMS log could not be read: ' + Z.suite.infoError(), S.loadInfo)
      : log.length ? h('div', {class: 'tbl-wrap'}, h('table', {class: 'tbl sms-log', id: 'msgLog'},
        h('thead', null, h('tr', null, ['When', 'Route', 'Recipients', 'Outcome', 'Details'].map(t => h('th', {scope: 'col'}, t)))),
        h('tbody', null, log.map(e => h('tr', null, h('td', {class: 'num'}, S.textOf(e.createdAt)), h('td', null, S.textOf(e.channel)),
          h('td', {class: 'num r'}, S.textOf(e.recipients)), h('td', null, S.textOf(e.status)), h('td', null, S.textOf(e.summary)))))))
        : h('p', {class: 'card-note'}, info ? 'No bulk SMS sent yet.' : 'Loading the SMS log…'));
}

// ---- One message ----
function buildSingle() {
  const text = messageBox('msgOneText', 'message', 'msgOneCount');
  const channel = S.selectOf('msgOneChannel', 'channel', CHANNELS);
  const recipient = S.textInput('msgOneTo', 'recipient', {spellcheck: 'false', list: 'msgOneContacts'});
  const contacts = h('datalist', {id: 'msgOneContacts'});
  const subject = S.textInput('msgOneSubject', 'subject');
  const form = h('form', {class: 'card grid', id: 'msgOneForm', novalidate: true, autocomplete: 'off'},
    h('h2', null, icon('fa-comments'), 'Send one message'),
    h('p', {class: 'card-note', id: 'msgOneProvider', 'aria-live': 'polite'}),
    h('div', {class: 'grid two'},
      S.field('msgOneChannel', 'Channel', channel),
      S.field('msgOneTo', 'To', recipient, 'A phone number, or an e-mail address for e-mail.')),
    contacts,
    h('div', {class: 'field', id: 'msgOneSubjectField'}, h('label', {for: 'msgOneSubject'}, 'Subject'), subject,
      h('span', {class: 'hint', id: 'msgOneSubjectHint'})),
    h('div', {class: 'field'}, h('label', {for: 'msgOneText'}, 'Message'), text.box, text.count),
    h('div', {class: 'form-error', hidden: true}),
    h('div', {class: 'actions'},
      h('button', {type: 'submit', class: 'btn primary', id: 'msgOneSend', 'data-needs': 'canCreate canEdit'}, icon('fa-paper-plane'), 'Send message')),
    S.replyLine('msgOneReply'));
  subject.setAttribute('aria-describedby', 'msgOneSubjectHint');
  channel.addEventListener('change', drawSingleChannel);
  form.addEventListener('submit', e => { e.preventDefault(); sendOne(); });
  return {form, channel, recipient, contacts, subject, text};
}
function productName() {
  const info = Z.suite.info();
  return S.textOf(info && (info.productName || info.appName)) || 'Zanovi Stay';
}
function providerOf(channel) {
  const view = S.integrationsView();
  return S.textOf(view[PROVIDER_KEYS[channel]]).trim().toLowerCase() || PROVIDER_DEFAULTS[channel];
}
function drawSingleChannel() {
  const single = ui.single, channel = single.channel.value;
  const provider = providerOf(channel);
  $('#msgOneProvider', single.form).textContent = 'Sent through ' + (PROVIDER_NAMES[provider] || provider) +
    (channel === 'whatsapp' && provider === 'direct_wa' ? ': WhatsApp opens on this computer with the message ready to send.' : '.') +
    ' Change the provider under Integrations.';
  $('#msgOneSubjectField', single.form).hidden = channel !== 'email';
  $('#msgOneSubjectHint', single.form).textContent = 'Leave empty for "' + productName() + ' Notification".';
  single.text.count.hidden = channel !== 'sms';
  single.recipient.setAttribute('inputmode', channel === 'email' ? 'email' : 'tel');
  const list = people().map(p => channel === 'email' ? p.email : p.phone).filter(Boolean);
  single.contacts.replaceChildren(...Array.from(new Set(list)).map(v => h('option', {value: v})));
}
// WhatsApp's own link for a number and a text: digits only, local 07/01 numbers as Kenyan.
function whatsAppLink(recipient, message) {
  let digits = S.textOf(recipient).replace(/\D/g, '');
  if (digits.length === 10 && digits[0] === '0') digits = '254' + digits.slice(1);
  else if (digits.length === 9 && /^[71]/.test(digits)) digits = '254' + digits;
  return 'https://wa.me/' + digits + '?text=' + encodeURIComponent(message);
}
async function sendOne() {
  const single = ui.single, form = single.form, box = $('#msgOneReply', form);
  Z.clearErrors(form);
  box.hidden = true;
  const channel = single.channel.value;
  const request = {channel, recipient: form.recipient.value, message: form.message.value};
  if (channel === 'email') request.subject = form.subject.value;
  await Z.withBusy($('#msgOneSend', form), 'Sending…', async () => {
    try {
      const reply = await Z.api('POST', '/api/zanovi/messaging/send', request, {timeout: MSPACE_TIMEOUT_MS});
      if (reply.directWa === true) {
        await Z.api('POST', '/api/zanovi/open-url', {url: whatsAppLink(request.recipient, request.message.trim())});
      }
      report(box, reply);
      Z.toast(S.textOf(reply.message) || 'Sent.');
    } catch (err) {
      reportError(box, err);
    }
    if (channel === 'sms') await S.loadInfo();
  });
}

// ---- Request a provider ----
function buildRequest() {
  const form = h('form', {class: 'card grid', id: 'msgAskForm', novalidate: true, autocomplete: 'off'},
    h('h2', null, icon('fa-plug'), 'Request a provider'),
    h('p', {class: 'card-note'}, 'Use an SMS, e-mail or WhatsApp service we do not offer yet? Tell us which, and we will look at adding it.'),
    h('div', {class: 'grid two'},
      S.field('msgAskChannel', 'Channel', S.selectOf('msgAskChannel', 'channel', [['SMS', 'SMS'], ['Email', 'E-mail'], ['WhatsApp', 'WhatsApp']])),
      S.field('msgAskName', 'Provider name', S.textInput('msgAskName', 'providerName')),
      S.field('msgAskCountry', 'Country or region', S.textInput('msgAskCountry', 'country')),
      S.field('msgAskContact', 'How we reach you', S.textInput('msgAskContact', 'contact', {spellcheck: 'false'}),
        'An e-mail address or a WhatsApp number.'),
      S.field('msgAskBusiness', 'Business name', S.textInput('msgAskBusiness', 'businessName'))),
    h('div', {class: 'field'}, h('label', {for: 'msgAskNotes'}, 'Notes'), h('textarea', {id: 'msgAskNotes', name: 'notes', rows: 3})),
    h('div', {class: 'form-error', hidden: true}),
    h('div', {class: 'actions'},
      h('button', {type: 'submit', class: 'btn primary', id: 'msgAskSend'}, icon('fa-paper-plane'), 'Send request')),
    S.replyLine('msgAskReply'));
  Z.formSubmit(form, {
    busyLabel: 'Sending…',
    call(f) {
      $('#msgAskReply', f).hidden = true;
      return Z.api('POST', '/api/zanovi/provider-request', {
        channel: f.channel.value, providerName: f.providerName.value, country: f.country.value,
        contact: f.contact.value, notes: f.notes.value, businessName: f.businessName.value
      });
    },
    errors: [[/provider name/i, '#msgAskName'], [/email|phone/i, '#msgAskContact']],
    refresh: false,
    done(reply, f) {
      const message = reply.synced === true
        ? 'Request sent. Reference ' + S.textOf(reply.ticketRef) + '.'
        : 'Request saved as ' + S.textOf(reply.ticketRef) + '. It is sent as soon as this computer is online.';
      S.showReply($('#msgAskReply', f), true, message);
      f.providerName.value = '';
      f.notes.value = '';
    },
    toast: reply => reply.synced === true ? 'Provider request sent.' : 'Provider request saved.'
  });
  return form;
}

// ---- Panel ----
function build() {
  ui = {routeTouched: false, log: h('div', {class: 'card', id: 'msgLogCard'})};
  ui.bulk = buildBulk();
  ui.single = buildSingle();
  ui.ask = buildRequest();
  ui.root = h('div', {class: 'view messaging-view'},
    h('div', {class: 'cols'}, ui.bulk.form, h('div', {class: 'grid'}, ui.single.form, ui.log)),
    ui.ask);
}
function render() {
  if (!panel || !panel.body) return;
  if (!ui) build();
  if (!panel.body.contains(ui.root)) panel.body.replaceChildren(ui.root);
  drawPeople();
  drawRouteNote();
  drawSingleChannel();
  drawLog();
}
S.setRenderer('messaging', render);
panel = Z.register({
  id: 'messaging', title: 'Messaging', icon: 'fa-comment-sms',
  show() {
    render();
    S.loadInfo();
    if (!customers || Date.now() - customersAt > CUSTOMERS_STALE_MS) loadCustomers();
  },
  update(st, body) {
    if (!ui) return;
    const a = document.activeElement;
    if (!(a && body && body.contains(a) && a.matches('input,select,textarea'))) drawPeople();
    S.refreshInfoQuietly(body);
  }
});
})();
