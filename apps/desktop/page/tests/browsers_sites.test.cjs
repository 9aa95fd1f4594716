// The browser list, the connect card, the unlisted-browser screen and the sites section, drawn from
// fixtures changed member by member.

const assert = require('node:assert/strict');
const { after, before, describe, test } = require('node:test');
const { Harness, fixtures, openReady, refusedIntents } = require('./harness.cjs');

let harness;
let opened;
before(async () => {
  harness = await Harness.start(process.argv[2]);
  opened = await openReady(harness);
});
after(async () => { await harness.close(); });

const count = (selector) => opened.page.evaluate((s) => document.querySelectorAll(s).length, selector);
const texts = (selector) => opened.page.evaluate((s) => [...document.querySelectorAll(s)].map((n) => n.textContent), selector);
const text = (key) => harness.catalog[key];
const ids = (selector) => opened.page.evaluate((s) => [...document.querySelectorAll(s)]
  .map((list) => [...list.querySelectorAll('.browser-name')].map((n) => n.textContent)), selector);
const sentBy = async (selector) => {
  await opened.clearPosted();
  await opened.page.click(selector);
  return opened.intents();
};

describe('browser list', () => {
  test('an empty list shows the empty card alone, whatever split and rescan line say', async () => {
    const model = fixtures.model('browsers-empty');
    model.browsers_split = 2;
    model.rescan_key = 'browsers.rescan.nothing_new';
    await opened.renderModel(model);
    assert.equal(await count('.card.empty'), 1);
    assert.equal(await count('.browser-groups, .footer-links, .browsers, .note'), 0);
    assert.deepEqual(await sentBy('.card.empty .button-primary'), [{ intent: 'rescan_browsers' }]);
    assert.deepEqual(await sentBy('.card.empty .link'), [{ intent: 'show_other_browser' }]);
  });

  test('rows are split by position', async () => {
    const model = fixtures.model('browsers');
    const names = model.browsers.map((b) => b.name);
    for (const [split, lists, headings] of [
      [null, [names], 0],
      [0, [[], names], 1],
      [2, [names.slice(0, 2), names.slice(2)], 1],
      [200, [names, []], 1],
    ]) {
      model.browsers_split = split;
      await opened.renderModel(model);
      assert.deepEqual(await ids('.browser-groups > ul.browsers'), lists, `split ${split}`);
      assert.equal(await count('.browser-groups > h2.group-title'), headings, `split ${split}`);
    }
  });

  test('the lead class goes to the row named by browsers_lead only', async () => {
    const model = fixtures.model('browsers');
    for (const [lead, leads] of [['msedge', [model.browsers[0].name]], ['firefox', ['Firefox']], [null, []],
      ['nobody', []]]) {
      model.browsers_lead = lead;
      await opened.renderModel(model);
      assert.deepEqual(await texts('.browser-lead .browser-name'), leads, `lead ${lead}`);
    }
  });

  test('the connect card is drawn only inside the selected row, and only with a card', async () => {
    const model = fixtures.model('browsers');
    await opened.renderModel(model);
    assert.equal(await count('li.browser:nth-child(1) > .card-accent'), 1);
    assert.equal(await count('.card-accent'), 1);
    model.browsers[0].selected = false;
    model.browsers[1].selected = true;
    await opened.renderModel(model);
    const cards = () => opened.page.evaluate(() => [...document.querySelectorAll('li.browser')]
      .map((row) => row.querySelectorAll('.card-accent').length));
    assert.deepEqual(await cards(), [0, 1, 0, 0]);
    model.browsers[1].selected = false;
    await opened.renderModel(model);
    assert.deepEqual(await cards(), [0, 0, 0, 0]);
    model.browsers[1].selected = true;
    model.connect = null;
    await opened.renderModel(model);
    assert.equal(await count('.card-accent'), 0);
  });

  test('the footer: rescan link, other-browser link, and the rescan line when there is one', async () => {
    const model = fixtures.model('browsers');
    await opened.renderModel(model);
    assert.deepEqual(await texts('.footer-links > *'), [text('browsers.footer.lead'), text('browsers.rescan'),
      text('browsers.other.link'), text('browsers.rescan.nothing_new')]);
    assert.deepEqual(await sentBy('.footer-links [data-focus="rescan-browsers"]'), [{ intent: 'rescan_browsers' }]);
    model.rescan_key = null;
    await opened.renderModel(model);
    assert.equal(await count('.footer-links .note'), 0);
  });

  test('a row: tags, notices, state and the Connect button', async () => {
    const model = fixtures.model('browsers');
    await opened.renderModel(model);
    assert.deepEqual(await texts('.tag'), [text('browsers.default.tag'), text('browsers.untested.tag')]);
    assert.deepEqual(await texts('.notice'), [text('browser.notice.added_twice')]);
    assert.deepEqual(await opened.page.evaluate(() => [...document.querySelectorAll('li.browser')].map((n) => n.className)),
      ['browser state-not_connected browser-lead', 'browser state-connected', 'browser state-disconnected',
        'browser state-connected_idle']);
    assert.deepEqual(await sentBy('[data-focus="connect-vivaldi"]'), [{ intent: 'connect_browser', browser_id: 'vivaldi' }]);
    assert.equal(await count('[data-focus="connect-firefox"]'), 0);
  });
});

