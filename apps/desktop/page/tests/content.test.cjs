// What the page shows of texts it did not write (names, hosts, addresses, details), the clipboard's
// two outcomes, the fault details across drawings, and the moment texts of the sites list.

const assert = require('node:assert/strict');
const { after, before, describe, test } = require('node:test');
const { Harness, fixtures, openReady, refusedIntents } = require('./harness.cjs');

let harness;
before(async () => { harness = await Harness.start(process.argv[2]); });
after(async () => { await harness.close(); });

const settle = (page) => page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
const texts = (page, selector) => page.evaluate((s) => [...document.querySelectorAll(s)].map((n) => n.textContent), selector);
const text = (key) => harness.catalog[key];

describe('hostile texts show as written and run nothing', () => {
  let opened;
  before(async () => { opened = await openReady(harness); });
  after(async () => { await opened.close(); });

  test('browser names, ids and the connect card', async () => {
    const model = fixtures.model('hostile-browsers');
    await opened.show('hostile-browsers');
    assert.deepEqual(await texts(opened.page, '.browser-name'), model.browsers.map((b) => b.name));
    assert.equal((await texts(opened.page, '#connect-title'))[0],
      text('connect.steps.title').replace('{browser}', model.connect.browser_name));
    const label = await opened.page.evaluate(() => document.querySelector('.browser-header .button').getAttribute('aria-label'));
    assert.equal(label, `${text('connect.button')}: ${model.browsers[0].name}`);
    assert.ok(model.browsers[2].name.length >= 10000);
  });

  test('site hosts and joined browser names', async () => {
    const model = fixtures.model('hostile-sites');
    await opened.show('hostile-sites');
    assert.deepEqual(await texts(opened.page, '.site-host'), model.sites.rows.map((r) => r.host));
    const [first, second] = model.sites.rows[1].browsers;
    assert.equal((await texts(opened.page, '.site-detail'))[1],
      text('settings.sites.turning_on_in').replace('{browsers}', `${first} and ${second}`));
  });

  test('details and addresses', async () => {
    const details = fixtures.model('hostile-details');
    await opened.show('hostile-details');
    assert.deepEqual(await texts(opened.page, '.details-text'), [details.status.details_text]);
    assert.equal((await texts(opened.page, '.status-detail'))[0],
      text(details.status.detail_key).replace('{browser}', details.status.detail_params.browser));
    const address = fixtures.model('hostile-address');
    await opened.show('hostile-address');
    assert.deepEqual(await texts(opened.page, '.address'), [address.other_browser.steps.steps[1].address]);
    assert.ok(address.other_browser.steps.steps[1].address.includes('\u2028'));
  });

  test('nothing ran and nothing was fetched', async () => {
    for (const name of fixtures.names().filter((n) => n.startsWith('hostile-'))) await opened.show(name);
    await settle(opened.page);
    assert.equal(await opened.page.evaluate(() => window.pwned), undefined);
    assert.equal(await opened.page.evaluate(() => document.querySelectorAll('#app img:not(.mark), #app script').length), 0);
    assert.deepEqual(opened.problems, []);
  });
});

describe('clipboard', () => {
  let opened;
  before(async () => { opened = await openReady(harness); });
  after(async () => { await opened.close(); });

  const copyDetails = async (works) => {
    await opened.page.evaluate((w) => { window.clipboardWorks = w; window.copied.length = 0; }, works);
    await opened.show('status-on-hold');
    await opened.clearPosted();
    await opened.page.click('.status-actions > .button:not(.button-primary)');
    await settle(opened.page);
    return {
      label: (await texts(opened.page, '.status-actions > .button:not(.button-primary)'))[0],
      intents: await opened.intents(),
      copied: await opened.page.evaluate(() => window.copied.slice()),
    };
  };

  test('a copy of the details that works says so and posts copy_details', async () => {
    const result = await copyDetails(true);
    assert.equal(result.label, text('status.action.copied'));
    assert.deepEqual(result.intents, [{ intent: 'copy_details' }]);
    assert.deepEqual(result.copied, [fixtures.model('status-on-hold').status.details_text]);
  });

  test('a copy that fails says so and reports only the error name', async () => {
    const result = await copyDetails(false);
    assert.equal(result.label, text('status.action.copy_failed'));
    assert.deepEqual(result.intents,
      [{ intent: 'page_error', kind: 'error', message: 'tolerated at ui.clipboard: NotAllowedError' }]);
  });

  test('the address chip copies its address and says how it went on its line', async () => {
    const address = fixtures.model('other-steps').other_browser.steps.steps[1].address;
    for (const [works, key] of [[true, 'status.action.copied'], [false, 'status.action.copy_failed']]) {
      await opened.page.evaluate((w) => { window.clipboardWorks = w; window.copied.length = 0; }, works);
      await opened.show('other-steps');
      await opened.clearPosted();
      await opened.page.click('.address');
      await settle(opened.page);
      assert.deepEqual(await texts(opened.page, '.address-line .note'), [` ${text(key)}`]);
      assert.deepEqual(await opened.page.evaluate(() => window.copied.slice()), works ? [address] : []);
      const intents = await opened.intents();
      assert.deepEqual(intents.map((i) => i.intent), works ? [] : ['page_error']);
      // The result line lasts until the next drawing.
      await opened.show('other-steps');
      assert.deepEqual(await texts(opened.page, '.address-line .note'), ['']);
    }
    assert.equal(await opened.page.evaluate(() => document.querySelector('.address').title), text('connect.copy'));
  });
});

