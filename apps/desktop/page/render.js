// Draws one view model into the mount point. The page keeps no state of its own: every call builds
// the whole tree afresh from the model, and only two things carry over between calls, whether the
// user has the fault details open (per document) and the screen drawn last (per mount point), so
// that focus can be put back where the user left it.
//
// Every name, host, address, details text and error line enters the tree as a text node or an
// attribute value, never as markup: a browser's name is whatever its add-on reported.
//
// The context `ctx` holds `t(key, params)` (copy lookup), `send(intent)` (posts one intent object)
// and `copy(text)` (clipboard write, resolving to whether it worked).

// ---- Tree building --------------------------------------------------------------------------------
// Attributes whose value is true are written empty, false and null leave the attribute out.

function el(tag, attrs, ...children) {
  const node = document.createElement(tag);
  if (attrs) {
    for (const name in attrs) {
      const value = attrs[name];
      if (value === false || value === null || value === undefined) continue;
      if (name === 'class') node.className = value;
      else node.setAttribute(name, value === true ? '' : String(value));
    }
  }
  if (children.length === 1 && typeof children[0] === 'string') node.textContent = children[0];
  else for (const child of children) add(node, child);
  return node;
}

function add(node, child) {
  if (child === null || child === undefined || child === false) return;
  if (Array.isArray(child)) {
    for (const each of child) add(node, each);
  } else if (typeof child === 'string') {
    node.append(child);
  } else {
    node.appendChild(child);
  }
}

function on(node, type, handler) {
  node.addEventListener(type, handler);
  return node;
}

// The model comes from the application, but the page must not throw on a document it does not
// fully expect: a missing list draws as an empty one.
const list = (value) => (Array.isArray(value) ? value : []);
const map = (value) => (value !== null && typeof value === 'object' && !Array.isArray(value) ? value : {});

// An action button; `primary` marks the one primary action of a group.
function button(text, { primary = false, disabled = false, focus = null, label = null } = {}, onClick) {
  const node = el('button', {
    type: 'button',
    class: primary ? 'button button-primary' : 'button',
    disabled,
    'data-focus': focus,
    'aria-label': label,
  }, text);
  return onClick ? on(node, 'click', onClick) : node;
}

// A link is an unframed button.
function link(text, focus, onClick) {
  return on(el('button', { type: 'button', class: 'link', 'data-focus': focus }, text), 'click', onClick);
}

function mainHeading(text) {
  return el('h1', { id: 'screen-heading', tabindex: '-1', 'data-focus': 'screen-heading' }, text);
}

const isFault = (status) => status.kind === 'on_hold' || status.kind === 'not_protected';

// ---- Frame and focus -----------------------------------------------------------------------------

const detailsOpen = new WeakMap();  // document -> whether the fault details are open
const lastScreen = new WeakMap();   // mount point -> screen key of the last drawing

function screenKey(model) {
  if (model.other_browser) return `other:${model.other_browser.stage}`;
  const screen = map(model.screen);
  if (screen.kind === 'onboarding') return `onboarding:${screen.step}`;
  const selected = list(screen.tabs).find((tab) => tab.selected);
  return `main:${selected ? selected.id : ''}`;
}

function focusedIdentifier(doc) {
  const active = doc.activeElement;
  if (!(active instanceof HTMLElement)) return null;
  return active.dataset.focus ?? null;
}

// Focus identifiers hold browser ids and site keys, so they are compared, never put in a selector.
function findFocus(root, identifier) {
  for (const node of root.querySelectorAll('[data-focus]')) {
    if (node.dataset.focus === identifier) return node;
  }
  return null;
}

function header(ctx) {
  return el('header', { class: 'brand' },
    el('img', { class: 'mark', src: 'mark-compact.svg', alt: '', 'aria-hidden': 'true', draggable: 'false' }),
    el('span', { class: 'brand-name' }, ctx.t('app.name')));
}

