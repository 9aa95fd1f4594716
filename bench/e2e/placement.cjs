// First-seen classify at one client over both model placements, against the models' own compute for
// the image, in one run: the service program over the timing stand-ins with its models in process,
// then through the timing host, each answering the same sequence of new images one at a time; the
// compute program scores the same image through the sessions directly, with the threads of each
// placement's runs (one in process, the host's default through the host). Prints p50 and p95 of
// both placements and their ratios to their compute (goal: each p95 at most 1.1x its compute p95).
// Timing goals are reported, never asserted; a wrong answer exits with 1.
// Usage: node bench/e2e/placement.cjs <bench_e2e_service> <bench_timing_inference_host>
//          <bench_e2e_compute> [requests per placement, default 100]

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { Service, freePort, WAIT_MS } = require('../../e2e/service.cjs');
const { animatedGif } = require('../../e2e/images.cjs');
const { Client, PAGE_TITLE, classifyBody } = require('../../e2e/client.cjs');

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1))];
};
const fixed = (v) => (Number.isFinite(v) ? v.toFixed(2) : '-');
const settled = (answer) => !(answer.json && answer.json.reason === 'evidence_unavailable');

async function placementRun(program, setting, total, shadeBase) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tamsel-placement-'));
  const port = await freePort();
  const service = new Service(program, folder, port, { TAMSEL_INFERENCE_HOST: setting });
  const client = new Client(port);
  try {
    await service.line(/listening on /, 'the service to listen');
    await client.pair(service);
    // The timing models take a while to fetch and load on a busy machine.
    const ready = await client.classifyOnceReady(animatedGif(shadeBase), Date.now() + 6 * WAIT_MS, settled);
    if (ready.status !== 200) throw new Error(`${setting}: no verdicts: ${ready.status} ${ready.body}\n${service.lines.slice(-10).join('\n')}`);
    const times = [];
    const reasons = {};
    for (let i = 1; i <= total; i += 1) {
      const answer = await client.upload('/v1/classify', classifyBody(animatedGif(shadeBase + i), `placement-${i}`));
      if (answer.status !== 200) throw new Error(`classify ${i}: ${answer.status} ${answer.body}`);
      times.push(answer.ms);
      reasons[answer.json.reason] = (reasons[answer.json.reason] || 0) + 1;
    }
    const hosts = service.children().filter((c) => c.name.startsWith('bench_timing_in')).length;
    return { p50: percentile(times, 50), p95: percentile(times, 95), reasons, hosts };
  } finally {
    client.close();
    await service.stop();
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

async function main() {
  const [program, hostArg, computeProgram, totalArg] = process.argv.slice(2);
  // The service starts programs by their absolute path only.
  const hostProgram = hostArg && path.resolve(hostArg);
  if (!program || !hostProgram || !computeProgram) {
    console.error('usage: node bench/e2e/placement.cjs <bench_e2e_service> <bench_timing_inference_host> <bench_e2e_compute> [requests]');
    process.exit(2);
  }
  const total = Number(totalArg || 100);
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tamsel-placement-compute-'));
  const image = path.join(work, 'compute.gif');
  fs.writeFileSync(image, animatedGif(1));
  const compute = (placement) =>
    JSON.parse(execFileSync(computeProgram, [image, PAGE_TITLE, '30', placement], { env: process.env }).toString());
  const baselines = { 'in process': compute('in-process'), 'through the host': compute('host') };
  fs.rmSync(work, { recursive: true, force: true });

  const rows = [
    ['in process', await placementRun(program, 'in-process', total, 1000)],
    ['through the host', await placementRun(program, hostProgram, total, 3000)],
  ];
  for (const [name, baseline] of Object.entries(baselines)) {
    console.log(`models' own compute for the image (Marqo, text and NudeNet), ${baseline.intra_threads} thread(s) ` +
      `as ${name}: median ${fixed(baseline.full.median_ms)} ms, p95 ${fixed(baseline.full.p95_ms)} ms`);
  }
  console.log('placement          p50 ms   p95 ms   p95/compute p95   hosts  reasons');
  for (const [name, r] of rows) {
    const { p95_ms: computeP95 } = baselines[name].full;
    console.log(`${name.padEnd(17)} ${fixed(r.p50).padStart(7)} ${fixed(r.p95).padStart(8)} ` +
      `${(fixed(r.p95 / computeP95) + 'x').padStart(17)} ${String(r.hosts).padStart(7)}  ${JSON.stringify(r.reasons)}`);
  }
  for (const [name, r] of rows) {
    const { p95_ms: computeP95 } = baselines[name].full;
    console.log(`goal first-seen p95 ${name} <= 1.1x its compute p95: ${fixed(r.p95)} / ${fixed(computeP95)} = ` +
      `${fixed(r.p95 / computeP95)}x`);
  }
}

main().catch((error) => { console.log(`FAILED: ${error.message}`); process.exit(1); });
