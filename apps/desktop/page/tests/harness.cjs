// The window page in headless Chromium, as the desktop program's web view shows it: every request
// to http://tamsel.localhost/ is answered by tamsel-page-server (the program's own scheme handler on
// a loopback port), any other request is refused and recorded, window.ipc.postMessage is bound to a
// capture that keeps each message with the origin of the document that posted it, and view models
// are pushed with the exact render script the window runs.
//
//   const { Harness } = require('./harness.cjs');
//   const harness = await Harness.start(process.argv[2]);   // exits 77 without a browser
//   const win = await harness.open();                       // { preview, context options }
//   await win.render('{"screen":"status"}');
//   await win.waitForPosted((m) => m.body.includes('page_error'));
//   await harness.close();
//
// The page's own tests add page-dump's folder (TAMSEL_PAGE_DUMP: its fixtures and their render
// scripts) and page-dump itself (TAMSEL_PAGE_DUMP_TOOL: the application's reading of posted texts):
//   const win = await openReady(harness, { timezoneId, hold: ['app.js'], answer: { 'locales.json': ... } });
//   await win.show('settings');        // a fixture's render script, as the window runs it
//   await win.renderModel(model);      // a changed model, through the program's render script
//   await win.intents();               // what the page posted so far, read as JSON
//
// The end-to-end tests make the same window the web view of a running desktop program
// (e2e/desktop.cjs, attachWebView).

const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');

const { loadChromium, SKIPPED } = require('../../../../e2e/browser.cjs');
const PAGE_ORIGIN = 'http://tamsel.localhost';
const WAIT_MS = 10000;

async function withTimeout(promise, what, ms = WAIT_MS) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), ms);
  });
  try {
    return await Promise.race([promise, timeout]);
  } finally {
    clearTimeout(timer);
  }
}

// The scheme handler on a loopback port, and the scripts the program runs in the page.
class PageServer {
  constructor(program, child, port) {
    this.program = program;
    this.child = child;
    this.port = port;
  }

  static start(program) {
    const child = spawn(program, ['0'], { stdio: ['ignore', 'pipe', 'inherit'] });
    return withTimeout(new Promise((resolve, reject) => {
      let out = '';
      child.once('error', reject);
      child.once('exit', (code) => reject(new Error(`${program} exited with ${code}`)));
      child.stdout.on('data', (chunk) => {
        out += chunk;
        const match = /listening on (\d+)\n/.exec(out);
        if (match) resolve(new PageServer(program, child, Number(match[1])));
      });
    }), 'the page server to listen');
  }

  // The answer to one request target ("/app.js", "//index.html?x=1"), as the web view gets it.
  get(target) {
    return new Promise((resolve, reject) => {
      const request = http.request({ host: '127.0.0.1', port: this.port, path: target, method: 'GET' }, (response) => {
        const chunks = [];
        response.on('data', (chunk) => chunks.push(chunk));
        response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks) }));
        response.on('error', reject);
      });
      request.on('error', reject);
      request.end();
    });
  }

  renderScript(json) {
    return execFileSync(this.program, ['render'], { input: json }).toString();
  }

  previewBarScript() {
    return execFileSync(this.program, ['preview-bar']).toString();
  }

  stop() {
    this.child.removeAllListeners('exit');
    this.child.kill();
  }
}

// One window: a page of its own context, loaded from the program's assets.
class WindowPage {
  constructor(context, page, server) {
    this.context = context;
    this.page = page;
    this.server = server;
    this.posted = [];     // { origin, body } per window.ipc.postMessage
    this.refused = [];    // URLs of requests that left the page's origin
    this.consoleErrors = [];
    this.pageErrors = [];
    this.waiters = [];
    this.listeners = [];
    this.held = new Map();  // request path -> { promise, release } while its answer waits
  }

  // Everything that went wrong in the page: requests that left it, console errors, uncaught errors.
  get problems() {
    return [...this.refused.map((url) => `request outside the page: ${url}`),
      ...this.consoleErrors.map((text) => `console: ${text}`),
      ...this.pageErrors.map((text) => `page error: ${text}`)];
  }