export function render(root, model, ctx) {
  if (model === null || typeof model !== 'object') return;
  const doc = root.ownerDocument;
  const noted = focusedIdentifier(doc);
  const key = screenKey(model);
  const changed = lastScreen.get(root) !== key;
  lastScreen.set(root, key);

  let body;
  if (model.other_browser) {
    body = otherBrowserScreen(model, ctx);
  } else if (map(model.screen).kind === 'onboarding') {
    body = onboardingScreen(model, ctx);
  } else {
    body = mainWindow(model, ctx);
  }
  root.replaceChildren(header(ctx), body);

  const target = changed ? findFocus(root, 'screen-heading') : noted === null ? null : findFocus(root, noted);
  if (target) target.focus();
}

// ---- Main window: tabs and panel -----------------------------------------------------------------

function tabStrip(tabs, ctx) {
  const strip = el('div', { class: 'tabs', role: 'tablist', 'aria-label': ctx.t('nav.label') });
  const buttons = tabs.map((tab) => on(el('button', {
    type: 'button',
    role: 'tab',
    id: `tab-${tab.id}`,
    class: tab.selected ? 'tab tab-selected' : 'tab',
    'aria-selected': tab.selected ? 'true' : 'false',
    'aria-controls': 'panel',
    tabindex: tab.selected ? '0' : '-1',
    'data-focus': `tab-${tab.id}`,
  }, ctx.t(tab.label_key)), 'click', () => ctx.send({ intent: 'show_tab', tab: tab.id })));
  buttons.forEach((node, i) => on(node, 'keydown', (event) => {
    let step = 0;
    if (event.key === 'ArrowRight') step = 1;
    else if (event.key === 'ArrowLeft') step = -1;
    else return;
    event.preventDefault();
    const next = buttons[(i + step + buttons.length) % buttons.length];
    next.focus();
    next.click();
  }));
  add(strip, buttons);
  return strip;
}

function mainWindow(model, ctx) {
  const tabs = list(map(model.screen).tabs);
  const selected = tabs.find((tab) => tab.selected);
  const shown = selected ? selected.id : 'status';
  const panel = el('div', { id: 'panel', role: 'tabpanel', 'aria-labelledby': `tab-${shown}` });
  if (shown === 'browsers') {
    add(panel, [mainHeading(ctx.t('browsers.title')), el('p', null, ctx.t('browsers.body')),
      browserList(model, ctx)]);
  } else if (shown === 'settings') {
    add(panel, [mainHeading(ctx.t('nav.settings')), settingsPanel(model, ctx)]);
  } else {
    add(panel, [mainHeading(ctx.t('nav.status')), statusCard(model, ctx), pauseControls(model.pause, ctx)]);
  }
  return el('div', { class: 'screen' }, tabStrip(tabs, ctx), panel);
}

// ---- Status card -----------------------------------------------------------------------------------

function statusCard(model, ctx) {
  const status = map(model.status);
  const params = map(status.detail_params);
  const card = el('section', { class: `card tone-${status.tone}`, 'aria-labelledby': 'status-title' },
    el('h2', { id: 'status-title', class: 'status-title' },
      el('span', { class: 'dot', 'aria-hidden': 'true' }), ctx.t(status.title_key)));
  if (status.lead_key != null) add(card, el('p', { class: 'status-lead' }, ctx.t(status.lead_key, params)));
  add(card, el('p', { class: 'status-detail', role: 'status' }, ctx.t(status.detail_key, params)));
  if (status.note_key != null) add(card, el('p', { class: 'status-note' }, ctx.t(status.note_key)));
  if (status.auto_key != null) add(card, el('p', { class: 'status-auto' }, ctx.t(status.auto_key)));
  if (status.notice_key != null) {
    add(card, el('p', { class: 'status-notice', role: 'status' }, ctx.t(status.notice_key)));
  }
  if (model.sites_note) {
    const n = String(model.sites_note.count);
    const key = model.sites_note.count === 1 ? 'status.sites_off.one' : 'status.sites_off';
    add(card, el('p', { class: 'status-note' }, ctx.t(key, { n }), ' ',
      link(ctx.t('status.sites_see'), 'sites-see', () => ctx.send({ intent: 'show_tab', tab: 'settings' }))));
  }
  if (isFault(status)) {
    const actions = el('div', { class: 'row status-actions' });
    if (status.primary) {
      const action = map(status.primary);
      add(actions, button(ctx.t(action.label_key, map(action.label_params)),
        { primary: true, focus: 'status-primary' }, () => ctx.send({ intent: 'run_recovery' })));
    }
    if (status.details_text != null) add(actions, detailsParts(status.details_text, ctx));
    add(card, actions);
  }
  return card;
}

