// Real photos through the service program, timed against the models' own compute, in one run: with
// TAMSEL_REAL_MODELS naming the real models' cache the programs of the timing build run the real
// NudeNet and MiniLM files beside the Marqo timing stand-in (the real ViT's architecture and
// compute, random weights: the hub serves no Marqo here); without it, the three timing stand-ins.
// For each placement (models in process, then through the inference host), on a fresh folder:
//   - the first start: from the program's start to listening, to every model loaded (downloaded
//     from the loopback model server, checked against its pin, loaded), and to the first verdict;
//   - first-seen classify at one client: scikit-image's sample photos, each sent under new bytes
//     (never reused), one at a time: p50 and p95 against the compute's;
//   - a page of 50 new photos sent at once by 8 clients: the time until the last verdict, against
//     50 times one image's compute (the median, all three models).
// The compute (bench_e2e_compute) scores astronaut.png through the same models' sessions with each
// placement's threads. The photos come from the reference environment's scikit-image
// (TAMSEL_REFERENCE_VENV). Timing goals are reported, never asserted; a failed answer exits with 1.
// Usage: node bench/e2e/photos.cjs <bench_e2e_service> <bench_e2e_host> <bench_e2e_compute>
//          [first-seen requests per placement, default 60]

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { Service, freePort, WAIT_MS } = require('../../e2e/service.cjs');
const { retagged } = require('../../e2e/images.cjs');
const { Client, multipart, sha256 } = require('../../e2e/client.cjs');
const { readEvents } = require('../../e2e/desktop.cjs');

const PHOTOS = ['astronaut.png', 'chelsea.png', 'coffee.png', 'rocket.jpg', 'camera.png', 'horse.png',
  'motorcycle_left.png', 'hubble_deep_field.jpg', 'retina.jpg', 'coins.png', 'ihc.png', 'logo.png'];
const MODELS = ['marqo-nsfw-384', 'nudenet-320n', 'minilm-l6-v2-int8'];
const PAGE = 50;
const PAGE_CLIENTS = 8;
const TITLE = 'Photos of the week';

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1))];
};
const fixed = (v) => (Number.isFinite(v) ? v.toFixed(1) : '-');
const ratio = (v) => (Number.isFinite(v) ? `${v.toFixed(2)}x` : '-');
const tally = (into, key) => { into[key] = (into[key] || 0) + 1; };
const ms = (since) => Number(process.hrtime.bigint() - since) / 1e6;

function photoFolder() {
  const venv = process.env.TAMSEL_REFERENCE_VENV;
  const lib = venv && path.join(venv, 'lib');
  const python = lib && fs.existsSync(lib) ? fs.readdirSync(lib).find((d) => d.startsWith('python3')) : undefined;
  const data = python && path.join(lib, python, 'site-packages', 'skimage', 'data');
  if (!data || !PHOTOS.every((p) => fs.existsSync(path.join(data, p))))
    throw new Error('scikit-image\'s sample photos are not in TAMSEL_REFERENCE_VENV');
  return data;
}

// The n-th new photo: one of the sample photos under bytes of its own.
function photoBody(photos, n) {
  const name = PHOTOS[n % PHOTOS.length];
  const image = retagged(photos[name], `tamsel-bench-${process.pid}-${n}`);
  const type = name.endsWith('.png') ? 'image/png' : 'image/jpeg';
  return multipart(JSON.stringify({
    protocol_version: 1, media_url: `https://images.example.org/photos/${n}`, page_url: 'https://pages.example.org/photos',
    image_sha256: sha256(image), content_type: type, payload: 'original',
    context: { title: TITLE, description: '', nearby_text: '', alt_text: name, hashtags: [] },
    candidates: { link_hrefs: [], embed_urls: [], redirect_targets: [], destination_hints: [] },
  }), image, type);
}

