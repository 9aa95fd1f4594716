/*
 * Drives sample_frames with a fake source whose frames carry their own position in their pixels,
 * so a test can read back which frames were kept. Each table row gets a fresh source, because one
 * can be read through only once, and the kept positions and the number of frames pulled are
 * compared with the row. A second test makes the source fail part way and expects an error in
 * place of frames.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tamsel/imaging/decode.hpp"

namespace tamsel::imaging {
namespace {

// Frames that carry their own index; optionally failing at one index.
class CountingFrames final : public FrameSource {
public:
    CountingFrames(std::uint32_t count, std::optional<std::uint32_t> failing = std::nullopt)
        : m_count(count), m_failing(failing) {}

    // The end is a success holding an empty optional, apart from the error path, and further calls
    // repeat it because m_read stays at m_count.
    Result<std::optional<Raster>, DecodeError> next() override {
        if (m_read == m_count) return std::optional<Raster>{};
        const std::uint32_t index = m_read++;
        if (m_failing == index) return fail(decode_failure("frame is damaged"));
        Raster r{
            .width = 1, .height = 1, .layout = PixelLayout::Rgba8, .bytes = std::vector<std::uint8_t>(4)};
        // The four bytes of the one pixel hold the index in host byte order, and indices() copies
        // them back the same way.
        std::memcpy(r.bytes.data(), &index, 4);
        return std::optional<Raster>(std::move(r));
    }

    [[nodiscard]] std::uint32_t read() const { return m_read; }

private:
    std::uint32_t m_count;
    std::optional<std::uint32_t> m_failing;
    std::uint32_t m_read = 0;
};

std::vector<std::uint32_t> indices(const std::vector<Raster>& frames) {
    std::vector<std::uint32_t> out;
    for (const Raster& r : frames) {
        std::uint32_t index = 0;
        std::memcpy(&index, r.bytes.data(), 4);
        out.push_back(index);
    }
    return out;
}

TEST(SampleFrames, SpreadsTheSampleAndKeepsTheLastFrame) {
    struct Row {
        const char* name;
        std::uint32_t frames, width, height;
        SkipFirst skip;
        std::vector<std::uint32_t> kept;
        // Frames pulled from the source: 111 of 9,000,000 pixels make 999,000,000, and one more
        // would pass the 1,000,000,000 that the first row reads in full.
        std::uint32_t read;
    };
    // The 1,000-frame case keeps the stride-aligned survivors of the doubling (256, 512, 768), not
    // six frames: each doubling halves the sample.
    const Row rows[] = {
        {"1,000 frames of 1,000 x 1,000", 1'000, 1'000, 1'000, SkipFirst::Yes, {256, 512, 768, 999}, 1'000},
        {"3,000 x 3,000 reads 111 frames", 500, 3'000, 3'000, SkipFirst::Yes, {32, 64, 96, 110}, 111},
        {"three frames, first kept", 3, 10, 10, SkipFirst::No, {0, 1, 2}, 3},
        {"three frames, first skipped", 3, 10, 10, SkipFirst::Yes, {1, 2}, 3},
        {"twenty frames", 20, 10, 10, SkipFirst::No, {0, 4, 8, 12, 16, 19}, 20},
        {"one frame skipped", 1, 10, 10, SkipFirst::Yes, {}, 1},
        {"zero size counts as one pixel", 2, 0, 0, SkipFirst::No, {0, 1}, 2},
        {"room for the still image only", 5, 8'000, 5'000, SkipFirst::No, {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CountingFrames source(row.frames);
        const auto frames = sample_frames(source, row.width, row.height, row.skip, {});
        ASSERT_TRUE(frames);
        EXPECT_EQ(indices(*frames), row.kept);
        EXPECT_EQ(source.read(), row.read);
        EXPECT_LE(frames->size(), 7U);
    }
}

TEST(SampleFrames, AFailingFrameFailsTheWhole) {
    // Index 4 is the fifth frame, so four good frames come before the error and must not be
    // returned.
    CountingFrames source(10, 4);
    const auto frames = sample_frames(source, 10, 10, SkipFirst::No, {});
    ASSERT_FALSE(frames);
    EXPECT_EQ(to_string(frames.error()), "could not decode image: frame is damaged");
}

}  // namespace
}  // namespace tamsel::imaging