function detailsParts(text, ctx) {
  const doc = document;
  const copyButton = button(ctx.t('status.action.copy_details'), {}, () => {
    ctx.copy(text).then((ok) => {
      copyButton.textContent = ctx.t(ok ? 'status.action.copied' : 'status.action.copy_failed');
      if (ok) ctx.send({ intent: 'copy_details' });
    });
  });
  const block = el('details', { class: 'details', open: detailsOpen.get(doc) === true },
    el('summary', null, ctx.t('status.details.heading')),
    el('pre', { class: 'details-text' }, text),
    button(ctx.t('status.action.open_log'), {}, () => ctx.send({ intent: 'open_log_folder' })));
  // A detached block's late toggle event (from the open attribute set above) must not overwrite
  // what the user chose on the block now shown.
  on(block, 'toggle', () => { if (block.isConnected) detailsOpen.set(doc, block.open); });
  return [copyButton, block];
}

// ---- Pause controls --------------------------------------------------------------------------------

function pauseControls(pause, ctx) {
  const view = map(pause);
  return el('div', { class: 'pause', role: 'group', 'aria-labelledby': 'pause-heading' },
    el('h3', { id: 'pause-heading' }, ctx.t(view.heading_key)),
    el('div', { class: 'row' },
      list(view.options).map((option) => button(ctx.t(option.label_key), { disabled: !option.enabled },
        () => ctx.send({ intent: 'pause', duration: option.id }))),
      button(ctx.t(view.resume_key), { primary: true, disabled: !view.resume_enabled },
        () => ctx.send({ intent: 'resume' }))));
}

// ---- Option choice and start-up choice -----------------------------------------------------------
// Groups of the option choice: the intent each sends, and the member that carries the option's id.

const choiceGroups = {
  images: ['choose_undecided_images', 'choice'],
  resolver: ['choose_resolver', 'resolver'],
  updates: ['choose_update_mode', 'mode'],
  engine: ['choose_other_engine', 'engine'],
};

function optionChoice(rows, legend, group, ctx) {
  const [intent, member] = choiceGroups[group];
  const fieldset = el('fieldset', { class: 'choices' }, el('legend', { class: 'visually-hidden' }, legend));
  for (const row of list(rows)) {
    const id = `${group}-${row.id}`;
    const input = on(el('input', {
      type: 'radio', name: group, id, 'data-focus': id, value: row.id, checked: row.selected === true,
    }), 'change', () => ctx.send({ intent, [member]: row.id }));
    add(fieldset, el('div', { class: row.selected ? 'choice choice-selected' : 'choice' }, input,
      el('label', { for: id },
        el('span', { class: 'choice-name' }, ctx.t(row.name_key)),
        el('span', { class: 'choice-description' }, ctx.t(row.description_key)))));
  }
  return fieldset;
}

function startupChoice(startup, ctx) {
  const copy = map(startup.copy);
  const input = el('input', { type: 'checkbox', id: 'startup-toggle', 'data-focus': 'startup-toggle',
    checked: startup.on === true });
  on(input, 'change', () => ctx.send({ intent: 'choose_launch_at_startup', enabled: input.checked }));
  return el('fieldset', { class: 'choices' },
    el('legend', { class: 'visually-hidden' }, ctx.t(copy.name_key)),
    el('div', { class: startup.on ? 'choice choice-selected' : 'choice' }, input,
      el('label', { for: 'startup-toggle' },
        el('span', { class: 'choice-name' }, ctx.t(copy.name_key)),
        el('span', { class: 'choice-description' }, ctx.t(copy.description_key)))),
    startup.problem ? el('p', { class: 'text-warning', role: 'alert' }, ctx.t(copy.problem_key)) : null);
}

