// Nothing leaves the computer: the service program (its models in process) and the desktop program
// (its models in the inference host it starts), each started on fresh folders over the stand-in
// models, the loopback model server and the loopback resolver, and driven through a pairing, a
// classify and a feedback, connect to no address but loopback, and leave nothing in their home folders.
// It is seen from outside their processes, in both of two ways where they can be had:
//   - the whole run is in a network namespace of its own that has only loopback: there nothing can
//     leave, and the namespace's counters of packets that found no route count every attempt;
//   - strace records every connect, sendto and sendmsg of every process of the run, with the
//     address it names.
// With neither (no user and network namespace, no strace) nothing can be seen: the test says so
// and exits 77 (skipped). Prints "ok" or one line per failed check.
// Usage: node network.cjs <service over the stand-ins> <desktop over the stand-ins>

const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Service, freePort, WAIT_MS } = require('./service.cjs');
const { Client } = require('./client.cjs');
const { startDesktop, addDesktopBrowser, pairingCodeFromTheWindow } = require('./desktop.cjs');
const { blueGif } = require('./images.cjs');

const INNER = '--inner';
const SKIPPED = 77;
const BROWSER = { id: 'chromium', name: 'Chromium Web Browser' };

const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); return ok; };
const shown = (answer) => `${answer.status} ${answer.body}`;

// ---- The run itself, inside the namespace and under strace as the outer part arranged.

// The namespace's counts of packets sent to no route, IPv4 and IPv6.
function noRouteCounts() {
  const ip = fs.readFileSync('/proc/net/snmp', 'utf8').split('\n').filter((l) => l.startsWith('Ip: '));
  const names = ip[0].split(' ');
  const values = ip[1].split(' ');
  const ip6 = fs.readFileSync('/proc/net/snmp6', 'utf8').match(/^Ip6OutNoRoutes\s+(\d+)$/m);
  return { ipv4: Number(values[names.indexOf('OutNoRoutes')]), ipv6: ip6 ? Number(ip6[1]) : 0 };
}

// A classify answered with a verdict once the models are in, and a feedback.
async function classifyAndFeedback(client, who) {
  const classified = await client.classifyOnceReady(blueGif(7), Date.now() + WAIT_MS, (a) => a.status === 200);
  check(classified.status === 200, `${who}: classify: ${shown(classified)}`);
  const feedback = await client.feedback(1);
  check(feedback.status === 200, `${who}: feedback: ${shown(feedback)}`);
}

async function serviceRun(program) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tamsel-e2e-network-service-'));
  const port = await freePort();
  const service = new Service(program, folder, port, { TAMSEL_INFERENCE_HOST: 'in-process' });
  const client = new Client(port);
  try {
    await service.line(/listening on /, 'the service to listen');
    await client.pair(service);
    await classifyAndFeedback(client, 'service');
    client.close();
    const stopped = await service.stop();
    check(stopped.code === 0, `service: it ended with ${JSON.stringify(stopped)}`);
    // The folder is its home too: the model runtime's telemetry would have left its device id there.
    const left = fs.readdirSync(folder).filter((name) => name !== 'config' && name !== 'data');
    check(left.length === 0, `service: its home holds ${JSON.stringify(left)}`);
  } finally {
    client.close();
    await service.stop();
    if (failures.length) console.error(service.lines.slice(-30).join('\n'));
    if (!process.env.TAMSEL_E2E_KEEP) fs.rmSync(folder, { recursive: true, force: true });
  }
}

// The desktop pairs as a person would have it: the window's connect step for the session's browser
// opens the connect address, whose code the add-on redeems.
async function desktopRun(program) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tamsel-e2e-network-desktop-'));
  const entry = addDesktopBrowser(folder, BROWSER);
  let desktop = null;
  let client = null;
  try {
    desktop = await startDesktop({ program, folder });
    const code = await pairingCodeFromTheWindow(desktop, entry, BROWSER.name, Date.now() + WAIT_MS);
    if (!check(code !== null, `desktop: the connect address opened: ${JSON.stringify(entry.opened())}`)) return;
    client = new Client(desktop.port);
    await client.pair({ pairingCode: async () => code });
    await classifyAndFeedback(client, 'desktop');
    client.close();
    const { code: exit } = await desktop.quitFromTray();
    check(exit === 0, `desktop: it quit with ${exit}`);
    const home = path.join(folder, 'home');
    const left = fs.existsSync(home) ? fs.readdirSync(home, { recursive: true }) : [];
    check(left.length === 0, `desktop: its home holds ${JSON.stringify(left)}`);
  } finally {
    if (client) client.close();
    if (desktop) {
      await desktop.stop();
      if (failures.length) console.error(desktop.tail());
    }
    if (!process.env.TAMSEL_E2E_KEEP) fs.rmSync(folder, { recursive: true, force: true });
  }
}

