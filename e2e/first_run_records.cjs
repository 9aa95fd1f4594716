// A first start says what happened and cries no wolf: the desktop program, started on fresh folders
// over the stand-in models with its development records (--dev-log), downloads and loads its models,
// is paired, classifies an image and is quit from the tray: none of its records is an error but the
// loss of protection before the pairing, and its run folder's run.json counts just those. Prints "ok"
// or one line per failed check.
// Usage: node first_run_records.cjs <tamsel-desktop over the stand-ins>

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { WAIT_MS } = require('./service.cjs');
const { Client } = require('./client.cjs');
const { startDesktop, addDesktopBrowser, readEvents, pairingCodeFromTheWindow } = require('./desktop.cjs');
const { blueGif } = require('./images.cjs');

const BROWSER = { id: 'chromium', name: 'Chromium Web Browser' };

const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); return ok; };

async function main(program) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tamsel-e2e-first-run-'));
  const entry = addDesktopBrowser(folder, BROWSER);
  let desktop = null;
  let client = null;
  try {
    desktop = await startDesktop({ program, folder, args: ['--dev-log'] });
    const code = await pairingCodeFromTheWindow(desktop, entry, BROWSER.name, Date.now() + WAIT_MS);
    if (!check(code !== null, `the connect address opened: ${JSON.stringify(entry.opened())}`)) return;
    client = new Client(desktop.port);
    await client.pair({ pairingCode: async () => code });
    const classified = await client.classifyOnceReady(blueGif(7), Date.now() + WAIT_MS, (a) => a.status === 200);
    check(classified.status === 200, `classify: ${classified.status} ${classified.body}`);
    client.close();
    const { code: exit } = await desktop.quitFromTray();
    check(exit === 0, `it quit with ${exit}`);

    const logs = path.join(desktop.config, 'logs');
    const run = fs.readFileSync(path.join(logs, 'latest'), 'utf8').trim();
    const info = JSON.parse(fs.readFileSync(path.join(logs, 'runs', run, 'run.json'), 'utf8'));
    const errors = readEvents(desktop.config).filter((e) => e.level === 'error');
    check(info.ended === 'clean', `run.json: ended ${info.ended}`);
    check(info.error_count === errors.length, `run.json: error_count ${info.error_count} for ${errors.length} records`);
    // Until the browser is paired the program cannot vouch for the pages: that loss is recorded as
    // the catalogue has it. Nothing else of a good first run is an error.
    const unpaired = (e) => e.event === 'protection.lost' && e.fields.reason === 'no_browser';
    for (const e of errors.filter((e) => !unpaired(e))) check(false, `an error record: ${e.event}: ${e.msg}`);
    check(info.first_error === null || info.first_error === 'protection.lost', `run.json: first_error ${info.first_error}`);
  } finally {
    if (client) client.close();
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
