// Focus across drawings and the tab strip's keys.

const assert = require('node:assert/strict');
const { after, before, beforeEach, describe, test } = require('node:test');
const { Harness, fixtures, openReady, refusedIntents } = require('./harness.cjs');

let harness;
let opened;
before(async () => { harness = await Harness.start(process.argv[2]); });
beforeEach(async () => {
  if (opened) await opened.close();
  opened = await openReady(harness);
});
after(async () => { await harness.close(); });

const focused = () => opened.page.evaluate(() => document.activeElement?.dataset?.focus ?? null);
const focus = (identifier) => opened.page.evaluate((id) => {
  [...document.querySelectorAll('[data-focus]')].find((node) => node.dataset.focus === id).focus();
}, identifier);

describe('focus', () => {
  test('the first drawing and each change of screen focus the main heading', async () => {
    for (const name of ['status-protected', 'settings', 'onboarding-images', 'onboarding-resolver', 'other-choose',
      'other-steps', 'browsers']) {
      await opened.show(name);
      assert.equal(await focused(), 'screen-heading', name);
      // Focus on a control of the old screen does not stay there.
      if (name === 'settings') await focus('resolver-opendns-familyshield');
    }
  });

  test('a drawing of the same screen keeps the focused control', async () => {
    for (const [name, identifier] of [
      ['settings', 'resolver-opendns-familyshield'],
      ['browsers', 'connect-msedge'],
      ['settings', 'sites-toggle'],
      ['hostile-browsers', `connect-${fixtures.model('hostile-browsers').browsers[0].id}`],
    ]) {
      await opened.show(name);
      await focus(identifier);
      await opened.show(name);
      assert.equal(await focused(), identifier, name);
      // The control is one of the new drawing, not a survivor of the old one.
      assert.ok(await opened.page.evaluate(() => document.getElementById('app').contains(document.activeElement)));
    }
  });

  test('a control that is gone leaves focus alone', async () => {
    await opened.show('browsers');
    await focus('connect-msedge');
    const model = fixtures.model('browsers');
    model.browsers[0].can_connect = false;
    await opened.renderModel(model);
    assert.notEqual(await focused(), 'screen-heading');
  });
});

describe('tab keys', () => {
  for (const [from, key, to] of [
    ['settings', 'ArrowRight', 'status'],
    ['status', 'ArrowLeft', 'settings'],
    ['status', 'ArrowRight', 'browsers'],
    ['browsers', 'ArrowLeft', 'status'],
  ]) {
    test(`${key} on the ${from} tab selects the ${to} tab`, async () => {
      await opened.show(from === 'status' ? 'status-protected' : from);
      await opened.clearPosted();
      await opened.page.focus(`#tab-${from}`);
      await opened.page.keyboard.press(key);
      assert.equal(await opened.page.evaluate(() => document.activeElement.id), `tab-${to}`);
      assert.deepEqual(await opened.intents(), [{ intent: 'show_tab', tab: to }]);
    });
  }

  test('other keys do nothing', async () => {
    await opened.show('settings');
    await opened.page.focus('#tab-settings');
    await opened.clearPosted();
    for (const key of ['ArrowUp', 'ArrowDown', 'Home', 'End', 'a', 'Shift']) await opened.page.keyboard.press(key);
    assert.deepEqual(await opened.postedTexts(), []);
    assert.equal(await opened.page.evaluate(() => document.activeElement.id), 'tab-settings');
  });

  test('with no tab selected the status panel is drawn, labelled by the status tab', async () => {
    const model = fixtures.model('settings');
    for (const tab of model.screen.tabs) tab.selected = false;
    await opened.renderModel(model);
    assert.equal(await opened.page.evaluate(() => document.getElementById('panel').getAttribute('aria-labelledby')),
      'tab-status');
    assert.equal(await opened.page.evaluate(() => document.getElementById('screen-heading').textContent),
      harness.catalog['nav.status']);
  });
});