describe('fault details', () => {
  test('stay as the user left them across drawings', async () => {
    const opened = await openReady(harness);
    const isOpen = () => opened.page.evaluate(() => document.querySelector('details.details').open);
    await opened.show('status-on-hold');
    assert.equal(await isOpen(), false);
    await opened.page.click('details.details summary');
    await settle(opened.page);
    await opened.show('status-on-hold');
    assert.equal(await isOpen(), true);
    await opened.show('status-not-protected');
    assert.equal(await isOpen(), true);
    await opened.page.click('details.details summary');
    await settle(opened.page);
    await opened.show('status-on-hold');
    assert.equal(await isOpen(), false);
    await opened.close();
  });

  test('the recovery button and the details show only for the two fault kinds', async () => {
    const opened = await openReady(harness);
    const model = fixtures.model('status-on-hold');
    for (const [kind, shown] of [['on_hold', true], ['not_protected', true], ['paused', false], ['protected', false]]) {
      model.status.kind = kind;
      await opened.renderModel(model);
      assert.equal(await opened.page.evaluate(() => document.querySelectorAll('.status-actions, details').length > 0),
        shown, kind);
    }
    await opened.close();
  });
});

describe('moment texts', () => {
  test('in the user\'s time zone, as day and month or as a 12-hour time', async () => {
    const opened = await openReady(harness, { timezoneId: 'Pacific/Auckland' });
    const moments = await opened.page.evaluate(async () => {
      const { momentText } = await import('./render.js');
      return [momentText(1793808720, 'date'), momentText(1793808720, 'time')];
    });
    assert.deepEqual(moments, ['5 Nov', '5:12 am']);
    // The same moment through a site row's detail line.
    const model = fixtures.model('settings');
    model.sites.rows[0].detail_key = 'settings.sites.since';
    model.sites.rows[0].when = { secs: 1793808720, kind: 'time' };
    await opened.renderModel(model);
    assert.equal((await texts(opened.page, '.site-detail'))[0], text('settings.sites.since').replace('{when}', '5:12 am'));
    await opened.close();
  });

  test('the am/pm mark is rewritten to one space and lower case', async () => {
    const opened = await openReady(harness);
    const rewritten = await opened.page.evaluate(async () => {
      const { meridiemText } = await import('./render.js');
      return ['4:12 PM', '4:12\u202Fpm', '4:12pm', '4:12 am', '11:05\u00A0AM', '16:12'].map(meridiemText);
    });
    assert.deepEqual(rewritten, ['4:12 pm', '4:12 pm', '4:12 pm', '4:12 am', '11:05 am', '16:12']);
    await opened.close();
  });
});

describe('input the page does not expect', () => {
  let opened;
  before(async () => { opened = await openReady(harness); });
  after(async () => { await opened.close(); });

  test('an unknown step draws no content, an unknown state gets the muted dot', async () => {
    const onboarding = fixtures.model('onboarding-images');
    onboarding.screen.step = 'later';
    await opened.renderModel(onboarding);
    assert.equal(await opened.page.evaluate(() => document.querySelectorAll('#app fieldset, #app .card').length), 0);
    assert.equal(await opened.page.evaluate(() => document.querySelectorAll('#app .nav .button').length), 2);

    const model = fixtures.model('browsers');
    model.browsers[1].state = 'sleeping';
    model.status.tone = 'purple';
    await opened.renderModel(model);
    const colours = await opened.page.evaluate(() => {
      const probe = document.createElement('span');
      probe.style.backgroundColor = 'var(--qv-color-text-muted)';
      document.body.append(probe);
      const muted = getComputedStyle(probe).backgroundColor;
      probe.remove();
      const row = document.querySelector('li.state-sleeping .dot');
      return { muted, row: getComputedStyle(row).backgroundColor };
    });
    assert.equal(colours.row, colours.muted);
  });

  test('a key missing from the catalog shows itself, a placeholder without a value stays', async () => {
    const model = fixtures.model('status-protected');
    model.status.title_key = 'status.no_such_key';
    model.status.detail_key = 'status.exposed.browser_not_responding';
    model.status.detail_params = {};
    await opened.renderModel(model);
    assert.deepEqual(await texts(opened.page, '#status-title'), ['status.no_such_key']);
    assert.deepEqual(await texts(opened.page, '.status-detail'), [text('status.exposed.browser_not_responding')]);
    assert.match(text('status.exposed.browser_not_responding'), /\{browser\}/);
  });

  test('a document with members missing or empty draws without an error', async () => {
    for (const model of [{}, { screen: { kind: 'onboarding' } }, { screen: { kind: 'main', tabs: [] }, browsers: [] },
      { other_browser: { stage: 'steps', steps: { steps: [] } } }]) {
      await opened.renderModel(model);
    }
    await settle(opened.page);
    assert.deepEqual(opened.problems, []);
    assert.deepEqual((await opened.intents()).filter((i) => i.intent === 'page_error'), []);
  });
});
