// The inference host failing under the test-only service over the stand-in models, one case per row:
// killed in the middle of a classify, stopped, writing garbage frames, a host path that does not exist
// or is not executable, and a host that keeps failing until the supervisor gives up. In each case the
// classify is answered and fails closed (the add-on conceals the image), the routes that need no
// model (lease, heartbeat, feedback, marks) answer as usual, and where the host can be started again
// the supervisor relaunches it and the next classify gets a verdict. Prints "ok" or one line per
// failed check.
// Usage: node faults.cjs <service program over the stand-ins> <stand-in host> <misbehaving fake host>

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Service, freePort, withTimeout, WAIT_MS } = require('./service.cjs');
const { blueGif } = require('./images.cjs');
const { Client, classifyBody } = require('./client.cjs');
const { readEvents } = require('./desktop.cjs');

const failures = [];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const shown = (answer) => `${answer.status} ${answer.body}`;
const isHost = (child) => child.name.startsWith('tamsel-inferenc') || child.name.startsWith('tamsel_fake_inf');

// The run time-out of the rows that stop the host; the others keep the product's 30 s.
const SHORT_RUN_MS = 1500;
const PRODUCT_RUN_MS = 30000;

// A new image each time, one that the tiny classifier clears, so that it gets a verdict.
let images = 0;
const nextImage = () => { images += 1; return { image: blueGif(images), n: images }; };

// A classify that failed closed: the retryable internal error (the models are not ready), or a
// conceal for want of evidence.
const failedClosed = (answer) => (answer.status === 500 && answer.json && answer.json.retryable === true) ||
  (answer.status === 200 && answer.json.verdict === 'conceal' && answer.json.reason === 'evidence_unavailable');

// A program that runs the fake host in one of its modes, whatever arguments the service passes.
function fakeHostIn(folder, fakeHost, mode) {
  const script = path.join(folder, 'tamsel-inference-host');
  fs.writeFileSync(script, `#!/bin/sh\nexec '${fakeHost}' ${mode}\n`, { mode: 0o755 });
  return script;
}

class Case {
  constructor(name, check) {
    this.name = name;
    this.check = (ok, what) => { if (!ok) failures.push(`${name}: ${what}`); return ok; };
  }
}

function context(service, client, folder, row) {
  const events = () => readEvents(path.join(folder, 'config'), 'tamsel-service');
  return {
    service, client, folder, events, check: row.check,
    hosts: () => service.children().filter(isHost),
    // Until `found` holds for the records so far; the records then.
    async eventsUntil(found, what) {
      const until = Date.now() + WAIT_MS;
      for (;;) {
        const seen = events();
        if (found(seen)) return seen;
        if (Date.now() > until) { row.check(false, `timed out waiting for ${what}`); return seen; }
        await sleep(100);
      }
    },
    classify(image, n) { return client.upload('/v1/classify', classifyBody(image, `fault-${n}`)); },
    // A classify of a new image, sent again while it fails closed, until it gets a verdict.
    async verdict(what) {
      const until = Date.now() + WAIT_MS;
      const { image, n } = nextImage();
      for (;;) {
        const answer = await this.classify(image, n);
        if (answer.status === 200 && answer.json.reason !== 'evidence_unavailable') return answer;
        if (!failedClosed(answer)) { row.check(false, `${what}: ${shown(answer)}`); return answer; }
        if (Date.now() > until) { row.check(false, `${what}: no verdict in time: ${shown(answer)}`); return answer; }
        await sleep(200);
      }
    },
    async modelFree(what) {
      const { image, n } = nextImage();
      for (const [route, answer] of Object.entries(await client.modelFreeRoutes(image, n)))
        row.check(answer.status === 200, `${what}: ${route}: ${shown(answer)}`);
    },
  };
}

const gone = (pid) => {
  try { return fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1][0] === 'Z'; } catch { return true; }
};

