// The whole product as a new user meets it, in one run:
//   1. the desktop program starts on fresh configuration and data folders with its window channel on,
//      and its window opens on the welcome step;
//   2. the user clicks through onboarding in the window's page (hide undecided images, no family
//      filter, then the row of the Chromium that the session's desktop entry names, and Pair); the
//      window opens the connect address in that browser's program, and the browser with the add-on
//      opens it and pairs there; the window sees the browser connected and moves on to the next step;
//   3. the add-on asks about a JPEG, a PNG, a WebP and a GIF of a local page: without models each is
//      refused as not decidable yet, and the add-on keeps it concealed; the user marks one safe, which
//      then is allowed as user_marked_safe; the same request from a web page's origin is refused;
//   4. the user quits from the tray: the program ends with 0 and lets go of its lock;
//   5-7. an installed copy on the same folders takes a forced update from a local feed through
//      tamsel-updater and the fake msiexec and runs again as the new version (update.cjs), and the
//      add-on, whose browser stayed open, still classifies with its token.
// Each step is checked on the screen, on the wire and in the program's event records. Prints the
// quit times of step 4 and of the update's hand-off, then "ok" or one line per failed check; exit
// status 77 when the browser or playwright-core is missing.
// Usage: node story.cjs <tamsel-desktop> <tamsel-page-server> <update test program 0.1.2>
//                       <update test program 0.1.3> <tamsel-updater> <tamsel-update-feed> <fake bin folder>

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { withTimeout, WAIT_MS } = require('./service.cjs');
const { Client } = require('./client.cjs');
const { startDesktop, attachWebView, addDesktopBrowser, readEvents } = require('./desktop.cjs');
const { startGallery, addImages, seenOnPage, imageName } = require('./gallery.cjs');
const { loadChromium, startAddonBrowser } = require('./browser.cjs');
const { runUpdateSteps } = require('./update.cjs');

const { chromium, executablePath: chromiumPath } = loadChromium();

const ROOT = path.resolve(__dirname, '..');
const RELEASE_PROGRAM = path.join(ROOT, 'build', 'release', 'bin', 'tamsel-desktop');
// scripts/run first sets up and builds; on a built tree that changes nothing, but it takes its time.
const RUN_START_MS = 240000;
const HOUR_S = 3600;

const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); return ok; };
const shown = (answer) => `${answer.status} ${JSON.stringify(answer.body)}`;

// `expected` in this order among `events` (others may come between): each an event id, or an id with
// fields that the record must hold. Gives the first one missing, or null.
function missingInOrder(events, expected) {
  let at = 0;
  for (const entry of expected) {
    const [name, fields = {}] = Array.isArray(entry) ? entry : [entry];
    const found = events.findIndex((e, i) => i >= at && e.event === name &&
      Object.entries(fields).every(([key, value]) => e.fields && e.fields[key] === value));
    if (found < 0) return `${JSON.stringify(entry)} after ${at ? events[at - 1].event : 'the start'}`;
    at = found + 1;
  }
  return null;
}

// The first value of `probe` that is truthy, tried every 50 ms; null after `ms`.
async function polled(probe, ms = WAIT_MS) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = probe();
    if (value) return value;
    if (Date.now() > deadline) return null;
    await new Promise((r) => setTimeout(r, 50));
  }
}

// Asks until the service answers at all (a new run may not listen yet); the answer then.
async function onceServing(ask, what) {
  return withTimeout((async () => {
    for (;;) {
      try { return await ask(); } catch { await new Promise((r) => setTimeout(r, 200)); }
    }
  })(), what);
}

