// Load harness for the running service program. It pairs as an add-on would, waits for the models,
// and then measures, in one run:
//   - classify: time to an answer (p50, p95, p99) and requests per second at 1, 4, 16 and 64
//     clients, for first-seen images (every image new) and exact-hash repeats, with the answers by
//     status and by decision reason;
//   - with a compute program (bench_e2e_compute): the models' own compute for the same image, run
//     through the sessions directly, and the goal ratios against it;
//   - overload at 2 to 5 times the capacity (permits plus queue places), one client in four sending
//     priority 0 and the rest the default 15: the 429 rate, the time to a 429, and the time to a
//     verdict by priority;
//   - ageing: one priority-15 request while priority-0 clients keep the service busy;
//   - eviction order: a queue filled with priority-15 requests, then priority-0 newcomers; which of
//     the 15s are turned away (the newest should be) and whether the 0s are served first;
//   - resident memory while 36 clients upload 12 MiB images at once, on a fresh start;
//   - uploads dropped mid-body, and the service answering after them;
//   - reliability: marks and feedback from 8 clients, the service killed with SIGKILL among them and
//     started again on the same folder; the store must pass its integrity check and hold every
//     acknowledged write, and the token must still be good.
// Exits with 1 when a check fails (a wrong answer, a lost write); the timing goals are reported,
// never asserted. Usage:
//   node bench/e2e/load.cjs <service program> [requests per run, default 200] [bench_e2e_compute]

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { Service, freePort, WAIT_MS } = require('../../e2e/service.cjs');
const { animatedGif, noisePng } = require('../../e2e/images.cjs');
const { Client, PAGE_TITLE, sha256, newKey, classifyBody, markBody } = require('../../e2e/client.cjs');

const CONCURRENCY = [1, 4, 16, 64];
const PERMITS = 4;  // the service's defaults: classify permits and queue places
const QUEUE = 32;
const OVERLOAD_SECONDS = 10;
const AGEING_SECONDS = 45;
const BACKOFF_MS = 200;  // an add-on's pause after a 429 before its next request
const UPLOADS = 36;
const UPLOAD_SIDE = 2040;  // a 12 MiB PNG

// Ready once a decision has the models' evidence, or after WAIT_MS (some stand-in models never give it).
const settled = (answer) => !(answer.json && answer.json.reason === 'evidence_unavailable');

let failed = false;
const fail = (what) => { failed = true; console.log(`FAILED: ${what}`); };

const percentile = (values, p) => {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1))];
};
const fixed = (v, digits = 2) => (Number.isFinite(v) ? v.toFixed(digits) : '-');
const mib = (bytes) => (bytes / (1024 * 1024)).toFixed(1);
const tally = (into, key) => { into[key] = (into[key] || 0) + 1; };

// First-seen images are red and white, each of a shade of its own (the lower half of 24 bits; the
// reliability run's marks count down from the top). Only allowed images are
// reused, so the repeated one is blue and white, which the tiny stand-in classifier clears (the
// timing stand-ins' random weights clear no image: with them every repeat is decided again).
const BLUE = 0xff00;
let nextShade = 1;
const freshImage = () => {
  if (nextShade > 0x7fffff) throw new Error('out of distinct test images');
  return animatedGif(nextShade++);
};

async function classifyRun(client, concurrency, total, imageOf, verdicts) {
  let next = 0;
  const times = [];
  const statuses = {};
  const reasons = {};
  const started = process.hrtime.bigint();
  const worker = async () => {
    while (next < total) {
      const n = next++;
      const answer = await client.upload('/v1/classify', classifyBody(imageOf(n), n));
      times.push(answer.ms);
      tally(statuses, answer.status);
      if (answer.status === 200) tally(reasons, answer.json.reason);
      else if (answer.status !== 429 && verdicts) fail(`classify answered ${answer.status} ${answer.body}`);
    }
  };
  await Promise.all(Array.from({ length: concurrency }, worker));
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  return { p50: percentile(times, 50), p95: percentile(times, 95), p99: percentile(times, 99), rps: total / seconds, statuses, reasons };
}

