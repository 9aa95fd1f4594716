// Load harness for the running service program: pairs as an add-on would, then sends classify
// requests at a range of concurrencies and prints, per run, the time to an answer (p50, p95, p99),
// requests per second and the answers by status. Two image sets: every image new (first seen) and
// the same image again and again (exact-hash repeats). Then the reliability run: marks and feedback
// from 8 clients, the service killed with SIGKILL among them and started again on the same folder;
// the store must pass its integrity check, hold every acknowledged mark and feedback, and the token
// must still be good. Usage:
//   node bench/e2e/load.cjs <tamsel-service> [requests per run, default 200]

const crypto = require('node:crypto');
const http = require('node:http');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { Service, freePort } = require('../../e2e/service.cjs');
const { animatedGif } = require('../../e2e/images.cjs');

const ORIGIN = 'chrome-extension://abcdefghijklmnopabcdefghijklmnop';
const CONCURRENCY = [1, 4, 16, 64];

function request(port, method, route, headers, body) {
  return new Promise((resolve) => {
    const started = process.hrtime.bigint();
    const req = http.request({ host: '127.0.0.1', port, method, path: route, agent, headers: { origin: ORIGIN, ...headers } },
      (response) => {
        const chunks = [];
        response.on('data', (c) => chunks.push(c));
        response.on('end', () => resolve({
          status: response.statusCode, body: Buffer.concat(chunks).toString(),
          ms: Number(process.hrtime.bigint() - started) / 1e6,
        }));
      });
    req.on('error', (error) => resolve({ status: 0, body: error.message, ms: Number(process.hrtime.bigint() - started) / 1e6 }));
    req.end(body);
  });
}

let agent = new http.Agent({ keepAlive: true, maxSockets: 128 });

function multipart(metadata, image) {
  const boundary = `----tamsel${crypto.randomBytes(8).toString('hex')}`;
  const body = Buffer.concat([
    Buffer.from(`--${boundary}\r\ncontent-disposition: form-data; name="metadata"\r\ncontent-type: application/json\r\n\r\n${metadata}\r\n`),
    Buffer.from(`--${boundary}\r\ncontent-disposition: form-data; name="image"; filename="image"\r\ncontent-type: image/gif\r\n\r\n`),
    image, Buffer.from(`\r\n--${boundary}--\r\n`)]);
  return { body, type: `multipart/form-data; boundary=${boundary}` };
}

const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

function classifyBody(image, n) {
  return multipart(JSON.stringify({
    protocol_version: 1, media_url: `https://images.example.org/${n}.gif`, page_url: 'https://pages.example.org/gallery',
    image_sha256: sha256(image), content_type: 'image/gif', payload: 'original',
    context: { title: 'Gallery', description: '', nearby_text: '', alt_text: '', hashtags: [] },
    candidates: { link_hrefs: [], embed_urls: [], redirect_targets: [], destination_hints: [] },
  }), image);
}

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];

async function run(port, token, concurrency, total, imageOf) {
  let next = 0;
  const times = [];
  const statuses = {};
  const started = process.hrtime.bigint();
  const client = async () => {
    while (next < total) {
      const n = next++;
      const { body, type } = classifyBody(imageOf(n), n);
      const answer = await request(port, 'POST', '/v1/classify', { authorization: `Bearer ${token}`, 'content-type': type }, body);
      times.push(answer.ms);
      statuses[answer.status] = (statuses[answer.status] || 0) + 1;
    }
  };
  await Promise.all(Array.from({ length: concurrency }, client));
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  times.sort((a, b) => a - b);
  return { p50: percentile(times, 50), p95: percentile(times, 95), p99: percentile(times, 99), rps: total / seconds, statuses };
}

