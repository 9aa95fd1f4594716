// The window page's drawing cost, in one page and one run: `window.tamsel.render` of the largest
// fixture (the one that draws the most elements) against the baseline of replacing the mount
// point's children with a deep clone of the tree that render built. Two comparisons: the tree alone,
// and each drawing followed by its layout (render's focus rule needs one whenever a control has
// focus). Prints the medians and their ratios; the goal is a ratio of at most 2.
// Usage (TAMSEL_PAGE_DUMP as for the page tests: a folder that page-dump wrote):
//   node bench/page/render.cjs <tamsel-page-server> [rounds, default 15] [drawings per round, default 200]

const { Harness, fixtures, openReady } = require('../../apps/desktop/page/tests/harness.cjs');

const rounds = Number(process.argv[3] || 15);
const perRound = Number(process.argv[4] || 200);

(async () => {
  const harness = await Harness.start(process.argv[2]);
  try {
    const opened = await openReady(harness);
    let largest = null;
    for (const name of fixtures.names()) {
      await opened.show(name);
      const elements = await opened.page.evaluate(() => document.getElementById('app').querySelectorAll('*').length);
      if (!largest || elements > largest.elements) largest = { name, elements };
    }
    const result = await opened.page.evaluate(({ model, rounds, perRound }) => {
      const root = document.getElementById('app');
      const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
      window.tamsel.render(model);
      const built = root.cloneNode(true);
      const drawRender = () => window.tamsel.render(model);
      const drawClone = () => root.replaceChildren(...built.cloneNode(true).childNodes);
      // Alternating rounds, so that both see the same state of the machine.
      const compare = (layout) => {
        const renders = [];
        const clones = [];
        for (let round = -1; round < rounds; round += 1) {
          for (const [draw, into] of [[drawRender, renders], [drawClone, clones]]) {
            const started = performance.now();
            for (let i = 0; i < perRound; i += 1) {
              draw();
              if (layout) void root.offsetHeight;
            }
            if (round >= 0) into.push((performance.now() - started) / perRound);  // round -1 warms up
          }
        }
        return { render: median(renders), clone: median(clones) };
      };
      // The tree alone: nothing focused, so render moves no focus, and nothing reads the layout.
      document.activeElement?.blur();
      const tree = compare(false);
      // As the user gets it: focus on the main heading, which render puts back on the new tree (a
      // focus needs the layout), and the layout read after each drawing of either kind.
      window.tamsel.render(model);
      document.getElementById('screen-heading').focus();
      const shown = compare(true);
      return { tree, shown };
    }, { model: fixtures.model(largest.name), rounds, perRound });
    console.log(`fixture ${largest.name} (${largest.elements} elements), ${rounds} rounds of ${perRound} drawings`);
    for (const [what, figures] of [['tree only', result.tree], ['with layout', result.shown]]) {
      console.log(`${what.padEnd(12)} render ${(figures.render * 1000).toFixed(1)} us, deep clone ${(figures.clone * 1000).toFixed(1)} us` +
        ` per drawing (medians): ratio ${(figures.render / figures.clone).toFixed(2)}x (goal: at most 2x)`);
    }
    if (opened.problems.length) console.log(`page problems: ${opened.problems.join('; ')}`);
  } finally {
    await harness.close();
  }
})();
