// The browser the browser tests drive: Debian's Chromium through playwright-core, both installed by
// scripts/setup. Without either the calling test reports itself skipped (exit 77).

const fs = require('node:fs');
const path = require('node:path');

const SKIPPED = 77;

function loadChromium() {
  const executablePath = process.env.TAMSEL_CHROMIUM || '/usr/bin/chromium';
  let chromium;
  try {
    const modules = process.env.TAMSEL_PLAYWRIGHT;
    ({ chromium } = require(modules ? path.join(modules, 'playwright-core') : 'playwright-core'));
  } catch {
    console.log('skipped: playwright-core is not installed (scripts/setup installs it)');
    process.exit(SKIPPED);
  }
  if (!fs.existsSync(executablePath)) {
    console.log(`skipped: no browser at ${executablePath}`);
    process.exit(SKIPPED);
  }
  return { chromium, executablePath };
}

// A browser with the test add-on loaded, in a persistent profile under `profile`, and the add-on's
// service worker once it runs.
async function startAddonBrowser(chromium, executablePath, profile) {
  const { withTimeout } = require('./service.cjs');
  const addon = path.join(__dirname, 'addon');
  const context = await withTimeout(chromium.launchPersistentContext(profile, {
    executablePath,
    headless: false,
    args: ['--headless=new', '--no-sandbox', `--disable-extensions-except=${addon}`, `--load-extension=${addon}`],
  }), 'the browser to start');
  try {
    const worker = context.serviceWorkers()[0] ||
      await withTimeout(context.waitForEvent('serviceworker'), 'the add-on to start');
    return { context, worker };
  } catch (error) {
    await context.close().catch(() => {});
    throw error;
  }
}

module.exports = { loadChromium, startAddonBrowser, SKIPPED };
