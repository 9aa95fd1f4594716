// Starts the service program on a port of its own with a data folder of its own, reads its terminal
// lines, asks it for pairing codes and stops it; used by the browser test and the load harness.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');

const WAIT_MS = 30000;

function withTimeout(promise, what, ms = WAIT_MS) {
  let timer;
  const expired = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`timed out: ${what}`)), ms); });
  return Promise.race([promise, expired]).finally(() => clearTimeout(timer));
}

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => { const { port } = probe.address(); probe.close(() => resolve(port)); });
  });
}

// The child processes of `pid` as /proc shows them: { pid, name (the first 15 bytes of the program's
// name), state (R, S, T for stopped, Z for exited and not yet reaped) }.
function childrenOf(pid) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try { stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8'); } catch { continue; }
    // pid (name) state ppid ...: the name may hold spaces and parentheses, so read from the last ')'.
    const close = stat.lastIndexOf(')');
    const [state, ppid] = stat.slice(close + 2).split(' ');
    if (Number(ppid) === pid) found.push({ pid: Number(entry), name: stat.slice(stat.indexOf('(') + 1, close), state });
  }
  return found;
}

class Service {
  // `settings`: more environment variables for the service (TAMSEL_LOG, TAMSEL_QUEUE, ...); a null
  // value leaves the variable out.
  constructor(program, folder, port, settings = {}) {
    this.lines = [];
    this.waiters = [];
    // Every child process seen, pid to name, so that what the service leaves behind can be ended.
    this.started = new Map();
    const env = {
      PATH: process.env.PATH, HOME: folder, XDG_CACHE_HOME: path.join(folder, 'cache'),
      TAMSEL_BIND: `127.0.0.1:${port}`, TAMSEL_DATA_DIR: path.join(folder, 'data'),
      TAMSEL_CONFIG_DIR: path.join(folder, 'config'),
    };
    // The runtime library, and in a sanitizer build the sanitizers' settings (their suppressions).
    for (const name of ['TAMSEL_ORT_DYLIB', 'ASAN_OPTIONS', 'LSAN_OPTIONS', 'UBSAN_OPTIONS']) {
      if (process.env[name]) env[name] = process.env[name];
    }
    Object.assign(env, settings);
    for (const [name, value] of Object.entries(env)) if (value === null) delete env[name];
    this.child = spawn(program, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    this.exited = new Promise((resolve) => this.child.once('exit', (code, signal) => resolve({ code, signal })));
    let rest = '';
    this.child.stderr.on('data', (chunk) => {
      rest += chunk.toString();
      const lines = rest.split('\n');
      rest = lines.pop();
      for (const line of lines) {
        this.lines.push(line);
        this.waiters = this.waiters.filter((w) => { const m = line.match(w.pattern); if (m) w.resolve(m); return !m; });
      }
    });
  }

  // Resident and peak resident memory of the service process in bytes, from /proc.
  memory() {
    const status = fs.readFileSync(`/proc/${this.child.pid}/status`, 'utf8');
    const kib = (name) => Number((status.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm')) || [0, 0])[1]) * 1024;
    return { rss: kib('VmRSS'), peak: kib('VmHWM') };
  }

  // The service's child processes (childrenOf).
  children() {
    const found = childrenOf(this.child.pid);
    for (const c of found) this.started.set(c.pid, c.name);
    return found;
  }

  // Ends the children seen that outlived the service: a host a test stopped stays stopped, and its
  // own, after the service was killed or ended without it. SIGKILL ends a stopped process too.
  endLeftovers() {
    for (const [pid, name] of this.started) {
      let stat;
      try { stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8'); } catch { continue; }
      const close = stat.lastIndexOf(')');
      // The same process still, not a later one under a reused pid, and not already ended.
      if (stat.slice(stat.indexOf('(') + 1, close) !== name || stat[close + 2] === 'Z') continue;
      try { process.kill(pid, 'SIGKILL'); } catch { /* ended meanwhile */ }
    }
  }

  line(pattern, what) {
    return withTimeout(new Promise((resolve) => this.waiters.push({ pattern, resolve })), what);
  }

  async pairingCode() {
    const next = this.line(/pairing code (\d{6})$/, 'a pairing code');
    this.child.kill('SIGUSR1');
    return (await next)[1];
  }

  async stop() {
    if (this.child.exitCode !== null || this.child.signalCode !== null) {
      const ended = await this.exited;
      this.endLeftovers();
      return ended;
    }
    this.children();
    this.child.kill('SIGTERM');
    try {
      return await withTimeout(this.exited, 'the service to stop', 15000);
    } catch {
      this.child.kill('SIGKILL');
      return this.exited;
    } finally {
      await this.exited;
      this.endLeftovers();
    }
  }
}

module.exports = { Service, childrenOf, freePort, withTimeout, WAIT_MS };
