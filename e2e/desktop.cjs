// Starts tamsel-desktop as a person's session would run it, over folders of its own, and stands in for
// what the person sees of it: the window channel (TAMSEL_WINDOW_CHANNEL) gives the window's render
// scripts, its title and the tray's menu, and takes page messages and tray choices. A headless
// Chromium can be attached as the window's web view: it loads the window page, runs each script as it
// arrives and sends back every text the page posts. Waits are bounded; stop() ends only the process
// group this module started.
//
//   const desktop = await startDesktop({ program, folder });   // program: the executable or scripts/run
//   await desktop.waitFor((line) => line.title !== undefined, 'the title');
//   const view = await attachWebView(desktop, { pageServer });  // exits 77 without a browser
//   const { code, ms } = await desktop.quitFromTray();
//   const events = readEvents(desktop.config);

const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { performance } = require('node:perf_hooks');

const { freePort, withTimeout, WAIT_MS } = require('./service.cjs');

const CONNECT_POLL_MS = 50;
const STOP_MS = 15000;
const KEPT_OUTPUT_LINES = 200;
// Variables of the caller's environment that a started program keeps: the sanitizers' settings of a
// sanitizer build and the compiler cache that scripts/run's build step uses.
const PASSED_ON = ['PATH', 'ASAN_OPTIONS', 'LSAN_OPTIONS', 'UBSAN_OPTIONS', 'TSAN_OPTIONS', 'CCACHE_DIR',
  'CCACHE_BASEDIR', 'TAMSEL_ORT_DYLIB', 'TAMSEL_PREFIX'];

const RENDER_OPEN = 'if (window.tamsel) { window.tamsel.render(';
const RENDER_CLOSE = '); } else { window.tamselPending = ';

// The view model that a render script carries, or null when the script is not one.
function modelOf(script) {
  if (typeof script !== 'string' || !script.startsWith(RENDER_OPEN)) return null;
  const end = script.indexOf(RENDER_CLOSE);
  if (end < 0) return null;
  return JSON.parse(script.slice(RENDER_OPEN.length, end));
}

function ownFolder(folder) {
  fs.mkdirSync(folder, { recursive: true, mode: 0o700 });
  fs.chmodSync(folder, 0o700);
  return folder;
}

// The environment of one session under `folder`: its home and runtime folders (the instance lock lives
// in the runtime folder), the desktop's system folders (so the session's browsers are the desktop
// entries under folder/share/applications, not the machine's), the configuration and data folders, the
// service's address and the channel.
function desktopEnvironment({ folder, config, data, port, channel, env = {} }) {
  const home = path.join(folder, 'home');
  const values = {
    HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'), XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_STATE_HOME: path.join(home, '.local', 'state'),
    XDG_CACHE_HOME: path.join(home, '.cache'), XDG_RUNTIME_DIR: ownFolder(path.join(folder, 'run')),
    XDG_DATA_DIRS: path.join(folder, 'share'), XDG_CONFIG_DIRS: path.join(folder, 'xdg'),
    TAMSEL_CONFIG_DIR: config, TAMSEL_DATA_DIR: data, TAMSEL_BIND: `127.0.0.1:${port}`,
  };
  for (const name of PASSED_ON) if (process.env[name] !== undefined) values[name] = process.env[name];
  if (channel) values.TAMSEL_WINDOW_CHANNEL = channel;
  return { ...values, ...env };
}

// The single-instance lock file of the session whose configuration folder `config` is, in the
// runtime folder: the instance name is the product's base name and the FNV-1a hash of the folder.
function instanceLockFile(env) {
  let hash = 0xcbf29ce484222325n;
  for (const byte of Buffer.from(env.TAMSEL_CONFIG_DIR, 'utf8')) {
    hash = ((hash ^ BigInt(byte)) * 0x100000001b3n) & 0xffffffffffffffffn;
  }
  return path.join(env.XDG_RUNTIME_DIR, `app.tamsel.desktop.${hash.toString(16).padStart(16, '0')}.lock`);
}

