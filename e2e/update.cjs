// An installed copy takes an update from a local release feed, as a user's machine would: the feed
// (tamsel-update-feed) offers 0.1.3 as forced, an installed 0.1.2 checks, downloads, verifies and
// hands off to tamsel-updater and quits; the updater waits for the lock, installs through the fake
// msiexec and starts the program again; the 0.1.3 run reads the updater's result and reports the
// update as applied. The programs are the test builds tamsel-desktop-update-test-0.1.2 and -0.1.3,
// which trust the key and the CA that this script hands them in a release file.
//
// runUpdateSteps(options) -> Promise<{ desktop, handedOffToExitMs, quitToExitMs, failures, stop }>
//   options.bins      { desktop012, desktop013, updater, feed, fakeBin }: the two test programs,
//                     tamsel-updater, tamsel-update-feed and the folder that holds the fake msiexec
//   options.configDir, options.dataDir
//                     the folders the programs run on (TAMSEL_CONFIG_DIR, TAMSEL_DATA_DIR); the
//                     story passes the ones its first program used (and first lets the hour pass
//                     that the engine leaves between two attempts to reach the release host)
//   options.env       the programs' environment, as desktop.cjs's startDesktop completes it (the
//                     story passes its first program's desktop.env); the window channel gets a path
//                     of its own and PATH the fake msiexec in front
//   options.folder    the session folder for startDesktop (default: work)
//   options.work      an empty scratch folder: the feed's files, the program folder, the keys
//   options.packages  where the two packages are made, or found from an earlier run (default: work)
//   options.beforeQuit
//                     for 'bad_signature' and 'altered_installer': an async function given the
//                     running program just before its tray's quit (the bench opens a browser's
//                     connection there)
//   options.variant   'applied' (the default), 'bad_signature' (the manifest is signed with a key
//                     the program does not trust), 'altered_installer' (the feed's installer is not
//                     the signed one) or 'install_fails' (the fake msiexec ends with 1603 twice)
// It resolves once the variant's end is reached and checked: for 'applied' the 0.1.3 program has
// reported update.applied and is still running (desktop: { pid, stop() }); for the others the
// program left running is stopped and desktop is null. handedOffToExitMs: from the update.handed_off
// record to the exit of the program that wrote it (null without a hand-off). failures: one line per
// failed check, empty when all held. quitToExitMs ('bad_signature' and 'altered_installer' only):
// from the tray's quit to the exit of the 0.1.2 run, which is quit once it is checked.
// stop(): stops what is still running (the feed, a program) by its pid; safe to call more than
// once. Every wait is bounded.
//
// Usage: node update.cjs <variant|all> <desktop012> <desktop013> <updater> <feed> <fake bin folder>
// prints "ok" or one line per failed check; exit status 77 when tar or strip is missing. Each variant
// runs in a folder of its own under the system's temporary folder, kept when TAMSEL_E2E_KEEP is set.

const { execFileSync, spawn } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { performance } = require('node:perf_hooks');

const { withTimeout, WAIT_MS } = require('./service.cjs');
const { startDesktop, readEvents } = require('./desktop.cjs');

const SKIPPED = 77;
const VARIANTS = ['applied', 'bad_signature', 'altered_installer', 'install_fails'];
const NEW_VERSION = '0.1.3';
const SEQUENCE = 7;
const INSTALLER = `tamsel-${NEW_VERSION}-x64.msi`;
// Windows Installer's "fatal error during installation" is 1603; an exit status is 8 bits on this
// system, so the fake's 1603 reaches the updater as 67.
const FAILED_EXIT = `0x${(1603 & 0xff).toString(16).padStart(8, '0')}`;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls `probe` until it gives something other than undefined/false; the bound only ends a hang.
async function eventually(probe, what, ms = WAIT_MS) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value !== undefined && value !== false && value !== null) return value;
    if (Date.now() > end) throw new Error(`timed out: ${what}`);
    await sleep(50);
  }
}

const alive = (pid) => { try { process.kill(pid, 0); return true; } catch { return false; } };

// Ends a run that the updater started, by its pid, and waits for it.
async function stopPid(pid) {
  if (!alive(pid)) return;
  process.kill(pid, 'SIGTERM');
  try {
    await eventually(() => !alive(pid), `process ${pid} to stop`, 15000);
  } catch {
    if (alive(pid)) process.kill(pid, 'SIGKILL');
  }
}

