// The Backups screen: the last backup and the next one due, "Back up now", the backup password
// and schedule, the folders (with the desktop's folder chooser and the synced drives found on
// this computer), the saved backups with download and restore, a restore from an uploaded
// .znvbkp file, and the Remote Cloud vault. Everything is said in the engine's own words.
(function () {
'use strict';
const Z = window.Zanovi;
const {h, icon, api, toast, withBusy, confirmBox, formDialog, formSubmit} = Z;
const {field, textInput, selectOf, checkRow, replyLine, showReply, loadProblem, textOf, listOf, plural} = Z.suite;

const INTERVALS = [['hourly', 'Every hour'], ['6hours', 'Every 6 hours'], ['daily', 'Every day'], ['weekly', 'Every week']];
const OUTCOMES = {never: 'No backup yet', ok: 'Saved', warning: 'Saved with a warning', error: 'Failed'};
const RUN_TIMEOUT_MS = 600000, RESTORE_TIMEOUT_MS = 600000;
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

let panel = null, view = null, status = null, loadError = '', loading = null, dirty = false;
let cloud = {items: null, error: '', loading: false};

function bytesText(n) {
  const v = Number(n) || 0;
  if (v < 1024) return v + ' B';
  if (v < 1024 * 1024) return (v / 1024).toFixed(1) + ' KB';
  return (v / 1024 / 1024).toFixed(1) + ' MB';
}
// "2025-03-14 09:05:07" or a backup file name's "20250314_090507" as "14 Mar 2025, 09:05".
function whenText(text) {
  const t = textOf(text);
  let m = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})/.exec(t) || /(\d{4})(\d{2})(\d{2})_(\d{2})(\d{2})\d{2}\.znvbkp$/i.exec(t);
  if (!m) return t;
  return Number(m[3]) + ' ' + MONTHS[Number(m[2]) - 1] + ' ' + m[1] + ', ' + m[4] + ':' + m[5];
}
function backupDate(entry) {
  const fromName = whenText(entry.fileName);
  return fromName !== textOf(entry.fileName) ? fromName : whenText(entry.modifiedAt) || textOf(entry.fileName);
}
function saveBlob(name, base64) {
  const raw = atob(base64);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  const url = URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}));
  const link = h('a', {href: url, download: name, hidden: true});
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 30000);
}

async function load() {
  if (loading) return loading;
  loading = (async () => {
    try {
      status = await api('GET', '/api/zanovi/backup/status');
      loadError = '';
    } catch (err) {
      loadError = err.message;
    } finally {
      loading = null;
    }
    render();
  })();
  return loading;
}