// ---- Settings panel ------------------------------------------------------------------------------

function settingsPanel(model, ctx) {
  const imagesTitle = ctx.t('settings.images.title');
  const resolverTitle = ctx.t('settings.resolver.title');
  return [
    el('section', { class: 'setting' }, el('h2', null, imagesTitle), el('p', null, ctx.t('settings.images.body')),
      optionChoice(model.undecided_images, imagesTitle, 'images', ctx)),
    el('section', { class: 'setting' }, el('h2', null, resolverTitle),
      el('p', null, ctx.t('settings.resolver.body')), optionChoice(model.resolvers, resolverTitle, 'resolver', ctx)),
    startupSection(model.startup, ctx),
    updatesSection(model.updates, ctx),
    sitesSection(model.sites, ctx),
  ];
}

function startupSection(startup, ctx) {
  if (!startup) return null;
  return el('section', { class: 'setting' }, el('h2', null, ctx.t('settings.startup.title')),
    el('p', null, ctx.t(map(startup.copy).body_key)), startupChoice(startup, ctx));
}

function updatesSection(updates, ctx) {
  if (!updates) return null;
  const title = ctx.t('settings.updates.title');
  const section = el('section', { class: 'setting' }, el('h2', null, title),
    el('p', null, ctx.t('settings.updates.body')), optionChoice(updates.modes, title, 'updates', ctx));
  if (updates.line) {
    add(section, el('p', { class: 'update-line', role: 'status' }, ctx.t(updates.line.text_key)));
    const action = updates.line.action;
    if (action) add(section, button(ctx.t(action.label_key), {}, () => ctx.send({ intent: action.intent })));
  }
  return section;
}

// ---- Onboarding screen ---------------------------------------------------------------------------

function modelsProgress(models, ctx) {
  const view = map(models);
  const text = ctx.t(view.text_key, map(view.text_params));
  return el('div', { class: 'card' },
    el('progress', { max: '100', value: String(view.percent ?? 0), 'aria-label': text }),
    el('p', { role: 'status', class: view.kind === 'failed' ? 'text-error' : null }, text),
    view.can_retry ? button(ctx.t('models.retry'), {}, () => ctx.send({ intent: 'retry_download' })) : null);
}

function stepContent(model, step, ctx) {
  const title = ctx.t(step.title_key);
  switch (step.step) {
    case 'welcome':
      return el('div', { class: 'card hero' },
        el('img', { class: 'mark', src: 'mark-full.svg', alt: '', 'aria-hidden': 'true', draggable: 'false' }),
        el('p', { class: 'tagline' }, ctx.t('app.tagline')));
    case 'images': return optionChoice(model.undecided_images, title, 'images', ctx);
    case 'resolver': return optionChoice(model.resolvers, title, 'resolver', ctx);
    case 'browser': return browserList(model, ctx);
    case 'models': return isFault(map(model.status)) ? statusCard(model, ctx) : modelsProgress(model.models, ctx);
    case 'ready': return model.startup ? startupChoice(model.startup, ctx) : null;
    default: return null;
  }
}

function onboardingScreen(model, ctx) {
  const step = map(model.screen);
  const total = Number.isInteger(step.total) ? step.total : 0;
  const dots = el('div', { class: 'progress-dots', 'aria-hidden': 'true' });
  for (let i = 1; i <= total; i += 1) add(dots, el('span', { class: i <= step.position ? 'pip pip-done' : 'pip' }));
  const nav = el('div', { class: 'row nav' },
    step.can_go_back ? button(ctx.t('onboarding.back'), {}, () => ctx.send({ intent: 'back' })) : null,
    step.is_last
      ? button(ctx.t('onboarding.finish'), { primary: true, disabled: !step.can_continue },
        () => ctx.send({ intent: 'finish' }))
      : button(ctx.t('onboarding.continue'), { primary: true, disabled: !step.can_continue },
        () => ctx.send({ intent: 'continue' })));
  return el('section', { class: 'screen', 'aria-labelledby': 'screen-heading' },
    dots,
    el('p', { class: 'muted' },
      ctx.t('onboarding.progress', { current: String(step.position), total: String(step.total) })),
    mainHeading(ctx.t(step.title_key)),
    el('p', null, ctx.t(step.body_key, map(step.body_params))),
    stepContent(model, step, ctx),
    step.blocked_key != null ? el('p', { class: 'text-warning', role: 'alert' }, ctx.t(step.blocked_key)) : null,
    nav);
}

