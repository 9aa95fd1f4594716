// Uploads that a client drops part-way: the service program must go on serving and keep nothing of
// them. For classify and marks, each upload is cut at a point of its body (after the head, inside the
// metadata, inside the image, before the closing boundary) and its connection ended; after each, the
// lease and a new classify must be answered. Once the service has stopped, its store must hold the
// decisions of the answered classifies only, and no mark. Prints "ok" or one line per failed check.
// Usage: node uploads.cjs <service program whose models load here>

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Service, freePort, WAIT_MS } = require('./service.cjs');
const { animatedGif } = require('./images.cjs');
const { Client, sha256, classifyBody, markBody } = require('./client.cjs');

const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); return ok; };

// Where each upload is cut, as a number of body bytes sent.
const CUTS = [
  { name: 'after the head', sent: () => 0 },
  { name: 'inside the metadata', sent: (body) => body.indexOf('"protocol_version"') + 8 },
  { name: 'inside the image', sent: (body, image) => body.indexOf(image) + Math.floor(image.length / 2) },
  { name: 'before the closing boundary', sent: (body) => body.lastIndexOf('\r\n--') },
];
const ROUTES = [
  { route: '/v1/classify', body: (image, n) => classifyBody(image, `dropped-${n}`) },
  { route: '/v1/marks', body: (image, n) => markBody(image, `dropped-${n}`) },
];

async function uploads(program) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tamsel-e2e-uploads-'));
  const port = await freePort();
  const service = new Service(program, folder, port);
  const client = new Client(port);
  const answered = [];
  try {
    await service.line(/listening on /, 'the service to listen');
    await client.pair(service);
    const readyImage = animatedGif(9000);
    const ready = await client.classifyOnceReady(readyImage, Date.now() + WAIT_MS);
    if (!check(ready.status === 200, `the first classify: ${ready.status} ${ready.body}`)) return;
    answered.push(readyImage);

    let n = 0;
    for (const { route, body } of ROUTES) {
      for (const cut of CUTS) {
        n += 1;
        const image = animatedGif(9000 + n);
        const upload = body(image, n);
        const sent = cut.sent(upload.body, image);
        const what = `${route} cut ${cut.name}`;
        check(sent >= 0 && sent < upload.body.length, `${what}: the cut is outside the body`);
        const reply = await client.abortedUpload(route, upload, sent);
        check(!reply.startsWith('HTTP/1.1 200'), `${what}: answered as if whole: ${reply.split('\r\n')[0]}`);

        const lease = await client.request('GET', '/v1/extension/lease');
        check(lease.status === 200, `${what}: the lease afterwards: ${lease.status} ${lease.body}`);
        const next = animatedGif(9100 + n);
        const classified = await client.upload('/v1/classify', classifyBody(next, `after-${n}`));
        check(classified.status === 200, `${what}: a classify afterwards: ${classified.status} ${classified.body}`);
        answered.push(next);
      }
    }

    client.close();
    const stopped = await service.stop();
    check(stopped.code === 0, `the service ended with ${JSON.stringify(stopped)}`);
    const store = path.join(folder, 'data', 'tamsel.sqlite3');
    const rows = (sql) => execFileSync('sqlite3', ['-readonly', '-batch', '-noheader', store, sql]).toString().trim();
    check(rows('PRAGMA integrity_check;') === 'ok', 'the store fails its integrity check');
    check(rows('SELECT media_sha256 FROM image_decisions ORDER BY 1;') === answered.map(sha256).sort().join('\n'),
      'the stored decisions are not those of the answered classifies');
    check(rows('SELECT count(*) FROM safe_marks;') === '0', 'a dropped mark was stored');
    check(rows("SELECT count(*) FROM feedback_events WHERE kind = 'fine';") === '0', 'a dropped mark was stored as a fine');
  } finally {
    client.close();
    await service.stop();
    if (failures.length) console.error(service.lines.slice(-30).join('\n'));
    if (!process.env.TAMSEL_E2E_KEEP) fs.rmSync(folder, { recursive: true, force: true });
  }
}

uploads(process.argv[2])
  .then(() => { console.log(failures.length === 0 ? 'ok' : failures.join('\n')); process.exit(failures.length ? 1 : 0); })
  .catch((error) => { console.log(`error: ${error.message}`); process.exit(1); });