  // The texts posted so far, as the page handed them to the channel, and each read as JSON.
  postedTexts() {
    return this.page.evaluate(() => window.tamselPosted.slice());
  }

  async intents() {
    return (await this.postedTexts()).map((text) => JSON.parse(text));
  }

  async clearPosted() {
    await this.page.evaluate(() => { window.tamselPosted.length = 0; });
    this.posted.length = 0;
  }

  // A fixture's render script from page-dump, or a model given as an object.
  show(name) {
    return this.evaluate(fixtures.script(name));
  }

  renderModel(model) {
    return this.render(JSON.stringify(model));
  }

  release(name) {
    this.held.get(name).release();
  }

  record(message) {
    this.posted.push(message);
    for (const listener of this.listeners) listener(message);
    for (const waiter of [...this.waiters]) waiter();
  }

  // Calls `listener` with each message posted from now on, as it is posted.
  onPosted(listener) {
    this.listeners.push(listener);
  }

  // The first posted message that satisfies `predicate`, once it has arrived.
  waitForPosted(predicate, what = 'a posted message') {
    return withTimeout(new Promise((resolve) => {
      const check = () => {
        const found = this.posted.find((message, index) => predicate(message, index));
        if (!found) return false;
        this.waiters = this.waiters.filter((w) => w !== check);
        resolve(found);
        return true;
      };
      if (!check()) this.waiters.push(check);
    }), what);
  }

  // Runs the program's render script for `json` in the page, as the web view evaluates it: outside
  // the page's content security policy, which binds only the page's own scripts.
  async render(json) {
    await this.evaluate(this.server.renderScript(json));
  }

  async evaluate(script) {
    const cdp = await this.cdp();
    const result = await cdp.send('Runtime.evaluate', { expression: script, awaitPromise: false });
    if (result.exceptionDetails) {
      throw new Error(`script failed: ${result.exceptionDetails.exception?.description || result.exceptionDetails.text}`);
    }
    return result.result;
  }

  async cdp() {
    if (!this.session) this.session = await this.context.newCDPSession(this.page);
    return this.session;
  }

  // Loads the page; `before` runs in the document before any of its scripts. With answers held,
  // waits only until the document is there.
  async load({ before } = {}) {
    if (before) await this.page.addInitScript({ content: before });
    const waitUntil = this.held.size ? 'commit' : 'load';
    await withTimeout(this.page.goto(`${PAGE_ORIGIN}/`, { waitUntil }), 'the page to load');
  }

  close() {
    return this.context.close();
  }
}

class Harness {
  constructor(browser, server) {
    this.browser = browser;
    this.server = server;
  }

  static async start(program) {
    const { chromium, executablePath } = loadChromium();
    const server = await PageServer.start(program);
    try {
      const browser = await withTimeout(chromium.launch({ executablePath, headless: true, args: ['--no-sandbox'] }),
        'the browser to start', 30000);
      const harness = new Harness(browser, server);
      harness.catalog = JSON.parse((await server.get('/locales.json')).body.toString('utf8'));
      return harness;
    } catch (error) {
      server.stop();
      throw error;
    }
  }

