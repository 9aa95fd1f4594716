// Loads the connect page of a running service in headless Chromium and prints "ok", or one line per
// check that failed. Usage: node connect_page.cjs <port> (playwright-core on NODE_PATH).
const { chromium } = require('playwright-core');

const policy =
  "default-src 'none'; style-src 'self'; img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
const assets = {
  '/v1/extension/connect': 'text/html; charset=utf-8',
  '/v1/extension/connect.css': 'text/css; charset=utf-8',
  '/v1/extension/favicon.svg': 'image/svg+xml',
};

async function main() {
  const base = `http://127.0.0.1:${process.argv[2]}`;
  const failures = [];
  const check = (ok, what) => { if (!ok) failures.push(what); };
  const browser = await chromium.launch({
    executablePath: process.env.TAMSEL_CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox'],
  });
  try {
    const page = await browser.newPage();
    const seen = {};
    page.on('response', (response) => { seen[new URL(response.url()).pathname] = response; });
    await page.goto(`${base}/v1/extension/connect#123456`, { waitUntil: 'load' });

    // The style sheet applied: the body is a grid, coloured from the theme.
    const style = await page.evaluate(() => {
      const body = getComputedStyle(document.body);
      return { display: body.display, background: body.backgroundColor, sheets: document.styleSheets.length };
    });
    check(style.display === 'grid', `the style sheet did not apply (display ${style.display})`);
    check(style.sheets === 1, `${style.sheets} style sheets`);
    check(style.background !== 'rgba(0, 0, 0, 0)', 'the body has no background colour');
    const shown = await page.evaluate(() =>
      ['pairing-connecting', 'pairing-done', 'pairing-failed'].map((id) => document.getElementById(id).hidden));
    check(JSON.stringify(shown) === '[false,true,true]', `sections hidden: ${JSON.stringify(shown)}`);

    // An image of the service's own is allowed.
    const icon = await page.evaluate(() => new Promise((resolve) => {
      const image = new Image();
      image.onload = () => resolve(image.naturalWidth > 0);
      image.onerror = () => resolve(false);
      image.src = '/v1/extension/favicon.svg';
    }));
    check(icon, 'the icon did not load');

    // A script put into the page does not run; the policy reports it.
    const injected = await page.evaluate(() => new Promise((resolve) => {
      document.addEventListener('securitypolicyviolation',
        (event) => resolve(event.effectiveDirective), { once: true });
      const script = document.createElement('script');
      script.textContent = 'window.injectedRan = true;';
      document.body.appendChild(script);
      setTimeout(() => resolve('none'), 5000);
    }));
    check(injected === 'script-src-elem' || injected === 'script-src' || injected === 'default-src',
      `no policy violation for the injected script (${injected})`);
    check(!(await page.evaluate(() => window.injectedRan === true)), 'the injected script ran');

    // Every answer carries the page's headers.
    for (const [path, type] of Object.entries(assets)) {
      let response = seen[path];
      if (!response) response = await (await browser.newPage()).goto(base + path);
      const headers = response.headers();
      check(response.status() === 200, `${path}: status ${response.status()}`);
      check(headers['content-type'] === type, `${path}: content-type ${headers['content-type']}`);
      check(headers['cache-control'] === 'no-store', `${path}: cache-control ${headers['cache-control']}`);
      check(headers['referrer-policy'] === 'no-referrer', `${path}: referrer-policy`);
      check(headers['x-content-type-options'] === 'nosniff', `${path}: x-content-type-options`);
      check(headers['content-security-policy'] === policy, `${path}: content-security-policy`);
    }
  } finally {
    await browser.close();
  }
  console.log(failures.length === 0 ? 'ok' : failures.join('\n'));
}

main().catch((error) => { console.log(`error: ${error.message}`); process.exit(1); });
