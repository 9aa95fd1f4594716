// Start-up and transport of the window page. The application draws by calling
// window.tamsel.render(model); a model sent before this module ran waits in window.tamselPending.
// Intents go back as JSON texts over the web view's channel, window.ipc.postMessage.

import { translator } from './i18n.js';
import { render } from './render.js';

const MESSAGE_LIMIT = 500;

let latest = null;
let t = null;

function send(intent) {
  window.ipc.postMessage(JSON.stringify(intent));
}

// At most MESSAGE_LIMIT UTF-16 units, well-formed: the application's reader refuses a text with a
// lone surrogate. A pair that the cut would split is left out whole.
function messageText(text) {
  let end = text.length;
  if (end > MESSAGE_LIMIT) {
    const last = text.charCodeAt(MESSAGE_LIMIT - 1);
    end = last >= 0xd800 && last <= 0xdbff ? MESSAGE_LIMIT - 1 : MESSAGE_LIMIT;
  }
  return text.slice(0, end).toWellFormed();
}

function describe(thrown) {
  if (thrown instanceof Error) return `${thrown.name}: ${thrown.message}`;
  return String(thrown);
}

function errorName(thrown) {
  return thrown instanceof Error ? thrown.name : 'thrown';
}

function reportPageError(kind, text) {
  send({ intent: 'page_error', kind, message: messageText(text) });
}

function reportTolerated(site, thrown) {
  reportPageError('error', `tolerated at ${site}: ${errorName(thrown)}`);
}

function reportFailure(code, thrown) {
  reportPageError('error', `${code}: ${errorName(thrown)}`);
}

function copy(text) {
  return navigator.clipboard.writeText(text).then(
    () => true,
    (thrown) => {
      reportTolerated('ui.clipboard', thrown);
      return false;
    });
}

function draw() {
  if (!t) return;
  document.title = t('app.name');
  const root = document.getElementById('app');
  if (root && latest != null) render(root, latest, { t, send, copy });
}

window.addEventListener('error', (event) => {
  reportPageError('error', describe(event.error !== undefined && event.error !== null ? event.error : event.message));
});
window.addEventListener('unhandledrejection', (event) => {
  reportPageError('unhandled_rejection', describe(event.reason));
});

window.tamsel = {
  render(model) {
    latest = model;
    draw();
  },
};
if (window.tamselPending !== undefined) latest = window.tamselPending;

fetch('locales.json')
  .then((response) => {
    if (!response.ok) throw new Error(`locales.json answered ${response.status}`);
    return response.json();
  })
  .then((catalog) => {
    t = translator(catalog);
    draw();
  }, (thrown) => reportFailure('ui.locales_load_failed', thrown));