// Whether `wanted` (event ids, or [id, fields] pairs) occur in `events` in this order.
function inOrder(events, wanted) {
  let at = 0;
  for (const record of events) {
    if (at === wanted.length) break;
    const [id, fields] = Array.isArray(wanted[at]) ? wanted[at] : [wanted[at], {}];
    if (record.event === id && Object.entries(fields).every(([k, v]) => record.fields?.[k] === v)) at += 1;
  }
  return at === wanted.length;
}

const describe = (events) => events.map((r) => `${r.event}${r.fields ? JSON.stringify(r.fields) : ''}`).join(' ');

// --- the release side -------------------------------------------------------------------------

// The program folder an installer would put in place (the program under its installed name, and
// the updater beside it), stripped as a release is, as a tar archive for the fake msiexec. An
// archive already in `folder` is used again.
function buildPackage(folder, version, program, updater) {
  const archive = path.join(folder, `tamsel-${version}.tar`);
  if (fs.existsSync(archive)) return archive;
  const root = path.join(folder, `package-${version}`);
  fs.mkdirSync(root, { recursive: true });
  execFileSync('strip', ['-o', path.join(root, 'tamsel-desktop'), program]);
  execFileSync('strip', ['-o', path.join(root, 'tamsel-updater'), updater]);
  // The three programs are installed together: the inference host is built beside the updater.
  const host = path.join(path.dirname(updater), 'tamsel-inference-host');
  if (fs.existsSync(host)) execFileSync('strip', ['-o', path.join(root, 'tamsel-inference-host'), host]);
  execFileSync('tar', ['-cf', archive, '-C', root, '.']);
  fs.rmSync(root, { recursive: true });
  return archive;
}