async function placementRun(program, setting, total, photos) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tamsel-bench-photos-'));
  const port = await freePort();
  const started = process.hrtime.bigint();
  const service = new Service(program, folder, port,
    { TAMSEL_INFERENCE_HOST: setting, TAMSEL_REAL_MODELS: process.env.TAMSEL_REAL_MODELS || null });
  const client = new Client(port);
  let n = 0;
  try {
    await service.line(/listening on /, 'the service to listen');
    const listening = ms(started);
    await client.pair(service);
    for (;;) {
      const loaded = new Set(readEvents(path.join(folder, 'config'), 'tamsel-service').filter((e) => e.event === 'models.loaded')
        .map((e) => e.fields.model));
      if (MODELS.every((m) => loaded.has(m))) break;
      if (ms(started) > 6 * WAIT_MS) throw new Error(`${setting}: the models did not load: ${[...loaded].join(', ')}`);
      await new Promise((r) => setTimeout(r, 20));
    }
    const loaded = ms(started);
    const first = await client.upload('/v1/classify', photoBody(photos, n++));
    if (first.status !== 200) throw new Error(`${setting}: first classify: ${first.status} ${first.body}`);
    const firstVerdict = ms(started);

    const times = [];
    const reasons = {};
    for (let i = 0; i < total; i += 1) {
      const answer = await client.upload('/v1/classify', photoBody(photos, n++));
      if (answer.status !== 200) throw new Error(`${setting}: classify: ${answer.status} ${answer.body}`);
      times.push(answer.ms);
      tally(reasons, `${answer.json.verdict} ${answer.json.reason}`);
    }

    // The page: 50 new photos, 8 clients (an add-on's connections) taking them in turn.
    const bodies = Array.from({ length: PAGE }, () => photoBody(photos, n++));
    const clients = Array.from({ length: PAGE_CLIENTS }, () => { const c = new Client(port); c.token = client.token; return c; });
    let next = 0;
    const pageStatuses = {};
    const pageStart = process.hrtime.bigint();
    await Promise.all(clients.map(async (c) => {
      while (next < PAGE) {
        const answer = await c.upload('/v1/classify', bodies[next++]);
        tally(pageStatuses, answer.status);
        if (answer.status !== 200) throw new Error(`${setting}: page classify: ${answer.status} ${answer.body}`);
      }
    }));
    const page = ms(pageStart);
    for (const c of clients) c.close();
    return { listening, loaded, firstVerdict, p50: percentile(times, 50), p95: percentile(times, 95), reasons, page, pageStatuses };
  } finally {
    client.close();
    await service.stop();
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

async function main() {
  const [program, hostArg, computeProgram, totalArg] = process.argv.slice(2);
  if (!program || !hostArg || !computeProgram) {
    console.error('usage: node bench/e2e/photos.cjs <bench_e2e_service> <bench_e2e_host> <bench_e2e_compute> [requests]');
    process.exit(2);
  }
  // The service starts programs by their absolute path only.
  const hostProgram = path.resolve(hostArg);
  const total = Number(totalArg || 60);
  const data = photoFolder();
  const photos = Object.fromEntries(PHOTOS.map((p) => [p, fs.readFileSync(path.join(data, p))]));
  const models = process.env.TAMSEL_REAL_MODELS ? 'real NudeNet and MiniLM, Marqo timing stand-in' : 'timing stand-ins';
  const compute = (placement) => JSON.parse(execFileSync(computeProgram,
    [path.join(data, 'astronaut.png'), TITLE, '30', placement], { env: process.env }).toString());
  const baselines = { 'in process': compute('in-process'), 'through the host': compute('host') };
  const rows = [
    ['in process', await placementRun(program, 'in-process', total, photos)],
    ['through the host', await placementRun(program, hostProgram, total, photos)],
  ];
  console.log(`models: ${models}; ${total} first-seen photos at one client, then a page of ${PAGE} at ${PAGE_CLIENTS} clients`);
  for (const [name, b] of Object.entries(baselines)) {
    console.log(`compute for astronaut.png as ${name} (${b.intra_threads} thread(s), models ${b.models}, marqo p0 ` +
      `${b.marqo_p0.toFixed(3)}): Marqo ${fixed(b.marqo.median_ms)}, NudeNet ${fixed(b.nudenet.median_ms)}, text ` +
      `${fixed(b.text.median_ms)}; all three median ${fixed(b.full.median_ms)} ms, p95 ${fixed(b.full.p95_ms)} ms`);
  }
  console.log('placement         listening  loaded  1st verdict | p50 ms  p95 ms  p95/compute p95 | page ms  50 x compute  ratio | answers');
  for (const [name, r] of rows) {
    const b = baselines[name].full;
    console.log(`${name.padEnd(17)} ${fixed(r.listening).padStart(9)} ${fixed(r.loaded).padStart(7)} ` +
      `${fixed(r.firstVerdict).padStart(12)} | ${fixed(r.p50).padStart(6)} ${fixed(r.p95).padStart(7)} ` +
      `${ratio(r.p95 / b.p95_ms).padStart(16)} | ${fixed(r.page).padStart(7)} ${fixed(PAGE * b.median_ms).padStart(13)} ` +
      `${ratio(r.page / (PAGE * b.median_ms)).padStart(6)} | ${JSON.stringify(r.reasons)} page ${JSON.stringify(r.pageStatuses)}`);
  }
  console.log(JSON.stringify({ models, baselines, rows }));
}

main().catch((error) => { console.log(`FAILED: ${error.message}`); process.exit(1); });