  // A window page. `preview` adds the preview window's toolbar script; the options go to the
  // browser context (locale "en-GB" and time zone "UTC" unless given). `hold` names request paths
  // whose answer waits for `win.release(path)`; `answer` replaces the answer to a path
  // ({ status, body }).
  async open({ preview = false, contextOptions = {}, hold = [], answer = {} } = {}) {
    const context = await this.browser.newContext({ locale: 'en-GB', timezoneId: 'UTC', ...contextOptions });
    const page = await context.newPage();
    const win = new WindowPage(context, page, this.server);
    for (const name of hold) {
      let release;
      const promise = new Promise((resolve) => { release = resolve; });
      win.held.set(name, { promise, release });
    }
    await page.route('**/*', (route) => {
      win.refused.push(route.request().url());
      return route.abort('blockedbyclient');
    });
    await page.route(`${PAGE_ORIGIN}/**`, async (route) => {
      const url = new URL(route.request().url());
      const name = url.pathname.replace(/^\/+/, '');
      if (win.held.has(name)) await win.held.get(name).promise;
      if (answer[name]) return route.fulfill({ status: answer[name].status, body: answer[name].body ?? '' });
      const answered = await this.server.get(url.pathname + url.search);
      const headers = {};
      for (const [header, value] of Object.entries(answered.headers)) {
        if (header !== 'connection' && header !== 'content-length') headers[header] = String(value);
      }
      return route.fulfill({ status: answered.status, headers, body: answered.body });
    });
    await page.exposeBinding('__tamselIpcCapture', (source, body) => {
      win.record({ origin: new URL(source.frame.url()).origin, body });
    });
    // The channel also keeps each text in the page, so that a test reads what was posted in the
    // same turn as the click that posted it.
    await page.addInitScript({
      content: 'window.tamselPosted = []; window.ipc = { postMessage(body) { window.tamselPosted.push(body); '
        + 'window.__tamselIpcCapture(body); } };',
    });
    await page.addInitScript(clipboardScript);
    if (preview) await page.addInitScript({ content: this.server.previewBarScript() });
    page.on('console', (message) => {
      if (message.type() === 'error') win.consoleErrors.push(message.text());
    });
    page.on('pageerror', (error) => win.pageErrors.push(error.message));
    return win;
  }

  async close() {
    await this.browser.close().catch(() => {});
    this.server.stop();
  }
}

// The web view's clipboard write, as a switch: it works while `window.clipboardWorks` is true and
// keeps each text in `window.copied`.
function clipboardScript() {
  window.clipboardWorks = true;
  window.copied = [];
  const writeText = (text) => {
    if (!window.clipboardWorks) return Promise.reject(new DOMException('Write refused', 'NotAllowedError'));
    window.copied.push(text);
    return Promise.resolve();
  };
  Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
}

// page-dump's fixtures: the view model of each, and the render script the window runs with it.
const fixtures = {
  folder() {
    const folder = process.env.TAMSEL_PAGE_DUMP;
    if (!folder || !fs.existsSync(path.join(folder, 'fixtures'))) {
      throw new Error('TAMSEL_PAGE_DUMP must name a folder written by page-dump');
    }
    return path.join(folder, 'fixtures');
  },
  names() {
    return fs.readdirSync(this.folder()).filter((n) => n.endsWith('.json')).map((n) => n.slice(0, -5)).sort();
  },
  model(name) {
    return JSON.parse(fs.readFileSync(path.join(this.folder(), `${name}.json`), 'utf8'));
  },
  script(name) {
    return fs.readFileSync(path.join(this.folder(), `${name}.js`), 'utf8');
  },
};

// A window whose page has loaded its catalog (the title is set).
async function openReady(harness, { timezoneId = 'UTC', ...options } = {}) {
  const win = await harness.open({ ...options, contextOptions: { timezoneId } });
  await win.load();
  await win.page.waitForFunction(() => document.title !== '');
  return win;
}

// The application's reading of posted texts: each line that page-dump refuses, with its reason.
function refusedIntents(texts) {
  const tool = process.env.TAMSEL_PAGE_DUMP_TOOL;
  if (!tool) throw new Error('TAMSEL_PAGE_DUMP_TOOL must name page-dump');
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tamsel-page-'));
  const file = path.join(folder, 'intents.txt');
  fs.writeFileSync(file, texts.join('\n'));
  try {
    execFileSync(tool, ['intents', file], { encoding: 'utf8' });
    return [];
  } catch (failure) {
    if (failure.status !== 1) throw failure;
    return failure.stdout.trim().split('\n');
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

module.exports = {
  Harness, PageServer, WindowPage, PAGE_ORIGIN, SKIPPED, withTimeout, fixtures, openReady, refusedIntents,
};
