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

const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const SKIPPED = 77;
const PAGE_ORIGIN = 'http://tamsel.localhost';
const WAIT_MS = 10000;

function loadChromium() {
  const executablePath = process.env.TAMSEL_CHROMIUM || '/usr/bin/chromium';
  let chromium;
  try {
    const modules = process.env.TAMSEL_PLAYWRIGHT;
    ({ chromium } = require(modules ? path.join(modules, 'playwright-core') : 'playwright-core'));
  } catch {
    console.log('skipped: playwright-core is not installed (scripts/setup installs it)');
    process.exit(SKIPPED);
  }
  if (!fs.existsSync(executablePath)) {
    console.log(`skipped: no browser at ${executablePath}`);
    process.exit(SKIPPED);
  }
  return { chromium, executablePath };
}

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
    this.waiters = [];
  }

  record(message) {
    this.posted.push(message);
    for (const waiter of [...this.waiters]) waiter();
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

  // Loads the page; `before` runs in the document before any of its scripts.
  async load({ before } = {}) {
    if (before) await this.page.addInitScript({ content: before });
    await withTimeout(this.page.goto(`${PAGE_ORIGIN}/`, { waitUntil: 'load' }), 'the page to load');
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
      return new Harness(browser, server);
    } catch (error) {
      server.stop();
      throw error;
    }
  }

  // A window page. `preview` adds the preview window's toolbar script; the options go to the
  // browser context (locale "en-GB" and time zone "UTC" unless given).
  async open({ preview = false, contextOptions = {} } = {}) {
    const context = await this.browser.newContext({ locale: 'en-GB', timezoneId: 'UTC', ...contextOptions });
    const page = await context.newPage();
    const win = new WindowPage(context, page, this.server);
    await page.route('**/*', (route) => {
      win.refused.push(route.request().url());
      return route.abort('blockedbyclient');
    });
    await page.route(`${PAGE_ORIGIN}/**`, async (route) => {
      const url = new URL(route.request().url());
      const answer = await this.server.get(url.pathname + url.search);
      const headers = {};
      for (const [name, value] of Object.entries(answer.headers)) {
        if (name !== 'connection' && name !== 'content-length') headers[name] = String(value);
      }
      await route.fulfill({ status: answer.status, headers, body: answer.body });
    });
    await page.exposeBinding('__tamselIpcCapture', (source, body) => {
      win.record({ origin: new URL(source.frame.url()).origin, body });
    });
    await page.addInitScript({
      content: 'window.ipc = { postMessage(body) { window.__tamselIpcCapture(body); } };',
    });
    if (preview) await page.addInitScript({ content: this.server.previewBarScript() });
    page.on('console', (message) => {
      if (message.type() === 'error') win.consoleErrors.push(message.text());
    });
    return win;
  }

  async close() {
    await this.browser.close().catch(() => {});
    this.server.stop();
  }
}

module.exports = { Harness, PageServer, WindowPage, PAGE_ORIGIN, SKIPPED, withTimeout };
