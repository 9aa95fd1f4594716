// The desktop program's window as a test sees it: the program over the demonstration backend with the
// window channel on, a headless Chromium attached as its web view. The window opens on the welcome
// step with the product's title and the tray's menu; a click in the page reaches the program and comes
// back drawn; each junk line through the channel gives exactly one ui.message_ignored and nothing
// else; the tray's quit ends the run with 0 and frees the single-instance lock. Prints "ok" or one
// line per failed check; exit status 77 when the browser or playwright-core is missing.
// Usage: node window.cjs <tamsel-desktop> <tamsel-page-server>

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { withTimeout, WAIT_MS } = require('./service.cjs');
const { startDesktop, attachWebView, readEvents } = require('./desktop.cjs');

const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); return ok; };

const JUNK = [
  ['a line that is not JSON', 'not json'],
  ['an array', '["page_message","{}"]'],
  ['an object of two members', '{"page_message":"{}","tray_choice":"quit"}'],
  ['a member that is not a text', '{"page_message":{"intent":"continue"}}'],
  ['an unknown member', '{"window_close":"now"}'],
  ['a tray item that does not exist', '{"tray_choice":"format_disk"}'],
];

const ignoredCount = (config) => readEvents(config).filter((e) => e.event === 'ui.message_ignored').length;

// Polls the program's records until `probe` gives a truthy value; the records are written by a thread
// of the program, so they show up a little after the fact.
async function inRecords(probe, what) {
  return withTimeout((async () => {
    for (;;) {
      const value = probe();
      if (value) return value;
      await new Promise((r) => setTimeout(r, 50));
    }
  })(), what, WAIT_MS);
}

async function windowChannel(program, pageServer) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tamsel-e2e-window-'));
  let desktop = null;
  let view = null;
  try {
    desktop = await startDesktop({ program, args: ['--fake-daemon'], folder });
    view = await attachWebView(desktop, { pageServer });
    const text = (key) => view.catalog[key];
    const heading = (key) => view.page.locator('#screen-heading', { hasText: text(key) })
      .waitFor({ timeout: WAIT_MS }).then(() => true, () => false);

    await desktop.until(() => desktop.title && desktop.tray, 'the title and the tray');
    check(desktop.title === text('app.name'), `the window's title is ${JSON.stringify(desktop.title)}`);
    check(await heading('onboarding.welcome.title'), 'the page does not show the welcome step');
    check(desktop.lockState() === 'held', 'the running program does not hold its lock');

    await view.page.getByRole('button', { name: text('onboarding.continue') }).click();
    check(await heading('onboarding.images.title'), 'Continue did not bring the images step');
    check(desktop.model.screen.step === 'images', `the program is at ${JSON.stringify(desktop.model.screen)}`);

    await inRecords(() => readEvents(desktop.config).length > 0, 'the first records');
    const linesBefore = desktop.lines.length;
    for (const [what, line] of JUNK) {
      const before = readEvents(desktop.config);
      const ignored = before.filter((e) => e.event === 'ui.message_ignored').length;
      await desktop.sendText(line);
      await inRecords(() => ignoredCount(desktop.config) > ignored, `ui.message_ignored for ${what}`).catch(() => {});
      const added = readEvents(desktop.config).slice(before.length).map((e) => e.event);
      check(added.length === 1 && added[0] === 'ui.message_ignored', `${what} gave ${JSON.stringify(added)}`);
    }
    check(desktop.lines.length === linesBefore,
      `the junk brought channel lines: ${JSON.stringify(desktop.lines.slice(linesBefore)).slice(0, 300)}`);
    check(await heading('onboarding.images.title'), 'the page left the images step');
    check(view.failures.length === 0 && view.win.problems.length === 0,
      `the web view: ${[...view.failures, ...view.win.problems].join('; ')}`);

    const quit = await desktop.quitFromTray();
    check(quit.code === 0 && quit.signal === null, `the tray's quit ended the run with ${JSON.stringify(quit)}`);
    check(desktop.lockState() === 'free', 'the lock is still held after the exit');
  } finally {
    if (view) await view.close();
    if (desktop) {
      await desktop.stop();
      if (failures.length) console.error(desktop.tail());
    }
    if (!process.env.TAMSEL_E2E_KEEP) fs.rmSync(folder, { recursive: true, force: true });
  }
}

windowChannel(process.argv[2], process.argv[3])
  .then(() => { console.log(failures.length === 0 ? 'ok' : failures.join('\n')); process.exit(failures.length ? 1 : 0); })
  .catch((error) => { console.log(`error: ${error.message}`); process.exit(1); });
