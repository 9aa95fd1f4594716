// Start-up of the page: view models and the catalog in either order, a catalog that does not load,
// the title, a null model, and the page's own error reports.

const assert = require('node:assert/strict');
const { after, before, describe, test } = require('node:test');
const { Harness, fixtures, openReady, refusedIntents } = require('./harness.cjs');

let harness;
before(async () => { harness = await Harness.start(process.argv[2]); });
after(async () => { await harness.close(); });

const openWindow = async (options) => {
  const win = await harness.open(options);
  await win.load();
  return win;
};
const heading = (page) => page.evaluate(() => document.getElementById('screen-heading')?.textContent ?? null);
const drawnNodes = (page) => page.evaluate(() => document.getElementById('app').childElementCount);
// Lets pending tasks (fetch continuations, timers at 0) run.
const settle = (page) => page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
const text = (key) => harness.catalog[key];

describe('start-up orders', () => {
  test('a model parked before the module runs is drawn once the catalog is in', async () => {
    const opened = await openWindow({ hold: ['app.js'] });
    await opened.show('settings');
    assert.equal(await opened.page.evaluate(() => typeof window.tamselPending), 'object');
    opened.release('app.js');
    await opened.page.waitForFunction(() => document.title !== '');
    assert.equal(await heading(opened.page), text('nav.settings'));
    await opened.close();
  });

  test('of two early models the last is drawn', async () => {
    const opened = await openWindow({ hold: ['app.js'] });
    await opened.show('settings');
    await opened.show('browsers');
    opened.release('app.js');
    await opened.page.waitForFunction(() => document.getElementById('screen-heading'));
    assert.equal(await heading(opened.page), text('browsers.title'));
    await opened.close();
  });

  test('a model before the catalog waits for it', async () => {
    const opened = await openWindow({ hold: ['locales.json'] });
    await opened.page.waitForFunction(() => window.tamsel !== undefined);
    await opened.show('status-protected');
    assert.equal(await drawnNodes(opened.page), 0);
    assert.equal(await opened.page.title(), '');
    opened.release('locales.json');
    await opened.page.waitForFunction(() => document.getElementById('screen-heading'));
    assert.equal(await heading(opened.page), text('nav.status'));
    await opened.close();
  });

  test('the catalog before a model waits for the model; the title is the product name', async () => {
    const opened = await openReady(harness);
    assert.equal(await opened.page.title(), text('app.name'));
    assert.equal(await drawnNodes(opened.page), 0);
    await opened.show('status-protected');
    assert.equal(await heading(opened.page), text('nav.status'));
    assert.deepEqual(opened.problems, []);
    await opened.close();
  });
});

describe('a catalog that does not load', () => {
  for (const [name, answer, errorName] of [
    ['answering 404', { status: 404 }, null],
    ['with bad JSON', { status: 200, body: '{"app.name": ' }, 'SyntaxError'],
  ]) {
    test(`${name}: one report, and nothing is drawn then or later`, async () => {
      const opened = await openWindow({ answer: { 'locales.json': answer } });
      await opened.page.waitForFunction(() => window.tamselPosted.length > 0);
      await opened.show('status-protected');
      await settle(opened.page);
      const intents = await opened.intents();
      assert.equal(intents.length, 1, JSON.stringify(intents));
      assert.equal(intents[0].intent, 'page_error');
      assert.equal(intents[0].kind, 'error');
      assert.match(intents[0].message, /^ui\.locales_load_failed: [A-Za-z]+$/);
      if (errorName) assert.equal(intents[0].message, `ui.locales_load_failed: ${errorName}`);
      assert.equal(await drawnNodes(opened.page), 0);
      assert.equal(await opened.page.title(), '');
      assert.deepEqual(refusedIntents(await opened.postedTexts()), []);
      await opened.close();
    });
  }
});

describe('what the page lives with', () => {
  test('a null model keeps the last drawing', async () => {
    const opened = await openReady(harness);
    await opened.show('settings');
    const before = await opened.page.evaluate(() => document.getElementById('app').innerHTML);
    await opened.renderModel(null);
    assert.equal(await opened.page.evaluate(() => document.getElementById('app').innerHTML), before);
    assert.deepEqual(opened.problems, []);
    await opened.close();
  });

  test('an uncaught error and an unhandled rejection are reported, cut to 500 units and well-formed', async () => {
    const opened = await openReady(harness);
    await opened.page.evaluate(() => {
      // "Error: " is 7 units: the emoji straddles the cut at 500, and a lone surrogate sits inside.
      const message = `${'x'.repeat(400)}\uD800${'y'.repeat(91)}\u{1F600}${'z'.repeat(20)}`;
      setTimeout(() => { throw new Error(message); }, 0);
      Promise.reject(new TypeError('no such thing'));
      setTimeout(() => { throw 'a plain text'; }, 0);
    });
    await opened.page.waitForFunction(() => window.tamselPosted.length >= 3);
    const intents = await opened.intents();
    const thrown = intents.find((i) => i.kind === 'error' && i.message.startsWith('Error: '));
    assert.ok(thrown, JSON.stringify(intents));
    assert.equal(thrown.message, `Error: ${'x'.repeat(400)}\uFFFD${'y'.repeat(91)}`);
    assert.deepEqual(intents.find((i) => i.kind === 'unhandled_rejection'),
      { intent: 'page_error', kind: 'unhandled_rejection', message: 'TypeError: no such thing' });
    assert.ok(intents.some((i) => i.kind === 'error' && i.message === 'a plain text'), JSON.stringify(intents));
    for (const intent of intents) assert.deepEqual(Object.keys(intent), ['intent', 'kind', 'message']);
    assert.deepEqual(refusedIntents(await opened.postedTexts()), []);
    await opened.close();
  });
});
