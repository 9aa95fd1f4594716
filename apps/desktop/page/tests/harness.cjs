// Drives the window page in headless Chromium as the desktop program's web view would: the page's
// assets come from page-dump's folder under the web view's origin, the shell's channel is a capturing
// `window.ipc.postMessage`, the clipboard is a switch, and view models arrive through the render
// scripts that page-dump wrote. Exits with status 77 (skipped) when the browser or playwright-core
// is missing.
//   TAMSEL_PAGE_DUMP       the folder that `page-dump write` filled
//   TAMSEL_PAGE_DUMP_TOOL  page-dump itself, for reading posted intents back
//   TAMSEL_PLAYWRIGHT      the node_modules folder holding playwright-core
//   TAMSEL_CHROMIUM        the browser (default /usr/bin/chromium)

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const ORIGIN = 'http://tamsel.localhost';
const chromiumPath = process.env.TAMSEL_CHROMIUM || '/usr/bin/chromium';
const dumpFolder = process.env.TAMSEL_PAGE_DUMP || '';

function skip(why) {
  console.log(`skipped: ${why}`);
  process.exit(77);
}

let chromium;
try {
  const modules = process.env.TAMSEL_PLAYWRIGHT;
  ({ chromium } = require(modules ? path.join(modules, 'playwright-core') : 'playwright-core'));
} catch {
  skip('playwright-core is not installed (scripts/setup installs it)');
}
if (!fs.existsSync(chromiumPath)) skip(`no browser at ${chromiumPath}`);
if (!dumpFolder || !fs.existsSync(path.join(dumpFolder, 'fixtures'))) {
  throw new Error('TAMSEL_PAGE_DUMP must name a folder written by page-dump');
}
if (!fs.existsSync(path.join(dumpFolder, 'assets'))) skip('page-dump wrote no page assets');

const contentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.ttf': 'font/ttf',
};

// Every asset by its request path, as the shell's table serves them.
function readAssets() {
  const assets = new Map();
  const base = path.join(dumpFolder, 'assets');
  const walk = (folder) => {
    for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
      const full = path.join(folder, entry.name);
      if (entry.isDirectory()) { walk(full); continue; }
      const relative = path.relative(base, full).split(path.sep).join('/');
      assets.set(relative, { body: fs.readFileSync(full), type: contentTypes[path.extname(full)] });
    }
  };
  walk(base);
  return assets;
}

const assets = readAssets();
const fixtureNames = fs.readdirSync(path.join(dumpFolder, 'fixtures'))
  .filter((name) => name.endsWith('.json')).map((name) => name.slice(0, -5)).sort();
const fixtureModel = (name) => JSON.parse(fs.readFileSync(path.join(dumpFolder, 'fixtures', `${name}.json`), 'utf8'));
const fixtureScript = (name) => fs.readFileSync(path.join(dumpFolder, 'fixtures', `${name}.js`), 'utf8');

// The shell's own start-up script in the web view: the channel records each posted text; the
// clipboard answers as `window.clipboardWorks` says.
function initScript() {
  window.posted = [];
  window.ipc = { postMessage: (text) => { window.posted.push(text); } };
  window.clipboardWorks = true;
  window.copied = [];
  const writeText = (text) => {
    if (!window.clipboardWorks) return Promise.reject(new DOMException('Write refused', 'NotAllowedError'));
    window.copied.push(text);
    return Promise.resolve();
  };
  Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
}

async function launch() {
  return chromium.launch({ executablePath: chromiumPath, args: ['--no-sandbox'], headless: true });
}

// Opens the page. `hold` names request paths whose answer waits until `release(path)`; `answer`
// replaces the answer to a path ({ status, body }). Any request outside the page's origin fails the
// page and is recorded in `problems`, as are console errors and uncaught page errors.
async function openPage(browser, { timezoneId = 'Europe/London', hold = [], answer = {} } = {}) {
  const context = await browser.newContext({ locale: 'en-GB', timezoneId, viewport: { width: 460, height: 700 } });
  await context.addInitScript(initScript);
  const problems = [];
  const held = new Map(hold.map((name) => {
    let release;
    const promise = new Promise((resolve) => { release = resolve; });
    return [name, { promise, release }];
  }));
  await context.route('**/*', async (route) => {
    const url = new URL(route.request().url());
    if (url.origin !== ORIGIN) {
      problems.push(`request outside the page: ${url.href}`);
      return route.abort();
    }
    let name = url.pathname.replace(/^\/+/, '');
    if (name === '') name = 'index.html';
    if (held.has(name)) await held.get(name).promise;
    if (answer[name]) return route.fulfill({ status: answer[name].status, body: answer[name].body ?? '' });
    const asset = assets.get(name);
    if (!asset) return route.fulfill({ status: 404, body: '' });
    return route.fulfill({ status: 200, headers: { 'content-type': asset.type }, body: asset.body });
  });
  const page = await context.newPage();
  page.on('console', (message) => { if (message.type() === 'error') problems.push(`console: ${message.text()}`); });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  const loaded = page.goto(`${ORIGIN}/`, { waitUntil: hold.length ? 'commit' : 'load' });
  const opened = {
    page,
    problems,
    release: (name) => held.get(name).release(),
    // The posted texts so far, and each read as JSON.
    posted: () => page.evaluate(() => window.posted.slice()),
    intents: async () => (await opened.posted()).map((text) => JSON.parse(text)),
    clearPosted: () => page.evaluate(() => { window.posted.length = 0; }),
    // Runs a fixture's render script as the shell does, or renders a model given as an object.
    show: (name) => page.evaluate(fixtureScript(name)),
    render: (model) => page.evaluate((m) => window.tamsel.render(m), model),
    close: () => context.close(),
    loaded,
  };
  await loaded;
  return opened;
}

// Opens the page and waits until the catalog has loaded (the title is set).
async function openReady(browser, options) {
  const opened = await openPage(browser, options);
  await opened.page.waitForFunction(() => document.title !== '');
  return opened;
}

// The application's reading of posted texts: the lines that page-dump refuses, with its reasons.
function refusedIntents(texts) {
  const tool = process.env.TAMSEL_PAGE_DUMP_TOOL;
  if (!tool) throw new Error('TAMSEL_PAGE_DUMP_TOOL must name page-dump');
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'tamsel-page-')), 'intents.txt');
  fs.writeFileSync(file, texts.join('\n'));
  try {
    execFileSync(tool, ['intents', file], { encoding: 'utf8' });
    return [];
  } catch (failure) {
    if (failure.status !== 1) throw failure;
    return failure.stdout.trim().split('\n');
  } finally {
    fs.rmSync(path.dirname(file), { recursive: true, force: true });
  }
}

function catalog() {
  return JSON.parse(assets.get('locales.json').body.toString('utf8'));
}

module.exports = {
  ORIGIN, assets, catalog, fixtureNames, fixtureModel, fixtureScript, launch, openPage, openReady, refusedIntents,
};
