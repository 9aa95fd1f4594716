// An add-on's side of the local API in plain node, for the tests and the load harness that talk to
// the service without a browser: requests over keep-alive connections, the multipart classify and
// mark bodies, and pairing with a code the service prints.

const crypto = require('node:crypto');
const http = require('node:http');
const net = require('node:net');

const ORIGIN = 'chrome-extension://abcdefghijklmnopabcdefghijklmnop';

const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');
const newKey = () => crypto.randomBytes(16).toString('hex');
const elapsedMs = (started) => Number(process.hrtime.bigint() - started) / 1e6;

class Client {
  constructor(port) {
    this.port = port;
    this.token = null;
    this.agent = new http.Agent({ keepAlive: true, maxSockets: 512 });
  }

  // Resolves with { status, body (text), json (or null), ms }; a failed connection has status 0.
  // A request on a kept-alive connection that the service closed as idle just as it was sent is
  // sent once more on a new connection, as browsers do.
  async request(method, route, headers = {}, body = undefined) {
    const answer = await this.once(method, route, headers, body);
    return answer.closedIdle ? this.once(method, route, headers, body) : answer;
  }

  once(method, route, headers, body) {
    return new Promise((resolve) => {
      const started = process.hrtime.bigint();
      const auth = this.token ? { authorization: `Bearer ${this.token}` } : {};
      const req = http.request({
        host: '127.0.0.1', port: this.port, method, path: route, agent: this.agent,
        headers: { origin: ORIGIN, ...auth, ...headers },
      }, (response) => {
        const chunks = [];
        response.on('data', (c) => chunks.push(c));
        response.on('end', () => {
          const text = Buffer.concat(chunks).toString();
          let json = null;
          try { json = JSON.parse(text); } catch {}
          resolve({ status: response.statusCode, body: text, json, ms: elapsedMs(started) });
        });
      });
      req.on('error', (error) => resolve({
        status: 0, body: error.message, json: null, ms: elapsedMs(started),
        closedIdle: req.reusedSocket && (error.code === 'ECONNRESET' || error.code === 'EPIPE'),
      }));
      req.end(body);
    });
  }

  postJson(route, document, headers = {}) {
    return this.request('POST', route, { 'content-type': 'application/json', ...headers }, JSON.stringify(document));
  }

  upload(route, { body, type }, headers = {}) {
    return this.request('POST', route, { 'content-type': type, ...headers }, body);
  }

  async pair(service) {
    const code = await service.pairingCode();
    const paired = await this.postJson('/v1/extension/pair', {
      protocol_version: 1, pairing_code: code, installation_id: newKey(),
      extension_version: '0.1.0', browser_family: 'chromium', browser_name: 'Chromium', capabilities: ['image_filtering'],
    });
    if (paired.status !== 200) throw new Error(`pairing failed: ${paired.status} ${paired.body}`);
    this.token = paired.json.session_token;
  }

  heartbeat() {
    return this.postJson('/v1/extension/heartbeat', {
      protocol_version: 1, extension_version: '0.1.0', browser_family: 'chromium', browser_name: 'Chromium',
      capabilities: ['image_filtering'], enforcing: true,
    });
  }

  lease() { return this.request('GET', '/v1/extension/lease'); }

  feedback(n) {
    return this.postJson('/v1/feedback', {
      protocol_version: 1, idempotency_key: newKey(), action: 'block', image_sha256: null,
      media_url: `https://images.example.org/f${n}.gif`, page_url: 'https://pages.example.org/gallery',
    });
  }

  // The routes that need no model: the lease, a heartbeat, feedback and a mark; their answers by name.
  async modelFreeRoutes(image, n) {
    return {
      lease: await this.lease(),
      heartbeat: await this.heartbeat(),
      feedback: await this.feedback(n),
      mark: await this.upload('/v1/marks', markBody(image, n)),
    };
  }

  // The models load after the service listens; until then a classify is answered with a retryable
  // error. Resolves with the first answer that is not such an error and that `settled` accepts.
  async classifyOnceReady(image, until, settled = () => true) {
    for (;;) {
      const answer = await this.upload('/v1/classify', classifyBody(image, 'ready'));
      const waiting = answer.json && answer.json.retryable;
      if ((!waiting && settled(answer)) || Date.now() > until) return answer;
      await new Promise((r) => setTimeout(r, 200));
    }
  }

  // Sends the head of an upload with the whole body's length and then only its first `sent` bytes,
  // and ends the connection, as a browser does when the tab closes mid-upload. Resolves, once the
  // service has closed the connection too, with what it answered (often nothing).
  abortedUpload(route, { body, type }, sent) {
    return new Promise((resolve) => {
      const answer = [];
      const socket = net.connect(this.port, '127.0.0.1', () => {
        socket.write(`POST ${route} HTTP/1.1\r\nhost: 127.0.0.1:${this.port}\r\norigin: ${ORIGIN}\r\n` +
          `authorization: Bearer ${this.token}\r\ncontent-type: ${type}\r\ncontent-length: ${body.length}\r\n\r\n`);
        socket.end(body.subarray(0, sent));
      });
      socket.on('data', (chunk) => answer.push(chunk));
      socket.on('error', () => {});
      socket.on('close', () => resolve(Buffer.concat(answer).toString()));
    });
  }

  close() { this.agent.destroy(); }
}

function multipart(metadata, image, imageType = 'image/gif') {
  const boundary = `----tamsel${crypto.randomBytes(8).toString('hex')}`;
  const body = Buffer.concat([
    Buffer.from(`--${boundary}\r\ncontent-disposition: form-data; name="metadata"\r\ncontent-type: application/json\r\n\r\n${metadata}\r\n`),
    Buffer.from(`--${boundary}\r\ncontent-disposition: form-data; name="image"; filename="image"\r\ncontent-type: ${imageType}\r\n\r\n`),
    image, Buffer.from(`\r\n--${boundary}--\r\n`)]);
  return { body, type: `multipart/form-data; boundary=${boundary}` };
}

const PAGE_TITLE = 'Gallery';

// A classify body for `image` as the n-th image of one gallery page.
function classifyBody(image, n, imageType = 'image/gif') {
  return multipart(JSON.stringify({
    protocol_version: 1, media_url: `https://images.example.org/${n}`, page_url: 'https://pages.example.org/gallery',
    image_sha256: sha256(image), content_type: imageType, payload: 'original',
    context: { title: PAGE_TITLE, description: '', nearby_text: '', alt_text: '', hashtags: [] },
    candidates: { link_hrefs: [], embed_urls: [], redirect_targets: [], destination_hints: [] },
  }), image, imageType);
}

function markBody(image, n, key = newKey(), imageType = 'image/gif') {
  return multipart(JSON.stringify({
    protocol_version: 1, idempotency_key: key, image_sha256: sha256(image), payload: 'original',
    media_url: `https://images.example.org/m${n}`, page_url: 'https://pages.example.org/gallery',
  }), image, imageType);
}

module.exports = { Client, ORIGIN, PAGE_TITLE, sha256, newKey, elapsedMs, multipart, classifyBody, markBody };