async function inner(serviceProgram, desktopProgram) {
  const before = process.env.TAMSEL_E2E_NETNS ? noRouteCounts() : null;
  await serviceRun(serviceProgram);
  await desktopRun(desktopProgram);
  if (before) {
    const after = noRouteCounts();
    check(after.ipv4 === before.ipv4 && after.ipv6 === before.ipv6,
      `packets to addresses other than loopback in the namespace: ${JSON.stringify({ before, after })}`);
  }
}

// ---- The observer: the namespace and strace around the run.

const works = (program, args) => {
  const tried = spawnSync(program, args, { stdio: 'ignore' });
  return !tried.error && tried.status === 0;
};

// The addresses a traced connect, sendto or sendmsg names that are not loopback (127.0.0.0/8, ::1,
// and loopback mapped into IPv6); local sockets and calls on connected sockets name none.
function foreignAddresses(line) {
  const found = [];
  for (const m of line.matchAll(/inet_addr\("([^"]+)"\)|inet_pton\(AF_INET6, "([^"]+)"/g)) {
    const address = m[1] || m[2];
    const loopback = /^127\./.test(address) || address === '::1' || /^::ffff:127\./.test(address);
    if (!loopback) found.push(address);
  }
  return found;
}

function outer(args) {
  const namespace = works('unshare', ['-rn', 'sh', '-c', 'ip link set lo up']);
  const straceArgs = ['-f', '-qq', '-e', 'trace=connect,sendto,sendmsg'];
  if (works('strace', ['--seccomp-bpf', ...straceArgs, '-o', '/dev/null', 'true'])) straceArgs.unshift('--seccomp-bpf');
  const traced = works('strace', [...straceArgs, '-o', '/dev/null', 'true']);
  if (!namespace && !traced) {
    console.log('skipped: neither a network namespace (unshare -rn, ip) nor strace can be had here');
    process.exit(SKIPPED);
  }
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tamsel-e2e-network-'));
  const traceFile = path.join(work, 'trace');
  let command = [process.execPath, __filename, INNER, ...args];
  if (traced) command = ['strace', ...straceArgs, '-o', traceFile, ...command];
  if (namespace) command = ['unshare', '-rn', 'sh', '-c', 'ip link set lo up && exec "$@"', 'sh', ...command];
  const env = { ...process.env };
  if (namespace) env.TAMSEL_E2E_NETNS = '1';
  const run = spawn(command[0], command.slice(1), { env, stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  run.stdout.on('data', (chunk) => { out += chunk.toString(); });
  run.once('exit', (code, signal) => {
    const said = out.trim();
    if (code !== 0 || said !== 'ok') failures.push(said || `the run ended with ${code} ${signal}`);
    if (traced) {
      const lines = fs.readFileSync(traceFile, 'utf8').split('\n');
      let seen = 0;
      for (const line of lines) {
        if (!/\b(connect|sendto|sendmsg)\(/.test(line)) continue;
        seen += 1;
        const foreign = foreignAddresses(line);
        check(foreign.length === 0, `a call to ${foreign.join(', ')}: ${line}`);
      }
      // The run's own loopback connections show that the trace saw the processes at all.
      check(seen > 0, 'strace recorded no connect, sendto or sendmsg at all');
    }
    if (!process.env.TAMSEL_E2E_KEEP) fs.rmSync(work, { recursive: true, force: true });
    const ways = [namespace && 'a namespace with only loopback', traced && 'strace'].filter(Boolean).join(' and ');
    console.log(failures.length === 0 ? `ok (seen through ${ways})` : failures.join('\n'));
    process.exit(failures.length ? 1 : 0);
  });
}

if (process.argv[2] === INNER) {
  inner(process.argv[3], process.argv[4])
    .then(() => { console.log(failures.length === 0 ? 'ok' : failures.join('\n')); process.exit(failures.length ? 1 : 0); })
    .catch((error) => { console.log(`error: ${error.message}`); process.exit(1); });
} else {
  outer(process.argv.slice(2));
}
