// How long the desktop program takes to quit after handing an update off to tamsel-updater, against
// how long it takes to quit from the tray, both measured in this run on the test programs of
// e2e/update.cjs (the tray's quit on a run whose update was refused, its update thread still
// running). The hand-off's exit request wakes the event loop, and its quit then waits for
// everything the tray's quit waits for, the update thread's join among them. A third figure is the
// tray's quit while a browser holds an idle kept-alive connection to the local service, as a paired
// add-on's browser does (it never closes first: it reads the service's end of the connection and
// keeps its own open). Prints one JSON line: the median and the samples of each, and the ratio of
// the hand-off's quit to the tray's.
// Usage: node bench/e2e/handoff.cjs <desktop012> <desktop013> <updater> <feed> <fake bin folder>
//        [repetitions, default 5]

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const net = require('node:net');

const { runUpdateSteps, toolsMissing, SKIPPED } = require('../../e2e/update.cjs');
const { ORIGIN } = require('../../e2e/client.cjs');

// One request on a connection that is then left open and idle, as a browser leaves it.
function idleConnection(port) {
  return new Promise((resolve, reject) => {
    const socket = net.connect({ port, host: '127.0.0.1', allowHalfOpen: true });
    let answer = '';
    socket.on('error', reject);
    socket.on('data', (chunk) => {
      answer += chunk;
      const head = answer.indexOf('\r\n\r\n');
      const length = Number((answer.match(/content-length: (\d+)/i) || [0, 0])[1]);
      if (head >= 0 && answer.length >= head + 4 + length) resolve(socket);
    });
    socket.write(`GET /v1/extension/lease HTTP/1.1\r\nhost: 127.0.0.1:${port}\r\norigin: ${ORIGIN}\r\n\r\n`);
  });
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return Number((sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2).toFixed(1));
};

async function once(bins, packages, variant, withBrowser = false) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), `tamsel-bench-handoff-`));
  const work = path.join(folder, 'work');
  fs.mkdirSync(work);
  let browser = null;
  const beforeQuit = withBrowser ? async (desktop) => { browser = await idleConnection(desktop.port); } : undefined;
  const result = await runUpdateSteps({
    bins, folder, configDir: path.join(folder, 'config'), dataDir: path.join(folder, 'data'), work, packages, variant,
    beforeQuit,
  });
  if (browser) browser.destroy();
  await result.stop();
  if (result.failures.length) throw new Error(result.failures.join('\n'));
  fs.rmSync(folder, { recursive: true, force: true });
  const ms = variant === 'applied' ? result.handedOffToExitMs : result.quitToExitMs;
  return Number(ms.toFixed(1));
}

async function main(argv) {
  const missing = toolsMissing();
  if (missing) {
    console.log(`skipped: ${missing} is not installed`);
    return SKIPPED;
  }
  const [desktop012, desktop013, updater, feed, fakeBin] = argv.slice(0, 5).map((p) => path.resolve(p));
  const repetitions = Number(argv[5] || 5);
  const bins = { desktop012, desktop013, updater, feed, fakeBin };
  const packages = fs.mkdtempSync(path.join(os.tmpdir(), 'tamsel-bench-packages-'));
  const handOff = [];
  const tray = [];
  const trayWithBrowser = [];
  try {
    for (let i = 0; i < repetitions; i += 1) {
      handOff.push(await once(bins, packages, 'applied'));
      tray.push(await once(bins, packages, 'bad_signature'));
      trayWithBrowser.push(await once(bins, packages, 'bad_signature', true));
    }
  } finally {
    fs.rmSync(packages, { recursive: true, force: true });
  }
  console.log(JSON.stringify({
    handed_off_to_exit_ms: { median: median(handOff), samples: handOff },
    tray_quit_to_exit_ms: { median: median(tray), samples: tray },
    tray_quit_with_browser_to_exit_ms: { median: median(trayWithBrowser), samples: trayWithBrowser },
    ratio: Number((median(handOff) / median(tray)).toFixed(2)),
  }));
  return 0;
}

main(process.argv.slice(2)).then((code) => process.exit(code), (error) => {
  console.log(error.stack);
  process.exit(1);
});
