// Bad input from a paired add-on: a wrong pairing code, requests without a token and with a token
// that a new pairing replaced, an image one byte over the limit and a broken multipart body. Each is
// answered with its error body, and after each the service still answers the add-on's lease. Prints
// "ok" or one line per failed check; exit status 77 when the browser or playwright-core is missing.
// Usage: node bad_input.cjs <service program>

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { Service, freePort, withTimeout } = require('./service.cjs');

const { loadChromium, startAddonBrowser } = require('./browser.cjs');
const { chromium, executablePath: chromiumPath } = loadChromium();

const IMAGE_LIMIT = 12582912;
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); return ok; };
const shown = (answer) => `${answer.status} ${JSON.stringify(answer.body)}`;

// The error answer of `code`, with its status and its fixed retry flag.
function refused(answer, status, code, what) {
  const body = answer.body || {};
  check(answer.status === status && body.code === code && body.retryable === false && body.protocol_version === 1,
    `${what}: ${shown(answer)}, not ${status} ${code}`);
}

async function badInput(program) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tamsel-e2e-'));
  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  const service = new Service(program, folder, port);
  let context = null;
  try {
    await service.line(/listening on /, 'the service to listen');
    let worker;
    ({ context, worker } = await startAddonBrowser(chromium, chromiumPath, path.join(folder, 'profile')));
    const serving = async (after) => {
      const lease = await worker.evaluate(() => self.lease());
      check(lease.status === 200, `after ${after} the lease got ${shown(lease)}`);
    };

    const code = await service.pairingCode();
    const wrong = String((Number(code) + 1) % 1000000).padStart(6, '0');
    refused(await worker.evaluate(([b, c]) => self.pair(b, c), [base, wrong]), 401, 'unauthorized', 'a wrong code');
    const paired = await worker.evaluate(([b, c]) => self.pair(b, c), [base, code]);
    if (!check(paired.status === 200, `pairing: ${shown(paired)}`)) return;
    await serving('a wrong code');

    const seen = {
      media_url: `${base}/never-fetched.jpg`, page_url: 'https://gallery.example.net/', title: 'Gallery',
      alt_text: 'a picture', nearby_text: 'a caption', links: [],
    };
    const token = await worker.evaluate(() => self.swapToken(null));
    refused(await worker.evaluate(() => self.lease()), 401, 'unauthorized', 'a lease without a token');
    refused(await worker.evaluate((s) => self.classifySized(s, 64), seen), 401, 'unauthorized',
      'a classify without a token');
    await worker.evaluate((t) => self.swapToken(t), token);
    await serving('requests without a token');

    // Pairing again gives the installation a new token; the one it replaced is refused from then on.
    const renewed = await worker.evaluate(([b, c]) => self.pair(b, c), [base, await service.pairingCode()]);
    check(renewed.status === 200 && renewed.body.session_token !== token, `pairing again: ${shown(renewed)}`);
    const current = await worker.evaluate((t) => self.swapToken(t), token);
    refused(await worker.evaluate(() => self.lease()), 401, 'unauthorized', 'a lease with a replaced token');
    await worker.evaluate((t) => self.swapToken(t), current);
    await serving('a replaced token');

    refused(await worker.evaluate(([s, n]) => self.classifySized(s, n), [seen, IMAGE_LIMIT + 1]), 413,
      'payload_too_large', 'an image one byte over the limit');
    await serving('an image over the limit');

    const broken = [
      ['a body that ends inside its first part',
        '--cut\r\nContent-Disposition: form-data; name="metadata"\r\n\r\n{"protocol_version":1', 'multipart/form-data; boundary=cut'],
      ['a body without its boundary', 'no parts here', 'multipart/form-data; boundary=absent'],
      ['a multipart type without a boundary', '--x\r\n\r\n--x--\r\n', 'multipart/form-data'],
    ];
    for (const [what, body, type] of broken) {
      refused(await worker.evaluate(([b, t]) => self.classifyRaw(b, t), [body, type]), 400, 'invalid_request', what);
      await serving(what);
    }

    await withTimeout(context.close(), 'the browser to close');
    context = null;
    const stopped = await service.stop();
    check(stopped.code === 0, `the service ended with ${JSON.stringify(stopped)}`);
  } finally {
    if (context) await withTimeout(context.close(), 'the browser to close').catch(() => {});
    await service.stop();
    if (!process.env.TAMSEL_E2E_KEEP) fs.rmSync(folder, { recursive: true, force: true });
    if (failures.length) console.error(service.lines.slice(-30).join('\n'));
  }
}

badInput(process.argv[2])
  .then(() => { console.log(failures.length === 0 ? 'ok' : failures.join('\n')); process.exit(failures.length ? 1 : 0); })
  .catch((error) => { console.log(`error: ${error.message}`); process.exit(1); });
