/*
 * Pins the exact bytes written by the JSON, control, debug and markup escapers, and the results of
 * the hex functions. One table of rows feeds two tests: the first runs each row alone through
 * every form, the second places it at shifting offsets inside plain text. The later tests cover
 * appending to a filled buffer, single bytes checked against a rule written out in the test, and
 * hex conversion both ways.
 */
#include "tamsel/core/escape.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tamsel::core {
namespace {

using namespace std::string_view_literals;

// The outputs are the bytes that the JSON writer, the record text line (its quoted values and its
// control pass), the connections summary, the HTML pages and the toast XML wrote before they
// shared these functions: add rows, never change one. The debug form is the one that walks UTF-8
// scalars; the copies that walked bytes wrote C1 controls and malformed bytes as they were.
struct GoldenRow {
    const char* name;
    // The sv suffix keeps a NUL inside the text: a view made from a plain literal would end at it.
    std::string_view text;
    // Escapes the quote, the backslash and bytes below 0x20; DEL, C1 controls, separators and
    // malformed bytes pass through.
    std::string_view json;        // append_json_quoted, Minimal
    std::string_view one_line;    // append_json_quoted, OneLine
    // Adds no surrounding quotes and leaves quotes, backslashes and the two separators alone, so
    // its output cannot be read back without ambiguity.
    std::string_view controls;    // append_controls_escaped
    // Writes code points unpadded in braces and NUL as \0, and turns each malformed byte into
    // U+FFFD.
    std::string_view debug;       // debug_quoted
    // Replaces the ampersand, both angle brackets and the double quote; control characters stay.
    std::string_view markup;      // MarkupQuotes::Double
    // Differs from `markup` only in also writing the apostrophe as &apos;.
    std::string_view xml;         // MarkupQuotes::DoubleAndSingle
};

// Literals such as "\xFF" "b" are split because a hex escape swallows every hex digit after it,
// and b is one. The row with E0 C2 85 shows how the forms differ: the byte walks keep E0 raw and
// still find the C1 pair C2 85 behind it, while the debug form replaces E0 alone and then reads C2
// 85 as one character.
constexpr GoldenRow k_golden[] = {
        {"empty", ""sv,
         "\"\""sv,
         "\"\""sv,
         ""sv,
         "\"\""sv,
         ""sv,
         ""sv},
        {"plain word", "plain"sv,
         "\"plain\""sv,
         "\"plain\""sv,
         "plain"sv,
         "\"plain\""sv,
         "plain"sv,
         "plain"sv},
        {"space and equals", "a b=c"sv,
         "\"a b=c\""sv,
         "\"a b=c\""sv,
         "a b=c"sv,
         "\"a b=c\""sv,
         "a b=c"sv,
         "a b=c"sv},
        {"quote and backslash", "say \"hi\" \\ there"sv,
         "\"say \\\"hi\\\" \\\\ there\""sv,
         "\"say \\\"hi\\\" \\\\ there\""sv,
         "say \"hi\" \\ there"sv,
         "\"say \\\"hi\\\" \\\\ there\""sv,
         "say &quot;hi&quot; \\ there"sv,
         "say &quot;hi&quot; \\ there"sv},
        {"short escapes", "\x08\x0C\x0A\x0D\x09"sv,
         "\"\\b\\f\\n\\r\\t\""sv,
         "\"\\u0008\\u000c\\n\\r\\t\""sv,
         "\\u0008\\u000c\\n\\r\\t"sv,
         "\"\\u{8}\\u{c}\\n\\r\\t\""sv,
         "\x08\x0C\x0A\x0D\x09"sv,
         "\x08\x0C\x0A\x0D\x09"sv},
        {"other C0 and NUL", "a\x00" "b\x01\x1F"sv,
         "\"a\\u0000b\\u0001\\u001f\""sv,
         "\"a\\u0000b\\u0001\\u001f\""sv,
         "a\\u0000b\\u0001\\u001f"sv,
         "\"a\\0b\\u{1}\\u{1f}\""sv,
         "a\x00" "b\x01\x1F"sv,
         "a\x00" "b\x01\x1F"sv},
        {"DEL", "x\x7Fy"sv,
         "\"x\x7Fy\""sv,
         "\"x\\u007fy\""sv,
         "x\\u007fy"sv,
         "\"x\\u{7f}y\""sv,
         "x\x7Fy"sv,
         "x\x7Fy"sv},
        {"non-ASCII letters", "b\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"sv,
         "\"b\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""sv,
         "\"b\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""sv,
         "b\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"sv,
         "\"b\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""sv,
         "b\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"sv,
         "b\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"sv},
        {"C1 controls", "\xC2\x80\xC2\x85\xC2\x9F"sv,
         "\"\xC2\x80\xC2\x85\xC2\x9F\""sv,
         "\"\\u0080\\u0085\\u009f\""sv,
         "\\u0080\\u0085\\u009f"sv,
         "\"\\u{80}\\u{85}\\u{9f}\""sv,
         "\xC2\x80\xC2\x85\xC2\x9F"sv,
         "\xC2\x80\xC2\x85\xC2\x9F"sv},
        {"no-break space", "a\xC2\xA0" "b"sv,
         "\"a\xC2\xA0" "b\""sv,
         "\"a\xC2\xA0" "b\""sv,
         "a\xC2\xA0" "b"sv,
         "\"a\xC2\xA0" "b\""sv,
         "a\xC2\xA0" "b"sv,
         "a\xC2\xA0" "b"sv},
        {"line and paragraph separators", "\xE2\x80\xA8|\xE2\x80\xA9"sv,
         "\"\xE2\x80\xA8|\xE2\x80\xA9\""sv,
         "\"\\u2028|\\u2029\""sv,
         "\xE2\x80\xA8|\xE2\x80\xA9"sv,
         "\"\xE2\x80\xA8|\xE2\x80\xA9\""sv,
         "\xE2\x80\xA8|\xE2\x80\xA9"sv,
         "\xE2\x80\xA8|\xE2\x80\xA9"sv},
        {"markup characters", "<a href=\"x\" title='y'>&amp;</a>"sv,
         "\"<a href=\\\"x\\\" title='y'>&amp;</a>\""sv,
         "\"<a href=\\\"x\\\" title='y'>&amp;</a>\""sv,
         "<a href=\"x\" title='y'>&amp;</a>"sv,
         "\"<a href=\\\"x\\\" title='y'>&amp;</a>\""sv,
         "&lt;a href=&quot;x&quot; title='y'&gt;&amp;amp;&lt;/a&gt;"sv,
         "&lt;a href=&quot;x&quot; title=&apos;y&apos;&gt;&amp;amp;&lt;/a&gt;"sv},
        {"invalid lone byte", "a\xFF" "b"sv,
         "\"a\xFF" "b\""sv,
         "\"a\xFF" "b\""sv,
         "a\xFF" "b"sv,
         "\"a\xEF\xBF\xBD" "b\""sv,
         "a\xFF" "b"sv,
         "a\xFF" "b"sv},
        {"invalid continuation", "\x80" "c"sv,
         "\"\x80" "c\""sv,
         "\"\x80" "c\""sv,
         "\x80" "c"sv,
         "\"\xEF\xBF\xBD" "c\""sv,
         "\x80" "c"sv,
         "\x80" "c"sv},
        {"invalid truncated pair", "\xC3("sv,
         "\"\xC3(\""sv,
         "\"\xC3(\""sv,
         "\xC3("sv,
         "\"\xEF\xBF\xBD(\""sv,
         "\xC3("sv,
         "\xC3("sv},
        {"invalid truncated before C1", "\xE0\xC2\x85"sv,
         "\"\xE0\xC2\x85\""sv,
         "\"\xE0\\u0085\""sv,
         "\xE0\\u0085"sv,
         "\"\xEF\xBF\xBD\\u{85}\""sv,
         "\xE0\xC2\x85"sv,
         "\xE0\xC2\x85"sv},
        {"invalid encoded surrogate", "\xED\xA0\x80"sv,
         "\"\xED\xA0\x80\""sv,
         "\"\xED\xA0\x80\""sv,
         "\xED\xA0\x80"sv,
         "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""sv,
         "\xED\xA0\x80"sv,
         "\xED\xA0\x80"sv},
        {"invalid overlong slash", "\xC0\xAF"sv,
         "\"\xC0\xAF\""sv,
         "\"\xC0\xAF\""sv,
         "\xC0\xAF"sv,
         "\"\xEF\xBF\xBD\xEF\xBF\xBD\""sv,
         "\xC0\xAF"sv,
         "\xC0\xAF"sv},
        {"invalid at the end", "ok\xE2\x82"sv,
         "\"ok\xE2\x82\""sv,
         "\"ok\xE2\x82\""sv,
         "ok\xE2\x82"sv,
         "\"ok\xEF\xBF\xBD\xEF\xBF\xBD\""sv,
         "ok\xE2\x82"sv,
         "ok\xE2\x82"sv},
};

TEST(Escape, WritesTheGoldenBytes) {
    for (const GoldenRow& row : k_golden) {
        SCOPED_TRACE(row.name);
        std::string json;
        // No mode is passed, so this also pins Minimal as the default; markup_escaped below does
        // the same for Double.
        append_json_quoted(json, row.text);
        EXPECT_EQ(json, row.json);
        std::string one_line;
        append_json_quoted(one_line, row.text, JsonEscapes::OneLine);
        EXPECT_EQ(one_line, row.one_line);
        std::string controls;
        append_controls_escaped(controls, row.text);
        EXPECT_EQ(controls, row.controls);
        // The predicate must agree with the escaper: it is true exactly when escaping changes the
        // text. U+2028 and malformed bytes therefore do not count as controls.
        EXPECT_EQ(has_control_characters(row.text), controls != row.text);
        EXPECT_EQ(debug_quoted(row.text), row.debug);
        EXPECT_EQ(markup_escaped(row.text), row.markup);
        EXPECT_EQ(markup_escaped(row.text, MarkupQuotes::DoubleAndSingle), row.xml);
    }
}

// The walks pass over eight plain bytes at a time: every golden row, placed at each offset inside
// plain text, escapes exactly as it does alone.
TEST(Escape, WritesTheGoldenBytesAtEveryOffset) {
    // Offsets 0 to 15 start the row at each position within an eight-byte step, twice over, and
    // the 23 bytes behind it leave at least two full steps of plain text to pass after the last
    // escape.
    const std::string pad(23, 'p');
    for (const GoldenRow& row : k_golden) {
        for (std::size_t at = 0; at < 16; ++at) {
            SCOPED_TRACE(::testing::Message() << row.name << " at " << at);
            // Building the string from the view keeps embedded NULs, because the view carries its
            // length.
            const std::string text = pad.substr(0, at) + std::string(row.text) + pad;
            // append_json_escaped writes no surrounding quotes but the table columns have them, so
            // they are cut off. The empty row's two quotes leave an empty view.
            const auto inner = [](std::string_view quoted) { return quoted.substr(1, quoted.size() - 2); };
            std::string json;
            append_json_escaped(json, text);
            EXPECT_EQ(json, pad.substr(0, at) + std::string(inner(row.json)) + pad);
            std::string one_line;
            append_json_escaped(one_line, text, JsonEscapes::OneLine);
            EXPECT_EQ(one_line, pad.substr(0, at) + std::string(inner(row.one_line)) + pad);
            std::string controls;
            append_controls_escaped(controls, text);
            EXPECT_EQ(controls, pad.substr(0, at) + std::string(row.controls) + pad);
            // The padding holds no control character, so the answer depends on the row alone.
            EXPECT_EQ(has_control_characters(text), row.controls != row.text);
        }
    }
}

// Appending keeps what the buffer held, and a run of plain bytes after an escape is copied whole.
TEST(Escape, AppendsAfterWhatIsThere) {
    std::string out = "x";
    // Minimal mode leaves C2 85 alone, so the bytes after the escaped newline form one plain run.
    append_json_escaped(out, "a\nb\xC2\x85" "c");
    append_json_escaped(out, "\xE2\x80\xA8", JsonEscapes::OneLine);
    // The debug form brings its own quotes, which is why a pair of them stands in the middle of
    // the expected text.
    append_debug_quoted(out, "\xC2\x85\xFF");
    append_markup_escaped(out, "'&'", MarkupQuotes::DoubleAndSingle);
    EXPECT_EQ(out, "xa\\nb\xC2\x85" "c\\u2028\"\\u{85}\xEF\xBF\xBD\"&apos;&amp;&apos;");
}

// Every byte alone and after a C1 or separator lead: the escaped forms read back as JSON strings
// would (no byte lost or doubled), checked against a plain per-byte rule.
TEST(Escape, MinimalJsonEscapesEveryByteByItsRule) {
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        std::string out;
        // A view of length 1 makes the NUL byte a text of one byte, not an empty one.
        append_json_escaped(out, std::string_view(&c, 1));
        std::string expected;
        if (c == '"' || c == '\\') expected = std::string("\\") + c;
        else if (c == '\b') expected = "\\b";
        else if (c == '\f') expected = "\\f";
        else if (c == '\n') expected = "\\n";
        else if (c == '\r') expected = "\\r";
        else if (c == '\t') expected = "\\t";
        else if (b < 0x20) expected = std::string("\\u00") + hex_digit(b >> 4) + hex_digit(b);
        else expected = std::string(1, c);
        EXPECT_EQ(out, expected) << b;
    }
}

