// An upgrade from the earlier folder layout, with the service program started first: a home whose
// store (with a paired browser), settings and logs an earlier version left in its folders, written
// under the user's mask 022. The service's start on the default folders moves them into the XDG
// folders and makes them the user's alone (folders 0700, files 0600); the desktop program started
// afterwards still lists the paired browser. The service writes its own log files, not the desktop
// program's.
// Prints "ok" or one line per failed check.
// Usage: node earlier_layout.cjs <service program over the stand-ins> <tamsel-desktop>

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { Service, freePort } = require('./service.cjs');
const { Client } = require('./client.cjs');
const { entriesBelow } = require('./desktop.cjs');

const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); return ok; };

// What an earlier version under the mask 022 left: folders 0755, files 0644.
function loosen(folder) {
  fs.chmodSync(folder, 0o755);
  for (const entry of entriesBelow(folder)) fs.chmodSync(entry.path, entry.directory ? 0o755 : 0o644);
}

async function main(serviceProgram, desktopProgram) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tamsel-e2e-earlier-'));
  const home = path.join(folder, 'home');
  fs.mkdirSync(home, { mode: 0o755 });
  const oldConfig = path.join(home, '.config', 'tamsel', 'Tamsel', 'config');
  const oldData = path.join(home, '.local', 'share', 'Tamsel', 'Tamsel', 'data');
  const config = path.join(home, '.config', 'tamsel');
  const data = path.join(home, '.local', 'share', 'tamsel');
  const logs = path.join(home, '.local', 'state', 'tamsel');
  const base = { HOME: home, XDG_CACHE_HOME: null, TAMSEL_INFERENCE_HOST: 'in-process' };
  let service = null;
  try {
    // The earlier layout: the service kept its store in the old data folder and its logs in the old
    // configuration folder; the desktop program had written its settings beside them.
    let port = await freePort();
    service = new Service(serviceProgram, folder, port, { ...base, TAMSEL_DATA_DIR: oldData, TAMSEL_CONFIG_DIR: oldConfig });
    await service.line(/listening on /, 'the earlier service to listen');
    const client = new Client(port);
    await client.pair(service);
    client.close();
    check((await service.stop()).code === 0, 'the earlier service did not end with 0');
    fs.writeFileSync(path.join(oldConfig, 'settings.toml'), 'version = 2\n[onboarding]\ncompleted = true\n');
    for (const name of ['.config', '.local']) loosen(path.join(home, name));

    // The service first, on the default folders.
    port = await freePort();
    service = new Service(serviceProgram, folder, port, { ...base, TAMSEL_DATA_DIR: null, TAMSEL_CONFIG_DIR: null });
    await service.line(/listening on /, 'the service to listen');
    check((await service.stop()).code === 0, 'the service did not end with 0');
    check(!fs.existsSync(path.join(home, '.local', 'share', 'Tamsel')), 'the old data folder is still there');
    check(!fs.existsSync(path.join(home, '.config', 'tamsel', 'Tamsel')), 'the old configuration folder is still there');
    check(fs.existsSync(path.join(config, 'settings.toml')), 'the settings were not moved');
    check(fs.existsSync(path.join(logs, 'tamsel-service.jsonl')), `no tamsel-service.jsonl in ${logs}`);
    check(!fs.existsSync(path.join(logs, 'tamsel-desktop.jsonl')), 'the service wrote the desktop program\'s log');
    const serviceLog = path.join(logs, 'tamsel-service.jsonl');
    const records = fs.existsSync(serviceLog) ? fs.readFileSync(serviceLog, 'utf8') : '';
    check(/moved the earlier folder layout: \d+ moved, 0 left in place/.test(records), 'no record of the move');
    for (const own of [config, data, logs]) {
      check((fs.statSync(own).mode & 0o777) === 0o700, `${path.relative(home, own)} is not 0700`);
      for (const entry of entriesBelow(own)) {
        const wanted = entry.directory ? 0o700 : 0o600;
        check(entry.mode === wanted,
          `${path.relative(home, entry.path)} has mode ${entry.mode.toString(8)}, not ${wanted.toString(8)}`);
      }
    }
    check((fs.statSync(path.join(home, '.config')).mode & 0o777) === 0o755, '~/.config, not ours, was changed');

    // Then the desktop program: the browser paired before the upgrade is still there.
    const env = { PATH: process.env.PATH, HOME: home, XDG_RUNTIME_DIR: path.join(folder, 'run') };
    fs.mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
    const listed = spawnSync(desktopProgram, ['--list-connections'], { env, encoding: 'utf8', timeout: 60000 });
    check(listed.status === 0, `--list-connections ended with ${listed.status} (${listed.error || listed.signal}): ${listed.stderr}`);
    check(/session 1: .*name: Chromium;.*active/.test(listed.stdout), `the paired browser is not listed: ${listed.stdout}`);
  } finally {
    if (service) await service.stop();
    if (failures.length && service) console.error(service.lines.slice(-30).join('\n'));
    if (!process.env.TAMSEL_E2E_KEEP) fs.rmSync(folder, { recursive: true, force: true });
  }
}

main(process.argv[2], process.argv[3])
  .then(() => { console.log(failures.length === 0 ? 'ok' : failures.join('\n')); process.exit(failures.length ? 1 : 0); })
  .catch((error) => { console.log(`error: ${error.message}`); process.exit(1); });