// ---- Browser list and connect card -------------------------------------------------------------

function otherBrowserLink(ctx) {
  return link(ctx.t('browsers.other.link'), null, () => ctx.send({ intent: 'show_other_browser' }));
}

function browserList(model, ctx) {
  const rows = list(model.browsers);
  const rescan = () => ctx.send({ intent: 'rescan_browsers' });
  if (rows.length === 0) {
    return el('section', { class: 'card empty', 'aria-labelledby': 'none-title' },
      el('h3', { id: 'none-title' }, ctx.t('browsers.none.title')),
      el('p', null, ctx.t('browsers.none.body')),
      el('div', { class: 'row' },
        button(ctx.t('browsers.rescan'), { primary: true, focus: 'rescan-browsers' }, rescan), otherBrowserLink(ctx)));
  }
  const groups = el('div', { class: 'browser-groups' });
  const split = model.browsers_split;
  if (split === null || split === undefined) {
    add(groups, rowList(rows, model, ctx));
  } else {
    add(groups, [rowList(rows.slice(0, split), model, ctx),
      el('h2', { class: 'group-title' }, ctx.t('browsers.others.title')), rowList(rows.slice(split), model, ctx)]);
  }
  const footer = el('p', { class: 'footer-links' },
    el('span', null, ctx.t('browsers.footer.lead')),
    link(ctx.t('browsers.rescan'), 'rescan-browsers', rescan),
    otherBrowserLink(ctx),
    model.rescan_key != null ? el('span', { class: 'note', role: 'status' }, ctx.t(model.rescan_key)) : null);
  return [groups, footer];
}

function rowList(rows, model, ctx) {
  return el('ul', { class: 'browsers', 'aria-label': ctx.t('browsers.title') },
    rows.map((row) => browserRow(row, model, ctx)));
}

function browserRow(row, model, ctx) {
  const lead = model.browsers_lead != null && row.id === model.browsers_lead;
  const connectLabel = ctx.t('connect.button');
  const item = el('li', { class: `browser state-${row.state}${lead ? ' browser-lead' : ''}` },
    el('div', { class: 'browser-header' },
      el('span', { class: 'dot', 'aria-hidden': 'true' }),
      el('div', { class: 'browser-text' },
        el('span', { class: 'browser-name-row' },
          el('span', { class: 'browser-name' }, String(row.name ?? '')),
          row.is_default ? el('span', { class: 'tag' }, ctx.t('browsers.default.tag')) : null,
          row.untested ? el('span', { class: 'tag tag-quiet' }, ctx.t('browsers.untested.tag')) : null),
        el('span', { class: 'browser-state' }, ctx.t(row.state_key))),
      row.can_connect
        ? button(connectLabel, { focus: `connect-${row.id}`, label: `${connectLabel}: ${row.name}` },
          () => ctx.send({ intent: 'connect_browser', browser_id: row.id }))
        : null),
    list(row.notices).map((notice) => el('p', { class: 'notice', role: 'note' }, ctx.t(notice))));
  if (row.selected && model.connect) add(item, connectCard(model.connect, ctx));
  return item;
}