// "held" while a process holds the lock, else "free" (also when its file is missing); flock(1) tries
// to take it without waiting.
function lockState(file) {
  if (!fs.existsSync(file)) return 'free';
  const tried = spawnSync('flock', ['--nonblock', '--exclusive', file, 'true']);
  if (tried.error) throw tried.error;
  return tried.status === 0 ? 'free' : 'held';
}

class Desktop {
  constructor(child, options) {
    Object.assign(this, options);
    this.child = child;
    this.pid = child.pid;
    this.lines = [];     // every line the channel gave, parsed
    this.scripts = [];   // the render scripts among them, in order
    this.title = null;
    this.tray = null;    // the tray's last { tooltip, menu }
    this.output = [];    // the last lines of the program's standard output and error
    this.waiters = [];
    this.socket = null;
    this.exitedAt = null;
    this.exited = new Promise((resolve) => {
      child.once('exit', (code, signal) => {
        this.exitedAt = performance.now();
        this.exit = { code, signal };
        resolve(this.exit);
        this.wake();
      });
    });
    for (const stream of [child.stdout, child.stderr]) this.keepOutput(stream);
  }

  keepOutput(stream) {
    let rest = '';
    stream.on('data', (chunk) => {
      const parts = (rest + chunk.toString()).split('\n');
      rest = parts.pop();
      this.output.push(...parts);
      if (this.output.length > KEPT_OUTPUT_LINES) this.output.splice(0, this.output.length - KEPT_OUTPUT_LINES);
    });
  }

  get running() { return this.exit === undefined; }

  // The state of this session's single-instance lock: "held" or "free".
  lockState() { return lockState(instanceLockFile(this.env)); }

  // The view model of the window's last render script (null before the first).
  get model() {
    for (let i = this.scripts.length - 1; i >= 0; i -= 1) {
      const model = modelOf(this.scripts[i]);
      if (model) return model;
    }
    return null;
  }

  wake() { for (const waiter of [...this.waiters]) waiter(); }

  take(line) {
    let parsed;
    try { parsed = JSON.parse(line); } catch { parsed = { unreadable: line }; }
    this.lines.push(parsed);
    if (typeof parsed.script === 'string') this.scripts.push(parsed.script);
    if (typeof parsed.title === 'string') this.title = parsed.title;
    if (parsed.tray) this.tray = parsed.tray;
    for (const listener of this.listeners || []) listener(parsed);
    this.wake();
  }

  // Calls `listener` with each channel line from now on.
  onLine(listener) {
    this.listeners = [...(this.listeners || []), listener];
  }

  async connect(ms) {
    const until = Date.now() + ms;
    while (!this.socket) {
      if (!this.running) throw new Error(`the program ended before its channel opened: ${JSON.stringify(this.exit)}\n${this.tail()}`);
      if (Date.now() > until) throw new Error(`timed out: the window channel at ${this.channel}\n${this.tail()}`);
      this.socket = await new Promise((resolve) => {
        const socket = net.connect(this.channel);
        socket.once('connect', () => resolve(socket));
        socket.once('error', () => resolve(null));
      });
      if (!this.socket) await new Promise((r) => setTimeout(r, CONNECT_POLL_MS));
    }
    let rest = '';
    this.socket.on('data', (chunk) => {
      const parts = (rest + chunk.toString()).split('\n');
      rest = parts.pop();
      for (const line of parts) if (line) this.take(line);
    });
    this.socket.on('error', () => {});
    this.socket.on('close', () => { this.closed = true; this.wake(); });
  }

  // Sends one object as a channel line; sendText sends any text as it is (a newline is added).
  send(object) { return this.sendText(JSON.stringify(object)); }

  sendText(text) {
    return new Promise((resolve, reject) => this.socket.write(`${text}\n`, (error) => (error ? reject(error) : resolve())));
  }

  // The first channel line, from the start, that satisfies `predicate`; fails when the program ends or
  // `ms` pass first.
  waitFor(predicate, what, ms = WAIT_MS) {
    return this.until(() => this.lines.find(predicate), what, ms);
  }

