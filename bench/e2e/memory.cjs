// Resident memory of the service with 36 concurrent 12 MiB uploads, the service's process and its
// children (the inference host) summed, as load.cjs's memory step runs them: a fresh start of the
// program on a folder whose models are installed, one classify decided with the models' evidence,
// then 36 clients upload a 12 MiB PNG each at once. The resident sizes are sampled every 5 ms from
// /proc, and each process's own peak (VmHWM) is read afterwards. Prints one line per run and one JSON
// line with every figure (MiB). With an inference host program the models run in it (as the
// product's default placement does) and its resident size is counted with the service's.
// With TAMSEL_REAL_MODELS naming the real models' cache, the test-only programs run the real NudeNet
// and MiniLM files (e2e/service/world_models.hpp).
// Usage: node bench/e2e/memory.cjs <service program> [runs, default 3] [inference host program]

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Service, freePort, WAIT_MS } = require('../../e2e/service.cjs');
const { animatedGif, noisePng } = require('../../e2e/images.cjs');
const { Client, classifyBody } = require('../../e2e/client.cjs');

const UPLOADS = 36;
const UPLOAD_SIDE = 2040;  // a 12 MiB PNG
const MIB = 1024 * 1024;

const mib = (bytes) => Number((bytes / MIB).toFixed(1));

function status(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
    const kib = (name) => Number((text.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm')) || [0, 0])[1]) * 1024;
    return { name: (text.match(/^Name:\s+(.*)$/m) || [0, '?'])[1], rss: kib('VmRSS'), peak: kib('VmHWM') };
  } catch {
    return null;
  }
}

// The process and every process below it.
function family(pid) {
  const pids = [pid];
  for (let i = 0; i < pids.length; i += 1) {
    try {
      for (const task of fs.readdirSync(`/proc/${pids[i]}/task`)) {
        const children = fs.readFileSync(`/proc/${pids[i]}/task/${task}/children`, 'utf8').trim();
        if (children) pids.push(...children.split(/\s+/).map(Number));
      }
    } catch {}
  }
  return pids.map((p) => ({ pid: p, ...status(p) })).filter((p) => p.name);
}

const sum = (processes, key) => processes.reduce((total, p) => total + p[key], 0);

async function once(program, folder, token, images, host) {
  const port = await freePort();
  // TAMSEL_REAL_MODELS, when set, has the test-only programs run the real models' files.
  const service = new Service(program, folder, port,
    { TAMSEL_INFERENCE_HOST: host || null, TAMSEL_REAL_MODELS: process.env.TAMSEL_REAL_MODELS || null });
  try {
    await service.line(/listening on /, 'the service to listen');
    const client = new Client(port);
    if (token) {
      client.token = token;
    } else {
      await client.pair(service);
    }
    // The first start downloads and loads the models, which takes a while on a busy machine.
    const ready = await client.classifyOnceReady(animatedGif(images.next++), Date.now() + 6 * WAIT_MS,
      (a) => !(a.json && a.json.reason === 'evidence_unavailable'));
    if (ready.status !== 200) throw new Error(`no verdict before the uploads: ${ready.status} ${ready.body}`);
    const before = family(service.child.pid);
    let peak = sum(before, 'rss');
    const sampler = setInterval(() => { peak = Math.max(peak, sum(family(service.child.pid), 'rss')); }, 5);
    const bodies = Array.from({ length: UPLOADS }, (_, i) => classifyBody(noisePng(UPLOAD_SIDE), `big${images.next++}-${i}`, 'image/png'));
    const answers = await Promise.all(bodies.map((body) => client.upload('/v1/classify', body)));
    clearInterval(sampler);
    const after = family(service.child.pid);
    const statuses = {};
    for (const a of answers) statuses[a.status] = (statuses[a.status] || 0) + 1;
    client.close();
    return {
      token: client.token,
      upload_mib: mib(bodies[0].body.length),
      statuses,
      before_mib: Object.fromEntries(before.map((p) => [p.name, mib(p.rss)])),
      sampled_peak_mib: mib(peak),
      // Each process's own peak; they need not come at the same moment, so their sum bounds the peak.
      process_peaks_mib: Object.fromEntries(after.map((p) => [p.name, mib(p.peak)])),
      summed_process_peaks_mib: mib(sum(after, 'peak')),
    };
  } finally {
    await service.stop();
  }
}

async function main(argv) {
  const program = path.resolve(argv[0]);
  const runs = Number(argv[1] || 3);
  const host = argv[2] ? path.resolve(argv[2]) : null;
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tamsel-bench-memory-'));
  const images = { next: 1 };
  const results = [];
  try {
    // The first start installs the models; every measured run is a fresh start over them.
    const first = await once(program, folder, null, images, host);
    let { token } = first;
    for (let run = 1; run <= runs; run += 1) {
      const r = await once(program, folder, token, images, host);
      token = r.token;
      results.push(r);
      console.log(`run ${run}: ${UPLOADS} x ${r.upload_mib} MiB, answers ${JSON.stringify(r.statuses)}; before ` +
        `${JSON.stringify(r.before_mib)}; peak sampled ${r.sampled_peak_mib} MiB, process peaks ` +
        `${JSON.stringify(r.process_peaks_mib)} (sum ${r.summed_process_peaks_mib} MiB; goal under 400 MB = 381.5 MiB)`);
    }
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
  console.log(JSON.stringify(results.map(({ token: _, ...r }) => r)));
  return 0;
}

main(process.argv.slice(2)).then((code) => process.exit(code), (error) => {
  console.log(error.stack);
  process.exit(1);
});
