// The preview window against the real scenes: page-dump hosts the preview deck, every message the
// page posts goes to it as the window's channel would hand it over, and its answer (the render
// script and the title's label) is run in the page.

const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const readline = require('node:readline');
const { after, before, test } = require('node:test');
const { Harness, openReady, withTimeout } = require('./harness.cjs');

let harness;
before(async () => { harness = await Harness.start(process.argv[2]); });
after(async () => { await harness.close(); });

// page-dump --serve-deck: one line in per page message, one line out per drawing.
class Deck {
  constructor(scene) {
    const tool = process.env.TAMSEL_PAGE_DUMP_TOOL;
    if (!tool) throw new Error('TAMSEL_PAGE_DUMP_TOOL must name page-dump');
    this.child = spawn(tool, scene ? ['--serve-deck', scene] : ['--serve-deck'], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.lines = [];
    this.waiting = [];
    readline.createInterface({ input: this.child.stdout }).on('line', (line) => {
      const answer = JSON.parse(line);
      const waiter = this.waiting.shift();
      if (waiter) waiter(answer); else this.lines.push(answer);
    });
  }

  next() {
    if (this.lines.length) return Promise.resolve(this.lines.shift());
    return withTimeout(new Promise((resolve) => this.waiting.push(resolve)), 'the deck to answer');
  }

  async send(message) {
    assert.ok(!message.includes('\n'), 'a page message is one line');
    this.child.stdin.write(`${message}\n`);
    return this.next();
  }

  stop() {
    this.child.stdin.end();
  }
}

// A preview window over a deck opened at `scene`: `post` hands every new posted text to the deck
// and draws its answer.
async function openDeck(scene) {
  const win = await openReady(harness, { preview: true });
  const deck = new Deck(scene);
  let seen = 0;
  let shown = await deck.next();
  await win.evaluate(shown.script);
  const forward = async () => {
    const message = await win.waitForPosted((m, i) => i >= seen, 'a posted message');
    seen += 1;
    shown = await deck.send(message.body);
    await win.evaluate(shown.script);
    return message.body;
  };
  return { win, deck, forward, title: () => shown.title, close: async () => { deck.stop(); await win.close(); } };
}

test('the bar steps the deck: ">" posts "preview:next" and "<" "preview:previous"', async () => {
  const preview = await openDeck();
  try {
    assert.equal(preview.title(), 'onboarding-welcome');
    await preview.win.page.getByRole('button', { name: 'preview:next' }).click();
    assert.equal(await preview.forward(), 'preview:next');
    assert.equal(preview.title(), 'onboarding-images');
    await preview.win.page.getByRole('button', { name: 'preview:previous' }).click();
    assert.equal(await preview.forward(), 'preview:previous');
    assert.equal(preview.title(), 'onboarding-welcome');
    await preview.win.page.getByRole('button', { name: 'preview:previous' }).click();
    assert.equal(await preview.forward(), 'preview:previous');
    assert.equal(preview.title(), 'settings-startup-approval-mac');
    assert.deepEqual(preview.win.problems, []);
  } finally {
    await preview.close();
  }
});

test('an unlisted browser is chosen and connected through the scene\'s App', async () => {
  const preview = await openDeck('browsers-other-choose');
  try {
    const page = preview.win.page;
    assert.equal(preview.title(), 'browsers-other-choose');
    await page.locator('#engine-gecko').check();
    assert.deepEqual(JSON.parse(await preview.forward()), { intent: 'choose_other_engine', engine: 'gecko' });
    assert.equal(await page.locator('#engine-gecko').isChecked(), true);
    await page.locator('.nav .button-primary').click();
    assert.deepEqual(JSON.parse(await preview.forward()), { intent: 'continue_other_browser' });
    // The store page, then the local connect page carrying the scene's pairing code.
    const chips = await page.locator('.address-line .address').allTextContents();
    assert.equal(chips.length, 2, chips.join(' '));
    assert.match(chips[0], /^https:\/\/addons\.mozilla\.org\//);
    assert.match(chips[1], /^http:\/\/127\.0\.0\.1:\d+\/v1\/extension\/connect#code=\d{6}$/);
    assert.equal(preview.title(), 'browsers-other-choose');
    assert.deepEqual(preview.win.problems, []);
  } finally {
    await preview.close();
  }
});
