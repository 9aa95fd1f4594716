// How long the desktop program takes to quit after handing an update off to tamsel-updater, against
// how long it takes to quit when asked to (a stop signal, which quits in order as the tray's Quit
// does), both measured in this run on the test programs of e2e/update.cjs. The hand-off's quit
// waits for the event loop's next wake-up (at most 500 ms) and then for everything the asked quit
// waits for, the update thread's join among them. Prints one JSON line: the median and the samples
// of each, and their ratio (hand-off over asked).
// Usage: node bench/e2e/handoff.cjs <desktop012> <desktop013> <updater> <feed> <fake bin folder>
//        [repetitions, default 5]

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { runUpdateSteps, toolsMissing, SKIPPED } = require('../../e2e/update.cjs');
const { freePort } = require('../../e2e/service.cjs');

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

async function once(bins, packages, variant) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), `tamsel-bench-handoff-`));
  const work = path.join(folder, 'work');
  fs.mkdirSync(work);
  const env = {
    PATH: process.env.PATH, HOME: folder, XDG_RUNTIME_DIR: folder, XDG_CACHE_HOME: path.join(folder, 'cache'),
    TAMSEL_BIND: `127.0.0.1:${await freePort()}`,
  };
  const result = await runUpdateSteps({
    bins, configDir: path.join(folder, 'config'), dataDir: path.join(folder, 'data'), env, work, packages, variant,
  });
  await result.stop();
  if (result.failures.length) throw new Error(result.failures.join('\n'));
  fs.rmSync(folder, { recursive: true, force: true });
  return variant === 'applied' ? result.handedOffToExitMs : result.quitToExitMs;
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
  const asked = [];
  try {
    for (let i = 0; i < repetitions; i += 1) {
      handOff.push(await once(bins, packages, 'applied'));
      asked.push(await once(bins, packages, 'bad_signature'));
    }
  } finally {
    fs.rmSync(packages, { recursive: true, force: true });
  }
  console.log(JSON.stringify({
    handed_off_to_exit_ms: { median: median(handOff), samples: handOff },
    asked_quit_to_exit_ms: { median: median(asked), samples: asked },
    ratio: Number((median(handOff) / median(asked)).toFixed(2)),
  }));
  return 0;
}

main(process.argv.slice(2)).then((code) => process.exit(code), (error) => {
  console.log(error.stack);
  process.exit(1);
});
