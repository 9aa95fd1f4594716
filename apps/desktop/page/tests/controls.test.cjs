// Every fixture drawn, checked as a whole, and every control of it used: what each control posts
// reads back through the application's reader, and all intent words are sent.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');
const { Harness, fixtures, openReady, refusedIntents } = require('./harness.cjs');

// The members of each intent after "intent", in order, with their JSON types.
const MEMBERS = {
  continue: [], back: [], finish: [],
  choose_resolver: [['resolver', 'string']],
  choose_undecided_images: [['choice', 'string']],
  choose_launch_at_startup: [['enabled', 'boolean']],
  choose_update_mode: [['mode', 'string']],
  install_update: [], open_download_page: [],
  show_tab: [['tab', 'string']],
  turn_on_site: [['row', 'string']], cancel_site_turn_on: [['row', 'string']],
  toggle_sites_expanded: [], rescan_browsers: [],
  connect_browser: [['browser_id', 'string']],
  open_store_page: [], begin_pairing: [], close_connect: [], show_other_browser: [],
  choose_other_engine: [['engine', 'string']],
  continue_other_browser: [], close_other_browser: [],
  pause: [['duration', 'string']],
  resume: [], retry_download: [], run_recovery: [], copy_details: [], open_log_folder: [],
  page_error: [['kind', 'string'], ['message', 'string']],
};

let harness;
let opened;
before(async () => {
  harness = await Harness.start(process.argv[2]);
  opened = await openReady(harness);
});
after(async () => { await harness.close(); });

const settle = () => opened.page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));

// Every copy key a model names, for telling a raw key on screen from a text.
function modelKeys(value, keys = new Set(), name = '') {
  if (typeof value === 'string') {
    if (name.endsWith('_key') || name === 'key' || name === 'steps' || name === 'notices') keys.add(value);
  } else if (Array.isArray(value)) {
    for (const each of value) modelKeys(each, keys, name);
  } else if (value && typeof value === 'object') {
    for (const [member, each] of Object.entries(value)) modelKeys(each, keys, member);
  }
  return keys;
}

// Facts about the drawn tree that hold for every view model.
function treeFaults(keys) {
  const faults = [];
  const root = document.getElementById('app');
  for (const node of root.querySelectorAll('[aria-labelledby], [aria-controls]')) {
    for (const attribute of ['aria-labelledby', 'aria-controls']) {
      for (const id of (node.getAttribute(attribute) ?? '').split(' ').filter(Boolean)) {
        if (!document.getElementById(id)) faults.push(`${attribute} names no element: ${id}`);
      }
    }
  }
  const ids = [...root.querySelectorAll('[id]')].map((node) => node.id);
  if (new Set(ids).size !== ids.length) faults.push(`an id is used twice: ${ids}`);
  for (const node of root.querySelectorAll('button')) {
    if (node.getAttribute('type') !== 'button') faults.push(`a button of type ${node.getAttribute('type')}`);
  }
  const known = new Set(keys);
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (known.has(node.data.trim())) faults.push(`a raw copy key: ${node.data}`);
  }
  for (const node of root.querySelectorAll('[aria-label], [title], [alt]')) {
    for (const attribute of ['aria-label', 'title']) {
      if (known.has(node.getAttribute(attribute))) faults.push(`a raw copy key in ${attribute}`);
    }
  }
  return faults;
}

