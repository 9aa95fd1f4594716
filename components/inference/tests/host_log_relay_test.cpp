/*
 * Tests how a helper's output becomes log lines: a splitter turns byte pieces of any size into
 * bounded, valid lines, and a limiter decides by time which lines pass. Both keep state between
 * calls, so each test feeds one object in stream or time order.
 */
#include "tamsel/inference/host_log_relay.hpp"

#include <gtest/gtest.h>

#include <random>

namespace tamsel::inference {
namespace {

std::vector<std::string> split_in_pieces(std::string_view stream, unsigned seed) {
    HelperLineSplitter splitter;
    std::mt19937 random(seed);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < stream.size();) {
        // The stream is 5,030 bytes, so even the largest piece leaves a second one.
        const std::size_t n = std::uniform_int_distribution<std::size_t>(1, 5000)(random);
        const std::string_view piece = stream.substr(at, n);
        for (auto& line : splitter.feed(std::span(piece.data(), piece.size())))
            lines.push_back(std::move(line));
        at += piece.size();
    }
    // Text after the last newline comes out only here.
    if (auto rest = splitter.finish()) lines.push_back(std::move(*rest));
    return lines;
}

TEST(HelperLineSplitter, LinesAreCutRepairedAndStrippedOfTheirEnds) {
    const std::string long_line(5000, 'a');
    // The literal is broken after \xff because the escape would otherwise swallow the hex letters
    // of "bad".
    const std::string stream = "first\r\n" + long_line +
                               "\n\xff"
                               "bad\n\nlast without end";
    for (unsigned seed = 0; seed < 10; ++seed) {
        SCOPED_TRACE(seed);
        const auto lines = split_in_pieces(stream, seed);
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[0], "first");
        EXPECT_EQ(lines[1], std::string(kHelperLineLimit, 'a')) << "the rest of a long line is dropped";
        EXPECT_EQ(lines[2],
                  "\xef\xbf\xbd"
                  "bad");
        EXPECT_EQ(lines[3], "");
        EXPECT_EQ(lines[4], "last without end");
    }
}

TEST(HelperLineLimiter, TwoHundredLinesAWindowAndTheDropsReportedWithTheNext) {
    HelperLineLimiter limiter;
    int passed = 0;
    for (int i = 0; i < 250; ++i) {
        // The times run from 1,000 to 1,996 ms.
        const auto verdict = limiter.admit(1'000 + i * 4);  // 250 lines within one second
        EXPECT_EQ(verdict.dropped, std::nullopt);
        passed += verdict.pass ? 1 : 0;
    }
    EXPECT_EQ(passed, 200);
    // Still the same window 9,999 ms after it opened.
    EXPECT_EQ(limiter.admit(10'999), (HelperLineLimiter::Verdict{.pass = false, .dropped = std::nullopt}));
    // The window that opened at 1,000 ms ends after 10,000 ms; 50 drops from the loop and the one
    // at 10,999 make 51.
    EXPECT_EQ(limiter.admit(11'000), (HelperLineLimiter::Verdict{.pass = true, .dropped = 51}));
    EXPECT_EQ(limiter.admit(11'001), (HelperLineLimiter::Verdict{.pass = true, .dropped = std::nullopt}));
    EXPECT_EQ(limiter.admit(60'000), (HelperLineLimiter::Verdict{.pass = true, .dropped = std::nullopt}))
        << "nothing dropped, nothing reported";
}

}  // namespace
}  // namespace tamsel::inference
