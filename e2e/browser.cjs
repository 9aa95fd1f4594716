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

module.exports = { loadChromium, SKIPPED };
