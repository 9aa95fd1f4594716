/*
 * Pins the exact text the writer appends to a caller's string: escapes, comma placement and number
 * forms. One writer carries its nesting state through a run of calls, so the structure tests use a
 * single writer, while the string and number tables start a fresh one for each row. Finite numbers
 * are also parsed back, which shows that the short form loses nothing.
 */
#include "tamsel/json/writer.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace tamsel::json {
namespace {

TEST(WriterTest, EscapesOnlyWhatMustBe) {
    const struct {
        const char* name;
        std::string_view in;
        const char* out;
    } cases[] = {
        {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
        {"short escapes", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {"other controls", std::string_view("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"vertical tab", "\x0b", R"("\u000b")"},
        {"solidus, DEL and non-ASCII as they are", "/\x7f\xc3\xa9\xf0\x9f\x98\x80", "\"/\x7f\xc3\xa9\xf0\x9f\x98\x80\""},
        {"empty", "", R"("")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        Writer(out).string(c.in);
        EXPECT_EQ(out, c.out);
    }
}

TEST(WriterTest, WritesCompactlyWithCommasPlaced) {
    std::string out;
    Writer w(out);
    w.begin_object();
    w.key("protocol_version");
    w.u64(1);
    w.key("code");
    w.string("queue_full");
    w.key("retryable");
    w.boolean(true);
    w.key("list");
    w.begin_array();
    w.begin_array();
    w.end_array();
    w.begin_object();
    w.end_object();
    w.null();
    // Both extremes need more digits than a double holds, so they show that integers are written
    // as integers.
    w.i64(std::numeric_limits<std::int64_t>::min());
    w.u64(std::numeric_limits<std::uint64_t>::max());
    w.raw("{\"r\":1}");
    w.end_array();
    w.end_object();
    EXPECT_EQ(out, R"({"protocol_version":1,"code":"queue_full","retryable":true,"list":[[],{},null,-9223372036854775808,18446744073709551615,{"r":1}]})");
}

TEST(WriterTest, DoublesInShortestRoundTripForm) {
    // Fixed notation runs from 0.00001 up to 1000000000000000.0; 1e-6 and 1e16 already take an
    // exponent. Whole numbers in fixed notation keep ".0".
    const struct {
        double in;
        const char* out;
    } cases[] = {
        {1.0, "1.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {100.0, "100.0"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1.2345678901234568e17, "1.2345678901234568e17"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {5e-324, "5e-324"},
        {DBL_MAX, "1.7976931348623157e308"},
        {0.30000000000000004, "0.30000000000000004"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        std::string out;
        Writer(out).f64(c.in);
        EXPECT_EQ(out, c.out);
        double back = 0;
        std::from_chars(out.data(), out.data() + out.size(), back);
        // 0.0 and -0.0 compare equal here, so only the text comparison above checks the sign of
        // zero.
        EXPECT_EQ(back, c.in);
    }
}

TEST(WriterTest, FloatsInTheirOwnShortestForm) {
    // Floats change notation at other points than doubles: 1e12 is still fixed and 1e13 is not,
    // while 1e-6 is fixed and 1e-7 is not.
    const struct {
        float in;
        const char* out;
    } cases[] = {
        {0.1f, "0.1"},  // as a double this would be 0.10000000149011612
        {1.0f, "1.0"},
        {16777216.0f, "16777216.0"},
        {1e12f, "1000000000000.0"},
        {1e13f, "1e13"},
        {1e-6f, "0.000001"},
        {1e-7f, "1e-7"},
        {FLT_MAX, "3.4028235e38"},
        {0.33333334f, "0.33333334"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        std::string out;
        Writer(out).f32(c.in);
        EXPECT_EQ(out, c.out);
        // Parsed as a float on purpose: 0.1 read as a double differs from 0.1f widened to one.
        float back = 0;
        std::from_chars(out.data(), out.data() + out.size(), back);
        EXPECT_EQ(back, c.in);
    }
}

// JSON has no form for infinity or NaN; the null still counts as an element and gets its comma.
TEST(WriterTest, NumbersThatAreNotFiniteAreNull) {
    std::string out;
    Writer w(out);
    w.begin_array();
    w.f64(std::numeric_limits<double>::infinity());
    w.f64(std::nan(""));
    w.f32(-std::numeric_limits<float>::infinity());
    w.end_array();
    EXPECT_EQ(out, "[null,null,null]");
}

}  // namespace
}  // namespace tamsel::json
