// The two models' tensors for a table of rasters, pinned by the SHA-256 of their float bytes. The
// digests were taken from the first, plain implementation of the resize (one float per sample,
// taps summed in order); the faster resize must give the same tensors bit for bit, so that the
// models' scores do not move.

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
                        v = static_cast<unsigned>(std::clamp<int>(
                            static_cast<int>((x * (c + 1) + y * (3 - c % 3)) / 8 % 256) + int(rng() % 9) - 4,
                            0, 255));
                        break;
                    case Pattern::Edges:
                        v = ((x / 13 + y / 7 + c) % 2) * 255;
                        break;
                    case Pattern::Stripes:
                        v = (x % 5 < 2 ? 250 : 3) ^ static_cast<unsigned>(c * 40);
                        break;
                }
                const std::size_t at = ((std::size_t{y} * w + x) * channels + c) * sample;
                if (sample == 2) {
                    const auto wide = static_cast<std::uint16_t>(v * 257 + rng() % 257);
                    std::memcpy(r.bytes.data() + at, &wide, 2);
                } else {
                    r.bytes[at] = static_cast<std::uint8_t>(v);
                }
            }
    return r;
}

std::string digest_of(const ImageTensor& tensor) {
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
    const Row rows[] = {
        {"1024 x 768 photo rgb", make(1024, 768, PixelLayout::Rgb8, Pattern::Photo, 1),
         "9283b3d7d01dc5a6542f923d78c8bdd95facfc206d71c139c4ba0413f9a6fe42",
         "456de701687a7d9d36bb9aa89ee225710b37ee8db02a327c85aeae3c2319ef93"},
        {"1000 x 500 noise grey", make(1000, 500, PixelLayout::Grey8, Pattern::Noise, 2),
         "f4cddb355105392b8a6bde1dacc6e92f1509e383f511e721053437e4c389a193",
         "5aebed43f9d7ec3d5384a0e727340e57577e03c604c56c5954f80fec97d2611d"},
        {"500 x 1001 noise rgba", make(500, 1001, PixelLayout::Rgba8, Pattern::Noise, 3),
         "f2e25c5c5f6d5cdde0922c35c5b476ecba2e9ced36c0bef3692472768d36048e",
         "14fbdb8d7be454a669620b11385c30951f79969b76d71ef2afb2a798d02b7800"},
        {"333 x 777 edges grey alpha", make(333, 777, PixelLayout::GreyAlpha8, Pattern::Edges, 4),
         "cc81025fc84b56d91a119d7d49c136942b811b49073a972112162bcdbb003b10",
         "d1b52f9c5a1f2beb8c88ff70fa0ee7406e80d248b88bbcd078d468e3e396fce6"},
        {"40 x 30 photo rgb 16-bit", make(40, 30, PixelLayout::Rgb16, Pattern::Photo, 5),
         "683224039d56d68e32d92042854405059b5d7fd4d70f7a8060981a2c584d59f5",
         "04e440db792a22089104b723470cfabcb4acabf91eac4b7e3d28d170ce375335"},
        {"7 x 5 noise rgb, enlarged", make(7, 5, PixelLayout::Rgb8, Pattern::Noise, 6),
         "0da66bd13a7bda3d386e1b294a5ef9047c738218377fc8baec4ef99c6ed93d15",
         "3f531b51be153fc9befcaf046958a9a0cea61651bcaf39bf4b07f819ace551ee"},
        {"640 x 320 edges rgb", make(640, 320, PixelLayout::Rgb8, Pattern::Edges, 7),
         "eef074277a41f4b11684f8d4f3af72e684077b22708882a15c7a990af41ad22f",
         "f35464a6ba508e6ca90741a9f5b273023ff0f33d28f5aab31a77bee4dfea04b0"},
        {"2000 x 300 stripes rgba", make(2000, 300, PixelLayout::Rgba8, Pattern::Stripes, 8),
         "25b66f2d86930ffc5dafd62d1c72c504e2bbe415f03a44dd34f30f91adde75cb",
         "b0eedf55cf0083dcecc15167feed598fd68e958b6c16fc057dadd5b008e776a3"},
        {"384 x 384 noise rgb, copied", make(384, 384, PixelLayout::Rgb8, Pattern::Noise, 9),
         "6c469d474a82e6d3650c8eb23797b3ed56c1ac45d915ad29b701d18ccba59fe0",
         "e8220c9a4a4d8a40c9aae1aaec070d5485f32af8e59be481ada976e984991acf"},
        {"320 x 200 photo rgb, letterbox copied", make(320, 200, PixelLayout::Rgb8, Pattern::Photo, 10),
         "8cddf1e3c460495f2cadea222d5cfa4e605c6840a2db3c2a5f5ddb90e8c7e603",
         "6ac0f06196da9329771a6fa942836417f285697ac88feecbedfea25d953d9ab9"},
        {"321 x 385 edges rgb, one past", make(321, 385, PixelLayout::Rgb8, Pattern::Edges, 11),
         "7311080b8399a672d8fd8826dbb54fe854c799c880de36a5a02490e63df7b10c",
         "ca639c054ffd888db42902c9451ff8aceff5fa1ec98f058e5c16e55fe80b048d"},
        {"300 x 4000 photo grey, tall", make(300, 4000, PixelLayout::Grey8, Pattern::Photo, 12),
         "330dd8f15dee061c178c1e04f00d90306711b7ece821e3bee80a6994c74940e3",
         "8b9b9358d532e8ffce5f495f20ef7d50e77c3815965d9c3adc7d50f3ae1e43f1"},
        {"97 x 61 stripes grey alpha 16-bit", make(97, 61, PixelLayout::GreyAlpha16, Pattern::Stripes, 13),
         "31240cf50ccda37970307be7c7667ef17737155fb9f45aabc1c44bb9e5c39dee",
         "e45a438f1a6c12a55f0d22d27c8ac11dd1be371d5795f322e472a85a899b30c4"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto marqo = preprocess_marqo(row.raster);
        const auto nudenet = preprocess_nudenet(row.raster);
        ASSERT_TRUE(marqo);
        ASSERT_TRUE(nudenet);
        EXPECT_EQ(digest_of(*marqo), row.marqo);
        EXPECT_EQ(digest_of(*nudenet), row.nudenet);
    }
}

}  // namespace
}  // namespace tamsel::imaging
