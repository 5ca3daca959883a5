// The team-sync screen: the cloud sync room (room code and pass key), background cloud sync on or
// off, "Sync now" with the engine's own report, the time of the last sync, and the link (with its
// QR code) that phones on the hotel's network open to reach this desk. Settings are saved through
// POST /api/zanovi/integrations like every other integration; a sync is POST
// /api/zanovi/sync/cloud-now, which replays the actions mobile users queued through this desk's
// own rules, so the shared state is reloaded after it.
(function () {
'use strict';
const Z = window.Zanovi;
const {h, icon, $} = Z;
const S = Z.suite;

let panel = null, ts = null;

function passNow(configured) {
  return configured
    ? h('span', {class: 'pill pill-ok'}, icon('fa-key'), 'Saved')
    : h('span', {class: 'pill pill-warn'}, icon('fa-key'), 'Not set');
}

function build() {
  const room = S.textInput('tsRoom', 'syncRoomCode', {autocapitalize: 'characters', spellcheck: 'false', minlength: '4', 'aria-describedby': 'tsRoomHint'});
  const pass = h('input', {type: 'password', id: 'tsPass', name: 'syncPasskey', autocomplete: 'new-password', spellcheck: 'false',
    'aria-describedby': 'tsPassNow tsPassHint'});
  const cloud = h('input', {type: 'checkbox', id: 'tsCloud', name: 'cloudSyncEnabled', role: 'switch', 'data-needs': 'canManageSettings'});
  cloud.addEventListener('change', () => switchCloud(cloud));
  const last = h('p', {class: 'card-note ts-last', id: 'tsLast', 'aria-live': 'polite'});
  const reply = S.replyLine('tsReply');
  const form = h('form', {class: 'card grid', id: 'tsForm', novalidate: true, autocomplete: 'off'},
    h('h2', null, icon('fa-cloud'), 'Cloud sync room'),
    h('p', {class: 'card-note'}, 'Phones and desks in other places join the same room with the same room code and pass key. ' +
      'A sync sends this desk\'s rooms, stays and folios to the room and brings in the actions staff queued on their phones; ' +
      'each one is checked by this desk\'s own rules.'),
    h('div', {class: 'grid two'},
      h('div', {class: 'field'}, h('label', {for: 'tsRoom'}, 'Room code'), room,
        h('span', {class: 'hint', id: 'tsRoomHint'}, 'At least 4 characters; saved in capitals.')),
      h('div', {class: 'field secret-field', 'data-secret': 'syncPasskey'},
        h('label', {for: 'tsPass'}, 'Pass key'), pass,
        h('div', {class: 'secret-now', id: 'tsPassNow'}, passNow(false)),
        h('span', {class: 'hint', id: 'tsPassHint'}, 'At least 4 characters. Leave empty to keep the saved pass key.'))),
    S.checkRow(cloud, 'Sync in the background',
      'While switched on, this desk syncs with the room about once a minute, using the saved room code and pass key.', 'switch'),
    h('div', {class: 'form-error', hidden: true}),
    h('div', {class: 'actions'},
      h('button', {type: 'submit', class: 'btn primary', id: 'tsSyncNow', 'data-needs': 'canCreate canEdit'}, icon('fa-rotate'), 'Sync now'),
      h('button', {type: 'button', class: 'btn', id: 'tsSave', 'data-needs': 'canManageSettings', onclick: e => saveRoom(e.currentTarget)},
        icon('fa-check'), 'Save room')),
    reply, last);

  Z.formSubmit(form, {
    button: () => $('#tsSyncNow', form),
    busyLabel: 'Syncing…',
    before(f) {
      $('#tsReply', f).hidden = true;
      return true;
    },
    call(f) {
      // Blank values let the engine use the saved room code and pass key.
      return Z.api('POST', '/api/zanovi/sync/cloud-now', {syncRoomCode: f.syncRoomCode.value.trim(), syncPasskey: f.syncPasskey.value.trim()},
        {timeout: 60000});
    },
    // A refusal shows above the buttons in the engine's words; what was typed stays.
    errors: [],
    refresh: true,
    async done(r, f) {
      S.showReply($('#tsReply', f), true, S.textOf(r.message) || 'Cloud Sync completed.');
      f.syncPasskey.value = '';
      await S.loadInfo();
      fill(true);
    },
    toast: r => S.textOf(r.message)
  });
  const qr = h('img', {class: 'ts-qr', id: 'tsQr', width: 180, height: 180, alt: ''});
  const linkBox = h('p', {class: 'ts-link', id: 'tsLink'});
  const linkNote = h('p', {class: 'hint', id: 'tsLinkNote'});
  const phone = h('div', {class: 'card grid', id: 'tsPhone'},
    h('h2', null, icon('fa-mobile-screen'), 'Phones on this network'),
    h('p', {class: 'card-note'}, 'A phone on the hotel\'s Wi-Fi opens this desk at the link below. Scan the code with the phone\'s camera, or type the link into its browser.'),
    h('div', {class: 'ts-phone'}, qr, h('div', null, linkBox, linkNote)));

  ts = {form, room, pass, cloud, last, qr, linkBox, linkNote, phone, shownLink: ''};
}

async function saveRoom(button) {
  const f = ts.form;
  const changes = {syncRoomCode: f.syncRoomCode.value.trim()};
  if (f.syncPasskey.value.trim()) changes.syncPasskey = f.syncPasskey.value.trim();
  await Z.withBusy(button, 'Saving…', async () => {
    try {
      const reply = await S.saveIntegrations(changes);
      f.syncPasskey.value = '';
      Z.toast(S.textOf(reply.message));
    } catch (err) {
      Z.toast(err.message, true);
    }
  });
  fill(true);
}

async function switchCloud(box) {
  const on = box.checked;
  box.disabled = true;
  try {
    await S.saveIntegrations({cloudSyncEnabled: on});
    Z.toast(on ? 'Background cloud sync switched on.' : 'Background cloud sync switched off.');
  } catch (err) {
    box.checked = !on;
    Z.toast(err.message, true);
  } finally {
    box.disabled = false;
  }
}

// Fills the fields from the information reply. Typed text stays unless `force` (after a save).
function fill(force) {
  if (!ts || !S.info()) return;
  const view = S.integrationsView();
  const typing = ts.form.contains(document.activeElement) && document.activeElement.matches('input[type="text"],input[type="password"]');
  if (force || (!typing && !ts.room.value)) ts.room.value = S.textOf(view.syncRoomCode);
  $('#tsPassNow', ts.form).replaceChildren(passNow(view.syncPasskeyConfigured === true));
  ts.pass.placeholder = view.syncPasskeyConfigured === true ? 'Type to replace' : '';
  if (!ts.cloud.disabled) ts.cloud.checked = view.cloudSyncEnabled === true;
  const last = S.textOf(view.lastCloudSyncAt);
  ts.last.replaceChildren(icon('fa-clock-rotate-left'), ' ', last ? 'Last cloud sync: ' + last : 'Not synced with the cloud yet.');

  const link = S.textOf(S.info().lanPhoneURL);
  if (link && link !== ts.shownLink) {
    ts.shownLink = link;
    ts.linkBox.replaceChildren(h('a', {href: link, target: '_blank', rel: 'noopener'}, link));
    ts.qr.alt = 'QR code of the phone link ' + link;
    // The engine draws the code of the same link; the query only makes a new link load afresh.
    ts.qr.src = '/phone-link-qr.svg?l=' + encodeURIComponent(link);
  }
  ts.linkNote.textContent = /^http:\/\/127\./.test(link)
    ? 'This computer has no network address phones can reach. Connect it to the hotel\'s network, then reopen this screen.'
    : 'The phone must be on the same network as this computer.';
}

function render() {
  const body = panel && panel.body;
  if (!body) return;
  if (!ts) build();
  if (!S.info()) {
    body.replaceChildren(S.infoError() ? S.loadProblem('The team sync settings could not be read: ' + S.infoError(), S.loadInfo)
      : h('div', {class: 'empty'}, 'Loading team sync settings…'));
    return;
  }
  if (!body.contains(ts.form)) body.replaceChildren(h('div', {class: 'cols'}, ts.form, ts.phone));
  fill(false);
}

S.setRenderer('team-sync', render);
panel = Z.register({
  id: 'team-sync', title: 'Team sync', icon: 'fa-rotate',
  show() { render(); S.loadInfo(); },
  update(st, body) { S.refreshInfoQuietly(body); }
});
})();