function computeBaseline(program, folder) {
  const image = path.join(folder, 'compute.gif');
  fs.writeFileSync(image, animatedGif(1));
  return JSON.parse(execFileSync(program, [image, PAGE_TITLE, '30'], { env: process.env }).toString());
}

// Closed-loop clients for OVERLOAD_SECONDS; one in four sends priority 0, the rest none (15).
async function overloadRun(client, clients) {
  const byPriority = { 0: { ok: [], refused: [], other: 0 }, 15: { ok: [], refused: [], other: 0 } };
  const waits = { 0: [], 15: [] };  // from a client's first try to its verdict, its retries after 429 included
  const stopAt = Date.now() + OVERLOAD_SECONDS * 1000;
  const worker = async (i) => {
    const priority = i % 4 === 0 ? 0 : 15;
    const headers = priority === 0 ? { 'x-tamsel-priority': '0' } : {};
    let firstTry = null;
    while (Date.now() < stopAt) {
      firstTry = firstTry ?? process.hrtime.bigint();
      const answer = await client.upload('/v1/classify', classifyBody(freshImage(), `o${i}`), headers);
      const into = byPriority[priority];
      if (answer.status === 200) {
        into.ok.push(answer.ms);
        waits[priority].push(Number(process.hrtime.bigint() - firstTry) / 1e6);
        firstTry = null;
      } else if (answer.status === 429) {
        into.refused.push(answer.ms);
        await new Promise((r) => setTimeout(r, BACKOFF_MS));
      } else {
        into.other += 1;
        fail(`overload: classify answered ${answer.status} ${answer.body}`);
      }
    }
  };
  await Promise.all(Array.from({ length: clients }, (_, i) => worker(i)));
  return { byPriority, waits };
}

// Ageing: clients at priority 0 keep half the capacity busy for AGEING_SECONDS while one priority-15
// request waits; a waiter gains a step of urgency every 2 s, so it should be served after about 30 s.
async function ageingRun(client, zeros) {
  const stopAt = Date.now() + AGEING_SECONDS * 1000;
  let urgent = 0;
  const worker = async (i) => {
    while (Date.now() < stopAt) {
      const answer = await client.upload('/v1/classify', classifyBody(freshImage(), `a${i}`), { 'x-tamsel-priority': '0' });
      if (answer.status === 200) urgent += 1;
    }
  };
  const workers = Array.from({ length: zeros }, (_, i) => worker(i));
  await new Promise((r) => setTimeout(r, 1000));
  const started = Date.now();
  const answer = await client.upload('/v1/classify', classifyBody(freshImage(), 'a-late'));
  const waited = Date.now() - started;
  const stillRunning = Date.now() < stopAt;
  await Promise.all(workers);
  return { status: answer.status, waited, stillRunning, urgent };
}

// Priority-15 requests sent a few milliseconds apart, so that they queue in the order sent, then
// priority-0 newcomers at once. Each answer keeps its index, status and when it ended.
async function evictionRun(client, fifteens, zeros) {
  const started = process.hrtime.bigint();
  const send = (priority, i) => client.upload('/v1/classify', classifyBody(freshImage(), `e${priority}-${i}`),
    priority === 0 ? { 'x-tamsel-priority': '0' } : {}).then((a) => ({ i, status: a.status, ms: a.ms,
    ended: Number(process.hrtime.bigint() - started) / 1e6 }));
  const low = [];
  for (let i = 0; i < fifteens; i += 1) {
    low.push(send(15, i));
    await new Promise((r) => setTimeout(r, 5));
  }
  const high = Array.from({ length: zeros }, (_, i) => send(0, i));
  return { low: await Promise.all(low), high: await Promise.all(high) };
}