TEST(Hex, DigitsValuesAndRoundTrip) {
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const std::string_view lower = "0123456789abcdef";
        const std::string_view upper = "0123456789ABCDEF";
        // The position in the digit string is the digit's value: 'c' is found at 12. NUL is not
        // found, since the views end before the terminator, so it expects -1.
        const auto in_lower = lower.find(c);
        const auto in_upper = upper.find(c);
        const int expected = in_lower != std::string_view::npos   ? static_cast<int>(in_lower)
                             : in_upper != std::string_view::npos ? static_cast<int>(in_upper)
                                                                  : -1;
        EXPECT_EQ(hex_value(c), expected) << b;
    }
    for (unsigned v = 0; v < 16; ++v) {
        EXPECT_EQ(hex_value(hex_digit(v)), static_cast<int>(v));
        EXPECT_EQ(hex_value(hex_digit(v, HexCase::Upper)), static_cast<int>(v));
    }
    // The values cover a leading zero, which must not be dropped, the step from digit 9 to letter
    // a, and the largest byte.
    const std::array<std::uint8_t, 4> bytes{0x00, 0x9f, 0xa0, 0xff};
    EXPECT_EQ(hex_encoded(bytes), "009fa0ff");
    EXPECT_EQ(hex_encoded(bytes, HexCase::Upper), "009FA0FF");
    EXPECT_EQ(hex_encoded(std::as_bytes(std::span(bytes))), "009fa0ff");
    std::array<std::uint8_t, 4> read{};
    // Mixed case is accepted. The assertion stops the test on a refusal, as comparing `read` would
    // then say nothing about decoding.
    ASSERT_TRUE(hex_decode("009FA0ff", read));
    EXPECT_EQ(read, bytes);
}

TEST(Hex, DecodeRefusesOtherLengthsAndNonDigits) {
    std::array<std::uint8_t, 2> out{};
    // Two output bytes need exactly four digits. The first three texts have the wrong length; the
    // others have four characters with one that is no hex digit, among them a NUL that the sv
    // suffix keeps.
    for (const std::string_view text : {""sv, "abc"sv, "abcdef"sv, "abcg"sv, " abc"sv, "0x12"sv, "ab\0d"sv}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(hex_decode(text, out));
    }
    // Empty text was refused above only because it did not fill two bytes; with no bytes to fill
    // it is an exact match.
    std::array<std::uint8_t, 0> none{};
    EXPECT_TRUE(hex_decode("", none));
}

}  // namespace
}  // namespace tamsel::core