// ---- Building the screen ----
function build() {
  const runReply = replyLine('bkRunReply');
  const statusCard = h('section', {class: 'card', id: 'bkStatus', 'aria-labelledby': 'bkStatusHead'},
    h('div', {class: 'card-head'}, h('h2', {id: 'bkStatusHead'}, icon('fa-shield-halved'), 'Backup status')),
    h('dl', {class: 'facts', id: 'bkFacts'}),
    h('div', {class: 'actions'},
      h('button', {type: 'button', class: 'btn primary', id: 'bkRunNow', 'data-needs': 'canManageSettings', onclick: e => runNow(e.currentTarget, false)},
        icon('fa-shield-halved'), 'Back up now'),
      h('button', {type: 'button', class: 'btn', id: 'bkRunDownload', 'data-needs': 'canManageSettings', onclick: e => runNow(e.currentTarget, true)},
        icon('fa-file-export'), 'Back up now and download')),
    runReply);

  const settings = h('form', {class: 'card grid', id: 'bkSettings', novalidate: true, autocomplete: 'off'},
    h('h2', null, icon('fa-sliders'), 'Backup settings'),
    field('bkPassword', 'Backup password', h('input', {type: 'password', id: 'bkPassword', name: 'passphrase', autocomplete: 'new-password'}),
      'At least 4 characters. Every backup is locked with it; without it a backup cannot be restored. Leave empty to keep the saved password.'),
    checkRow(h('input', {type: 'checkbox', id: 'bkEnabled', name: 'enabled'}), 'Back up automatically', 'Needs a backup password.'),
    h('div', {class: 'grid two'},
      field('bkInterval', 'How often', selectOf('bkInterval', 'interval', INTERVALS)),
      field('bkKeep', 'Backups to keep', h('input', {type: 'number', id: 'bkKeep', name: 'keepCount', min: 3, max: 365, step: 1, inputmode: 'numeric'}),
        'The newest 3 to 365 backups are kept in each folder; older ones are deleted.')),
    folderField('bkLocal', 'localFolder', 'Backup folder on this computer', 'Leave empty for the program\'s own backups folder.'),
    folderField('bkNetwork', 'networkFolder', 'Second copy in (optional)', 'A shared folder, USB drive or synced drive such as Google Drive or Dropbox.'),
    h('div', {class: 'chips', id: 'bkDrives'}),
    checkRow(h('input', {type: 'checkbox', id: 'bkCloud', name: 'remoteCloudEnabled'}), 'Also keep a copy in Remote Cloud', 'Each backup is uploaded locked with your backup password.'),
    field('bkCloudEmail', 'Remote Cloud e-mail', h('input', {type: 'email', id: 'bkCloudEmail', name: 'cloudEmail', autocomplete: 'off', autocapitalize: 'none', spellcheck: 'false'}),
      'Names your cloud vault. Leave empty to use this computer\'s ID.'),
    checkRow(h('input', {type: 'checkbox', id: 'bkNotify', name: 'notificationsEnabled'}), 'Show a desktop notification after each backup', null),
    h('div', {class: 'form-error', hidden: true}),
    h('div', {class: 'actions'}, h('button', {type: 'submit', class: 'btn primary', id: 'bkSave', 'data-needs': 'canManageSettings'}, icon('fa-check'), 'Save backup settings')));
  formSubmit(settings, {
    before(f) {
      const pass = f.passphrase.value.trim();
      if (pass && pass.length < 4) return ['A backup password has at least 4 characters.', '#bkPassword'];
      const keep = Number(f.keepCount.value);
      if (!Number.isInteger(keep) || keep < 3 || keep > 365) return ['Keep between 3 and 365 backups.', '#bkKeep'];
      return true;
    },
    call(f) {
      return api('POST', '/api/zanovi/backup/config', {
        enabled: f.enabled.checked, interval: f.interval.value, keepCount: Number(f.keepCount.value),
        localFolder: f.localFolder.value.trim(), networkFolder: f.networkFolder.value.trim(),
        remoteCloudEnabled: f.remoteCloudEnabled.checked, cloudEmail: f.cloudEmail.value.trim(),
        passphrase: f.passphrase.value.trim(), notificationsEnabled: f.notificationsEnabled.checked
      });
    },
    errors: [[/password/i, '#bkPassword'], [/folder/i, '#bkLocal']],
    refresh: false,
    done(reply) { status = reply; dirty = false; settings.passphrase.value = ''; render(); },
    toast: 'Backup settings saved.'
  });
  settings.addEventListener('input', () => { dirty = true; });

  const upload = h('input', {type: 'file', id: 'bkUpload', accept: '.znvbkp', hidden: true});
  upload.addEventListener('change', () => {
    const file = upload.files && upload.files[0];
    upload.value = '';
    if (file) restoreUpload(file);
  });
  const saved = h('section', {class: 'card', id: 'bkSaved', 'aria-labelledby': 'bkSavedHead'},
    h('div', {class: 'card-head'}, h('h2', {id: 'bkSavedHead'}, icon('fa-clock-rotate-left'), 'Saved backups'),
      h('button', {type: 'button', class: 'btn', id: 'bkUploadBtn', 'data-needs': 'canManageSettings', onclick: () => upload.click()},
        icon('fa-clock-rotate-left'), 'Restore from a file…')),
    upload,
    h('p', {class: 'hint list-count', id: 'bkCount', 'aria-live': 'polite'}),
    h('div', {class: 'list', id: 'bkList'}),
    replyLine('bkRestoreReply'));

  const vault = h('section', {class: 'card', id: 'bkVault', 'aria-labelledby': 'bkVaultHead'},
    h('div', {class: 'card-head'}, h('h2', {id: 'bkVaultHead'}, icon('fa-cloud'), 'Remote Cloud'),
      h('button', {type: 'button', class: 'btn', id: 'bkVaultLoad', onclick: e => loadVault(e.currentTarget)}, icon('fa-arrows-rotate'), 'Show cloud backups')),
    h('p', {class: 'card-note'}, 'Backups kept off-site in your Remote Cloud vault. They open only with your backup password.'),
    h('div', {class: 'list', id: 'bkVaultList'}),
    replyLine('bkVaultReply'));

  view = {statusCard, settings, saved, vault, runReply};
}
function folderField(id, name, label, hint) {
  const input = textInput(id, name, {spellcheck: 'false'});
  const pick = h('button', {type: 'button', class: 'btn', 'data-needs': 'canManageSettings', 'aria-label': 'Choose ' + label.toLowerCase(),
    onclick: e => pickFolder(e.currentTarget, input)}, icon('fa-magnifying-glass'), 'Choose…');
  const f = field(id, label, h('div', {class: 'input-row'}, input, pick), hint);
  return f;
}
async function pickFolder(button, input) {
  await withBusy(button, 'Waiting…', async () => {
    try {
      const reply = await api('POST', '/api/zanovi/backup/pick-folder', {initialPath: input.value.trim()}, {timeout: 130000});
      input.value = textOf(reply.path);
      dirty = true;
      input.focus();
    } catch (err) {
      // Cancelled, or no folder chooser on this computer: type the folder instead.
      if (err && err.body && err.body.cancelled) toast('No folder chosen. You can also type the folder.');
      else toast(err.message, true);
    }
  });
}