async function uploadsRun(client, service) {
  const bodies = Array.from({ length: UPLOADS }, (_, i) => classifyBody(noisePng(UPLOAD_SIDE), `big${i}`, 'image/png'));
  const before = service.memory();
  let peak = before.rss;
  const sampler = setInterval(() => { try { peak = Math.max(peak, service.memory().rss); } catch {} }, 5);
  const answers = await Promise.all(bodies.map((body) => client.upload('/v1/classify', body)));
  clearInterval(sampler);
  const after = service.memory();
  const statuses = {};
  for (const a of answers) tally(statuses, a.status);
  return { bytes: bodies[0].body.length, before, peak: Math.max(peak, after.rss), after, statuses,
    slowest: Math.max(...answers.map((a) => a.ms)) };
}

// Marks and feedback from 8 clients until the service is killed; yields what was acknowledged.
async function killedAmongWrites(client, service) {
  const acknowledged = { marks: [], feedback: [] };
  let n = 0;
  let stop = false;
  const worker = async () => {
    while (!stop) {
      const k = n++;
      if (k % 2 === 0) {
        const image = animatedGif(0xffffff - k);
        const answer = await client.upload('/v1/marks', markBody(image, k));
        if (answer.status === 200) acknowledged.marks.push(sha256(image));
      } else {
        const key = newKey();
        const answer = await client.postJson('/v1/feedback', { protocol_version: 1, idempotency_key: key, action: 'block',
          image_sha256: null, media_url: `https://images.example.org/f${k}.gif`, page_url: 'https://pages.example.org/gallery' });
        if (answer.status === 200) acknowledged.feedback.push(key);
      }
      if ((acknowledged.marks.length + acknowledged.feedback.length >= 40 || k >= 2000) && !stop) {
        stop = true;
        service.child.kill('SIGKILL');
      }
    }
  };
  await Promise.all(Array.from({ length: 8 }, worker));
  await service.exited;
  return acknowledged;
}

