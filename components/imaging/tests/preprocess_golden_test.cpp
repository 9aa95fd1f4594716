// The two models' tensors for a table of rasters, pinned by the SHA-256 of their float bytes. The
// digests were taken from the first, plain implementation of the resize (one float per sample,
// taps summed in order), NudeNet's from the portable loops (TAMSEL_IMAGING_SCALAR) of the centred
// letterbox; the faster resize must give the same tensors bit for bit, so that the models' scores
// do not move.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <span>
#include <string>

#include "tamsel/domain/media.hpp"
#include "tamsel/imaging/preprocess.hpp"

namespace tamsel::imaging {
namespace {

enum class Pattern : std::uint8_t { Noise, Photo, Edges, Stripes };

// Deterministic content: noise exercises every value, the photo smooth gradients, edges the
// filters' overshoot (clamped at both ends), stripes a period close to the taps' width.
Raster make(std::uint32_t w, std::uint32_t h, PixelLayout layout, Pattern pattern, unsigned seed) {
    // The standard fixes the numbers mt19937 gives for a seed, so the rasters can be rebuilt
    // anywhere. Taking them with % keeps that, where a standard distribution may differ between
    // libraries. The loop order and the number of draws per sample are part of the content: one
    // draw more shifts every later draw and with it the digests.
    std::mt19937 rng(seed);
    const std::size_t channels = channels_of(layout);
    const std::size_t sample = sample_bytes(layout);
    Raster r{.width = w, .height = h, .layout = layout, .bytes = {}};
    r.bytes.resize(std::size_t{w} * h * channels * sample);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (std::size_t c = 0; c < channels; ++c) {
                unsigned v = 0;
                switch (pattern) {
                    case Pattern::Noise:
                        v = rng() % 256;
                        break;
                    case Pattern::Photo:
                        // The gradient climbs by c + 1 per column and by 3 - c % 3 per row, in
                        // eighths: at x = 100, y = 50, c = 1 it is (200 + 100) / 8 = 37, and the
                        // noise of -4 to 4 makes it 33 to 41. The sum is taken as int because a
                        // gradient of 0 can go to -4, which the clamp must see as negative and not
                        // as a huge unsigned value.
                        v = static_cast<unsigned>(std::clamp<int>(
                            static_cast<int>((x * (c + 1) + y * (3 - c % 3)) / 8 % 256) + int(rng() % 9) - 4,
                            0, 255));
                        break;
                    case Pattern::Edges:
                        // A checkerboard of cells 13 wide and 7 high, flipped from one channel to
                        // the next: the first pixel of an RGB raster is 0, 255, 0. It draws no
                        // random number, so the seed does not matter to an 8-bit raster of this
                        // pattern.
                        v = ((x / 13 + y / 7 + c) % 2) * 255;
                        break;
                    case Pattern::Stripes:
                        // Two bright columns, then three dark. The XOR gives each channel its own
                        // pair of levels and stays within a byte: 250 and 3 become 210 and 43 in
                        // channel 1, and 130 and 123 in channel 3.
                        v = (x % 5 < 2 ? 250 : 3) ^ static_cast<unsigned>(c * 40);
                        break;
                }
                const std::size_t at = ((std::size_t{y} * w + x) * channels + c) * sample;
                if (sample == 2) {
                    // v * 257 spreads a byte over 16 bits and the second term fills the low part,
                    // so 250 becomes 64,250 to 64,506. This is a draw of its own, after the one a
                    // noise or photo sample made in the switch.
                    const auto wide = static_cast<std::uint16_t>(v * 257 + rng() % 257);
                    std::memcpy(r.bytes.data() + at, &wide, 2);
                } else {
                    r.bytes[at] = static_cast<std::uint8_t>(v);
                }
            }
    return r;
}

std::string digest_of(const ImageTensor& tensor) {
    // Hashes the floats as they lie in memory, so a single changed bit shows, even 0.0 turned into
    // -0.0, which == would accept. The digests therefore hold for hosts with the byte order they
    // were taken on.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(tensor.data.data());
    return domain::sha256_to_hex(domain::sha256_of(std::span(bytes, tensor.data.size() * sizeof(float))));
}

TEST(PreprocessGolden, TensorsStayBitForBit) {
    struct Row {
        const char* name;
        Raster raster;
        const char* marqo;
        const char* nudenet;
    };
    // Both digests of a row belong to the exact raster built beside them, so a new size, layout or
    // pattern needs new digests.
    const Row rows[] = {
        {"1024 x 768 photo rgb", make(1024, 768, PixelLayout::Rgb8, Pattern::Photo, 1),
         "9283b3d7d01dc5a6542f923d78c8bdd95facfc206d71c139c4ba0413f9a6fe42",
         "7d5edc2d3dff1c01ea9fcae78b175d70ae02512daafed894641c7b9a39a8d85c"},
        {"1000 x 500 noise grey", make(1000, 500, PixelLayout::Grey8, Pattern::Noise, 2),
         "f4cddb355105392b8a6bde1dacc6e92f1509e383f511e721053437e4c389a193",
         "74d19e2a8aba2ae514e4099ce63880e4d37d1c7219dc3c4e59d5eb2f09f0c01a"},
        {"500 x 1001 noise rgba", make(500, 1001, PixelLayout::Rgba8, Pattern::Noise, 3),
         "f2e25c5c5f6d5cdde0922c35c5b476ecba2e9ced36c0bef3692472768d36048e",
         "99268683e9e634c4dc1e06240709a14a01be4874cae700aa21f2ca65f8345e37"},
        {"333 x 777 edges grey alpha", make(333, 777, PixelLayout::GreyAlpha8, Pattern::Edges, 4),
         "cc81025fc84b56d91a119d7d49c136942b811b49073a972112162bcdbb003b10",
         "baace9059a5b91f3eaad7ff0f4d6f89d0eeb9b4fed9e8ffd364247deb9a3b3c9"},
        {"40 x 30 photo rgb 16-bit", make(40, 30, PixelLayout::Rgb16, Pattern::Photo, 5),
         "683224039d56d68e32d92042854405059b5d7fd4d70f7a8060981a2c584d59f5",
         "44efb8c655705155585dd33116003702cea16ece8254da012d78fe5e8b45439e"},
        {"7 x 5 noise rgb, enlarged", make(7, 5, PixelLayout::Rgb8, Pattern::Noise, 6),
         "0da66bd13a7bda3d386e1b294a5ef9047c738218377fc8baec4ef99c6ed93d15",
         "904bfd84eed5c0276a34d1c564967d4227a10c955fc7f23c04d062893e06578b"},
        {"640 x 320 edges rgb", make(640, 320, PixelLayout::Rgb8, Pattern::Edges, 7),
         "eef074277a41f4b11684f8d4f3af72e684077b22708882a15c7a990af41ad22f",
         "2bfdcd7f902bae97bdd4751eeedc71da7603be6ea388f1942eb33206c77a5b55"},
        {"2000 x 300 stripes rgba", make(2000, 300, PixelLayout::Rgba8, Pattern::Stripes, 8),
         "25b66f2d86930ffc5dafd62d1c72c504e2bbe415f03a44dd34f30f91adde75cb",
         "46eec748e83530412cc9d270a28b79337ecdbd43428bb183ca4d4458db8347a4"},
        {"384 x 384 noise rgb, copied", make(384, 384, PixelLayout::Rgb8, Pattern::Noise, 9),
         "6c469d474a82e6d3650c8eb23797b3ed56c1ac45d915ad29b701d18ccba59fe0",
         "e869e22e07f19602d9f62c927358e0726f2b2baf44e52bd39b8cb4d4ec32a9fb"},
        {"320 x 200 photo rgb, copied into the letterbox", make(320, 200, PixelLayout::Rgb8, Pattern::Photo, 10),
         "8cddf1e3c460495f2cadea222d5cfa4e605c6840a2db3c2a5f5ddb90e8c7e603",
         "427d0c8455a69f155ade71fda5da44c7d041efdaf33ef76687093bdb06b203a9"},
        {"321 x 385 edges rgb, one past", make(321, 385, PixelLayout::Rgb8, Pattern::Edges, 11),
         "7311080b8399a672d8fd8826dbb54fe854c799c880de36a5a02490e63df7b10c",
         "84f4a6ad797d392365b7876c5fb1e14c34ed1365585c6069ba1d671c95dab20e"},
        {"300 x 4000 photo grey, tall", make(300, 4000, PixelLayout::Grey8, Pattern::Photo, 12),
         "330dd8f15dee061c178c1e04f00d90306711b7ece821e3bee80a6994c74940e3",
         "1b63e648def85846158aaad10034e055348c709373ce1217b43256f7960b6580"},
        {"97 x 61 stripes grey alpha 16-bit", make(97, 61, PixelLayout::GreyAlpha16, Pattern::Stripes, 13),
         "31240cf50ccda37970307be7c7667ef17737155fb9f45aabc1c44bb9e5c39dee",
         "c6333f21c77815bb64a69efbe3d6838db259a2a79ea9960903002f8d60593f31"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto marqo = preprocess_marqo(row.raster);
        const auto nudenet = preprocess_nudenet(row.raster);
        // ASSERT leaves the test at a refused raster before the results are dereferenced. The
        // digests use EXPECT, so one changed model does not hide the other or the later rows.
        ASSERT_TRUE(marqo);
        ASSERT_TRUE(nudenet);
        EXPECT_EQ(digest_of(*marqo), row.marqo);
        EXPECT_EQ(digest_of(*nudenet), row.nudenet);
    }
}

}  // namespace
}  // namespace tamsel::imaging
