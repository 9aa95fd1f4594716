// tamsel-update-feed serve: a file is served as it is when it is asked for, also one written after
// the feed started, and no request path reaches a file outside the served folder, through dot steps
// or through a link. Prints "ok" or one line per failed check.
// Usage: node serve_check.cjs <tamsel-update-feed>

const fs = require('node:fs');
const https = require('node:https');
const os = require('node:os');
const path = require('node:path');

const { Feed } = require('../../e2e/update.cjs');
const { withTimeout } = require('../../e2e/service.cjs');

// The status and body of GET `target`, sent exactly as written (no normalising of the path).
function get(origin, ca, target) {
  const { hostname, port } = new URL(origin);
  return withTimeout(new Promise((resolve, reject) => {
    const request = https.request({ hostname, port, path: target, method: 'GET', ca, agent: false }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve({ status: response.statusCode, body: Buffer.concat(chunks).toString() }));
    });
    request.on('error', reject);
    request.end();
  }), `GET ${target}`);
}

async function main(program) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tamsel-feed-check-'));
  const folder = path.join(work, 'served');
  fs.mkdirSync(path.join(folder, 'release'), { recursive: true });
  fs.writeFileSync(path.join(folder, 'release', 'notes.txt'), 'inside');
  fs.writeFileSync(path.join(work, 'secret.txt'), 'outside');
  fs.symlinkSync(path.join(work, 'secret.txt'), path.join(folder, 'leak.txt'));
  fs.symlinkSync(path.join(folder, 'release', 'notes.txt'), path.join(folder, 'alias.txt'));

  const feed = new Feed(program, folder);
  const failures = [];
  try {
    const { origin, ca: caFile } = await feed.ready;
    const ca = fs.readFileSync(caFile);
    fs.writeFileSync(path.join(folder, 'release', 'later.txt'), 'written after the start');
    const cases = [
      ['/release/notes.txt', 200, 'inside'],
      ['/alias.txt', 200, 'inside'],
      ['/release/later.txt', 200, 'written after the start'],
      ['/release/missing.txt', 404],
      ['/release', 404],
      ['/release/./notes.txt', 404],
      ['//release/notes.txt', 404],
      ['/../secret.txt', 404],
      ['/release/../../secret.txt', 404],
      ['/%2e%2e/secret.txt', 404],
      ['/leak.txt', 404],
    ];
    for (const [target, status, body] of cases) {
      const answer = await get(origin, ca, target);
      if (answer.status !== status || (body !== undefined && answer.body !== body) ||
          (status !== 200 && answer.body.includes('outside'))) {
        failures.push(`${target}: ${answer.status} ${JSON.stringify(answer.body.slice(0, 40))}, not ${status}`);
      }
    }
  } finally {
    await feed.stop();
    fs.rmSync(work, { recursive: true, force: true });
  }
  for (const failure of failures) console.log(failure);
  if (failures.length === 0) console.log('ok');
  return failures.length === 0 ? 0 : 1;
}

main(process.argv[2]).then((code) => process.exit(code), (error) => {
  console.log(error.stack);
  process.exit(1);
});