  // Resolves with the first truthy value of `probe`, tried after every channel line and at exit.
  until(probe, what, ms = WAIT_MS) {
    let check;
    const found = new Promise((resolve, reject) => {
      check = () => {
        const value = probe();
        if (value) resolve(value);
        else if (!this.running || this.closed) reject(new Error(`the program ended while waiting for ${what}\n${this.tail()}`));
        else return;
        this.waiters = this.waiters.filter((w) => w !== check);
      };
      this.waiters.push(check);
      check();
    });
    return withTimeout(found, what, ms).finally(() => { this.waiters = this.waiters.filter((w) => w !== check); });
  }

  // Clicks the tray's Quit and waits for the exit: the exit status and the milliseconds from the
  // choice's sending to the exit.
  async quitFromTray(ms = STOP_MS) {
    const tray = await this.until(() => this.tray && findItem(this.tray.menu, 'quit'), 'the tray\'s quit item');
    if (!tray.enabled) throw new Error('the tray\'s quit item is disabled');
    const sent = performance.now();
    await this.send({ tray_choice: 'quit' });
    const { code, signal } = await withTimeout(this.exited, 'the program to quit', ms);
    return { code, signal, ms: this.exitedAt - sent };
  }

  tail(lines = 30) { return this.output.slice(-lines).join('\n'); }

  signal(name) {
    if (this.running) {
      try { process.kill(-this.pid, name); } catch {}
    }
  }

  // Ends the program if it still runs: SIGTERM to its process group, SIGKILL when it has not ended
  // within `ms`.
  async stop(ms = STOP_MS) {
    if (this.socket) this.socket.destroy();
    if (!this.running) return this.exit;
    this.signal('SIGTERM');
    try {
      return await withTimeout(this.exited, 'the program to stop', ms);
    } catch {
      this.signal('SIGKILL');
      return this.exited;
    }
  }
}

function findItem(menu, id) {
  for (const item of menu || []) {
    if (item.id === id) return item;
    const inner = findItem(item.children, id);
    if (inner) return inner;
  }
  return null;
}

// A browser as the desktop knows it, for the session under `folder`: a desktop entry named `id` in the
// session's applications folder whose program is a script that only notes the addresses it is asked to
// open. `opened()` gives them, oldest first.
function addDesktopBrowser(folder, { id, name }) {
  const bin = path.join(folder, 'bin');
  fs.mkdirSync(bin, { recursive: true });
  const program = path.join(bin, id);
  const log = path.join(folder, `${id}.opened`);
  fs.writeFileSync(program, `#!/bin/sh\nprintf '%s\\n' "$@" >> '${log}'\n`, { mode: 0o755 });
  const applications = path.join(folder, 'share', 'applications');
  fs.mkdirSync(applications, { recursive: true });
  fs.writeFileSync(path.join(applications, `${id}.desktop`), ['[Desktop Entry]', 'Type=Application', `Name=${name}`,
    `Exec=${program} %U`, 'MimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;', ''].join('\n'));
  return {
    program,
    opened: () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean) : []),
  };
}