const ROWS = [
  {
    name: 'killed mid-classify',
    host: ({ standIn }) => standIn,
    async run(c) {
      await c.verdict('the first classify');
      const [host] = c.hosts();
      if (!c.check(host, 'no host runs')) return;
      // Stopped first, so that the classify is sent and waits for it; then killed.
      process.kill(host.pid, 'SIGSTOP');
      const { image, n } = nextImage();
      const pending = c.classify(image, n);
      await sleep(500);
      process.kill(host.pid, 'SIGKILL');
      const answer = await withTimeout(pending, 'the classify of the killed host', PRODUCT_RUN_MS);
      c.check(failedClosed(answer), `the classify of the killed host: ${shown(answer)}`);
      c.check(answer.ms < PRODUCT_RUN_MS, `the kill was waited out (${answer.ms} ms)`);
      await c.modelFree('after the kill');
      await c.verdict('the next classify');
      const [next] = c.hosts();
      c.check(next && next.pid !== host.pid, `the host was not replaced: ${JSON.stringify(c.hosts())}`);
      // The records are written behind the requests: waited for.
      // Killed from outside, so its end is its own, not a kill of the service's.
      await c.eventsUntil((seen) => seen.some((e) => e.event === 'helper.exit' &&
        /"helper\/exited#9: SIGKILL"/.test(JSON.stringify(e.fields.cause))), 'helper.exit of a host that was killed from outside');
      await c.eventsUntil((seen) => seen.some((e) => e.event === 'helper.relaunch' && e.fields.attempt === 1 &&
        e.fields.backoff_ms === 1000), 'helper.relaunch after a back-off of 1 s');
      await c.eventsUntil((seen) => seen.some((e) => e.event === 'helper.relaunch_result' && e.fields.outcome === 'ok'),
        'a successful relaunch');
    },
  },
  {
    name: 'stopped',
    host: ({ standIn }) => standIn,
    env: { TAMSEL_TEST_HOST_RUN_MS: String(SHORT_RUN_MS) },
    async run(c) {
      await c.verdict('the first classify');
      // The text model is opened in the background after the first load. Stopped between its load
      // record and its answer, the host would hold the pipe on the open's longer time-out; a verdict
      // after the load record means the open's answer has been read (the host answers in order).
      await c.eventsUntil((seen) => seen.some((e) => e.event === 'helper.model_loaded' &&
        /minilm/.test(JSON.stringify(e.fields))), 'the text model loaded in the host');
      await c.verdict('a classify once every model is open');
      const [host] = c.hosts();
      if (!c.check(host, 'no host runs')) return;
      process.kill(host.pid, 'SIGSTOP');
      const { image, n } = nextImage();
      const answer = await withTimeout(c.classify(image, n), 'the classify of the stopped host', PRODUCT_RUN_MS);
      c.check(failedClosed(answer), `the classify of the stopped host: ${shown(answer)}`);
      c.check(gone(host.pid), 'the stopped host was not killed');
      await c.modelFree('after the time-out');
      await c.verdict('the next classify');
      const [next] = c.hosts();
      c.check(next && next.pid !== host.pid && next.state !== 'T', `the host was not replaced: ${JSON.stringify(c.hosts())}`);
      await c.eventsUntil((seen) => seen.some((e) => e.event === 'helper.exit' &&
        /killed_after_failure/.test(JSON.stringify(e.fields.cause))), 'helper.exit of a host killed after its failure');
    },
  },
  {
    name: 'garbage frames',
    host: ({ fake, folder }) => fakeHostIn(folder, fake, 'garbage-frame'),
    async run(c) {
      const events = await c.eventsUntil((seen) => seen.some((e) => e.event === 'models.load_failed'), 'models.load_failed');
      const failed = events.find((e) => e.event === 'models.load_failed');
      c.check(failed && /malformed frame/.test(JSON.stringify(failed.fields)), `the load failure: ${JSON.stringify(failed)}`);
      const { image, n } = nextImage();
      const answer = await c.classify(image, n);
      c.check(failedClosed(answer), `a classify: ${shown(answer)}`);
      await c.modelFree('with a host that writes garbage');
    },
  },
  {
    name: 'a host path that does not exist',
    host: ({ folder }) => path.join(folder, 'nowhere', 'tamsel-inference-host'),
    async run(c) { await startFails(c); },
  },
  {
    name: 'a host that is not executable',
    host: ({ folder }) => {
      const file = path.join(folder, 'tamsel-inference-host');
      fs.writeFileSync(file, 'not a program\n', { mode: 0o644 });
      return file;
    },
    async run(c) { await startFails(c); },
  },
  {
    name: 'a host that fails more often than the window allows',
    host: ({ fake, folder }) => fakeHostIn(folder, fake, 'die-on-real-run'),
    // Relaunched at once after each failure, so that the six failures come within seconds.
    env: { TAMSEL_TEST_RELAUNCH_BACKOFF_S: '0' },
    async run(c) {
      const until = Date.now() + WAIT_MS;
      // Each classify kills the host; each request drives the supervisor, which relaunches it.
      while (!c.events().some((e) => e.event === 'helper.gave_up') && Date.now() < until) {
        const { image, n } = nextImage();
        const answer = await c.classify(image, n);
        c.check(failedClosed(answer), `a classify: ${shown(answer)}`);
        await c.client.heartbeat();
        await sleep(100);
      }
      const gaveUp = c.events().find((e) => e.event === 'helper.gave_up');
      if (!c.check(gaveUp, 'the supervisor never gave up')) return;
      c.check(gaveUp.fields.attempts === 6, `gave up after ${gaveUp.fields.attempts} failures`);
      const beat = await c.client.heartbeat();
      c.check(beat.status === 200 && beat.json.protection !== 'protected', `the heartbeat: ${shown(beat)}`);
      const events = await c.eventsUntil((seen) => seen.some((e) => e.event === 'protection.lost' &&
        e.fields.reason === 'component_stopped'), 'protection.lost for the stopped component');
      const lost = events.filter((e) => e.event === 'protection.lost' && e.fields.reason === 'component_stopped').pop();
      c.check(lost && /crash/i.test(JSON.stringify(lost.fields)), `the fault: ${JSON.stringify(lost)}`);
      await c.modelFree('in the crash loop');
    },
  },
];