class Feed {
  constructor(program, folder) {
    this.child = spawn(program, ['serve', folder], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.exited = new Promise((resolve) => this.child.once('exit', () => resolve()));
    let text = '';
    this.ready = withTimeout(new Promise((resolve, reject) => {
      this.child.once('exit', (code) => reject(new Error(`the feed ended with ${code}`)));
      this.child.stdout.on('data', (chunk) => {
        text += chunk.toString();
        const port = text.match(/^port (\d+)$/m);
        const ca = text.match(/^ca (.+)$/m);
        if (port && ca) resolve({ origin: `https://127.0.0.1:${port[1]}`, ca: ca[1] });
      });
    }), 'the feed to listen');
  }

  async stop() {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return;
    this.child.stdin.end();
    try {
      await withTimeout(this.exited, 'the feed to stop', 10000);
    } catch {
      this.child.kill('SIGKILL');
    }
  }
}

function keygen(feedProgram, file) {
  return execFileSync(feedProgram, ['keygen', file]).toString().trim();
}

// The signed manifest that offers `installer` as 0.1.3, forced on every older copy.
function writeManifest({ feedProgram, keyFile, origin, installer, folder, work }) {
  const now = Math.floor(Date.now() / 1000);
  const payload = {
    schema: 1, sequence: SEQUENCE, issued_at: now, expires_at: now + 86400, rollout_percent: 0,
    platforms: {
      windows_x64: {
        version: NEW_VERSION, url: `${origin}/release/${INSTALLER}`,
        sha256: crypto.createHash('sha256').update(installer).digest('hex'), size: installer.length,
        minimum_supported: NEW_VERSION, notes: null,
      },
    },
  };
  const payloadFile = path.join(work, 'payload.json');
  fs.writeFileSync(payloadFile, JSON.stringify(payload));
  const envelope = execFileSync(feedProgram, ['sign', keyFile, payloadFile]);
  fs.mkdirSync(path.join(folder, 'update', 'v1'), { recursive: true });
  fs.writeFileSync(path.join(folder, 'update', 'v1', 'stable.json'), envelope);
}

// --- the machine's side -----------------------------------------------------------------------

// The fake msiexec, run as a first install would run it, into a fresh program folder.
function install(fakeBin, archive, folder, work) {
  const script = path.join(work, 'first-install');
  fs.writeFileSync(script, '0 install\n');
  execFileSync(path.join(fakeBin, 'msiexec'),
    ['/i', archive, `INSTALLFOLDER=${folder}`, '/qn', '/norestart', '/l*v', path.join(work, 'first-install.log')],
    { env: { ...process.env, TAMSEL_FAKE_MSIEXEC_SCRIPT: script } });
}

function leftovers(updates) {
  if (!fs.existsSync(updates)) return [];
  return fs.readdirSync(updates).filter((name) =>
    name.startsWith('tamsel-apply-') || name.endsWith('.msi') || name.endsWith('.part'));
}

// --- the steps --------------------------------------------------------------------------------

async function runUpdateSteps(options) {
  const { bins, work, configDir, dataDir } = options;
  const variant = options.variant || 'applied';
  if (!VARIANTS.includes(variant)) throw new Error(`unknown variant ${variant}`);
  const failures = [];
  const check = (ok, what) => { if (!ok) failures.push(`${variant}: ${what}`); return ok; };
  const feedFolder = path.join(work, 'feed');
  const programFolder = path.join(work, 'Programs', 'Tamsel');
  // The first run is this call's child; the runs the updater starts are known by the pids in their
  // own records, and one is ended only while it still runs the installed program.
  let first = null;
  let feed = null;
  let ownRuns = () => [];
  const stop = async () => {
    if (first) await first.stop();
    const installed = (pid) => {
      try { return fs.readlinkSync(`/proc/${pid}/exe`).startsWith(programFolder); } catch { return false; }
    };
    for (const { pid } of ownRuns()) if (installed(pid)) await stopPid(pid);
    if (feed) await feed.stop();
  };

  const updates = path.join(dataDir, 'updates');
  const updaterLog = path.join(updates, 'tamsel-updater.jsonl');
  fs.mkdirSync(path.join(feedFolder, 'release'), { recursive: true });

  const packages = options.packages || work;
  const current = buildPackage(packages, '0.1.2', bins.desktop012, bins.updater);
  const next = fs.readFileSync(buildPackage(packages, NEW_VERSION, bins.desktop013, bins.updater));
  const served = Buffer.from(next);
  if (variant === 'altered_installer') served[served.length >> 1] ^= 0x01;
  fs.writeFileSync(path.join(feedFolder, 'release', INSTALLER), served);

  const trusted = path.join(work, 'trusted.key');
  const publicKey = keygen(bins.feed, trusted);
  let signing = trusted;
  if (variant === 'bad_signature') {
    signing = path.join(work, 'other.key');
    keygen(bins.feed, signing);
  }

  try {
    feed = new Feed(bins.feed, feedFolder);
    const { origin, ca } = await feed.ready;
    writeManifest({ feedProgram: bins.feed, keyFile: signing, origin, installer: next, folder: feedFolder, work });
    const releaseFile = path.join(work, 'release.json');
    fs.writeFileSync(releaseFile, JSON.stringify({ base_url: origin, ca_file: ca, key: publicKey }));
    const script = path.join(work, 'msiexec-runs');
    fs.writeFileSync(script, variant === 'install_fails' ? '1603 skip\n1603 skip\n' : '0 install\n');

    install(bins.fakeBin, current, programFolder, work);
    // The channel of an earlier program is gone with it; startDesktop opens a new one.
    const { TAMSEL_WINDOW_CHANNEL: _, ...given } = options.env || {};
    const env = {
      ...given, TAMSEL_TEST_RELEASE_FILE: releaseFile, TAMSEL_FAKE_MSIEXEC_SCRIPT: script,
      PATH: `${bins.fakeBin}:${given.PATH || process.env.PATH}`,
    };
    const before = new Set(readEvents(configDir).map((r) => r.pid));
    first = await startDesktop({
      program: path.join(programFolder, 'tamsel-desktop'), folder: options.folder || work, config: configDir,
      data: dataDir, env, cwd: programFolder,
    });
    const runs = () => {
      const byPid = new Map();
      for (const record of readEvents(configDir)) {
        if (before.has(record.pid)) continue;
        if (!byPid.has(record.pid)) byPid.set(record.pid, []);
        byPid.get(record.pid).push(record);
      }
      return [...byPid.entries()].map(([pid, events]) => ({ pid, events }));
    };
    ownRuns = runs;
    const run = (pid) => runs().find((r) => r.pid === pid)?.events || [];
    const has = (pid, id, fields = {}) => inOrder(run(pid), [[id, fields]]);
    const version = (pid) => run(pid).find((r) => r.event === 'app.start')?.fields?.version;

    let handedOffToExitMs = null;
    // A run that hands off quits by itself; the time from its hand-off record to its exit.
    const handsOffAndQuits = async (program) => {
      const exit = await withTimeout(program.exited, `the ${version(program.pid)} run to quit after its hand-off`);
      check(exit.code === 0, `the run that handed off exits with 0 (got ${JSON.stringify(exit)})`);
      const exitAt = performance.timeOrigin + program.exitedAt;
      const events = await eventually(() => has(program.pid, 'app.stop') && run(program.pid),
        'the hand-off run\'s records');
      const handedOff = events.find((r) => r.event === 'update.handed_off');
      if (!check(handedOff, `the run hands off: ${describe(events)}`)) return null;
      // The instance lock goes just before the run's last record, app.stop.
      const beforeStop = events.filter((r) => r.event !== 'app.stop').map((r) => Date.parse(r.ts));
      return { lastRecordTs: Math.max(...beforeStop), handedOffMs: exitAt - Date.parse(handedOff.ts) };
    };
    // The run the updater starts after `pids`, once it has written `id`.
    const relaunched = (pids, id, fields) => eventually(() => {
      const found = runs().find((r) => !pids.includes(r.pid) && inOrder(r.events, [[id, fields]]));
      return found && found.pid;
    }, `a relaunched run to report ${id}`);

    if (variant === 'bad_signature' || variant === 'altered_installer') {
      const reason = variant === 'bad_signature' ? 'bad_signature' : 'hash';
      await eventually(() => has(first.pid, 'update.rejected', { reason }), `update.rejected {${reason}}`)
        .catch(() => check(false, `update.rejected {${reason}}: ${describe(run(first.pid))}`));
      const expected = variant === 'bad_signature'
        ? ['app.start', ['update.rejected', { reason }]]
        : ['app.start', ['update.check', { result: 'available' }], ['update.rejected', { reason }],
          ['update.failed', { stage: 'verify' }]];
      check(inOrder(run(first.pid), expected), `events in order: ${describe(run(first.pid))}`);
      check(!has(first.pid, 'update.downloaded') && !has(first.pid, 'update.handed_off'),
        `nothing downloaded or handed off: ${describe(run(first.pid))}`);
      check(leftovers(updates).length === 0, `nothing staged: ${leftovers(updates)}`);
      check(first.running && version(first.pid) === '0.1.2', 'still 0.1.2, still running');
      // The user quits it from the tray; the time that takes is the baseline of the quit after a
      // hand-off.
      if (options.beforeQuit) await options.beforeQuit(first);
      const quit = await first.quitFromTray();
      check(quit.code === 0, `the tray's quit ends the run with 0 (got ${JSON.stringify(quit)})`);
      return { desktop: null, handedOffToExitMs, quitToExitMs: quit.ms, failures, stop };
    }

    const firstEnd = await handsOffAndQuits(first);
    if (firstEnd) handedOffToExitMs = firstEnd.handedOffMs;
    check(inOrder(run(first.pid), ['app.start', ['update.check', { result: 'available' }], 'update.downloaded',
      'update.verified', 'update.handed_off', 'app.stop']), `first run in order: ${describe(run(first.pid))}`);
    const lockStep = () => readEvents(updaterLog).find((r) => r.event === 'update.helper_step' &&
      r.fields?.step === 'lock');

    if (variant === 'install_fails') {
      // 0.1.2 comes back, counts the failure and hands off again; after the second failure it gives
      // the version up and stays.
      const second = await relaunched([first.pid], 'update.handed_off', {});
      await eventually(() => !alive(second) && has(second, 'app.stop'), 'the second 0.1.2 run to quit');
      const third = await relaunched([first.pid, second], 'update.deferred', { why: 'gave_up' });
      for (const [pid, expected] of [
        [second, [['update.helper_result', { status: 'msiexec_failed', exit_code: FAILED_EXIT }],
          ['update.failed', { stage: 'swap' }], 'update.handed_off', 'app.stop']],
        [third, [['update.helper_result', { status: 'msiexec_failed', exit_code: FAILED_EXIT }],
          ['update.failed', { stage: 'swap' }], ['update.deferred', { why: 'gave_up' }]]],
      ]) {
        check(version(pid) === '0.1.2', `the relaunched run is 0.1.2 (got ${version(pid)})`);
        check(inOrder(run(pid), expected), `relaunched run in order: ${describe(run(pid))}`);
      }
      const state = JSON.parse(fs.readFileSync(path.join(updates, 'update-state.json'), 'utf8'));
      check(JSON.stringify(state.bad_local) === JSON.stringify([NEW_VERSION]),
        `0.1.3 banned: ${JSON.stringify(state)}`);
      check(state.failed_apply === null, `no failure left to count: ${JSON.stringify(state.failed_apply)}`);
      check(!has(third, 'update.handed_off'), 'no third hand-off');
      check(alive(third), 'the last 0.1.2 run keeps running');
      await stopPid(third);
      return { desktop: null, handedOffToExitMs, quitToExitMs: null, failures, stop };
    }

    const newer = await relaunched([first.pid], 'update.applied', { major: 0, minor: 1, patch: 3 });
    check(version(newer) === NEW_VERSION, `the relaunched run is ${NEW_VERSION} (got ${version(newer)})`);
    check(inOrder(run(newer), ['app.start', ['update.helper_result', { status: 'installed', exit_code: '0x00000000' }],
      'update.applied']), `relaunched run in order: ${describe(run(newer))}`);
    const helper = readEvents(updaterLog);
    check(inOrder(helper, ['update.helper_started', ['update.helper_step', { step: 'lock', ok: true }],
      ['update.helper_step', { step: 'verify', ok: true }], 'update.helper_msiexec',
      ['update.helper_step', { step: 'launch', ok: true }], ['update.helper_finished', { status: 'installed' }]]),
    `updater in order: ${describe(helper)}`);
    const lock = lockStep();
    check(lock && firstEnd && Date.parse(lock.ts) >= firstEnd.lastRecordTs,
      `the updater's lock step (${lock && lock.ts}) comes after the first run let go`);
    check(!fs.existsSync(path.join(updates, 'result.json')), 'result.json consumed');
    check(leftovers(updates).length === 0, `nothing left in the updates folder: ${leftovers(updates)}`);
    const state = JSON.parse(fs.readFileSync(path.join(updates, 'update-state.json'), 'utf8'));
    check(state.highest_sequence === SEQUENCE,
      `update-state.json holds sequence ${SEQUENCE}: ${JSON.stringify(state)}`);
    check(alive(newer), `the ${NEW_VERSION} run keeps running`);
    const desktop = { pid: newer, stop: () => stopPid(newer) };
    return { desktop, handedOffToExitMs, quitToExitMs: null, failures, stop };
  } catch (error) {
    check(false, error.message);
    await stop();
    return { desktop: null, handedOffToExitMs: null, quitToExitMs: null, failures, stop };
  }
}

function toolsMissing() {
  for (const tool of ['tar', 'strip']) {
    try { execFileSync(tool, ['--version'], { stdio: 'ignore' }); } catch { return tool; }
  }
  return null;
}

// Each variant on folders of its own.
async function main(argv) {
  const [which, ...programs] = argv;
  const [desktop012, desktop013, updater, feedProgram, fakeBin] = programs.map((p) => path.resolve(p));
  const missing = toolsMissing();
  if (missing) {
    console.log(`skipped: ${missing} is not installed`);
    return SKIPPED;
  }
  const bins = { desktop012, desktop013, updater, feed: feedProgram, fakeBin };
  const failures = [];
  const packages = fs.mkdtempSync(path.join(os.tmpdir(), 'tamsel-e2e-packages-'));
  for (const variant of which === 'all' ? VARIANTS : which.split(',')) {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), `tamsel-e2e-update-${variant}-`));
    const work = path.join(folder, 'work');
    fs.mkdirSync(work);
    const result = await runUpdateSteps({
      bins, folder, configDir: path.join(folder, 'config'), dataDir: path.join(folder, 'data'), work, packages, variant,
    });
    await result.stop();
    failures.push(...result.failures);
    if (result.handedOffToExitMs !== null) {
      console.log(`${variant}: update.handed_off to exit ${result.handedOffToExitMs.toFixed(1)} ms`);
    }
    if (!process.env.TAMSEL_E2E_KEEP) fs.rmSync(folder, { recursive: true, force: true });
  }
  fs.rmSync(packages, { recursive: true, force: true });
  for (const failure of failures) console.log(failure);
  if (failures.length === 0) console.log('ok');
  return failures.length === 0 ? 0 : 1;
}

if (require.main === module) {
  main(process.argv.slice(2)).then((code) => process.exit(code), (error) => {
    console.log(error.stack);
    process.exit(1);
  });
}

module.exports = { runUpdateSteps, Feed, VARIANTS, toolsMissing, SKIPPED };
