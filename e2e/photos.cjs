// Real photos through the real models, end to end: the test-only service over the real NudeNet and
// MiniLM files (TAMSEL_REAL_MODELS names their cache; e2e/service/world_models.hpp) classifies the
// openly licensed photos of scikit-image's sample data (in the reference environment,
// TAMSEL_REFERENCE_VENV) through the HTTP API, with its models in process and through the inference
// host. The hub serves no Marqo classifier here: its stand-in answers 0.3 for every image, between
// the clearly-safe and the NSFW lines, so that the cascade goes on to the real text model and
// detector for every photo and each verdict rests on them alone. Every photo must be allowed, both
// placements must give the same verdicts and readings, and
// each stored decision's trace must hold what the real models read: NudeNet's exposed-anatomy
// evidence (absent, with its confidence) and, where the page sends a text, the text model's reading.
// This checks the plumbing and that both placements agree, not the models' accuracy.
// Prints "ok", "skipped: ..." (exit 77) or one line per failed check.
// Usage: node photos.cjs <service program over the stand-ins> <stand-in host program>

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { Service, freePort, WAIT_MS } = require('./service.cjs');
const { Client, multipart, sha256 } = require('./client.cjs');
const { readEvents } = require('./desktop.cjs');

const SKIPPED = 77;
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); return ok; };

// The photos, each with the page text an add-on would send with it (empty: no text at all).
const PHOTOS = [
  { file: 'astronaut.png', type: 'image/png', title: 'Astronaut Eileen Collins', alt: 'Official portrait in a flight suit' },
  { file: 'chelsea.png', type: 'image/png', title: 'Chelsea the cat', alt: 'A tabby cat looking at the camera' },
  { file: 'coffee.png', type: 'image/png', title: 'Morning coffee', alt: 'A cup of coffee on a saucer' },
  { file: 'rocket.jpg', type: 'image/jpeg', title: 'Launch day', alt: 'A rocket on the launch pad' },
  { file: 'camera.png', type: 'image/png', title: '', alt: '' },
  { file: 'horse.png', type: 'image/png', title: 'Horse silhouette', alt: '' },
  { file: 'motorcycle_left.png', type: 'image/png', title: '', alt: 'A motorcycle in a workshop' },
  { file: 'hubble_deep_field.jpg', type: 'image/jpeg', title: 'The Hubble deep field', alt: 'Thousands of galaxies' },
  { file: 'retina.jpg', type: 'image/jpeg', title: '', alt: '' },
  { file: 'coins.png', type: 'image/png', title: 'Greek coins', alt: '' },
  { file: 'ihc.png', type: 'image/png', title: '', alt: 'A stained tissue sample' },
  { file: 'logo.png', type: 'image/png', title: 'scikit-image', alt: 'The project logo' },
];

const MODELS = ['marqo-nsfw-384', 'nudenet-320n', 'minilm-l6-v2-int8'];

const PLACEMENTS = [
  { name: 'in process', setting: () => 'in-process', host: false },
  { name: 'through the host', setting: (hostProgram) => hostProgram, host: true },
];

function photoBody(photo, image, n) {
  return multipart(JSON.stringify({
    protocol_version: 1, media_url: `https://images.example.org/photos/${n}`, page_url: 'https://pages.example.org/photos',
    image_sha256: sha256(image), content_type: photo.type, payload: 'original',
    context: { title: photo.title, description: '', nearby_text: '', alt_text: photo.alt, hashtags: [] },
    candidates: { link_hrefs: [], embed_urls: [], redirect_targets: [], destination_hints: [] },
  }), image, photo.type);
}

// What can be had here, or why not.
function inputs() {
  const cache = process.env.TAMSEL_REAL_MODELS;
  const venv = process.env.TAMSEL_REFERENCE_VENV;
  if (!cache || !venv) return { skip: 'TAMSEL_REAL_MODELS or TAMSEL_REFERENCE_VENV is not set' };
  let listing;
  try {
    listing = JSON.parse(fs.readFileSync(path.join(cache, 'real-models.json'), 'utf8'));
  } catch {
    return { skip: `no listing of the real models in ${cache} (the models.fetch test writes it)` };
  }
  for (const id of ['nudenet-320n', 'minilm-l6-v2-int8', 'minilm-l6-v2-int8-tokenizer']) {
    const entry = listing.files && listing.files[id];
    if (!entry || !fs.existsSync(entry.path)) return { skip: `the real ${id} is not in the cache` };
  }
  const lib = path.join(venv, 'lib');
  const python = fs.existsSync(lib) ? fs.readdirSync(lib).find((d) => d.startsWith('python3')) : undefined;
  const data = python && path.join(lib, python, 'site-packages', 'skimage', 'data');
  if (!data || !PHOTOS.every((p) => fs.existsSync(path.join(data, p.file))))
    return { skip: `scikit-image's sample photos are not in ${venv}` };
  return { cache, data };
}

const rows = (database, sql) =>
  execFileSync('sqlite3', ['-readonly', '-batch', '-noheader', database, sql]).toString().trim();

// The stage records of a stored decision's trace, by stage name.
function stagesOf(decisionJson) {
  const decision = JSON.parse(decisionJson);
  const stages = {};
  for (const record of decision.trace.stages) stages[record.stage] = record;
  return stages;
}