// Starts `program` (the desktop executable, or a script that ends by running it) with `args` in
// session folders under `folder`: `config` and `data` default to folder/config and folder/data, the
// service listens on `port` (a free one when not given), `env` adds or replaces variables, and the
// window channel is on unless `channel` is false. Resolves once the channel is connected, within
// `startMs`.
async function startDesktop({
  program, args = [], folder, config, data, port, env, channel = true, cwd, startMs = WAIT_MS,
}) {
  const settled = {
    folder, config: config || path.join(folder, 'config'), data: data || path.join(folder, 'data'),
    port: port || await freePort(),
  };
  settled.base = `http://127.0.0.1:${settled.port}`;
  settled.channel = channel ? path.join(ownFolder(path.join(folder, `channel-${process.hrtime.bigint()}`)), 'window') : null;
  settled.env = desktopEnvironment({ ...settled, env });
  const child = spawn(program, args, { env: settled.env, cwd, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
  const desktop = new Desktop(child, { program, args, ...settled });
  await new Promise((resolve, reject) => {
    child.once('spawn', resolve);
    child.once('error', reject);
  });
  if (!channel) return desktop;
  try {
    await desktop.connect(startMs);
  } catch (error) {
    await desktop.stop();
    throw error;
  }
  return desktop;
}

// The window's web view: a page of the harness's browser loaded from the page's assets, which runs
// each render script of `desktop` in arrival order and sends each posted text back as a page message.
// `pageServer` is tamsel-page-server (the window's own scheme handler). Resolves once the page has
// loaded; `view.failures` collects scripts that threw and messages that could not be sent.
async function attachWebView(desktop, { pageServer }) {
  const { Harness } = require('../apps/desktop/page/tests/harness.cjs');
  const harness = await Harness.start(pageServer);
  try {
    const win = await harness.open();
    const view = { harness, win, page: win.page, catalog: harness.catalog, failures: [] };
    win.onPosted((message) => {
      desktop.send({ page_message: message.body }).catch((error) => view.failures.push(`send: ${error.message}`));
    });
    let chain = win.load();
    const run = (script) => {
      chain = chain.then(() => win.evaluate(script)).catch((error) => view.failures.push(`script: ${error.message}`));
    };
    for (const script of desktop.scripts) run(script);
    desktop.onLine((line) => { if (typeof line.script === 'string') run(line.script); });
    await withTimeout(chain, 'the window page to load');
    view.settled = () => chain;
    view.close = () => harness.close();
    return view;
  } catch (error) {
    await harness.close();
    throw error;
  }
}

// The event records of a program, oldest first: `where` is a .jsonl file, or the folder that holds
// them, where an installed run keeps <name>.jsonl (and its older generation <name>.jsonl.1) and a
// development run one logs/runs/<run>/events.jsonl per run. A last line still being written is left
// out.
function readEvents(where, name = 'tamsel-desktop') {
  let files;
  if (fs.existsSync(where) && fs.statSync(where).isFile()) {
    files = [where];
  } else {
    const runs = path.join(where, 'logs', 'runs');
    const runFiles = fs.existsSync(runs)
      ? fs.readdirSync(runs).sort().map((run) => path.join(runs, run, 'events.jsonl')) : [];
    files = [path.join(where, `${name}.jsonl.1`), path.join(where, `${name}.jsonl`), ...runFiles];
  }
  const events = [];
  for (const file of files.filter((f) => fs.existsSync(f))) {
    const text = fs.readFileSync(file, 'utf8');
    const whole = text.endsWith('\n') ? text : text.slice(0, text.lastIndexOf('\n') + 1);
    for (const line of whole.split('\n')) if (line) events.push(JSON.parse(line));
  }
  return events;
}

// Every folder and file below `folder` but links, with its mode bits.
function entriesBelow(folder) {
  const found = [];
  for (const name of fs.readdirSync(folder)) {
    const full = path.join(folder, name);
    const info = fs.lstatSync(full);
    if (info.isSymbolicLink()) continue;
    found.push({ path: full, directory: info.isDirectory(), mode: info.mode & 0o777 });
    if (info.isDirectory()) found.push(...entriesBelow(full));
  }
  return found;
}

// The window connects the browser named `name` and begins pairing; the browser's desktop entry
// `entry` is then opened on the connect address, whose fragment carries the pairing code. Answers
// the six digits, or null with the addresses opened by the time `until` passed.
async function pairingCodeFromTheWindow(desktop, entry, name, until) {
  const row = await desktop.until(() => desktop.model && (desktop.model.browsers || []).find((b) => b.name === name),
    'the browser in the window');
  await desktop.send({ page_message: JSON.stringify({ intent: 'connect_browser', browser_id: row.id }) });
  await desktop.send({ page_message: JSON.stringify({ intent: 'begin_pairing' }) });
  while (entry.opened().length === 0 && Date.now() < until) await new Promise((r) => setTimeout(r, 50));
  const code = (entry.opened()[0] || '').match(/#code=(\d{6})$/);
  return code ? code[1] : null;
}

module.exports = {
  startDesktop, attachWebView, addDesktopBrowser, readEvents, entriesBelow, pairingCodeFromTheWindow, desktopEnvironment, modelOf, findItem, instanceLockFile, lockState, Desktop,
};
