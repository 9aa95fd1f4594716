// The road of a few images over both model placements: the test-only service over the stand-in
// models classifies the same images with its models in process and in the stand-in inference host,
// and both must answer the same verdicts and reasons. Through the host, the host must be the
// service's child and its records must reach the service's log; in process, no host may run. The
// routes that need no model answer alike in both. Prints "ok" or one line per failed check.
// Usage: node placements.cjs <service program over the stand-ins> <stand-in host program>

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Service, freePort, WAIT_MS } = require('./service.cjs');
const { animatedGif, blueGif, noisePng } = require('./images.cjs');
const { Client, classifyBody } = require('./client.cjs');
const { readEvents } = require('./desktop.cjs');

const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); return ok; };
const shown = (answer) => `${answer.status} ${answer.body}`;

// Each placement as TAMSEL_INFERENCE_HOST gives it.
const PLACEMENTS = [
  { name: 'in process', setting: () => 'in-process', host: false },
  { name: 'through the host', setting: (hostProgram) => hostProgram, host: true },
];

// The blue GIFs are cleared by the tiny classifier; the red one and the noise go through the whole
// cascade, whose tiny detector's scores are refused (evidence_unavailable).
const IMAGES = [
  { name: 'blue gif', image: blueGif(1), type: 'image/gif' },
  { name: 'another blue gif', image: blueGif(700), type: 'image/gif' },
  { name: 'red gif', image: animatedGif(200), type: 'image/gif' },
  { name: 'noise png', image: noisePng(96), type: 'image/png' },
];

const isHost = (child) => child.name.startsWith('tamsel-inferenc');

async function road(program, placement, hostProgram) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tamsel-e2e-placement-'));
  const port = await freePort();
  const service = new Service(program, folder, port, { TAMSEL_INFERENCE_HOST: placement.setting(hostProgram) });
  const client = new Client(port);
  const answers = {};
  try {
    await service.line(/listening on /, 'the service to listen');
    await client.pair(service);
    // The models are fetched and loaded after the service listens; until then a classify is
    // answered with a retryable error, which an add-on sends again.
    const until = Date.now() + WAIT_MS;
    for (const [n, { name, image, type }] of IMAGES.entries()) {
      let answer;
      for (;;) {
        answer = await client.upload('/v1/classify', classifyBody(image, `placed-${n}`, type));
        if (answer.status === 200 || !(answer.json && answer.json.retryable) || Date.now() > until) break;
        await new Promise((r) => setTimeout(r, 200));
      }
      if (check(answer.status === 200, `${placement.name}: classify ${name}: ${shown(answer)}`))
        answers[name] = `${answer.json.verdict} ${answer.json.reason}`;
    }
    const routes = await client.modelFreeRoutes(noisePng(20), 1);
    for (const [route, answer] of Object.entries(routes))
      check(answer.status === 200, `${placement.name}: ${route}: ${shown(answer)}`);

    const hosts = service.children().filter(isHost);
    check(hosts.length === (placement.host ? 1 : 0),
      `${placement.name}: the service's inference hosts: ${JSON.stringify(service.children())}`);
    client.close();
    const stopped = await service.stop();
    check(stopped.code === 0, `${placement.name}: the service ended with ${JSON.stringify(stopped)}`);

    const events = readEvents(path.join(folder, 'config'), 'tamsel-service');
    const relayed = events.filter((e) => e.event === 'helper.started' || e.event === 'helper.model_loaded');
    if (placement.host) {
      check(relayed.some((e) => e.event === 'helper.started') && relayed.some((e) => e.event === 'helper.model_loaded'),
        `${placement.name}: the host's records are not in the service's log`);
      check(relayed.every((e) => e.source === 'helper'),
        `${placement.name}: relayed records not marked as the host's: ${JSON.stringify(relayed[0])}`);
      check(events.some((e) => e.event === 'daemon.inference_helper'), `${placement.name}: no daemon.inference_helper`);
    } else {
      check(relayed.length === 0, `${placement.name}: host records in an in-process run`);
      check(events.some((e) => e.event === 'daemon.inference_in_process'), `${placement.name}: no daemon.inference_in_process`);
    }
  } finally {
    client.close();
    await service.stop();
    if (failures.length) console.error(service.lines.slice(-30).join('\n'));
    if (!process.env.TAMSEL_E2E_KEEP) fs.rmSync(folder, { recursive: true, force: true });
  }
  return answers;
}

async function main(program, hostProgram) {
  const verdicts = [];
  for (const placement of PLACEMENTS) verdicts.push(await road(program, placement, hostProgram));
  for (const { name } of IMAGES) {
    check(verdicts.every((v) => v[name] !== undefined && v[name] === verdicts[0][name]),
      `${name}: ${PLACEMENTS.map((p, i) => `${p.name} ${verdicts[i][name]}`).join(', ')}`);
  }
}

main(process.argv[2], process.argv[3])
  .then(() => { console.log(failures.length === 0 ? 'ok' : failures.join('\n')); process.exit(failures.length ? 1 : 0); })
  .catch((error) => { console.log(`error: ${error.message}`); process.exit(1); });
