// The add-on's service worker: it pairs with the local service, then fetches page images itself and
// posts them with what the page showed around them. The test calls these functions in the worker.
// Paired from the service's connect page (connect.js), it also sends heartbeats, as the add-on does.

const PROTOCOL = 1;
const CAPABILITIES = ['image_filtering', 'context_extraction', 'feedback'];
let service = null;  // { base, token }
let beating = null;  // the heartbeat timer
self.heartbeats = [];  // each heartbeat's answer, in order

const hex = (bytes) => Array.from(new Uint8Array(bytes), (b) => b.toString(16).padStart(2, '0')).join('');
const newKey = () => hex(crypto.getRandomValues(new Uint8Array(16)));

async function answer(response) {
  const text = await response.text();
  let body = null;
  try { body = text ? JSON.parse(text) : null; } catch { body = text; }
  return { status: response.status, body };
}

async function call(path, init = {}) {
  const headers = { ...(init.headers || {}) };
  if (service.token) headers.authorization = `Bearer ${service.token}`;
  return answer(await fetch(service.base + path, { ...init, headers }));
}

const postJson = (path, document) =>
  call(path, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(document) });

self.pair = async (base, code) => {
  service = { base, token: null };
  const installation = (await chrome.storage.local.get('installation_id')).installation_id || newKey();
  await chrome.storage.local.set({ installation_id: installation });
  const reply = await postJson('/v1/extension/pair', {
    protocol_version: PROTOCOL,
    pairing_code: code,
    installation_id: installation,
    extension_version: chrome.runtime.getManifest().version,
    browser_family: 'chromium',
    browser_name: 'Chromium',
    capabilities: CAPABILITIES,
  });
  if (reply.status === 200 && reply.body && reply.body.session_token) {
    service.token = reply.body.session_token;
    await chrome.storage.local.set({ session_token: service.token, base });
  }
  return reply;
};

// Takes up the token kept from an earlier pairing, as after a browser restart.
self.resume = async () => {
  const kept = await chrome.storage.local.get(['session_token', 'base']);
  service = { base: kept.base, token: kept.session_token };
  return Boolean(service.token);
};

async function imagePart(mediaUrl) {
  const response = await fetch(mediaUrl);
  const bytes = await response.arrayBuffer();
  return { bytes, type: response.headers.get('content-type'), sha256: hex(await crypto.subtle.digest('SHA-256', bytes)) };
}

function classifyForm(image, seen) {
  const metadata = {
    protocol_version: PROTOCOL,
    media_url: seen.media_url,
    page_url: seen.page_url,
    image_sha256: image.sha256,
    content_type: image.type,
    payload: 'original',
    context: {
      title: seen.title, description: '', nearby_text: seen.nearby_text, alt_text: seen.alt_text, hashtags: [],
    },
    candidates: { link_hrefs: seen.links, embed_urls: [], redirect_targets: [], destination_hints: [] },
  };
  const form = new FormData();
  form.append('metadata', new Blob([JSON.stringify(metadata)], { type: 'application/json' }));
  form.append('image', new Blob([image.bytes], { type: image.type }), 'image');
  return form;
}

// `seen` is what the page showed around the image: { media_url, page_url, title, alt_text, nearby_text, links }.
self.classify = async (seen) => {
  const image = await imagePart(seen.media_url);
  const reply = await call('/v1/classify', { method: 'POST', body: classifyForm(image, seen) });
  return { ...reply, image_sha256: image.sha256 };
};

// The classify request that `classify` would send, as bytes: { token, type, body (base64) }.
self.classifyRequest = async (seen) => {
  const encoded = new Request(service.base, { method: 'POST', body: classifyForm(await imagePart(seen.media_url), seen) });
  const bytes = new Uint8Array(await encoded.arrayBuffer());
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return { token: service.token, type: encoded.headers.get('content-type'), body: btoa(binary) };
};

// A classify of an image of `size` bytes made here (a JPEG's first bytes, then zeros), with its own digest.
self.classifySized = async (seen, size) => {
  const bytes = new Uint8Array(size);
  bytes.set([0xff, 0xd8, 0xff, 0xe0]);
  const image = { bytes, type: 'image/jpeg', sha256: hex(await crypto.subtle.digest('SHA-256', bytes)) };
  return call('/v1/classify', { method: 'POST', body: classifyForm(image, seen) });
};

// A classify body sent as it is, under the content type given.
self.classifyRaw = (body, type) => call('/v1/classify', { method: 'POST', headers: { 'content-type': type }, body });

// The token in use, which the next calls go without (none: they go with `token`).
self.swapToken = (token) => {
  const held = service.token;
  service.token = token;
  return held;
};

self.feedback = async (seen, action) => {
  const key = newKey();
  const image = await imagePart(seen.media_url);
  const reply = await postJson('/v1/feedback', {
    protocol_version: PROTOCOL, idempotency_key: key, action, image_sha256: image.sha256,
    media_url: seen.media_url, page_url: seen.page_url,
  });
  return { ...reply, idempotency_key: key };
};

self.undoFeedback = (key) => postJson('/v1/feedback/undo', { protocol_version: PROTOCOL, idempotency_key: key });

self.markSafe = async (seen) => {
  const key = newKey();
  const image = await imagePart(seen.media_url);
  const metadata = {
    protocol_version: PROTOCOL, idempotency_key: key, image_sha256: image.sha256, payload: 'original',
    media_url: seen.media_url, page_url: seen.page_url,
  };
  const form = new FormData();
  form.append('metadata', new Blob([JSON.stringify(metadata)], { type: 'application/json' }));
  form.append('image', new Blob([image.bytes], { type: image.type }), 'image');
  const reply = await call('/v1/marks', { method: 'POST', body: form });
  return { ...reply, idempotency_key: key, image_sha256: image.sha256 };
};

self.checkLinks = (pageOrigin, entries) =>
  postJson('/v1/links/check', { protocol_version: PROTOCOL, page_origin: pageOrigin, surface: 'search', entries });

self.lease = () => call('/v1/extension/lease');

self.heartbeat = async () => {
  const reply = await postJson('/v1/extension/heartbeat', {
    protocol_version: PROTOCOL, extension_version: chrome.runtime.getManifest().version,
    browser_family: 'chromium', browser_name: 'Chromium', capabilities: CAPABILITIES, enforcing: true,
  });
  self.heartbeats.push(reply);
  return reply;
};

// The connect page's code, paired with the page's own origin (the local service that served it); on
// success the first heartbeat goes at once and the next ones at the interval the service gave.
chrome.runtime.onMessage.addListener((message, sender, reply) => {
  const page = sender.tab && sender.url ? new URL(sender.url) : null;
  if (message.kind !== 'pair_from_page' || !page || page.origin !== message.base || page.hostname !== '127.0.0.1' ||
      page.pathname !== '/v1/extension/connect') {
    return false;
  }
  (async () => {
    const paired = await self.pair(message.base, message.code);
    if (paired.status !== 200 || !service.token) return false;
    clearInterval(beating);
    await self.heartbeat();
    beating = setInterval(() => { self.heartbeat().catch(() => {}); }, paired.body.heartbeat_interval_seconds * 1000);
    return true;
  })().then(reply, () => reply(false));
  return true;
});