async function story(program, pageServer, [desktop012, desktop013, updater, feed, fakeBin]) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tamsel-e2e-story-'));
  const gallery = await startGallery();
  let desktop = null;
  let view = null;
  let addon = null;
  let update = null;
  try {
    // Step 1. A person runs the product with scripts/run, which builds this checkout's build/release
    // tree and starts its program; the program of any other tree (a sanitizer build, another
    // checkout) is started directly, with the same environment.
    const viaRun = path.resolve(program) === RELEASE_PROGRAM;
    // The session's desktop knows one browser, from its desktop entry.
    const chromiumEntry = addDesktopBrowser(folder, { id: 'chromium', name: 'Chromium Web Browser' });
    desktop = await startDesktop({
      program: viaRun ? path.join(ROOT, 'scripts', 'run') : program, cwd: ROOT, folder,
      startMs: viaRun ? RUN_START_MS : WAIT_MS,
    });
    view = await attachWebView(desktop, { pageServer });
    const { page } = view;
    page.setDefaultTimeout(WAIT_MS);
    const text = (key) => view.catalog[key];
    const atHeading = (key) => page.locator('#screen-heading', { hasText: text(key) })
      .waitFor().then(() => true, () => false);
    const click = (key) => page.getByRole('button', { name: text(key), exact: true }).click();
    // An option is chosen by a click on its name.
    const choose = (key) => page.locator('.choice-name', { hasText: text(key) }).click();

    await desktop.until(() => desktop.title && desktop.tray, 'the title and the tray');
    check(desktop.title === text('app.name'), `the window's title is ${JSON.stringify(desktop.title)}`);
    if (!check(await atHeading('onboarding.welcome.title'), 'the window does not open on the welcome step')) return;
    check(desktop.lockState() === 'held', 'the running program does not hold its lock');

    // Step 2. Onboarding, clicked in the page.
    await click('onboarding.continue');
    check(await atHeading('onboarding.images.title'), 'Continue did not lead to the images step');
    await choose('images.hide.name');
    await page.locator('.choice-selected #images-hide').waitFor();
    await click('onboarding.continue');
    check(await atHeading('onboarding.resolver.title'), 'no family filter step');
    await choose('resolver.off.name');
    await page.locator('.choice-selected #resolver-off').waitFor();
    await click('onboarding.continue');
    check(await atHeading('onboarding.browser.title'), 'no browser step');
    const row = page.locator('li.browser', { hasText: 'Chromium Web Browser' });
    if (!check(await row.waitFor().then(() => true, () => false),
      `no Chromium row in ${JSON.stringify(desktop.model && desktop.model.browsers)}`)) return;
    // The only browser may already be the chosen one, its connect steps open beneath it.
    const connect = row.getByRole('button', { name: `${text('connect.button')}: Chromium Web Browser`, exact: true });
    if (await connect.count()) await connect.click();
    await row.getByRole('button', { name: text('connect.pair.button'), exact: true }).click();
    // The window opens the connect address in the program of the browser's desktop entry.
    const address = await polled(() => chromiumEntry.opened()[0]);
    if (!check(address !== null, 'the window opened no address in the browser\'s program')) return;
    const expected = new RegExp(`^${desktop.base.replace(/[.]/g, '\\.')}/v1/extension/connect#code=\\d{6}$`);
    if (!check(expected.test(address), `the address chip reads ${JSON.stringify(address)}`)) return;

    // The browser with the add-on opens the address; the add-on pairs from the page it finds there.
    addon = await startAddonBrowser(chromium, chromiumPath, path.join(folder, 'profile'));
    const connectPage = await addon.context.newPage();
    await connectPage.goto(address);
    const paired = await connectPage.locator('#pairing-done').waitFor({ timeout: WAIT_MS }).then(() => true, () => false);
    check(paired, 'the connect page does not say the pairing is done');
    check(await connectPage.locator('#pairing-connecting').isHidden(), 'the connect page still says connecting');
    // Once the browser is connected the window moves on by itself, to the picture checker's step.
    check(await atHeading('onboarding.models.title'), 'the window did not move on from the browser step');
    const browser = await desktop.until(() => desktop.model && desktop.model.browsers.find((b) => b.state === 'connected'),
      'a connected browser in the window').catch(() => null);
    check(browser !== null, `no connected browser in ${JSON.stringify(desktop.model && desktop.model.browsers)}`);
    const beats = await addon.worker.evaluate(() => self.heartbeats.map((h) => h.status));
    check(beats.length > 0 && beats.every((s) => s === 200), `the add-on's heartbeats got ${JSON.stringify(beats)}`);

    // Step 3. The add-on asks about the images of a local page.
    const galleryPage = await addon.context.newPage();
    await galleryPage.goto(`${gallery.base}/blank`);
    // The page links to its own site: with the family filter off the home network's resolver is
    // asked about linked hosts, and here there is none that knows the names of the wider web.
    await addImages(gallery, galleryPage, (i) => `${gallery.base}/item/${i}`);
    await galleryPage.goto(`${gallery.base}/gallery`, { waitUntil: 'load' });
    const seen = await seenOnPage(galleryPage);
    for (const item of seen) {
      const answer = await addon.worker.evaluate((s) => self.classify(s), item);
      // Without models the cascade has no evidence (evidence_unavailable, conceal); while the models are
      // not ready the service answers that with its retryable internal error, and an add-on keeps the
      // image concealed until an answer comes.
      check(answer.status === 500 && answer.body.code === 'internal' && answer.body.retryable === true,
        `classify ${imageName(item)} without models: ${shown(answer)}`);
    }
    const marked = seen[1];
    const mark = await addon.worker.evaluate((s) => self.markSafe(s), marked);
    check(mark.status === 200 && mark.body.idempotency_key === mark.idempotency_key, `Mark as safe: ${shown(mark)}`);
    const allowed = await addon.worker.evaluate((s) => self.classify(s), marked);
    check(allowed.status === 200 && allowed.body.verdict === 'allow' && allowed.body.reason === 'user_marked_safe',
      `the marked ${imageName(marked)}: ${shown(allowed)}`);
    // The add-on's very request, token and all, sent with the web page's origin.
    const request = await addon.worker.evaluate((s) => self.classifyRequest(s), marked);
    const client = new Client(desktop.port);
    try {
      client.token = request.token;
      const refused = await client.upload('/v1/classify', { body: Buffer.from(request.body, 'base64'), type: request.type },
        { origin: gallery.base });
      check(refused.status === 403 && refused.json && refused.json.code === 'unauthorized',
        `the add-on's request from the web page's origin got ${refused.status} ${refused.body}`);
    } finally {
      client.close();
    }

    // Step 4. Quit from the tray.
    const quit = await desktop.quitFromTray();
    check(quit.code === 0 && quit.signal === null, `the tray's quit ended the run with ${JSON.stringify(quit)}`);
    check(desktop.lockState() === 'free', 'the lock is still held after the exit');
    check(view.failures.length === 0 && view.win.problems.length === 0,
      `the web view: ${[...view.failures, ...view.win.problems].join('; ')}`);

    // The choices made in onboarding are the service's settings now.
    const settings = JSON.parse(fs.readFileSync(path.join(desktop.data, 'settings.json'), 'utf8'));
    check(settings.resolver === 'off' && settings.show_undecided_images === false,
      `the service's settings after onboarding: ${JSON.stringify(settings)}`);

    const events = readEvents(desktop.config).filter((e) => e.pid === desktop.pid);
    // The window notices the connection at its next refresh, which may come before or after the
    // add-on's first heartbeat; both come before the first classify.
    const missing = missingInOrder(events, [
      'app.start', 'http.listening',
      ['app.connect_step', { step: 'selected' }], 'pair.code_issued', ['http.pairing_request', { route: 'connect_page' }],
      'pair.redeemed', 'pair.ok', ['app.connect_step', { step: 'connected' }], ['app.onboarding_advanced', { from: 'browser' }],
      ['daemon.classify_failed', { cause: 'api/internal' }], 'daemon.mark_added', 'daemon.classify_recovered',
      'http.stopped', ['app.stop', { reason: 'exit' }]]) ||
      missingInOrder(events, ['pair.ok', ['pair.first_heartbeat', { enforcing: true }], 'daemon.classify_failed']);
    check(missing === null, `the program's records lack ${missing}`);

    // Steps 5 to 7, on the same configuration and data folders, the same address and the same
    // session folders; the window channel stays with the first run.
    const env = { ...desktop.env };
    delete env.TAMSEL_WINDOW_CHANNEL;
    const work = path.join(folder, 'work');
    fs.mkdirSync(work);
    // The first run checked the product's release host (out of reach here) as it started, and a
    // check is tried at most once an hour; the installed copy is started as if that hour had passed.
    const stateFile = path.join(desktop.data, 'updates', 'update-state.json');
    const state = JSON.parse(fs.readFileSync(stateFile, 'utf8'));
    check(Number.isInteger(state.last_attempt_at), `the first run tried no check: ${JSON.stringify(state)}`);
    state.last_attempt_at -= HOUR_S;
    fs.writeFileSync(`${stateFile}.tmp`, JSON.stringify(state));
    fs.renameSync(`${stateFile}.tmp`, stateFile);
    update = await runUpdateSteps({
      bins: { desktop012, desktop013, updater, feed, fakeBin }, configDir: desktop.config, dataDir: desktop.data,
      env, work, variant: 'applied',
    });
    for (const failure of update.failures) check(false, failure);
    if (update.desktop) {
      // The add-on's token, kept from step 2, is the new run's too: the marked image is allowed
      // again, and a heartbeat is answered.
      const again = await onceServing(() => addon.worker.evaluate((s) => self.classify(s), marked),
        'the updated run to answer the add-on');
      check(again.status === 200 && again.body.verdict === 'allow' && again.body.reason === 'user_marked_safe',
        `the marked ${imageName(marked)} after the update: ${shown(again)}`);
      const beat = await addon.worker.evaluate(() => self.heartbeat());
      check(beat.status === 200, `a heartbeat after the update: ${shown(beat)}`);
    }

    const handedOff = update.handedOffToExitMs;
    console.log(`tray quit to exit: ${quit.ms.toFixed(1)} ms; update.handed_off to exit: ` +
      `${handedOff === null ? 'none' : `${handedOff} ms (${(handedOff / quit.ms).toFixed(2)} times the tray's)`}`);
  } finally {
    if (update) await update.stop();
    if (addon) await withTimeout(addon.context.close(), 'the browser to close').catch(() => {});
    if (view) await view.close();
    if (desktop) {
      await desktop.stop();
      if (failures.length) console.error(desktop.tail());
    }
    gallery.close();
    if (!process.env.TAMSEL_E2E_KEEP) fs.rmSync(folder, { recursive: true, force: true });
  }
}

story(process.argv[2], process.argv[3], process.argv.slice(4).map((p) => path.resolve(p)))
  .then(() => { console.log(failures.length === 0 ? 'ok' : failures.join('\n')); process.exit(failures.length ? 1 : 0); })
  .catch((error) => { console.log(`error: ${error.message}`); process.exit(1); });