// ---- Drawing ----
function render() {
  if (!panel) return;
  const body = panel.body;
  if (!view) build();
  if (!status) {
    body.replaceChildren(loadError ? loadProblem('The backup settings could not be read: ' + loadError, load)
      : h('div', {class: 'card empty'}, 'Loading the backup settings…'));
    return;
  }
  if (!body.contains(view.statusCard)) body.replaceChildren(view.statusCard, view.settings, view.saved, view.vault);
  const c = status.config || {};
  const facts = view.statusCard.querySelector('#bkFacts');
  const outcome = textOf(c.lastBackupStatus) || 'never';
  facts.replaceChildren(...[
    h('dt', null, 'Last backup'), h('dd', {id: 'bkLast'}, c.lastBackupAt ? whenText(c.lastBackupAt) : 'Never'),
    h('dt', null, 'Outcome'), h('dd', {id: 'bkOutcome'}, h('span', {class: 'outcome-' + outcome}, OUTCOMES[outcome] || outcome),
      c.lastBackupMessage ? h('span', {class: 'hint block'}, textOf(c.lastBackupMessage)) : null),
    h('dt', null, 'Next automatic backup'), h('dd', {id: 'bkNext'}, c.enabled ? (c.nextBackupAt ? whenText(c.nextBackupAt) : 'At the next check') : 'Automatic backups are off'),
    h('dt', null, 'Backup password'), h('dd', {id: 'bkPassState'}, c.passphraseConfigured ? 'Set (' + textOf(c.passphraseMask) + ')' : 'Not set'),
    c.lastCloudBackupAt ? h('dt', null, 'Last Remote Cloud copy') : null,
    c.lastCloudBackupAt ? h('dd', null, whenText(c.lastCloudBackupAt)) : null].filter(Boolean));
  if (!dirty) fillSettings(c);
  drawDrives();
  drawSaved();
  drawVault();
}
function fillSettings(c) {
  const f = view.settings;
  f.enabled.checked = c.enabled === true;
  f.interval.value = INTERVALS.some(([v]) => v === c.interval) ? c.interval : 'daily';
  f.keepCount.value = String(c.keepCount || 30);
  f.localFolder.value = textOf(c.localFolder);
  f.networkFolder.value = textOf(c.networkFolder);
  f.remoteCloudEnabled.checked = c.remoteCloudEnabled === true;
  f.cloudEmail.value = textOf(c.cloudEmail);
  f.notificationsEnabled.checked = c.notificationsEnabled !== false;
  f.passphrase.placeholder = c.passphraseConfigured ? 'Saved (' + textOf(c.passphraseMask) + ')' : 'Not set';
}
function drawDrives() {
  const box = view.settings.querySelector('#bkDrives');
  const drives = listOf(status.detectedDrives);
  box.hidden = !drives.length;
  box.replaceChildren(...(drives.length ? [h('span', {class: 'hint'}, 'Found on this computer:')] : []),
    ...drives.map(d => h('button', {type: 'button', class: 'btn small chip', title: textOf(d.path),
      onclick: () => { view.settings.networkFolder.value = textOf(d.path); dirty = true; view.settings.networkFolder.focus(); }},
      icon('fa-plug'), 'Use ' + textOf(d.name))));
}
function drawSaved() {
  const list = view.saved.querySelector('#bkList'), count = view.saved.querySelector('#bkCount');
  const backups = listOf(status.backups);
  count.textContent = backups.length ? plural(backups.length, 'saved backup', 'saved backups') + '.' : '';
  list.replaceChildren(...(backups.length ? backups.map(savedItem)
    : [h('div', {class: 'empty'}, 'No backups saved yet. Press "Back up now" to make the first.')]));
}
function savedItem(b) {
  const when = backupDate(b);
  return h('div', {class: 'list-item', 'data-backup': textOf(b.fileName)},
    h('div', {class: 'li-main'},
      h('div', {class: 'li-title'}, when, b.matchesApp === false ? h('span', {class: 'pill pill-muted'}, 'Another program') : null),
      h('div', {class: 'li-sub'}, [textOf(b.location), bytesText(b.sizeBytes), textOf(b.fileName)].filter(Boolean).join(' · '))),
    h('div', {class: 'actions'},
      h('button', {type: 'button', class: 'btn small', 'data-needs': 'canExport canManageSettings', 'aria-label': 'Download backup of ' + when,
        onclick: e => download(b, e.currentTarget)}, icon('fa-file-export'), 'Download'),
      h('button', {type: 'button', class: 'btn small danger', 'data-needs': 'canManageSettings', 'aria-label': 'Restore backup of ' + when,
        onclick: () => confirmRestore('the backup of ' + when, {filePath: textOf(b.fullPath)})}, icon('fa-clock-rotate-left'), 'Restore')));
}

