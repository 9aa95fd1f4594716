// The road of one image from a real browser: starts the service program on a free port with a data
// folder of its own, loads the test add-on into headless Chromium, pairs it with a code asked from the
// service, sends the page's images and the user's answers, and checks every answer and, once the
// service has stopped, the rows in its store. Prints "ok" or one line per failed check; exit status 77
// when the browser or playwright-core is missing.
// Usage: node road.cjs <service program> [answers|road]
//   answers  everything but the verdicts on the page's images: pairing, the refused web page,
//            feedback and its undo, the mark, the links, a heartbeat and the lease, and their rows
//   road     the same with the four images classified and their decisions stored (the default);
//            needs a program whose models can load here (tamsel-service-stand-ins)

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { Service, freePort, withTimeout, WAIT_MS } = require('./service.cjs');
const { startGallery, addImages, seenOnPage, imageName } = require('./gallery.cjs');

const { loadChromium, startAddonBrowser } = require('./browser.cjs');
const { chromium, executablePath: chromiumPath } = loadChromium();

const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); return ok; };

const rows = (database, sql) =>
  execFileSync('sqlite3', ['-readonly', '-batch', '-noheader', database, sql]).toString().trim();

async function road(program, mode) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tamsel-e2e-'));
  const pages = await startGallery();
  const pageBase = pages.base;
  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  const service = new Service(program, folder, port);
  let context = null;
  try {
    await service.line(/listening on /, 'the service to listen');
    let worker;
    ({ context, worker } = await startAddonBrowser(chromium, chromiumPath, path.join(folder, 'profile')));
    check(worker.url().startsWith('chrome-extension://'), `the add-on runs at ${worker.url()}`);

    // The images, drawn and encoded by the browser itself.
    const page = await context.newPage();
    await page.goto(`${pageBase}/blank`);
    await addImages(pages, page);

    // A web page in the same browser must not reach the API.
    const refused = [];
    page.on('response', (response) => { if (response.url().startsWith(base)) refused.push(response.status()); });
    await page.goto(`${pageBase}/gallery`, { waitUntil: 'load' });
    // POST requests, so that the browser names the page's origin.
    await page.evaluate(async (api) => {
      for (const route of ['/v1/classify', '/v1/extension/pair']) {
        try { await fetch(api + route, { method: 'POST', mode: 'no-cors', body: '{}' }); } catch {}
      }
    }, base);
    await withTimeout((async () => { while (refused.length < 2) await new Promise((r) => setTimeout(r, 50)); })(),
      'the web page requests').catch(() => {});
    check(refused.length === 2 && refused.every((s) => s === 403), `a web page got ${JSON.stringify(refused)}, not 403`);

    // Pairing with a code from the service.
    const wrong = await worker.evaluate(([b]) => self.pair(b, '000000'), [base]);
    check(wrong.status !== 200, `a made-up code paired (${wrong.status})`);
    const code = await service.pairingCode();
    const paired = await worker.evaluate(([b, c]) => self.pair(b, c), [base, code]);
    check(paired.status === 200 && typeof paired.body.session_token === 'string',
      `pairing: ${paired.status} ${JSON.stringify(paired.body)}`);
    const again = await worker.evaluate(([b, c]) => self.pair(b, c), [base, code]);
    check(again.status !== 200, `a used code paired again (${again.status})`);
    check(await worker.evaluate(() => self.resume()), 'the add-on kept no token');

    // What the page shows around each image, as a content script would read it.
    const seen = await seenOnPage(page);
    // The models are fetched and loaded after the service listens; until then a classify is answered
    // with a retryable error, which an add-on sends again.
    const classify = async (item) => {
      const until = Date.now() + WAIT_MS;
      for (;;) {
        const answer = await worker.evaluate((s) => self.classify(s), item);
        if (answer.status === 200 || !(answer.body && answer.body.retryable) || Date.now() > until) return answer;
        await new Promise((r) => setTimeout(r, 200));
      }
    };
    const verdicts = {};
    for (const item of mode === 'road' ? seen : []) {
      const answer = await classify(item);
      const name = imageName(item);
      verdicts[name] = answer;
      check(answer.status === 200 && ['allow', 'block', 'conceal'].includes(answer.body.verdict),
        `classify ${name}: ${answer.status} ${JSON.stringify(answer.body)}`);
    }

    const hide = await worker.evaluate((s) => self.feedback(s, 'block'), seen[0]);
    check(hide.status === 200 && hide.body.idempotency_key === hide.idempotency_key && hide.body.duplicate === false,
      `feedback: ${hide.status} ${JSON.stringify(hide.body)}`);
    const undo = await worker.evaluate((k) => self.undoFeedback(k), hide.idempotency_key);
    check(undo.status === 200 && undo.body.idempotency_key === hide.idempotency_key,
      `undo: ${undo.status} ${JSON.stringify(undo.body)}`);

    const mark = await worker.evaluate((s) => self.markSafe(s), seen[1]);
    check(mark.status === 200 && mark.body.idempotency_key === mark.idempotency_key,
      `mark: ${mark.status} ${JSON.stringify(mark.body)}`);

    const links = await worker.evaluate(([o, e]) => self.checkLinks(o, e),
      [pageBase, seen.map((item, i) => ({ id: `link-${i}`, hrefs: item.links }))]);
    check(links.status === 200 && Array.isArray(links.body.results) && links.body.results.length === seen.length &&
      links.body.results.every((r, i) => r.id === `link-${i}` && typeof r.verdict === 'string'),
    `links: ${links.status} ${JSON.stringify(links.body)}`);

    const beat = await worker.evaluate(() => self.heartbeat());
    check(beat.status === 200 && beat.body.compatibility === 'compatible' && beat.body.heartbeat_interval_seconds === 15 &&
      beat.body.paused === false, `heartbeat: ${beat.status} ${JSON.stringify(beat.body)}`);

    const lease = await worker.evaluate(() => self.lease());
    check(lease.status === 200 && Number.isInteger(lease.body.lease_ms) && lease.body.lease_ms > 0 && lease.body.epoch,
      `lease: ${lease.status} ${JSON.stringify(lease.body)}`);

    await withTimeout(context.close(), 'the browser to close');
    context = null;
    const stopped = await service.stop();
    check(stopped.code === 0, `the service ended with ${JSON.stringify(stopped)}`);

    const store = path.join(folder, 'data', 'tamsel.sqlite3');
    check(rows(store, 'PRAGMA integrity_check;') === 'ok', 'the store fails its integrity check');
    check(rows(store, "SELECT browser_family || ' ' || browser_name || ' ' || extension_version FROM extension_sessions;") ===
      'chromium Chromium 0.1.0', 'not exactly the one extension session');
    const decided = Object.values(verdicts).map((v) => `${v.image_sha256} ${v.body && v.body.verdict}`).sort().join('\n');
    check(rows(store, "SELECT media_sha256 || ' ' || verdict FROM image_decisions ORDER BY 1;") === decided,
      'the stored decisions are not the four answers');
    check(rows(store, "SELECT kind || ' ' || idempotency_key FROM feedback_events WHERE kind <> 'fine' ORDER BY seq;") ===
      `block ${hide.idempotency_key}\nundo undo:${hide.idempotency_key}`, 'the hide and its undo are not stored as given');
    check(rows(store, 'SELECT sha256 FROM safe_marks;') === mark.image_sha256, 'not exactly the one safe mark');
    check(rows(store, "SELECT idempotency_key FROM feedback_events WHERE kind = 'fine';") === `mark:${mark.idempotency_key}`,
      'the mark is not stored as a fine');
  } finally {
    if (context) await withTimeout(context.close(), 'the browser to close').catch(() => {});
    await service.stop();
    pages.close();
    if (!process.env.TAMSEL_E2E_KEEP) fs.rmSync(folder, { recursive: true, force: true });
    if (failures.length) console.error(service.lines.slice(-30).join('\n'));
  }
}

road(process.argv[2], process.argv[3] || 'road')
  .then(() => { console.log(failures.length === 0 ? 'ok' : failures.join('\n')); process.exit(failures.length ? 1 : 0); })
  .catch((error) => { console.log(`error: ${error.message}`); process.exit(1); });