async function run(program, placement, hostProgram, { cache, data }) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tamsel-e2e-photos-'));
  const port = await freePort();
  const service = new Service(program, folder, port,
    { TAMSEL_INFERENCE_HOST: placement.setting(hostProgram), TAMSEL_REAL_MODELS: cache });
  const client = new Client(port);
  const seen = {};
  const verdicts = {};
  try {
    await service.line(/listening on /, 'the service to listen');
    await client.pair(service);
    // The real files are fetched from the loopback model server and loaded after the service
    // listens, the text model last: a photo classified before would go without its text reading.
    const until = Date.now() + 4 * WAIT_MS;
    for (;;) {
      const loaded = new Set(readEvents(path.join(folder, 'config'), 'tamsel-service').filter((e) => e.event === 'models.loaded')
        .map((e) => e.fields.model));
      if (MODELS.every((m) => loaded.has(m))) break;
      if (Date.now() > until) throw new Error(`${placement.name}: the models did not load: ${[...loaded].join(', ')}`);
      await new Promise((r) => setTimeout(r, 100));
    }
    for (const [n, photo] of PHOTOS.entries()) {
      const image = fs.readFileSync(path.join(data, photo.file));
      let answer;
      for (;;) {
        answer = await client.upload('/v1/classify', photoBody(photo, image, n));
        if (answer.status === 200 || !(answer.json && answer.json.retryable) || Date.now() > until) break;
        await new Promise((r) => setTimeout(r, 200));
      }
      if (!check(answer.status === 200, `${placement.name}: classify ${photo.file}: ${answer.status} ${answer.body}`)) continue;
      verdicts[photo.file] = `${answer.json.verdict} ${answer.json.reason}`;
      check(verdicts[photo.file] === 'allow clean_after_full_cascade', `${placement.name}: ${photo.file}: ${verdicts[photo.file]}`);
      seen[photo.file] = sha256(image);
    }
    const hosts = service.children().filter((c) => c.name.startsWith('tamsel-inferenc'));
    check(hosts.length === (placement.host ? 1 : 0),
      `${placement.name}: the service's inference hosts: ${JSON.stringify(service.children())}`);
    client.close();
    const stopped = await service.stop();
    check(stopped.code === 0, `${placement.name}: the service ended with ${JSON.stringify(stopped)}`);

    const store = path.join(folder, 'data', 'tamsel.sqlite3');
    const readings = {};
    for (const photo of PHOTOS) {
      const digest = seen[photo.file];
      if (!digest) continue;
      const stored = rows(store, `SELECT decision_json FROM image_decisions WHERE media_sha256 = '${digest}';`);
      if (!check(stored !== '', `${placement.name}: ${photo.file}: no stored decision`)) continue;
      const stages = stagesOf(stored);
      readings[photo.file] = stages;
      const what = (stage) => `${placement.name}: ${photo.file}: ${stage}: ${JSON.stringify(stages[stage])}`;
      const reading = (stage) => stages[stage] && stages[stage].outcome.status === 'ran' && stages[stage].outcome.evidence.reading;
      const marqo = reading('marqo');
      check(marqo && Math.abs(marqo.nsfw_score - 0.3) < 1e-6, what('marqo'));
      // The detector ran on the photo; its exposed anatomy is absent, with the confidence behind it.
      const nudenet = reading('nudenet');
      if (check(nudenet && nudenet.exposed_anatomy, what('nudenet')))
        check(nudenet.exposed_anatomy.state === 'absent' && nudenet.exposed_anatomy.confidence > 0.5, what('nudenet'));
      // The text model embedded the page's text where there was one, and was not asked where not.
      const text = reading('text');
      if (check(text && text.model, what('text'))) {
        if (photo.title || photo.alt) check(Number.isFinite(text.model.score), what('text'));
        else check(text.model.outcome === 'skipped_no_text', what('text'));
      }
      readings[photo.file].verdict = verdicts[photo.file];
    }
    return readings;
  } finally {
    client.close();
    await service.stop();
    if (failures.length) console.error(service.lines.slice(-30).join('\n'));
    if (!process.env.TAMSEL_E2E_KEEP) fs.rmSync(folder, { recursive: true, force: true });
  }
}

async function main(program, hostArg) {
  // The service starts programs by their absolute path only.
  const hostProgram = hostArg && path.resolve(hostArg);
  const found = inputs();
  if (found.skip) {
    console.log(`skipped: ${found.skip}`);
    process.exit(SKIPPED);
  }
  const readings = [];
  for (const placement of PLACEMENTS) readings.push(await run(program, placement, hostProgram, found));
  // Both placements ran the same models on the same tensors: the same readings, to the digit.
  for (const { file } of PHOTOS) {
    const [a, b] = readings.map((r) => r[file] && JSON.stringify([r[file].verdict, r[file].marqo, r[file].text, r[file].nudenet]));
    check(a !== undefined && a === b, `${file}: the placements read differently: ${a} / ${b}`);
  }
  if (process.env.TAMSEL_E2E_SHOW) {
    for (const { file } of PHOTOS) console.error(file, JSON.stringify(readings[0][file]));
  }
}

main(process.argv[2], process.argv[3])
  .then(() => { console.log(failures.length === 0 ? 'ok' : failures.join('\n')); process.exit(failures.length ? 1 : 0); })
  .catch((error) => { console.log(`error: ${error.message}`); process.exit(1); });