function connectCard(connect, ctx) {
  const named = { browser: String(connect.browser_name ?? '') };
  const card = el('section', { class: 'card card-accent', 'aria-labelledby': 'connect-title', tabindex: '-1',
    'data-focus': 'connect-card' },
  el('h3', { id: 'connect-title' }, ctx.t('connect.steps.title', named)));
  if (connect.unavailable) {
    add(card, el('p', { class: 'calm' }, ctx.t('connect.store.unavailable')));
  } else {
    add(card, el('ol', { class: 'steps' }, list(connect.steps).map((key) => el('li', null, ctx.t(key, named)))));
    if (connect.note_key != null) add(card, el('p', { class: 'note' }, ctx.t(connect.note_key, named)));
  }
  if (connect.untested) add(card, el('p', { class: 'calm' }, ctx.t('browsers.untested.note', named)));
  if (connect.store_button_key != null) {
    add(card, el('div', { class: 'row' },
      button(ctx.t(connect.store_button_key), {}, () => ctx.send({ intent: 'open_store_page' }))));
  }
  if (connect.phase_key != null) add(card, el('p', { class: 'phase', role: 'status' }, ctx.t(connect.phase_key, named)));
  if (connect.error_key != null) {
    add(card, el('p', { class: 'text-error', role: 'alert' }, ctx.t(connect.error_key, named)));
  }
  add(card, el('div', { class: 'row' },
    connect.can_pair
      ? button(ctx.t('connect.pair.button'), { primary: true }, () => ctx.send({ intent: 'begin_pairing' }))
      : null,
    button(ctx.t('connect.close'), {}, () => ctx.send({ intent: 'close_connect' }))));
  return card;
}

// ---- Unlisted-browser screen -----------------------------------------------------------------------

// The chip copies its address; the line after it says how the copy went until the next drawing.
function addressChip(address, ctx) {
  const line = el('span', { class: 'note', role: 'status' });
  const chip = on(el('button', { type: 'button', class: 'address address-block', title: ctx.t('connect.copy') },
    address), 'click', () => {
    ctx.copy(address).then((ok) => {
      line.textContent = ` ${ctx.t(ok ? 'status.action.copied' : 'status.action.copy_failed')}`;
    });
  });
  return [chip, line];
}

function otherBrowserScreen(model, ctx) {
  const other = model.other_browser;
  const steps = other.steps ?? null;
  const back = steps === null
    ? () => ctx.send({ intent: 'close_other_browser' })
    : () => ctx.send({ intent: 'show_other_browser' });
  const screen = el('section', { class: 'screen', 'aria-labelledby': 'screen-heading' },
    el('p', { class: 'back' }, button(ctx.t('onboarding.back'), {}, back)),
    mainHeading(ctx.t('other.title')));
  if (steps === null) {
    add(screen, [
      el('p', null, ctx.t('other.body')),
      el('p', { class: 'muted' }, ctx.t('other.hint')),
      optionChoice(other.engines, ctx.t('other.legend'), 'engine', ctx),
      el('div', { class: 'row nav' }, button(ctx.t('onboarding.continue'), { primary: true, disabled: !other.can_continue },
        () => ctx.send({ intent: 'continue_other_browser' }))),
    ]);
    return screen;
  }
  const card = el('section', { class: 'card card-accent', 'aria-labelledby': 'connect-title' },
    el('h3', { id: 'connect-title' }, ctx.t('other.steps.title')),
    el('ol', { class: 'steps' }, list(steps.steps).map((step) => el('li', null, ctx.t(step.key),
      step.address != null ? el('span', { class: 'address-line' }, addressChip(String(step.address), ctx)) : null))),
    steps.phase_key != null ? el('p', { class: 'phase', role: 'status' }, ctx.t(steps.phase_key)) : null,
    steps.error_key != null ? el('p', { class: 'text-error', role: 'alert' }, ctx.t(steps.error_key)) : null,
    el('div', { class: 'row' },
      steps.can_renew
        ? button(ctx.t('other.renew'), { primary: true }, () => ctx.send({ intent: 'begin_pairing' }))
        : null,
      button(ctx.t('connect.close'), {}, () => ctx.send({ intent: 'close_other_browser' }))));
  add(screen, [el('p', null, ctx.t(steps.intro_key)), el('p', { class: 'calm' }, ctx.t('other.untested')), card]);
  return screen;
}