// Disabled and checked, as the model says, for the controls whose model member is direct.
function stateFaults(model) {
  const faults = [];
  const expect = (node, attribute, wanted, what) => {
    if (!node) { faults.push(`no control for ${what}`); return; }
    if (node[attribute] !== wanted) faults.push(`${what}: ${attribute} is ${node[attribute]}, not ${wanted}`);
  };
  const radios = (group, rows) => {
    for (const row of rows ?? []) expect(document.getElementById(`${group}-${row.id}`), 'checked', row.selected, `${group} ${row.id}`);
  };
  const other = model.other_browser;
  const screen = model.screen;
  const tab = screen.kind === 'main' ? (screen.tabs.find((t) => t.selected)?.id ?? 'status') : null;
  if (other) {
    if (!other.steps) {
      radios('engine', other.engines);
      expect(document.querySelector('.nav .button-primary'), 'disabled', !other.can_continue, 'continue');
    }
    return faults;
  }
  if (tab === 'status') {
    const buttons = [...document.querySelectorAll('.pause .row button')];
    model.pause.options.forEach((option, i) => expect(buttons[i], 'disabled', !option.enabled, `pause ${option.id}`));
    expect(buttons[model.pause.options.length], 'disabled', !model.pause.resume_enabled, 'resume');
  }
  if (tab === 'settings') {
    radios('images', model.undecided_images);
    radios('resolver', model.resolvers);
    radios('updates', model.updates?.modes);
    if (model.startup) expect(document.getElementById('startup-toggle'), 'checked', model.startup.on, 'startup');
  }
  if (screen.kind === 'onboarding') {
    expect(document.querySelector('.nav .button-primary'), 'disabled', !screen.can_continue, 'forward');
    if (screen.step === 'images') radios('images', model.undecided_images);
    if (screen.step === 'resolver') radios('resolver', model.resolvers);
    if (screen.step === 'ready' && model.startup) {
      expect(document.getElementById('startup-toggle'), 'checked', model.startup.on, 'startup');
    }
  }
  return faults;
}

function memberFaults(text) {
  const intent = JSON.parse(text);
  const members = MEMBERS[intent.intent];
  if (!members) return [`unknown intent ${text}`];
  const wanted = ['intent', ...members.map(([name]) => name)];
  const faults = [];
  if (JSON.stringify(Object.keys(intent)) !== JSON.stringify(wanted)) faults.push(`members of ${text}`);
  for (const [name, type] of members) if (typeof intent[name] !== type) faults.push(`type of ${name} in ${text}`);
  return faults;
}

describe('every fixture', () => {
  const sent = new Set();
  const allPosted = [];
  const shots = process.env.TAMSEL_PAGE_SHOTS;

  for (const name of fixtures.names()) {
    test(name, async () => {
      const model = fixtures.model(name);
      await opened.show(name);
      if (shots) {
        fs.mkdirSync(shots, { recursive: true });
        await opened.page.screenshot({ path: path.join(shots, `${name}.png`), fullPage: true });
      }
      assert.deepEqual(await opened.page.evaluate(treeFaults, [...modelKeys(model), ...Object.keys(harness.catalog)]), []);
      assert.deepEqual(await opened.page.evaluate(stateFaults, model), []);

      const count = await opened.page.evaluate(() => document.querySelectorAll('#app button, #app input').length);
      for (let i = 0; i < count; i += 1) {
        // A fresh drawing for each control, so that one control's result line does not meet the next.
        await opened.show(name);
        await opened.clearPosted();
        const disabled = await opened.page.evaluate((index) => {
          const control = document.querySelectorAll('#app button, #app input')[index];
          control.click();
          return control.disabled;
        }, i);
        await settle();
        const posted = await opened.postedTexts();
        if (disabled) assert.deepEqual(posted, [], `a disabled control of ${name} posted`);
        assert.ok(posted.length <= 1, `control ${i} of ${name} posted ${posted}`);
        for (const text of posted) {
          assert.deepEqual(memberFaults(text), []);
          sent.add(JSON.parse(text).intent);
          allPosted.push(text);
        }
      }
      assert.deepEqual(opened.problems, []);
      assert.equal(await opened.page.evaluate(() => window.pwned), undefined);
    });
  }

  test('the reader takes every text, and every word but page_error is sent by a control', () => {
    assert.deepEqual(refusedIntents(allPosted), []);
    assert.deepEqual(Object.keys(MEMBERS).filter((word) => word !== 'page_error' && !sent.has(word)), []);
    assert.ok(!sent.has('page_error'), 'a control raised a page error');
  });
});
