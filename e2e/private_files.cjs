// What the service keeps is the user's alone: started on the per-user default folders of a fresh
// home (no TAMSEL_CONFIG_DIR, no TAMSEL_DATA_DIR), paired and asked to classify, the service leaves
// its folders (configuration, data, logs, under the XDG base folders and named "tamsel") at 0700 and
// every file in them (the store, its WAL and journal, the models and their state, the logs) at 0600.
// Prints "ok" or one line per failed check.
// Usage: node private_files.cjs <service program over the stand-ins>

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Service, freePort, WAIT_MS } = require('./service.cjs');
const { blueGif } = require('./images.cjs');
const { Client, classifyBody } = require('./client.cjs');
const { entriesBelow } = require('./desktop.cjs');

const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); return ok; };

async function main(program) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tamsel-e2e-private-'));
  const home = path.join(folder, 'home');
  fs.mkdirSync(home, { mode: 0o700 });
  const port = await freePort();
  // The test's umask must not be what makes the files private.
  const mask = process.umask(0o022);
  const service = new Service(program, folder, port, {
    HOME: home, XDG_CACHE_HOME: null, TAMSEL_DATA_DIR: null, TAMSEL_CONFIG_DIR: null, TAMSEL_INFERENCE_HOST: 'in-process',
  });
  process.umask(mask);
  const client = new Client(port);
  try {
    await service.line(/listening on /, 'the service to listen');
    await client.pair(service);
    const until = Date.now() + WAIT_MS;
    let answer;
    for (;;) {
      answer = await client.upload('/v1/classify', classifyBody(blueGif(1), 'private-1', 'image/gif'));
      if (answer.status === 200 || !(answer.json && answer.json.retryable) || Date.now() > until) break;
      await new Promise((r) => setTimeout(r, 200));
    }
    check(answer.status === 200, `classify: ${answer.status} ${answer.body}`);
    client.close();
    const stopped = await service.stop();
    check(stopped.code === 0, `the service ended with ${JSON.stringify(stopped)}`);

    const data = path.join(home, '.local', 'share', 'tamsel');
    const logs = path.join(home, '.local', 'state', 'tamsel');
    check(fs.existsSync(path.join(data, 'tamsel.sqlite3')), 'no store in the XDG data folder');
    check(fs.existsSync(path.join(logs, 'tamsel-service.jsonl')) || fs.existsSync(path.join(logs, 'logs')),
      `no logs in the XDG state folder: ${fs.existsSync(logs) ? fs.readdirSync(logs) : 'none'}`);
    const entries = entriesBelow(home);
    check(entries.some((e) => e.path.includes(`${path.sep}models${path.sep}`) && !e.directory), 'no model files');
    for (const entry of entries) {
      const wanted = entry.directory ? 0o700 : 0o600;
      check(entry.mode === wanted,
        `${path.relative(home, entry.path)} has mode ${entry.mode.toString(8)}, not ${wanted.toString(8)}`);
    }
  } finally {
    client.close();
    await service.stop();
    if (failures.length) console.error(service.lines.slice(-30).join('\n'));
    if (!process.env.TAMSEL_E2E_KEEP) fs.rmSync(folder, { recursive: true, force: true });
  }
}

main(process.argv[2])
  .then(() => { console.log(failures.length === 0 ? 'ok' : failures.join('\n')); process.exit(failures.length ? 1 : 0); })
  .catch((error) => { console.log(`error: ${error.message}`); process.exit(1); });
