// The page's served files read as text: no markup sinks in the modules, and a style sheet built only
// from the theme's custom properties. Needs no browser.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');

// The properties of the theme that the style sheet uses, all of them and no others.
const PROPERTIES = [
  ...['background', 'text', 'text-heading', 'text-muted', 'focus', 'surface', 'surface-accent', 'border', 'accent',
    'on-accent', 'accent-text', 'status-success', 'status-warning', 'status-error', 'status-warning-content',
    'status-warning-surface', 'status-error-content', 'status-info-content', 'status-info-surface']
    .map((role) => `--qv-color-${role}`),
  '--qv-font-family',
  ...['xs', 'sm', 'md', 'xl', '2xl'].map((size) => `--qv-font-size-${size}`),
  '--qv-font-weight-bold',
  '--qv-font-line-height-body', '--qv-font-line-height-tight',
  ...[1, 2, 3, 4, 5, 6, 7].map((step) => `--qv-space-${step}`),
  ...['field', 'menu', 'card', 'full'].map((radius) => `--qv-radius-${radius}`),
  '--qv-size-overlay-control',
  '--qv-shadow-card',
];

// The files as page-dump wrote them from the program's asset table.
const asset = (name) => fs.readFileSync(path.join(process.env.TAMSEL_PAGE_DUMP, 'assets', name), 'utf8');
const withoutComments = (css) => css.replace(/\/\*[\s\S]*?\*\//g, '');

test('the modules put no text into the tree as markup', () => {
  for (const name of ['app.js', 'i18n.js', 'render.js']) {
    const found = asset(name).match(/innerHTML|outerHTML|insertAdjacentHTML|document\.write|\beval\(|new Function/g);
    assert.equal(found, null, `${name}: ${found}`);
  }
});

test('the style sheet uses exactly the theme properties the page relies on, and the theme has them', () => {
  const css = withoutComments(asset('styles.css'));
  const used = new Set(css.match(/--qv-[a-z0-9-]+/g));
  assert.deepEqual([...used].sort(), [...PROPERTIES].sort());
  const tokens = asset('tokens.css');
  for (const name of PROPERTIES) assert.match(tokens, new RegExp(`^\\s*${name}:`, 'm'), name);
});

test('the style sheet names no colour of its own', () => {
  const css = withoutComments(asset('styles.css'));
  const allowed = /^(-?\d+(\.\d+)?(px|%)?|0|solid|dashed|none|transparent|inherit|currentcolor|calc|[()*+/-])$/i;
  for (const [, property, value] of css.matchAll(/([a-z-]+)\s*:\s*([^;{}]+);/g)) {
    if (property === 'color-scheme' || !/color|background|border|outline|shadow|fill|stroke/.test(property)) continue;
    const words = value.replace(/var\(--qv-[a-z0-9-]+\)/g, ' ').split(/[\s,]+|(?=[()])|(?<=[()])/).filter(Boolean);
    for (const word of words) assert.match(word, allowed, `${property}: ${value}`);
  }
  assert.equal(css.match(/#[0-9a-f]{3,8}\b|\b(rgb|rgba|hsl|hsla|hwb|lab|lch|oklab|oklch|color)\(/gi), null);
});