describe('connect card', () => {
  test('every part as its members say', async () => {
    const model = fixtures.model('browsers');
    await opened.renderModel(model);
    const title = (key) => text(key).replaceAll('{browser}', model.connect.browser_name);
    assert.deepEqual(await texts('.card-accent .steps li'), model.connect.steps.map(title));
    assert.deepEqual(await texts('.card-accent .note'), [title(model.connect.note_key)]);
    assert.deepEqual(await texts('.card-accent .calm'), [title('browsers.untested.note')]);
    assert.deepEqual(await texts('.card-accent .phase'), [title(model.connect.phase_key)]);
    assert.deepEqual(await texts('.card-accent .text-error'), [title(model.connect.error_key)]);
    assert.deepEqual(await sentBy('.card-accent .row .button:not(.button-primary) >> nth=0'), [{ intent: 'open_store_page' }]);
    assert.deepEqual(await sentBy('.card-accent .button-primary'), [{ intent: 'begin_pairing' }]);
  });

  test('unavailable: the calm line replaces steps and note, the rest stays', async () => {
    const model = fixtures.model('browsers');
    model.connect.unavailable = true;
    await opened.renderModel(model);
    assert.deepEqual(await texts('.card-accent .calm'), [text('connect.store.unavailable'),
      text('browsers.untested.note').replace('{browser}', model.connect.browser_name)]);
    assert.equal(await count('.card-accent .steps, .card-accent .note'), 0);
    assert.equal(await count('.card-accent .phase, .card-accent .text-error'), 2);
    assert.equal(await count('.card-accent .button'), 3);
  });

  test('the store button and the Pair / Close row stand apart, with and without the lines between', async () => {
    const model = fixtures.model('browsers');
    for (const [phase, error] of [[null, null], [model.connect.phase_key, null], [null, model.connect.error_key]]) {
      model.connect.phase_key = phase;
      model.connect.error_key = error;
      await opened.renderModel(model);
      const gaps = await opened.page.evaluate(() => {
        const rows = [...document.querySelectorAll('.card-accent > .row')];
        return rows.slice(1).map((row, i) => {
          const above = rows[i].getBoundingClientRect();
          return row.getBoundingClientRect().top - above.bottom;
        });
      });
      assert.equal(gaps.length, 1, `phase ${phase}, error ${error}`);
      assert.ok(gaps[0] >= 4, `the rows are ${gaps[0]} px apart (phase ${phase}, error ${error})`);
    }
  });

  test('the pairing button only when can_pair; Close always', async () => {
    const model = fixtures.model('browsers');
    for (const canPair of [true, false]) {
      model.connect.can_pair = canPair;
      model.connect.store_button_key = null;
      await opened.renderModel(model);
      assert.deepEqual(await texts('.card-accent .button'),
        canPair ? [text('connect.pair.button'), text('connect.close')] : [text('connect.close')]);
      assert.deepEqual(await sentBy(`.card-accent .button >> text="${text('connect.close')}"`), [{ intent: 'close_connect' }]);
    }
  });
});