// ---- Actions ----
async function runNow(button, andDownload) {
  const c = (status && status.config) || {};
  let passphrase = '';
  if (!c.passphraseConfigured) {
    passphrase = await askPassword('Set a backup password', 'Choose a backup password of at least 4 characters. It locks this and later backups; keep it safe.');
    if (passphrase === null) return;
  }
  showReply(view.runReply, true, 'Backing up… The desk keeps working meanwhile.');
  await withBusy(button, 'Backing up…', async () => {
    try {
      const reply = await api('POST', '/api/zanovi/backup/run-now', {passphrase, downloadBase64: andDownload}, {timeout: RUN_TIMEOUT_MS});
      showReply(view.runReply, reply.status !== 'warning', textOf(reply.message));
      if (andDownload && reply.dataBase64) saveBlob(textOf(reply.fileName), reply.dataBase64);
    } catch (err) {
      showReply(view.runReply, false, err.message);
    }
  });
  await load();
}
async function download(b, button) {
  await withBusy(button, 'Preparing…', async () => {
    try {
      const reply = await api('GET', '/api/zanovi/backup/download?file=' + encodeURIComponent(textOf(b.fileName)) +
        '&source=' + (b.location === 'Your Drive / Shared Folder' ? 'network' : 'local'), undefined, {timeout: RESTORE_TIMEOUT_MS});
      saveBlob(textOf(reply.fileName), reply.dataBase64);
    } catch (err) {
      toast(err.message, true);
    }
  });
}
function restoreUpload(file) {
  if (!/\.znvbkp$/i.test(file.name)) { toast('Choose a backup file (.znvbkp).', true); return; }
  const reader = new FileReader();
  reader.onload = () => {
    const text = String(reader.result || '');
    confirmRestore('the backup file ' + file.name, {dataBase64: text.slice(text.indexOf(',') + 1)});
  };
  reader.onerror = () => toast('The file could not be read.', true);
  reader.readAsDataURL(file);
}