// Marks and feedback from 8 clients until the service is killed; yields what was acknowledged.
async function killedAmongWrites(port, token, service) {
  const acknowledged = { marks: [], feedback: [] };
  let n = 0;
  let stop = false;
  const client = async () => {
    while (!stop) {
      const k = n++;
      const image = animatedGif(40000 + k);
      const key = crypto.randomBytes(16).toString('hex');
      const auth = { authorization: `Bearer ${token}` };
      if (k % 2 === 0) {
        const { body, type } = multipart(JSON.stringify({
          protocol_version: 1, idempotency_key: key, image_sha256: sha256(image), payload: 'original',
          media_url: `https://images.example.org/m${k}.gif`, page_url: 'https://pages.example.org/gallery',
        }), image);
        const answer = await request(port, 'POST', '/v1/marks', { ...auth, 'content-type': type }, body);
        if (answer.status === 200) acknowledged.marks.push(sha256(image));
      } else {
        const answer = await request(port, 'POST', '/v1/feedback', { ...auth, 'content-type': 'application/json' },
          JSON.stringify({ protocol_version: 1, idempotency_key: key, action: 'block', image_sha256: null,
            media_url: `https://images.example.org/f${k}.gif`, page_url: 'https://pages.example.org/gallery' }));
        if (answer.status === 200) acknowledged.feedback.push(key);
      }
      if ((answer_count(acknowledged) >= 40 || k >= 2000) && !stop) { stop = true; service.child.kill('SIGKILL'); }
    }
  };
  const answer_count = (a) => a.marks.length + a.feedback.length;
  await Promise.all(Array.from({ length: 8 }, client));
  await service.exited;
  return acknowledged;
}

async function main() {
  const program = process.argv[2];
  const total = Number(process.argv[3] || 200);
  if (!program) { console.error('usage: node bench/e2e/load.cjs <tamsel-service> [requests per run]'); process.exit(2); }
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tamsel-load-'));
  const port = await freePort();
  let service = new Service(program, folder, port);
  try {
    await service.line(/listening on /, 'the service to listen');
    const code = await service.pairingCode();
    const paired = await request(port, 'POST', '/v1/extension/pair', { 'content-type': 'application/json' }, JSON.stringify({
      protocol_version: 1, pairing_code: code, installation_id: crypto.randomBytes(16).toString('hex'),
      extension_version: '0.1.0', browser_family: 'chromium', browser_name: 'Chromium', capabilities: ['image_filtering'],
    }));
    if (paired.status !== 200) throw new Error(`pairing failed: ${paired.status} ${paired.body}`);
    const token = JSON.parse(paired.body).session_token;
    let shade = 1;
    const repeat = animatedGif(0);
    console.log('images       clients    p50 ms    p95 ms    p99 ms     req/s  answers');
    for (const [label, imageOf] of [['first-seen', () => animatedGif(shade++)], ['repeat', () => repeat]]) {
      for (const concurrency of CONCURRENCY) {
        const r = await run(port, token, concurrency, total, imageOf);
        console.log(`${label.padEnd(12)} ${String(concurrency).padStart(7)} ${r.p50.toFixed(2).padStart(9)} ` +
          `${r.p95.toFixed(2).padStart(9)} ${r.p99.toFixed(2).padStart(9)} ${r.rps.toFixed(0).padStart(9)}  ${JSON.stringify(r.statuses)}`);
      }
    }

    // Reliability: SIGKILL among acknowledged writes, then a start on the same folder.
    const acknowledged = await killedAmongWrites(port, token, service);
    agent.destroy();
    agent = new http.Agent({ keepAlive: true, maxSockets: 128 });
    service = new Service(program, folder, port);
    await service.line(/listening on /, 'the service to listen again');
    const store = path.join(folder, 'data', 'tamsel.sqlite3');
    const query = (sql) => execFileSync('sqlite3', ['-readonly', '-batch', '-noheader', store, sql]).toString().trim().split('\n');
    const integrity = query('PRAGMA integrity_check;').join(' ');
    const marks = new Set(query('SELECT sha256 FROM safe_marks;'));
    const feedback = new Set(query('SELECT idempotency_key FROM feedback_events;'));
    const lostMarks = acknowledged.marks.filter((m) => !marks.has(m)).length;
    const lostFeedback = acknowledged.feedback.filter((k) => !feedback.has(k)).length;
    const lease = await request(port, 'GET', '/v1/extension/lease', { authorization: `Bearer ${token}` });
    console.log(`after SIGKILL: integrity ${integrity}; marks acknowledged ${acknowledged.marks.length}, lost ${lostMarks}; ` +
      `feedback acknowledged ${acknowledged.feedback.length}, lost ${lostFeedback}; lease with the old token: ${lease.status}`);
    if (integrity !== 'ok' || lostMarks || lostFeedback || lease.status !== 200) process.exitCode = 1;
  } finally {
    agent.destroy();
    await service.stop();
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

main().catch((error) => { console.error(`error: ${error.message}`); process.exit(1); });
