// Test images written out byte by byte, for the browser test and the load harness.

const crypto = require('node:crypto');
const zlib = require('node:zlib');

// A two-frame animated GIF, 16 by 16, whose first colour is red `red`, green and blue from the low
// 16 bits of `shade`, the next 8 bits in the fourth colour, which no pixel uses (each shade gives
// other bytes), written out with a clear code before every pair of pixels so that every code stays
// three bits wide.
function animatedGif(shade = 0, red = 0xff) {
  const size = 16;
  const bytes = [...Buffer.from('GIF89a'), size, 0, size, 0, 0xf1, 0, 0,
    red, shade & 0xff, (shade >> 8) & 0xff, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff,
    (shade >> 16) & 0xff, 0x00, 0x00];
  bytes.push(0x21, 0xff, 11, ...Buffer.from('NETSCAPE2.0'), 3, 1, 0, 0, 0);
  for (const colour of [0, 1]) {
    bytes.push(0x21, 0xf9, 4, 0, 10, 0, 0, 0);
    bytes.push(0x2c, 0, 0, 0, 0, size, 0, size, 0, 0);
    const codes = [];
    for (let i = 0; i < size * size; i += 2) codes.push(4, (colour + (i >> 4)) % 2 ? 2 : colour, colour);
    codes.push(5);
    const packed = [];
    let bits = 0; let count = 0;
    for (const code of codes) {
      bits |= code << count; count += 3;
      while (count >= 8) { packed.push(bits & 0xff); bits >>= 8; count -= 8; }
    }
    if (count > 0) packed.push(bits & 0xff);
    bytes.push(2);
    for (let at = 0; at < packed.length; at += 255) {
      const block = packed.slice(at, at + 255);
      bytes.push(block.length, ...block);
    }
    bytes.push(0);
  }
  bytes.push(0x3b);
  return Buffer.from(bytes);
}

// The n-th of 1024 blue and white GIFs (a little green and red tell them apart), which the tiny
// stand-in classifier clears.
function blueGif(n) {
  return animatedGif(0xff00 | (n % 64), Math.floor(n / 64) % 16);
}

const CRC_TABLE = Int32Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
  return c;
});

const crc32 = (bytes) => {
  let c = 0xffffffff;
  for (let i = 0; i < bytes.length; i += 1) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};

function pngChunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// The same picture under other bytes (so another SHA-256, never reused): a PNG with a text chunk
// after its header, a JPEG with a comment after its start marker, each holding `tag`.
function retagged(image, tag) {
  const text = Buffer.from(String(tag), 'latin1');
  if (image.subarray(1, 4).toString('latin1') === 'PNG') {
    const afterHeader = 8 + 8 + 13 + 4;
    return Buffer.concat([image.subarray(0, afterHeader),
      pngChunk('tEXt', Buffer.concat([Buffer.from('Comment\0', 'latin1'), text])), image.subarray(afterHeader)]);
  }
  if (image[0] === 0xff && image[1] === 0xd8) {
    const length = Buffer.alloc(2);
    length.writeUInt16BE(text.length + 2, 0);
    return Buffer.concat([image.subarray(0, 2), Buffer.from([0xff, 0xfe]), length, text, image.subarray(2)]);
  }
  throw new Error('retagged: neither a PNG nor a JPEG');
}

// A PNG of random RGB pixels, side x side, its image data in stored (uncompressed) deflate blocks:
// about 3 * side * side bytes, different every time. 2040 gives just under the 12 MiB image limit.
function noisePng(side) {
  const chunk = pngChunk;
  const header = Buffer.alloc(13);
  header.writeUInt32BE(side, 0);
  header.writeUInt32BE(side, 4);
  header.set([8, 2, 0, 0, 0], 8);  // 8-bit RGB, no interlace
  const rows = crypto.randomBytes((side * 3 + 1) * side);
  for (let y = 0; y < side; y += 1) rows[y * (side * 3 + 1)] = 0;  // filter: none
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(rows, { level: 0 })), chunk('IEND', Buffer.alloc(0))]);
}

module.exports = { animatedGif, blueGif, noisePng, retagged };