// One dialog asks for the password (optional when one is saved) and confirms what is restored.
let restoreDlg = null, restoreSource = null;
function restoreDialog() {
  if (restoreDlg) return restoreDlg;
  restoreDlg = formDialog({
    id: 'bkRestoreDlg', title: 'Restore backup', icon: 'fa-clock-rotate-left', submit: {label: 'Restore', id: 'bkRestoreGo', cls: 'danger'},
    fields: [h('p', {id: 'bkRestoreWhat'}),
      field('bkRestorePass', 'Backup password', h('input', {type: 'password', id: 'bkRestorePass', name: 'passphrase', autocomplete: 'off'}),
        'The password the backup was made with.')],
    before(f) {
      const pass = f.passphrase.value.trim();
      const saved = status && status.config && status.config.passphraseConfigured;
      if (!saved && pass.length < 4) return ['Enter the backup password (at least 4 characters).', '#bkRestorePass'];
      return true;
    },
    busyLabel: 'Restoring…',
    call(f) {
      const body = Object.assign({}, restoreSource.body, {passphrase: f.passphrase.value.trim()});
      if (restoreSource.cloudId) return api('POST', '/api/zanovi/backup/cloud/restore', {backupId: restoreSource.cloudId, passphrase: body.passphrase}, {timeout: RESTORE_TIMEOUT_MS});
      return api('POST', '/api/zanovi/backup/restore', body, {timeout: RESTORE_TIMEOUT_MS});
    },
    errors: [[/password/i, '#bkRestorePass']],
    done(reply) { showReply(view.saved.querySelector('#bkRestoreReply'), true, textOf(reply.message)); load(); },
    toast: r => r.message
  });
  return restoreDlg;
}
function confirmRestore(what, body, cloudId) {
  const dlg = restoreDialog();
  restoreSource = {body, cloudId};
  dlg.form.reset();
  const saved = status && status.config && status.config.passphraseConfigured;
  dlg.setTitle('Restore ' + what + '?');
  dlg.form.querySelector('#bkRestoreWhat').textContent = 'The records of ' + what + ' replace the records on this computer now. ' +
    'A copy of today\'s records is kept beside them first.' + (saved ? ' Leave the password empty to use the saved one.' : '');
  dlg.open();
  dlg.form.passphrase.focus();
}
let passDlg = null, passResolve = null;
function askPassword(title, text) {
  if (!passDlg) {
    passDlg = formDialog({
      id: 'bkPassDlg', title, icon: 'fa-key', submit: {label: 'Back up', id: 'bkPassGo'},
      fields: [h('p', {id: 'bkPassText'}), field('bkNewPass', 'Backup password', h('input', {type: 'password', id: 'bkNewPass', name: 'passphrase', autocomplete: 'new-password'}))],
      before(f) { return f.passphrase.value.trim().length >= 4 ? true : ['A backup password has at least 4 characters.', '#bkNewPass']; },
      call(f) { return Promise.resolve(f.passphrase.value.trim()); },
      refresh: false,
      done(pass) { const r = passResolve; passResolve = null; if (r) r(pass); }
    });
    passDlg.dialog.addEventListener('close', () => { const r = passResolve; passResolve = null; if (r) r(null); });
  }
  passDlg.form.reset();
  passDlg.setTitle(title);
  passDlg.form.querySelector('#bkPassText').textContent = text;
  return new Promise(resolve => { passResolve = resolve; passDlg.open(); passDlg.form.passphrase.focus(); });
}