// ---- Sites section ---------------------------------------------------------------------------------

function joinedNames(names, ctx) {
  if (names.length === 0) return '';
  if (names.length === 1) return names[0];
  return ctx.t('settings.sites.and', { first: names.slice(0, -1).join(', '), second: names[names.length - 1] });
}

// One space before an am/pm mark at the end, the mark in lower case: "4:12 PM", "4:12\u202Fpm" and
// "4:12pm" all read "4:12 pm".
export function meridiemText(text) {
  return text.replace(/\s?([ap]m)$/i, (_, mark) => ` ${mark.toLowerCase()}`);
}

let dateFormat = null;
let timeFormat = null;
// Formatting is the slowest step of a drawing, and the same few moments come back on every one.
const moments = new Map();
const k_moments_kept = 256;

function formatMoment(secs, kind) {
  const moment = new Date(Number(secs) * 1000);
  if (kind === 'time') {
    timeFormat ??= new Intl.DateTimeFormat('en-GB', { hour: 'numeric', minute: '2-digit', hour12: true });
    return meridiemText(timeFormat.format(moment));
  }
  dateFormat ??= new Intl.DateTimeFormat('en-GB', { day: 'numeric', month: 'short' });
  return dateFormat.format(moment);
}

// The moment in the user's own time zone: "3 Nov" for a date, "4:12 pm" for a time of day.
export function momentText(secs, kind) {
  const key = `${kind} ${secs}`;
  let text = moments.get(key);
  if (text === undefined) {
    if (moments.size >= k_moments_kept) moments.clear();
    text = formatMoment(secs, kind);
    moments.set(key, text);
  }
  return text;
}

function siteRow(row, ctx) {
  const params = { ...map(row.detail_params), browsers: joinedNames(list(row.browsers).map(String), ctx) };
  if (row.when) params.when = momentText(row.when.secs, row.when.kind);
  const waiting = row.state === 'waiting';
  const actions = el('div', { class: 'site-actions' });
  if (waiting) {
    add(actions, [el('span', { class: 'pill' }, ctx.t('settings.sites.waiting')),
      link(ctx.t('settings.sites.cancel'), `cancel-${row.id}`,
        () => ctx.send({ intent: 'cancel_site_turn_on', row: row.id }))]);
  } else {
    add(actions, button(ctx.t('settings.sites.turn_on'), { focus: `turn-on-${row.id}` },
      () => ctx.send({ intent: 'turn_on_site', row: row.id })));
  }
  return el('li', { class: waiting ? 'site-row site-row-waiting' : 'site-row' },
    el('div', { class: 'site-main' },
      el('span', { class: 'site-host' }, String(row.host ?? '')),
      el('span', { class: 'site-detail' }, ctx.t(row.detail_key, params))),
    actions);
}

function sitesSection(sites, ctx) {
  if (!sites) return null;
  const rows = list(sites.rows);
  const section = el('section', { class: 'setting', id: 'sites-section' },
    el('h2', null, ctx.t('settings.sites.title')),
    el('p', null, ctx.t('settings.sites.body')),
    list(sites.notes).map((note) => el('p', { class: 'site-note', role: 'status' },
      ctx.t(note.copy_key, map(note.params)))),
    el('ul', { class: 'sites' }, rows.map((row) => siteRow(row, ctx))));
  if (sites.total > rows.length || sites.expanded) {
    add(section, el('p', { class: 'footer-links' },
      sites.expanded ? null : el('span', null, ctx.t('settings.sites.count', { n: String(sites.total) })),
      link(ctx.t(sites.expanded ? 'settings.sites.show_fewer' : 'settings.sites.show_all'), 'sites-toggle',
        () => ctx.send({ intent: 'toggle_sites_expanded' }))));
  }
  add(section, list(sites.outdated).map((line) => el('p', { class: 'muted' },
    ctx.t(line.copy_key, map(line.params)))));
  return section;
}
