/*
 * Tests perceptual_hash on grey buffers, from refused input through fixed reference values to
 * properties that must hold for whole groups of images. The images come from a seeded generator,
 * so each run sees the same pixels. The last tests rely on the hash reducing an image to a grid of
 * 32 by 32 cells, and compare two images that should give the same grid or differ only in
 * brightness.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "tamsel/domain/media.hpp"

namespace tamsel::domain {
namespace {

// A reproducible noise image (64-bit LCG, top byte of each state).
std::vector<std::uint8_t> noise(std::size_t width, std::size_t height, std::uint64_t seed) {
    std::vector<std::uint8_t> pixels(width * height);
    std::uint64_t state = seed;
    for (auto& pixel : pixels) {
        // Unsigned arithmetic wraps modulo 2^64, which the generator relies on. Changing either
        // constant changes the images and invalidates the reference hashes below.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of such a generator repeat after short periods, so the top byte is taken.
        pixel = static_cast<std::uint8_t>(state >> 56);
    }
    return pixels;
}

std::string hash_hex(std::size_t width, std::size_t height, const std::vector<std::uint8_t>& pixels) {
    auto hash = perceptual_hash(width, height, pixels);
    // An ASSERT cannot be used in a function that returns a value. A failed hash is recorded here
    // and yields an empty string, which matches no 16-digit text.
    EXPECT_TRUE(hash.has_value());
    return hash ? perceptual_hash_to_hex(*hash) : std::string();
}

TEST(PerceptualHash, RefusesEmptyAndMismatchedBuffers) {
    struct Row {
        const char* name;
        std::size_t width;
        std::size_t height;
        std::size_t length;
        Error::Code code;
        const char* text;
    };
    // The check for a zero side comes first, so 5 by 0 with 7 bytes reports no pixels. In the last
    // row the product of the sides does not fit in size_t and must count as a mismatch.
    const Row rows[] = {
        {"zero width, empty buffer", 0, 5, 0, Error::Code::NoPixels, "the image has no pixels"},
        {"zero height wins over a wrong length", 5, 0, 7, Error::Code::NoPixels, "the image has no pixels"},
        {"3x3 with 8 bytes", 3, 3, 8, Error::Code::DimensionMismatch,
         "the pixel buffer does not match the stated dimensions"},
        {"3x3 with 10 bytes", 3, 3, 10, Error::Code::DimensionMismatch,
         "the pixel buffer does not match the stated dimensions"},
        {"size overflow", std::numeric_limits<std::size_t>::max(), 2, 2, Error::Code::DimensionMismatch,
         "the pixel buffer does not match the stated dimensions"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<std::uint8_t> pixels(row.length, 9);
        const auto hash = perceptual_hash(row.width, row.height, pixels);
        ASSERT_FALSE(hash.has_value());
        EXPECT_EQ(hash.error().code, row.code);
        EXPECT_EQ(hash.error().message, row.text);
    }
}

TEST(PerceptualHash, FlatImagesHashToZero) {
    EXPECT_EQ(hash_hex(1, 1, {200}), "0000000000000000");
    EXPECT_EQ(hash_hex(100, 80, std::vector<std::uint8_t>(8000, 77)), "0000000000000000");
    EXPECT_EQ(hash_hex(7, 3, std::vector<std::uint8_t>(21, 255)), "0000000000000000");
}

// Values computed by an independent double-precision implementation of the same algorithm.
TEST(PerceptualHash, MatchesReferenceValues) {
    struct Row {
        std::size_t width;
        std::size_t height;
        std::uint64_t seed;
        const char* hex;
    };
    // The sizes cover sides that do not divide evenly into 32 cells, such as 33 by 47, sides below
    // 32, and a single row of pixels.
    const Row rows[] = {
        {320, 240, 1, "9691eb97e340b314"},
        {33, 47, 7, "e864fcf1d2e82072"},
        {10, 7, 3, "3ff9c6c044b9d016"},
        {100, 1, 5, "000000000000000c"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.hex);
        EXPECT_EQ(hash_hex(row.width, row.height, noise(row.width, row.height, row.seed)), row.hex);
    }
}

TEST(PerceptualHash, NoiseSetsAtMostThirtyOneBitsAndNeverBitZero) {
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        const auto pixels = noise(64, 64, seed);
        const auto hash = perceptual_hash(64, 64, pixels);
        ASSERT_TRUE(hash.has_value());
        // Bit 0 stays clear, which leaves 63 bits. At most 31 of 63 values can lie strictly above
        // their median, and the bound equals that.
        EXPECT_LE(std::popcount(hash->value), 31);
        EXPECT_GE(std::popcount(hash->value), 25);
        EXPECT_EQ(hash->value & 1U, 0U);
    }
}

TEST(PerceptualHash, DoubledImageOfBlocksEqualsItsSource) {
    const auto source = noise(32, 32, 11);
    std::vector<std::uint8_t> doubled(64 * 64);
    for (std::size_t y = 0; y < 64; ++y) {
        // Each source pixel becomes a 2 by 2 block: x = 5, y = 3 reads source index 1 * 32 + 2 =
        // 34. A cell then covers four equal pixels.
        for (std::size_t x = 0; x < 64; ++x) doubled[y * 64 + x] = source[(y / 2) * 32 + x / 2];
    }
    EXPECT_EQ(hash_hex(64, 64, doubled), hash_hex(32, 32, source));
}

TEST(PerceptualHash, SmallImageRepeatsPixelsAcrossCells) {
    // Below 32 pixels every cell covers exactly one pixel, the one at its lower bound.
    const std::size_t width = 10;
    const std::size_t height = 7;
    const auto small = noise(width, height, 3);
    std::vector<std::uint8_t> spread(32 * 32);
    for (std::size_t r = 0; r < 32; ++r) {
        // Multiplying before dividing matters, since height / 32 alone would be 0. For r = c = 31
        // the row is 217 / 32 = 6 and the column 310 / 32 = 9, the last pixel.
        for (std::size_t c = 0; c < 32; ++c) spread[r * 32 + c] = small[(r * height / 32) * width + c * width / 32];
    }
    EXPECT_EQ(hash_hex(width, height, small), hash_hex(32, 32, spread));
}

TEST(PerceptualHash, BrightnessShiftLeavesTheHash) {
    auto pixels = noise(96, 64, 5);
    // Halving limits the values to 127, so adding 40 reaches at most 167. Without it 250 + 40
    // would wrap to 34 and the shift would no longer be uniform.
    for (auto& p : pixels) p = static_cast<std::uint8_t>(p / 2);
    auto brighter = pixels;
    for (auto& p : brighter) p = static_cast<std::uint8_t>(p + 40);
    EXPECT_EQ(hash_hex(96, 64, brighter), hash_hex(96, 64, pixels));
}

}  // namespace
}  // namespace tamsel::domain