async function main() {
  const [program, totalArg, computeProgram] = process.argv.slice(2);
  const total = Number(totalArg || 200);
  if (!program) { console.error('usage: node bench/e2e/load.cjs <service program> [requests per run] [bench_e2e_compute]'); process.exit(2); }
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tamsel-load-'));
  const port = await freePort();
  // Debug events on the terminal: the service reports each eviction from its queue there.
  let service = new Service(program, folder, port, { TAMSEL_LOG: 'debug' });
  let client = new Client(port);
  try {
    await service.line(/listening on /, 'the service to listen');
    await client.pair(service);
    const ready = await client.classifyOnceReady(animatedGif(BLUE, 1), Date.now() + WAIT_MS, settled);
    const verdicts = ready.status === 200;
    console.log(verdicts ? `classify answers verdicts: ${ready.body}`
      : `no verdicts from this program: classify answers ${ready.status} ${ready.body}`);
    console.log(`resident after the first classify: ${mib(service.memory().rss)} MiB`);
    const baseline = computeProgram ? computeBaseline(computeProgram, folder) : null;

    console.log('\nimages       clients    p50 ms    p95 ms    p99 ms     req/s  answers');
    const results = {};
    const repeat = animatedGif(BLUE, 0);
    for (const [label, imageOf] of [['first-seen', freshImage], ['repeat', () => repeat]]) {
      for (const concurrency of CONCURRENCY) {
        const r = await classifyRun(client, concurrency, total, imageOf, verdicts);
        results[`${label} ${concurrency}`] = r;
        console.log(`${label.padEnd(12)} ${String(concurrency).padStart(7)} ${fixed(r.p50).padStart(9)} ` +
          `${fixed(r.p95).padStart(9)} ${fixed(r.p99).padStart(9)} ${r.rps.toFixed(1).padStart(9)}  ` +
          `${JSON.stringify(r.statuses)} ${JSON.stringify(r.reasons)}`);
      }
    }

    if (baseline) {
      const first = results['first-seen 1'];
      const onlyMarqo = Object.keys(first.reasons).every((r) => r === 'marqo_clearly_sfw');
      const compute = onlyMarqo ? baseline.image_only : baseline.full;
      // The sessions run side by side, each on one thread: the busiest session bounds the rate.
      const busiest = onlyMarqo ? baseline.marqo.median_ms
        : Math.max(baseline.marqo.median_ms, baseline.text.median_ms, baseline.nudenet.median_ms);
      const bound = 1000 / busiest;
      console.log(`\nmodels' own compute for the image (${onlyMarqo ? 'Marqo alone' : 'Marqo, text and NudeNet'}; ` +
        `Marqo ${baseline.marqo.runs} run(s) ${fixed(baseline.marqo.median_ms)} ms, text ${fixed(baseline.text.median_ms)} ms, ` +
        `NudeNet ${baseline.nudenet.runs} run(s) ${fixed(baseline.nudenet.median_ms)} ms): ` +
        `median ${fixed(compute.median_ms)} ms, p95 ${fixed(compute.p95_ms)} ms; compute bound ${bound.toFixed(1)} images/s`);
      const r16 = results['first-seen 16'].rps;
      console.log(`goal first-seen p95 at 1 client <= 1.1x compute p95: ${fixed(first.p95)} / ${fixed(compute.p95_ms)} = ` +
        `${fixed(first.p95 / compute.p95_ms)}x (medians: ${fixed(first.p50)} / ${fixed(compute.median_ms)} = ` +
        `${fixed(first.p50 / compute.median_ms)}x)`);
      console.log(`goal repeat p95 at 1 client < 5 ms: ${fixed(results['repeat 1'].p95)} ms`);
      console.log(`goal 16 clients >= 0.8x the compute bound: ${r16.toFixed(1)} / ${bound.toFixed(1)} = ${fixed(r16 / bound)}x`);
    }

    // The rest needs decisions: a program whose models cannot load answers every classify 500.
    let droppedImage = null;
    if (verdicts) {
      const capacity = PERMITS + QUEUE;
      console.log(`\noverload (${OVERLOAD_SECONDS} s each; capacity ${capacity}; one client in four at priority 0, ` +
        `${BACKOFF_MS} ms pause after a 429)`);
      console.log('load clients prio requests 429-rate 429-p50/p95-ms verdict-p50/p95/max-ms wait-to-verdict-max-ms');
      for (const times of [2, 3, 4, 5]) {
        const r = await overloadRun(client, times * capacity);
        for (const priority of [0, 15]) {
          const p = r.byPriority[priority];
          const count = p.ok.length + p.refused.length + p.other;
          console.log([`${times}x`, times * capacity, priority, count, `${fixed((100 * p.refused.length) / count, 1)}%`,
            `${fixed(percentile(p.refused, 50))}/${fixed(percentile(p.refused, 95))}`,
            `${fixed(percentile(p.ok, 50), 0)}/${fixed(percentile(p.ok, 95), 0)}/${fixed(Math.max(...p.ok), 0)}`,
            fixed(Math.max(...r.waits[priority]), 0)].join(' '));
        }
      }

      const ageing = await ageingRun(client, capacity / 2);
      console.log(`\nageing: one priority-15 request among ${capacity / 2} priority-0 clients for ${AGEING_SECONDS} s: ` +
        `${ageing.status} after ${ageing.waited} ms${ageing.stillRunning ? ', while the 0s still ran' : ', once the 0s had stopped'} ` +
        `(${ageing.urgent} priority-0 verdicts)`);

      const fifteens = capacity + 4;
      const zeros = 8;
      const e = await evictionRun(client, fifteens, zeros);
      const turnedAway = e.low.filter((a) => a.status === 429);
      const lastZero = Math.max(...e.high.filter((a) => a.status === 200).map((a) => a.ended));
      const servedAfter = e.low.filter((a) => a.status === 200 && a.ended > lastZero);
      console.log(`\neviction order: ${fifteens} priority-15 requests sent in order (0 first), then ${zeros} at priority 0`);
      console.log(`   15s turned away (index:ms to the 429): ${turnedAway.map((a) => `${a.i}:${fixed(a.ms, 0)}`).join(' ') || 'none'}; 15s served: ${e.low.length - turnedAway.length}, ` +
        `${servedAfter.length} of them after the last 0`);
      console.log(`   0s served: ${e.high.filter((a) => a.status === 200).length} of ${zeros}, time to verdict ` +
        `median ${fixed(percentile(e.high.map((a) => a.ms), 50), 0)} ms; 15s served: time to verdict median ` +
        `${fixed(percentile(e.low.filter((a) => a.status === 200).map((a) => a.ms), 50), 0)} ms, ` +
        `max ${fixed(Math.max(...e.low.filter((a) => a.status === 200).map((a) => a.ms)), 0)} ms`);

      console.log(`\nresident after the overload: ${mib(service.memory().rss)} MiB (peak ${mib(service.memory().peak)} MiB)`);
      // The memory run starts on a fresh start of the service (same folder), its models loaded.
      client.close();
      await service.stop();
      service = new Service(program, folder, port);
      await service.line(/listening on /, 'the service to listen again');
      const token = client.token;
      client = new Client(port);
      client.token = token;
      await client.classifyOnceReady(freshImage(), Date.now() + WAIT_MS, settled);
      const uploads = await uploadsRun(client, service);
      console.log(`\n${UPLOADS} concurrent uploads of ${mib(uploads.bytes)} MiB: answers ${JSON.stringify(uploads.statuses)}, ` +
        `slowest ${fixed(uploads.slowest, 0)} ms; resident before ${mib(uploads.before.rss)} MiB (peak so far ` +
        `${mib(uploads.before.peak)}), during ${mib(uploads.peak)} MiB, peak after ${mib(uploads.after.peak)} MiB ` +
        `(goal: under 400 MB = ${mib(400e6)} MiB)`);

      droppedImage = noisePng(UPLOAD_SIDE);
      const dropped = classifyBody(droppedImage, 'dropped', 'image/png');
      for (const fraction of [0.01, 0.5, 0.999]) await client.abortedUpload('/v1/classify', dropped, Math.floor(dropped.body.length * fraction));
      const after = await client.upload('/v1/classify', classifyBody(freshImage(), 'after-drop'));
      console.log(`3 uploads dropped mid-body, then a classify: ${after.status} in ${fixed(after.ms)} ms`);
      if (after.status !== 200) fail(`classify after the dropped uploads: ${after.status} ${after.body}`);
    }

    // Reliability: SIGKILL among acknowledged writes, then a start on the same folder.
    const acknowledged = await killedAmongWrites(client, service);
    const { token } = client;
    client.close();
    client = new Client(port);
    client.token = token;
    service = new Service(program, folder, port);
    await service.line(/listening on /, 'the service to listen again');
    const store = path.join(folder, 'data', 'tamsel.sqlite3');
    const query = (sql) => execFileSync('sqlite3', ['-readonly', '-batch', '-noheader', store, sql]).toString().trim().split('\n');
    const integrity = query('PRAGMA integrity_check;').join(' ');
    const marks = new Set(query('SELECT sha256 FROM safe_marks;'));
    const feedback = new Set(query('SELECT idempotency_key FROM feedback_events;'));
    const lostMarks = acknowledged.marks.filter((m) => !marks.has(m)).length;
    const lostFeedback = acknowledged.feedback.filter((k) => !feedback.has(k)).length;
    const lease = await client.request('GET', '/v1/extension/lease');
    console.log(`\nafter SIGKILL: integrity ${integrity}; marks acknowledged ${acknowledged.marks.length}, lost ${lostMarks}; ` +
      `feedback acknowledged ${acknowledged.feedback.length}, lost ${lostFeedback}; lease with the old token: ${lease.status}`);
    if (integrity !== 'ok' || lostMarks || lostFeedback || lease.status !== 200) fail('the store after SIGKILL');
    if (droppedImage && query(`SELECT count(*) FROM image_decisions WHERE media_sha256 = '${sha256(droppedImage)}';`)[0] !== '0')
      fail('a dropped upload was stored');
  } finally {
    client.close();
    await service.stop();
    fs.rmSync(folder, { recursive: true, force: true });
  }
  if (failed) process.exitCode = 1;
}

main().catch((error) => { console.error(`error: ${error.message}`); process.exit(1); });