// ---- Remote Cloud ----
function vaultItems(reply) {
  for (const key of ['backups', 'items', 'files', 'data']) if (Array.isArray(reply && reply[key])) return reply[key];
  return [];
}
async function loadVault(button) {
  const line = view.vault.querySelector('#bkVaultReply');
  await withBusy(button, 'Asking Remote Cloud…', async () => {
    try {
      const reply = await api('POST', '/api/zanovi/backup/cloud/status', {});
      cloud = {items: vaultItems(reply), error: ''};
      line.hidden = true;
    } catch (err) {
      cloud = {items: null, error: err.message};
      showReply(line, false, err.message);
    }
  });
  drawVault();
}
function drawVault() {
  const list = view.vault.querySelector('#bkVaultList');
  if (!cloud.items) { list.replaceChildren(); return; }
  list.replaceChildren(...(cloud.items.length ? cloud.items.map(vaultItem) : [h('div', {class: 'empty'}, 'Your Remote Cloud vault holds no backups yet.')]));
}
function vaultItem(v) {
  const id = textOf(v.id || v.backup_id || v.backupId);
  const name = textOf(v.filename || v.fileName || v.name || id);
  const when = whenText(v.created_at || v.createdAt || v.uploaded_at || '') || backupDate({fileName: name});
  return h('div', {class: 'list-item', 'data-cloud': id},
    h('div', {class: 'li-main'}, h('div', {class: 'li-title'}, when || name),
      h('div', {class: 'li-sub'}, [name, v.size_bytes || v.sizeBytes || v.size ? bytesText(v.size_bytes || v.sizeBytes || v.size) : '', textOf(v.device_name)].filter(Boolean).join(' · '))),
    h('div', {class: 'actions'},
      h('button', {type: 'button', class: 'btn small danger', 'data-needs': 'canManageSettings', 'aria-label': 'Restore cloud backup ' + name,
        onclick: () => confirmRestore('the Remote Cloud backup of ' + (when || name), {}, id)}, icon('fa-clock-rotate-left'), 'Restore'),
      h('button', {type: 'button', class: 'btn small', 'data-needs': 'canDelete', 'aria-label': 'Delete cloud backup ' + name,
        onclick: e => deleteVault(id, when || name, e.currentTarget)}, icon('fa-trash-can'), 'Delete')));
}
async function deleteVault(id, label, button) {
  if (!await confirmBox('Delete this cloud backup?', 'Delete the Remote Cloud backup of ' + label + '? Copies on this computer are not touched.', 'Delete')) return;
  await withBusy(button, 'Deleting…', async () => {
    try {
      const reply = await api('POST', '/api/zanovi/backup/cloud/delete', {backupId: id});
      toast(textOf(reply.message) || 'Cloud backup deleted.');
      cloud.items = cloud.items.filter(v => textOf(v.id || v.backup_id || v.backupId) !== id);
      drawVault();
    } catch (err) {
      toast(err.message, true);
    }
  });
}

panel = Z.register({
  id: 'backups', title: 'Backups', icon: 'fa-shield-halved',
  show() { render(); load(); },
  update() {
    if (loading || Z.anyDialogOpen()) return;
    const a = document.activeElement;
    if (a && panel.body.contains(a) && a.matches('input,select,textarea')) return;
    load();
  }
});
})();