// The start of the host fails: reported as the models' load failure, classifies fail closed, and
// nothing else is touched.
async function startFails(c) {
  const events = await c.eventsUntil((seen) => seen.some((e) => e.event === 'models.load_failed'), 'models.load_failed');
  const failed = events.find((e) => e.event === 'models.load_failed');
  c.check(failed && /could not start the inference helper/.test(JSON.stringify(failed.fields)),
    `the load failure: ${JSON.stringify(failed)}`);
  for (let i = 0; i < 2; i += 1) {
    const { image, n } = nextImage();
    const answer = await c.classify(image, n);
    c.check(failedClosed(answer), `a classify: ${shown(answer)}`);
  }
  await c.modelFree('without a host');
}

async function runRow(program, programs, row) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tamsel-e2e-faults-'));
  const port = await freePort();
  const checks = new Case(row.name);
  const service = new Service(program, folder, port,
    { TAMSEL_INFERENCE_HOST: row.host({ ...programs, folder }), ...(row.env || {}) });
  const client = new Client(port);
  const before = failures.length;
  try {
    await service.line(/listening on /, 'the service to listen');
    await client.pair(service);
    await row.run(context(service, client, folder, checks));
    client.close();
    const stopped = await service.stop();
    checks.check(stopped.code === 0, `the service ended with ${JSON.stringify(stopped)}`);
  } catch (error) {
    checks.check(false, `error: ${error.message}`);
  } finally {
    client.close();
    await service.stop();
    if (failures.length > before) console.error(`-- ${row.name}\n${service.lines.slice(-30).join('\n')}`);
    if (!process.env.TAMSEL_E2E_KEEP) fs.rmSync(folder, { recursive: true, force: true });
  }
}

async function main(program, standIn, fake) {
  const only = process.env.TAMSEL_E2E_ROW;
  for (const row of ROWS) if (!only || row.name === only) await runRow(program, { standIn, fake }, row);
}

main(process.argv[2], process.argv[3], process.argv[4])
  .then(() => { console.log(failures.length === 0 ? 'ok' : failures.join('\n')); process.exit(failures.length ? 1 : 0); })
  .catch((error) => { console.log(`error: ${error.message}`); process.exit(1); });
