// The Support, Updates and About screens, and the page's own error reports.
// Support files a ticket with the vendor (POST /api/zanovi/support-ticket) and lists the tickets
// kept by the engine (the information reply's "tickets"); a ticket that could not be sent waits
// with its local reference until the engine's background job delivers it. Updates shows the
// update state of the information reply, asks for a check (POST /api/zanovi/check-update, which
// runs in the background: the screen follows it by reloading the information reply) and applies
// a verified download (POST /api/zanovi/restart-update). About shows the program's identity and
// the vendor's contacts. Display errors of the page go to the vendor as error reports
// (POST /api/zanovi/error-report), at most three a minute.
(function () {
  'use strict';
  const Z = window.Zanovi;
  if (!Z) return;
  const {h, icon} = Z;
  const S = Z.suite;

  // ---- Error reports ----
  const REPORTS_PER_MINUTE = 3;
  const sentAt = [];
  let reporting = false;
  function clip(text, max) { return S.textOf(text).slice(0, max); }
  function reportDisplayError(message, stack) {
    // An error raised while a report is being handed over is not reported again, and a report
    // that fails is dropped quietly, so reporting can never feed itself.
    if (reporting) return;
    const now = Date.now();
    while (sentAt.length && now - sentAt[0] > 60000) sentAt.shift();
    if (sentAt.length >= REPORTS_PER_MINUTE) return;
    sentAt.push(now);
    reporting = true;
    try {
      // Sent past the shell's API caller: a refused report must not open the staff sign-in or
      // mark the engine as lost.
      const report = {
        section: location.hash.replace(/^#/, '').split('?')[0] || 'workspace',
        error_message: clip(message, 2000),
        error_stack: clip(stack, 8000),
        url: location.href,
        user_agent: navigator.userAgent
      };
      const token = Z.getToken();
      if (token) report._znvToken = token;
      fetch('/api/zanovi/error-report', {
        method: 'POST', cache: 'no-store', headers: {'Content-Type': 'application/json'}, body: JSON.stringify(report)
      }).catch(() => {});
    } catch (err) {
      // Nothing to do: the page goes on without this report.
    } finally {
      reporting = false;
    }
  }
  window.addEventListener('error', e => {
    const err = e && e.error;
    reportDisplayError((err && err.message) || (e && e.message) || 'Unexpected display issue', err && err.stack);
  });
  window.addEventListener('unhandledrejection', e => {
    const reason = e && e.reason;
    const message = reason instanceof Error ? reason.message : S.textOf(reason);
    reportDisplayError(message || 'Unexpected display issue', reason instanceof Error ? reason.stack : '');
  });

  // ---- Shared pieces ----
  function info() { return S.info() || null; }
  function drawWhenLoaded(body, what, draw) {
    if (!body) return;
    if (!info()) {
      body.replaceChildren(S.infoError()
        ? S.loadProblem('The ' + what + ' could not be read: ' + S.infoError(), S.loadInfo)
        : h('div', {class: 'empty'}, 'Loading…'));
      return;
    }
    draw();
  }
  // A link only for the schemes a contact can have; anything else shows as text.
  function safeLink(href, text) {
    const url = S.textOf(href).trim();
    if (!/^(https?:\/\/|mailto:|tel:)/i.test(url)) return h('span', null, text);
    const external = /^https?:/i.test(url);
    return h('a', {href: url, target: external ? '_blank' : null, rel: external ? 'noopener noreferrer' : null}, text);
  }
  function row(label, value) {
    return h('div', {class: 'znv-row'}, h('dt', null, label), h('dd', null, value));
  }

  // ==== Support ====
  const NO_NAME = 'Please enter your name and describe how we can help.';
  const NO_CONTACT = 'Please include your email or WhatsApp phone so we can reply.';
  let supportPanel = null, sp = null;

  function buildSupport() {
    const message = h('textarea', {id: 'spMessage', name: 'message', rows: 5, required: true});
    message.setAttribute('aria-describedby', 'spMessageHint');
    const form = h('form', {class: 'card grid', id: 'spForm', novalidate: true, autocomplete: 'off'},
      h('h2', null, icon('fa-life-ring'), 'Ask Zanovi for help'),
      h('p', {class: 'card-note'}, 'Your message goes to the Zanovi support team with this computer\'s program version and machine id. ' +
        'When the internet is down it is kept here and sent as soon as the program is back online.'),
      h('div', {class: 'grid two'},
        S.field('spName', 'Your name', S.textInput('spName', 'name', {required: true, autocomplete: 'name'})),
        S.field('spSubject', 'Subject', S.textInput('spSubject', 'subject'), 'Optional. A short title for your question.')),
      h('div', {class: 'grid two'},
        S.field('spEmail', 'Email', S.textInput('spEmail', 'email', {type: 'email', autocomplete: 'email', spellcheck: 'false'})),
        S.field('spPhone', 'WhatsApp phone', S.textInput('spPhone', 'phone', {type: 'tel', autocomplete: 'tel'}),
          'Give an email, a WhatsApp number or both, so support can reply.')),
      h('div', {class: 'field'}, h('label', {for: 'spMessage'}, 'How can we help?'), message,
        h('span', {class: 'hint', id: 'spMessageHint'}, 'Describe what you were doing and what went wrong.')),
      h('div', {class: 'form-error', hidden: true}),
      h('div', {class: 'actions'}, h('button', {type: 'submit', class: 'btn primary', id: 'spSend'}, icon('fa-paper-plane'), 'Send to support')));
    Z.formSubmit(form, {
      before(f) {
        if (!f.name.value.trim()) return [NO_NAME, '#spName'];
        if (!f.message.value.trim()) return [NO_NAME, '#spMessage'];
        if (!f.email.value.trim() && !f.phone.value.trim()) return [NO_CONTACT, '#spEmail'];
        return true;
      },
      busyLabel: 'Sending…',
      call(f) {
        return Z.api('POST', '/api/zanovi/support-ticket', {
          name: f.name.value.trim(), email: f.email.value.trim(), phone: f.phone.value.trim(),
          subject: f.subject.value.trim(), message: f.message.value.trim()
        });
      },
      errors: [[/name and describe/i, '#spName'], [/email or WhatsApp/i, '#spEmail']],
      refresh: false,
      done(reply, f) {
        f.subject.value = '';
        f.message.value = '';
        S.loadInfo();
      },
      toast: reply => reply.synced === true
        ? 'Ticket ' + S.textOf(reply.ticketRef) + ' sent to Zanovi support.'
        : 'Ticket saved here as ' + S.textOf(reply.ticketRef) + '. It will be sent to Zanovi support once the program is back online.'
    });
    sp = {
      form,
      count: h('p', {class: 'card-note', id: 'spTicketCount', role: 'status', 'aria-live': 'polite'}),
      list: h('div', {class: 'list', id: 'spTickets'})
    };
    sp.card = h('div', {class: 'card', id: 'spTicketsCard'},
      h('h2', null, icon('fa-clock-rotate-left'), 'Your tickets'), sp.count, sp.list);
  }
  function ticketItem(t) {
    const ref = S.textOf(t.ticketRef);
    const local = /^TCK-LOCAL-/.test(ref);
    const synced = t.synced === true;
    return h('div', {class: 'list-item', 'data-ticket': ref},
      h('div', {class: 'li-main'},
        h('div', {class: 'li-title'}, S.textOf(t.subject) || 'Support request'),
        h('div', {class: 'li-sub'}, (local ? 'Local reference ' : 'Zanovi reference ') + ref,
          t.createdAt ? ' · ' + S.textOf(t.createdAt) : ''),
        h('div', {class: 'li-sub znv-message'}, S.textOf(t.message)),
        h('div', {class: 'chips pills'}, synced
          ? h('span', {class: 'pill pill-ok'}, icon('fa-circle-check'), 'Sent to support')
          : h('span', {class: 'pill pill-warn'}, icon('fa-clock'), 'Waiting to send'))));
  }
  function renderSupport() {
    const body = supportPanel && supportPanel.body;
    if (!body) return;
    if (!sp) buildSupport();
    if (!body.contains(sp.form)) body.replaceChildren(sp.form, sp.card);
    const tickets = S.listOf(info() && info().tickets).filter(t => t && typeof t === 'object');
    if (!info()) {
      sp.count.textContent = S.infoError() ? 'The tickets could not be read: ' + S.infoError() : 'Loading the tickets…';
      sp.list.replaceChildren();
      return;
    }
    const waiting = tickets.filter(t => t.synced !== true).length;
    sp.count.textContent = tickets.length
      ? S.plural(tickets.length, 'ticket', 'tickets') + (waiting ? ', ' + waiting + ' waiting to be sent.' : ', all sent.')
      : '';
    sp.list.replaceChildren(...(tickets.length ? tickets.map(ticketItem)
      : [h('p', {class: 'empty'}, 'No tickets yet. Questions you send appear here.')]));
  }
  S.setRenderer('support', renderSupport);
  supportPanel = Z.register({
    id: 'support', title: 'Support', icon: 'fa-life-ring',
    show() { renderSupport(); S.loadInfo(); },
    update(st, body) { S.refreshInfoQuietly(body); }
  });

  // ==== Updates ====
  const STATUS_TEXT = {
    up_to_date: ['Up to date', 'pill-ok', 'fa-circle-check'],
    checking: ['Checking for updates', 'pill-muted', 'fa-spinner'],
    downloading: ['Downloading the update', 'pill-muted', 'fa-spinner'],
    ready_to_restart: ['Ready to restart', 'pill-warn', 'fa-rotate'],
    offline: ['Offline: the update service could not be reached', 'pill-bad', 'fa-triangle-exclamation']
  };
  const POLL_MS = 1500, SETTLE_MS = 4000, WATCH_MS = 3 * 60 * 1000;
  let updatesPanel = null, up = null, watching = 0, watchTimer = 0;

  function updateState() {
    const u = (info() && info().update) || {};
    return {
      status: S.textOf(u.status) || 'up_to_date', current: S.textOf(u.currentVersion), latest: S.textOf(u.latestVersion),
      notes: S.textOf(u.releaseNotes), ready: u.readyToRestart === true
    };
  }
  function buildUpdates() {
    up = {
      status: h('div', {class: 'scan-state', id: 'upStatus', role: 'status', 'aria-live': 'polite'}),
      facts: h('dl', {class: 'znv-facts', id: 'upFacts'}),
      notes: h('p', {class: 'znv-notes', id: 'upNotes'}),
      check: h('button', {type: 'button', class: 'btn primary', id: 'upCheck', onclick: e => checkForUpdates(e.currentTarget)},
        icon('fa-arrows-rotate'), 'Check for updates'),
      restart: h('button', {type: 'button', class: 'btn', id: 'upRestart', 'data-needs': 'canManageSettings', hidden: true,
        onclick: e => restartToApply(e.currentTarget)}, icon('fa-rotate'), 'Restart to apply'),
      reply: S.replyLine('upReply')
    };
    up.card = h('div', {class: 'card', id: 'upCard'},
      h('h2', null, icon('fa-cloud-arrow-down'), 'Software updates'),
      h('p', {class: 'card-note'}, 'The program looks for updates by itself every minute. A new version is downloaded, checked ' +
        'against its published fingerprint, and applied when the program restarts.'),
      up.status, up.facts,
      h('h3', {class: 'sub-title'}, 'Release notes'), up.notes,
      h('div', {class: 'actions'}, up.check, up.restart), up.reply);
  }
  function fillUpdates() {
    const u = updateState();
    const [label, pill, mark] = STATUS_TEXT[u.status] || [u.status, 'pill-muted', 'fa-circle-info'];
    const busyNow = watching > 0 || u.status === 'checking' || u.status === 'downloading';
    up.status.className = 'scan-state' + (busyNow ? ' busy' : '');
    up.status.replaceChildren(busyNow && watching > 0 && u.status !== 'downloading'
      ? h('span', {class: 'pill pill-muted'}, icon('fa-spinner', 'spin'), 'Checking for updates…')
      : h('span', {class: 'pill ' + pill, 'data-status': u.status}, icon(mark, mark === 'fa-spinner' ? 'spin' : ''), label));
    up.facts.replaceChildren(
      row('This version', u.current || '—'),
      row('Latest version', u.latest || '—'),
      row('Status', label));
    up.notes.textContent = u.notes || 'No release notes.';
    up.restart.hidden = !u.ready;
    up.check.disabled = watching > 0;
  }
  function renderUpdates() {
    const body = updatesPanel && updatesPanel.body;
    drawWhenLoaded(body, 'update state', () => {
      if (!up) buildUpdates();
      if (!body.contains(up.card)) body.replaceChildren(up.card);
      fillUpdates();
    });
  }
  // Follows the check the engine runs in the background until its status settles.
  function watchCheck() {
    const started = Date.now();
    const run = ++watching;
    clearTimeout(watchTimer);
    const poll = async () => {
      if (run !== watching) return;
      await S.loadInfo();
      const status = updateState().status;
      const elapsed = Date.now() - started;
      const settled = elapsed >= SETTLE_MS && status !== 'checking' && status !== 'downloading';
      if (settled || elapsed >= WATCH_MS) {
        watching = 0;
        if (up) fillUpdates();
        return;
      }
      watchTimer = setTimeout(poll, POLL_MS);
    };
    watchTimer = setTimeout(poll, POLL_MS);
  }
  async function checkForUpdates(button) {
    up.reply.hidden = true;
    await Z.withBusy(button, 'Checking…', async () => {
      try {
        const reply = await Z.api('POST', '/api/zanovi/check-update', {});
        S.showReply(up.reply, true, S.textOf(reply.message) || 'Checking for updates.');
        watchCheck();
      } catch (err) {
        S.showReply(up.reply, false, err.message);
      }
    });
    fillUpdates();
  }
  async function restartToApply(button) {
    const u = updateState();
    const yes = await Z.confirmBox('Restart to apply the update?',
      'The program closes, puts version ' + (u.latest || 'the new version') + ' in place and starts again. ' +
      'Anyone using it on this computer or on a phone is disconnected for a moment.', 'Restart now');
    if (!yes) return;
    await Z.withBusy(button, 'Restarting…', async () => {
      try {
        await Z.api('POST', '/api/zanovi/restart-update', {});
        S.showReply(up.reply, true, 'Restarting… The page reconnects once the new version is running.');
      } catch (err) {
        S.showReply(up.reply, false, err.message);
      }
    });
  }
  S.setRenderer('updates', renderUpdates);
  updatesPanel = Z.register({
    id: 'updates', title: 'Updates', icon: 'fa-cloud-arrow-down',
    show() { renderUpdates(); S.loadInfo(); },
    update(st, body) { if (!watching) S.refreshInfoQuietly(body); }
  });

  // ==== About ====
  let aboutPanel = null;
  function renderAbout() {
    const body = aboutPanel && aboutPanel.body;
    drawWhenLoaded(body, 'program details', () => {
      const i = info(), a = (i.about && typeof i.about === 'object') ? i.about : {};
      const t = S.textOf;
      const program = h('div', {class: 'card', id: 'aboutProgram'},
        h('h2', null, icon('fa-circle-info'), t(i.appName) || 'This program'),
        h('dl', {class: 'znv-facts'},
          row('Version', t(i.version)),
          row('Platform', t(i.platform)),
          row('Machine id', h('code', null, t(i.machineId))),
          row('Product code', t(i.appSlug)),
          row('Phone link', safeLink(i.lanPhoneURL, t(i.lanPhoneURL))),
          row('Product page', safeLink(i.productPageURL, t(i.productPageURL)))));
      const vendor = h('div', {class: 'card', id: 'aboutVendor'},
        h('h2', null, icon('fa-building'), t(a.company) || 'The maker'),
        h('dl', {class: 'znv-facts'},
          row('Headquarters', t(a.headquarters)),
          row('Website', safeLink(a.website, t(a.website))),
          row('About us', safeLink(a.aboutUrl, t(a.aboutUrl))),
          row('Email', safeLink(a.email ? 'mailto:' + t(a.email) : '', t(a.email))),
          row('Support', safeLink(a.supportEmail ? 'mailto:' + t(a.supportEmail) : '', t(a.supportEmail))),
          row('Enterprise', safeLink(a.enterpriseEmail ? 'mailto:' + t(a.enterpriseEmail) : '', t(a.enterpriseEmail))),
          row('Phone', safeLink(a.phone ? 'tel:' + t(a.phone).replace(/[^+0-9]/g, '') : '', t(a.phone))),
          row('WhatsApp', safeLink(a.whatsappUrl, t(a.whatsapp)))));
      body.replaceChildren(h('div', {class: 'cols'}, program, vendor));
    });
  }
  S.setRenderer('about', renderAbout);
  aboutPanel = Z.register({
    id: 'about', title: 'About', icon: 'fa-circle-info',
    show() { renderAbout(); S.loadInfo(); },
    update(st, body) { S.refreshInfoQuietly(body); }
  });
})();
