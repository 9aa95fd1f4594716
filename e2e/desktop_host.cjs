// The desktop program runs its models in the inference host beside it: started on fresh folders over
// the stand-in models, it downloads and loads them, and in doing so starts tamsel-inference-host as its
// own child; the host's records reach the desktop's log, marked as the host's; quitting from the
// tray ends the host with it. Prints "ok" or one line per failed check.
// Usage: node desktop_host.cjs <tamsel-desktop over the stand-ins, with the stand-in host beside it>

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { childrenOf, WAIT_MS } = require('./service.cjs');
const { startDesktop, readEvents } = require('./desktop.cjs');

const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); return ok; };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const isHost = (child) => child.name.startsWith('tamsel-inferenc');

async function main(program) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tamsel-e2e-desktop-host-'));
  let desktop = null;
  try {
    desktop = await startDesktop({ program, folder });
    const until = Date.now() + WAIT_MS;
    let hosts = [];
    const loaded = () => readEvents(desktop.config).filter((e) => e.event === 'models.loaded').length;
    // Both image models loaded, and the text model: every session is open in the host.
    while (Date.now() < until && (hosts.length === 0 || loaded() < 3)) {
      await sleep(100);
      hosts = childrenOf(desktop.pid).filter(isHost);
    }
    check(hosts.length === 1, `the desktop's inference hosts: ${JSON.stringify(childrenOf(desktop.pid))}`);
    const events = readEvents(desktop.config);
    const started = events.filter((e) => e.event === 'helper.started');
    check(started.length === 1 && started[0].source === 'helper', `the host's start in the log: ${JSON.stringify(started)}`);
    check(events.some((e) => e.event === 'helper.model_loaded' && e.source === 'helper'), 'no helper.model_loaded in the log');
    check(events.some((e) => e.event === 'daemon.inference_helper'), 'no daemon.inference_helper in the log');

    const { code } = await desktop.quitFromTray();
    check(code === 0, `the desktop quit with ${code}`);
    // The host ends with its input, which closes with the desktop.
    const alive = (pid) => {
      try { return fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1][0] !== 'Z'; } catch { return false; }
    };
    const ended = Date.now() + WAIT_MS;
    while (hosts.some((h) => alive(h.pid)) && Date.now() < ended) await sleep(100);
    check(!hosts.some((h) => alive(h.pid)), `the host outlived the desktop: ${JSON.stringify(hosts)}`);
  } finally {
    if (desktop) {
      await desktop.stop();
      if (failures.length) console.error(desktop.tail());
    }
    if (!process.env.TAMSEL_E2E_KEEP) fs.rmSync(folder, { recursive: true, force: true });
  }
}

main(process.argv[2])
  .then(() => { console.log(failures.length === 0 ? 'ok' : failures.join('\n')); process.exit(failures.length ? 1 : 0); })
  .catch((error) => { console.log(`error: ${error.message}`); process.exit(1); });
