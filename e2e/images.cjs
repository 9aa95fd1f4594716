// Test images written out byte by byte, for the browser test and the load harness.

// A two-frame animated GIF, 16 by 16, whose first colour takes `shade` (each shade gives other
// bytes), written out with a clear code before every pair of pixels so that every code stays three
// bits wide.
function animatedGif(shade = 0) {
  const size = 16;
  const bytes = [...Buffer.from('GIF89a'), size, 0, size, 0, 0xf1, 0, 0,
    0xff, shade & 0xff, (shade >> 8) & 0xff, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00];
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

module.exports = { animatedGif };
