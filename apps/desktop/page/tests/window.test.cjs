// The window page's start-up contract in headless Chromium, on the assets and scripts of the
// program itself. Usage: node window.test.cjs <tamsel-page-server>; exit status 77 without a browser.

const assert = require('node:assert/strict');
const { test, before, after } = require('node:test');
const { Harness, PAGE_ORIGIN } = require('./harness.cjs');

const program = process.argv[2];
if (!program) {
  console.error('usage: node window.test.cjs <tamsel-page-server>');
  process.exit(2);
}

let harness;
let catalog;
let fontFamily;

before(async () => {
  harness = await Harness.start(program);
  catalog = JSON.parse((await harness.server.get('/locales.json')).body.toString());
  fontFamily = /font-family: "([^"]+)";/.exec((await harness.server.get('/fonts.css')).body.toString())[1];
});
after(() => harness && harness.close());

const mainText = (win) => win.page.evaluate(() => document.getElementById('app').textContent);
const heading = (win) => win.page.evaluate(() => document.getElementById('screen-heading')?.textContent ?? null);
// The smallest documents that tell two drawings apart: the main screen on one tab.
const onTab = (tab) => JSON.stringify({ screen: { kind: 'main', tabs: [{ id: tab, label_key: `nav.${tab}`, selected: true }] } });
const pageErrors = (win) => win.posted.map((m) => JSON.parse(m.body)).filter((m) => m.intent === 'page_error');

async function opened(options = {}) {
  const win = await harness.open(options);
  await win.load({ before: options.before });
  return win;
}

test('a view model parked before the start-up module ran is drawn once the catalog has loaded', async () => {
  const win = await opened({ before: harness.server.renderScript(onTab('settings')) });
  try {
    await win.page.waitForFunction(() => document.getElementById('screen-heading') !== null);
    assert.equal(await heading(win), catalog['nav.settings']);
    await win.render(onTab('browsers'));
    assert.equal(await heading(win), catalog['browsers.title']);
    assert.deepEqual(win.refused, [], 'no request left the page');
    assert.deepEqual(pageErrors(win), []);
  } finally {
    await win.close();
  }
});

test('a null view model draws nothing and keeps what was drawn', async () => {
  const win = await opened();
  try {
    await win.render('null');
    await win.page.waitForFunction(() => document.title !== '');
    assert.equal(await mainText(win), '');
    await win.render(onTab('settings'));
    await win.render('null');
    assert.equal(await heading(win), catalog['nav.settings']);
  } finally {
    await win.close();
  }
});

test('the title becomes the app name and both cuts of the typeface load', async () => {
  const win = await opened();
  try {
    await win.page.waitForFunction((name) => document.title === name, catalog['app.name']);
    const faces = await win.page.evaluate(async (family) => {
      await document.fonts.load(`16px "${family}"`);
      await document.fonts.load(`bold 16px "${family}"`);
      return [...document.fonts].map((face) => ({ family: face.family, weight: face.weight, status: face.status }));
    }, fontFamily);
    const weight = { normal: '400', bold: '700' };
    assert.deepEqual(faces.map((f) => [weight[f.weight] || f.weight, f.status]).sort(), [['400', 'loaded'], ['700', 'loaded']]);
    assert.ok(faces.every((f) => f.family.replace(/"/g, '') === fontFamily));
  } finally {
    await win.close();
  }
});

test('uncaught errors and unhandled rejections reach the channel as page_error', async () => {
  const win = await opened();
  try {
    const cases = [
      { name: 'an error object', script: "setTimeout(() => { throw new TypeError('boom'); }, 0)",
        kind: 'error', message: 'TypeError: boom' },
      { name: 'a thrown text', script: "setTimeout(() => { throw 'plain words'; }, 0)",
        kind: 'error', message: 'plain words' },
      { name: 'a rejected error', script: "Promise.reject(new RangeError('gone'))",
        kind: 'unhandled_rejection', message: 'RangeError: gone' },
      { name: 'a long rejection', script: "Promise.reject('x'.repeat(700))",
        kind: 'unhandled_rejection', message: 'x'.repeat(500) },
      { name: 'a pair cut in half', script: "Promise.reject('y'.repeat(499) + '\\u{1F600}')",
        kind: 'unhandled_rejection', message: 'y'.repeat(499) },
    ];
    for (const row of cases) {
      const seen = win.posted.length;
      await win.evaluate(row.script);
      const message = await win.waitForPosted((m, i) => i >= seen, row.name);
      assert.equal(message.origin, PAGE_ORIGIN, row.name);
      assert.deepEqual(JSON.parse(message.body), { intent: 'page_error', kind: row.kind, message: row.message }, row.name);
    }
  } finally {
    await win.close();
  }
});

test('a catalog that cannot load leaves the page empty and says why once', async () => {
  const win = await harness.open();
  try {
    await win.page.route(`${PAGE_ORIGIN}/locales.json`, (route) => route.fulfill({ status: 404, body: '' }));
    await win.load({ before: harness.server.renderScript(onTab('status')) });
    const report = await win.waitForPosted((m) => m.body.includes('page_error'), 'the failure report');
    assert.deepEqual(JSON.parse(report.body), { intent: 'page_error', kind: 'error', message: 'ui.locales_load_failed: Error' });
    await win.render(onTab('settings'));
    assert.equal(await mainText(win), '');
    assert.equal(pageErrors(win).length, 1);
  } finally {
    await win.close();
  }
});

test('the content security policy blocks a script put into the page', async () => {
  const win = await opened();
  try {
    const outcome = await win.page.evaluate(() => new Promise((resolve) => {
      document.addEventListener('securitypolicyviolation', (event) => resolve(event.violatedDirective), { once: true });
      const script = document.createElement('script');
      script.textContent = 'window.injectedRan = true;';
      document.body.appendChild(script);
      if (window.injectedRan) resolve('none: the script ran');
    }));
    assert.match(outcome, /^script-src/);
    assert.equal(await win.page.evaluate(() => window.injectedRan), undefined);
  } finally {
    await win.close();
  }
});

test("the preview toolbar's two buttons post their raw texts and carry them as labels", async () => {
  const win = await opened({ preview: true });
  try {
    const buttons = await win.page.evaluate(() => [...document.querySelectorAll('[role="toolbar"].preview-bar button')]
      .map((b) => ({ text: b.textContent, label: b.getAttribute('aria-label'), type: b.type })));
    assert.deepEqual(buttons, [
      { text: '<', label: 'preview:previous', type: 'button' },
      { text: '>', label: 'preview:next', type: 'button' },
    ]);
    await win.page.getByRole('button', { name: 'preview:previous' }).click();
    await win.page.getByRole('button', { name: 'preview:next' }).click();
    await win.waitForPosted((m) => m.body === 'preview:next', 'the second click');
    assert.deepEqual(win.posted.map((m) => [m.origin, m.body]),
      [[PAGE_ORIGIN, 'preview:previous'], [PAGE_ORIGIN, 'preview:next']]);
  } finally {
    await win.close();
  }
});