describe('unlisted-browser screen', () => {
  test('Back closes the flow on the choose stage and goes back to choosing from the steps', async () => {
    for (const [name, intent] of [['other-choose', 'close_other_browser'], ['other-steps', 'show_other_browser']]) {
      await opened.show(name);
      assert.deepEqual(await sentBy('.back .button'), [{ intent }], name);
    }
  });

  test('the choose stage: engine options and Continue as can_continue says', async () => {
    const model = fixtures.model('other-choose');
    model.other_browser.can_continue = false;
    await opened.renderModel(model);
    assert.equal(await opened.page.evaluate(() => document.querySelector('.nav .button-primary').disabled), true);
    assert.deepEqual(await sentBy('#engine-gecko'), [{ intent: 'choose_other_engine', engine: 'gecko' }]);
  });

  test('the steps stage: renew only when can_renew, Close sends close_other_browser', async () => {
    const model = fixtures.model('other-steps');
    for (const renew of [true, false]) {
      model.other_browser.steps.can_renew = renew;
      await opened.renderModel(model);
      assert.equal(await count('.card-accent .button-primary'), renew ? 1 : 0);
      assert.deepEqual(await sentBy(`.card-accent .button >> text="${text('connect.close')}"`),
        [{ intent: 'close_other_browser' }]);
    }
  });
});

describe('sites section', () => {
  test('the footer shows when rows are left out or the list is expanded; expanded shows no count', async () => {
    const model = fixtures.model('settings');
    const rows = model.sites.rows.length;
    for (const [total, expanded, shown] of [
      [rows + 4, false, [`${rows + 4} sites`, text('settings.sites.show_all')]],
      [rows, true, [text('settings.sites.show_fewer')]],
      [rows, false, null],
    ]) {
      model.sites.total = total;
      model.sites.expanded = expanded;
      await opened.renderModel(model);
      const footer = await texts('#sites-section .footer-links > *');
      assert.deepEqual(footer, shown ?? [], `${total} ${expanded}`);
      if (shown) assert.deepEqual(await sentBy('[data-focus="sites-toggle"]'), [{ intent: 'toggle_sites_expanded' }]);
    }
  });

  test('joined browser names for none to three browsers', async () => {
    const model = fixtures.model('settings');
    const row = model.sites.rows[1];
    row.detail_key = 'settings.sites.turning_on_in';
    for (const [names, joined] of [
      [[], ''],
      [['Firefox'], 'Firefox'],
      [['Firefox', 'Vivaldi'], 'Firefox and Vivaldi'],
      [['Firefox', 'Vivaldi', 'Opera'], 'Firefox, Vivaldi and Opera'],
    ]) {
      row.browsers = names;
      await opened.renderModel(model);
      assert.equal((await texts('.site-detail'))[1], text(row.detail_key).replace('{browsers}', joined));
    }
  });

  test('waiting rows offer Cancel, the others Turn on; each sends its row', async () => {
    const model = fixtures.model('settings');
    await opened.renderModel(model);
    assert.deepEqual(await opened.page.evaluate(() => [...document.querySelectorAll('.site-row')].map((n) => n.className)),
      ['site-row', 'site-row site-row-waiting', 'site-row']);
    assert.deepEqual(await texts('.site-row-waiting .pill'), [text('settings.sites.waiting')]);
    const [off, waiting, conflict] = model.sites.rows;
    assert.deepEqual(await sentBy(`[data-focus="cancel-${waiting.id}"]`), [{ intent: 'cancel_site_turn_on', row: waiting.id }]);
    assert.deepEqual(await sentBy(`[data-focus="turn-on-${off.id}"]`), [{ intent: 'turn_on_site', row: off.id }]);
    assert.deepEqual(await sentBy(`[data-focus="turn-on-${conflict.id}"]`), [{ intent: 'turn_on_site', row: conflict.id }]);
    assert.deepEqual(await texts('.site-note'), [text('settings.sites.conflict').replace('{site}', 'example.com')
      .replace('{browser}', 'Firefox')]);
  });

  test('no sites section while sites is null', async () => {
    const model = fixtures.model('settings');
    model.sites = null;
    await opened.renderModel(model);
    assert.equal(await count('#sites-section'), 0);
  });
});

test('no page errors along the way', () => { assert.deepEqual(opened.problems, []); });
