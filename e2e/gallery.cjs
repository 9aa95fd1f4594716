// A local web page of test images for the browser tests: a loopback server of its own, the images drawn
// and encoded by the browser itself (JPEG, PNG, WebP) and an animated GIF written out byte by byte,
// and what the page shows around each image, read as a content script reads it.

const http = require('node:http');
const path = require('node:path');

const { animatedGif } = require('./images.cjs');

// Each image links to a shop of its own, on hosts that only a test resolver knows.
const shopLink = (i) => `https://shop${i}.example.net/item/${i}`;

function galleryPage(names, linkOf) {
  const figures = names.map((name, i) => `<figure><a href="${linkOf(i)}">` +
    `<img src="/images/${name}" alt="picture ${i}"></a><figcaption>caption of ${name}</figcaption></figure>`).join('\n');
  return `<!doctype html><html><head><title>Test gallery</title></head><body>${figures}</body></html>`;
}

// Serves `files` (path -> { type, body }), to which more may be added; "/blank" is there from the start.
async function startGallery() {
  const files = { '/blank': { type: 'text/html', body: '<!doctype html><title>blank</title>' } };
  const server = http.createServer((request, response) => {
    const file = files[new URL(request.url, 'http://x').pathname];
    if (!file) { response.writeHead(404); response.end(); return; }
    response.writeHead(200, { 'content-type': file.type, 'cache-control': 'no-store' });
    response.end(file.body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { files, base: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

// The four images, the first three encoded by the browser of `page` (which must show one of the
// gallery's pages), and the page "/gallery" that shows them, the i-th linked to `linkOf(i)`. Fails
// when the browser gave no WebP.
async function addImages(gallery, page, linkOf = shopLink) {
  const drawn = await page.evaluate(() => {
    const canvas = document.createElement('canvas');
    canvas.width = 64; canvas.height = 48;
    const g = canvas.getContext('2d');
    for (let i = 0; i < 8; i += 1) { g.fillStyle = `hsl(${i * 45},70%,50%)`; g.fillRect(i * 8, 0, 8, 48); }
    const encoded = {};
    for (const type of ['image/jpeg', 'image/png', 'image/webp']) encoded[type] = canvas.toDataURL(type, 0.9);
    return encoded;
  });
  if (!drawn['image/webp'].startsWith('data:image/webp')) throw new Error('the browser did not encode a WebP');
  const decoded = (type) => Buffer.from(drawn[type].split(',')[1], 'base64');
  const images = {
    'photo.jpg': { type: 'image/jpeg', body: decoded('image/jpeg') },
    'drawing.png': { type: 'image/png', body: decoded('image/png') },
    'moving.gif': { type: 'image/gif', body: animatedGif() },
    'still.webp': { type: 'image/webp', body: decoded('image/webp') },
  };
  for (const [name, image] of Object.entries(images)) gallery.files[`/images/${name}`] = image;
  gallery.files['/gallery'] = { type: 'text/html', body: galleryPage(Object.keys(images), linkOf) };
  return images;
}

// What `page` shows around each image: { media_url, page_url, title, alt_text, nearby_text, links }.
function seenOnPage(page) {
  return page.evaluate(() => Array.from(document.images, (image) => ({
    media_url: image.src, page_url: location.href, title: document.title, alt_text: image.alt,
    nearby_text: image.closest('figure').querySelector('figcaption').textContent,
    links: [image.closest('a').href],
  })));
}

const imageName = (seen) => path.basename(seen.media_url);

module.exports = { startGallery, addImages, seenOnPage, imageName };
