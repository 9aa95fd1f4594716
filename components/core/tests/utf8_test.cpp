/*
 * Checks the UTF-8 encoder, decoder, validator and repair against each other and against fixed
 * bytes, then the functions for counting, cutting, white space and controls. Many tests make their
 * input with encode, so the fixed byte sequences in the first test support the later ones. Tables
 * of malformed and spaced text run through more than one function, to show that these agree on
 * what a character is.
 */
#include "tamsel/core/utf8.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace tamsel::core {
namespace {

std::string encode(char32_t c) {
    std::string out;
    append_utf8(out, c);
    return out;
}

// The values stand on both sides of each change of length: 0x7F and 0x80, 0x7FF and 0x800, 0xFFFF
// and 0x10000, up to the last code point.
TEST(Utf8, WritesTheShortestForm) {
    EXPECT_EQ(encode(0x24), "$");
    EXPECT_EQ(encode(0x7F), "\x7F");
    EXPECT_EQ(encode(0x80), "\xC2\x80");
    EXPECT_EQ(encode(0xE9), "\xC3\xA9");
    EXPECT_EQ(encode(0x7FF), "\xDF\xBF");
    EXPECT_EQ(encode(0x800), "\xE0\xA0\x80");
    EXPECT_EQ(encode(0x20AC), "\xE2\x82\xAC");
    EXPECT_EQ(encode(0xFFFF), "\xEF\xBF\xBF");
    EXPECT_EQ(encode(0x10000), "\xF0\x90\x80\x80");
    EXPECT_EQ(encode(0x1F600), "\xF0\x9F\x98\x80");
    EXPECT_EQ(encode(0x10FFFF), "\xF4\x8F\xBF\xBF");
}

TEST(Utf8, EveryScalarValueReadsBackAndNoSurrogateDoes) {
    // The loop visits over a million values, so it uses ASSERT to stop at the first failure.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        const std::string bytes = encode(c);
        const DecodedScalar read = decode_utf8(bytes, 0);
        // append_utf8 writes a surrogate as three bytes, ED A0 80 for 0xD800, and the decoder must
        // refuse them. It reports the first byte alone as malformed, hence length 1.
        if (c >= 0xD800 && c <= 0xDFFF) {
            ASSERT_EQ(read, (DecodedScalar{k_replacement_character, 1}))
                << std::hex << static_cast<std::uint32_t>(c);
            ASSERT_FALSE(is_valid_utf8(bytes)) << std::hex << static_cast<std::uint32_t>(c);
        } else {
            // U+FFFD itself passes here with length 3, which is what tells a real one from a
            // malformed byte.
            ASSERT_EQ(read, (DecodedScalar{c, bytes.size()})) << std::hex << static_cast<std::uint32_t>(c);
            ASSERT_TRUE(is_valid_utf8(bytes)) << std::hex << static_cast<std::uint32_t>(c);
            ASSERT_EQ(scalar_count(bytes), 1U) << std::hex << static_cast<std::uint32_t>(c);
        }
    }
}

struct MalformedCase {
    const char* name;
    std::string_view bytes;
    std::string_view replaced;  // every byte that starts no well-formed sequence becomes U+FFFD
};

// Several rows lie just beyond a limit of well-formed text: E0 9F BF comes right before E0 A0 80
// (U+0800), F0 8F BF BF right before F0 90 80 80 (U+10000), and F4 90 80 80 right after F4 8F BF
// BF (U+10FFFF). Each byte of such a sequence is replaced on its own, so three bad bytes give
// three replacements.
constexpr MalformedCase k_malformed[] = {
    {.name = "lone continuation byte", .bytes = "a\x80z", .replaced = "a\xEF\xBF\xBDz"},
    {.name = "overlong two-byte slash", .bytes = "\xC0\xAF", .replaced = "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {.name = "C1 lead", .bytes = "\xC1\xBF", .replaced = "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {.name = "overlong three-byte",
     .bytes = "\xE0\x9F\xBF",
     .replaced = "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {.name = "surrogate", .bytes = "\xED\xA0\x80", .replaced = "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {.name = "overlong four-byte",
     .bytes = "\xF0\x8F\xBF\xBF",
     .replaced = "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {.name = "above U+10FFFF",
     .bytes = "\xF4\x90\x80\x80",
     .replaced = "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {.name = "F5 lead", .bytes = "\xF5\x80", .replaced = "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {.name = "FF byte", .bytes = "x\xFF", .replaced = "x\xEF\xBF\xBD"},
    {.name = "truncated at the end", .bytes = "ok\xE2\x82", .replaced = "ok\xEF\xBF\xBD\xEF\xBF\xBD"},
    {.name = "truncated before ASCII", .bytes = "\xE2\x82z", .replaced = "\xEF\xBF\xBD\xEF\xBF\xBDz"},
    {.name = "truncated four-byte",
     .bytes = "\xF0\x9F\x98",
     .replaced = "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {.name = "valid neighbours kept",
     .bytes = "\xC3\xA9\x80\xE2\x82\xAC",
     .replaced = "\xC3\xA9\xEF\xBF\xBD\xE2\x82\xAC"},
};

TEST(Utf8, MalformedBytesReadAsOneReplacementEach) {
    for (const MalformedCase& row : k_malformed) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(is_valid_utf8(row.bytes));
        EXPECT_EQ(replace_invalid_utf8(row.bytes), row.replaced);
        // The replacement is itself well-formed, so repaired text passes the validator.
        EXPECT_TRUE(is_valid_utf8(replace_invalid_utf8(row.bytes)));
        // A walk that reads scalar by scalar gives the same text as the repair.
        std::string walked;
        for (std::size_t at = 0; at < row.bytes.size();) {
            const DecodedScalar read = decode_utf8(row.bytes, at);
            // Value and length together mark a malformed byte; the value alone would also match a
            // U+FFFD that stands in the text.
            walked += read.value == k_replacement_character && read.length == 1
                          ? std::string(k_replacement_utf8)
                          : encode(read.value);
            at += read.length;
        }
        EXPECT_EQ(walked, row.replaced);
    }
}

TEST(Utf8, TerminalSafeTextReplacesControlsAndMalformedBytes) {
    struct Row {
        std::string_view text;
        std::string_view shown;
    };
    // Replacing only the ESC byte is enough to turn the sequence after it into plain text, so
    // "[2J" stays visible. C2 9B is one C1 character and gives one replacement, not two.
    constexpr Row rows[] = {
        {"plain \xC3\xA9 text", "plain \xC3\xA9 text"},
        {"two\nlines\r", "two\xEF\xBF\xBDlines\xEF\xBF\xBD"},
        {"\x1B[2Jcleared", "\xEF\xBF\xBD[2Jcleared"},
        {"c1 \xC2\x9B and del \x7F", "c1 \xEF\xBF\xBD and del \xEF\xBF\xBD"},
        {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
        {"line separator \xE2\x80\xA8 stays", "line separator \xE2\x80\xA8 stays"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(terminal_safe_text(row.text), row.shown);
    }
    // The explicit length 7 counts the NUL, at which a plain literal would end. The expected text
    // is split because the e of "end" would otherwise join the hex escape.
    EXPECT_EQ(terminal_safe_text(std::string_view("nul\0end", 7)),
              "nul\xEF\xBF\xBD"
              "end");
}

TEST(Utf8, ValidTextIsKeptAsItIs) {
    constexpr std::string_view valid = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD";
    EXPECT_TRUE(is_valid_utf8(valid));
    EXPECT_TRUE(is_valid_utf8(""));
    EXPECT_EQ(replace_invalid_utf8(valid), valid);
    EXPECT_EQ(scalar_count(valid), 5U);
    // The characters take 1, 2, 3 and 4 bytes, so offset 10 is where the U+FFFD written in the
    // text begins. Length 3 shows that it was read, not substituted.
    EXPECT_EQ(decode_utf8(valid, 10), (DecodedScalar{k_replacement_character, 3}));
}

struct CharsCase {
    const char* name;
    std::string_view text;
    // The limit is inclusive: three characters do not exceed 3.
    std::size_t max_chars;
    bool exceeds;
};

// The wide rows hold six bytes but two characters, so a count of bytes would fail them.
constexpr CharsCase k_chars[] = {
    {.name = "empty", .text = "", .max_chars = 0, .exceeds = false},
    {.name = "one over", .text = "abc", .max_chars = 2, .exceeds = true},
    {.name = "at the limit", .text = "abc", .max_chars = 3, .exceeds = false},
    {.name = "wide at the limit", .text = "\xE4\xB8\xAD\xE4\xB8\xAD", .max_chars = 2, .exceeds = false},
    {.name = "wide over", .text = "\xE4\xB8\xAD\xE4\xB8\xAD", .max_chars = 1, .exceeds = true},
    {.name = "four-byte at the limit", .text = "\xF0\x9F\x98\x80", .max_chars = 1, .exceeds = false},
};

TEST(Utf8, CountsScalarValuesNotBytes) {
    for (const CharsCase& row : k_chars) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(exceeds_chars(row.text, row.max_chars), row.exceeds);
    }
}

struct CutCase {
    const char* name;
    std::string_view text;
    std::size_t limit;
    // The largest character boundary at or below `limit`, as a byte offset.
    std::size_t cut;
};

// In "ab\xC3\xA9" a limit of 3 falls before the continuation byte A9, so the cut steps back to 2.
// Text made of continuation bytes alone offers no boundary until 0.
constexpr CutCase k_cuts[] = {
    {.name = "shorter than the limit", .text = "abc", .limit = 5, .cut = 3},
    {.name = "exactly the limit", .text = "abc", .limit = 3, .cut = 3},
    {.name = "ASCII", .text = "abcdef", .limit = 4, .cut = 4},
    {.name = "before a two-byte character", .text = "ab\xC3\xA9", .limit = 2, .cut = 2},
    {.name = "inside a two-byte character", .text = "ab\xC3\xA9", .limit = 3, .cut = 2},
    {.name = "inside a four-byte character", .text = "a\xF0\x9F\x98\x80z", .limit = 4, .cut = 1},
    {.name = "after a four-byte character", .text = "a\xF0\x9F\x98\x80z", .limit = 5, .cut = 5},
    {.name = "only continuation bytes", .text = "\x80\x80\x80", .limit = 2, .cut = 0},
    {.name = "zero limit", .text = "abc", .limit = 0, .cut = 0},
};

TEST(Utf8, CutsNeverSplitACharacter) {
    for (const CutCase& row : k_cuts) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(utf8_cut(row.text, row.limit), row.cut);
    }
}

TEST(Utf8, WhiteSpaceIsTheUnicodeProperty) {
    constexpr char32_t spaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,  0x1680,
                                   0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    // Mostly direct neighbours of the white space values, to catch a range that is one too wide.
    // U+200B and U+FEFF are invisible but lack the White_Space property.
    constexpr char32_t others[] = {0x00,   0x08,   0x0E,   0x1F,   0x21,   0x84,   0x86,   0x9F,   0xA1,
                                   0x180E, 0x1FFF, 0x200B, 0x2027, 0x202A, 0x205E, 0x2060, 0xFEFF, 0x3001};
    for (const char32_t c : spaces) {
        EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<std::uint32_t>(c);
        // The letters around it check that reading starts at the offset and stops at the
        // character's end. U+2028 makes five bytes, and 5 - 2 = 3 is its length.
        const std::string bytes = "x" + encode(c) + "y";
        EXPECT_EQ(white_space_length(bytes, 1), bytes.size() - 2)
            << std::hex << static_cast<std::uint32_t>(c);
    }
    for (const char32_t c : others) {
        EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<std::uint32_t>(c);
        EXPECT_EQ(white_space_length(encode(c), 0), 0U) << std::hex << static_cast<std::uint32_t>(c);
    }
    // A malformed byte is no white space, even where its replacement would be read.
    EXPECT_EQ(white_space_length("\xE2\x80", 0), 0U);
}

TEST(Utf8, TrimTakesWhiteSpaceFromBothEndsOnly) {
    struct Row {
        std::string_view text;
        std::string_view trimmed;
    };
    constexpr Row rows[] = {
        {"", ""},
        {" \t\n", ""},
        {"  req-7 ", "req-7"},
        {"a b", "a b"},
        {"\xE3\x80\x80x\xC2\xA0", "x"},  // ideographic space, no-break space
        {"x\xE2\x80", "x\xE2\x80"},      // a cut sequence is not white space
        {"\xC3\xA9 ", "\xC3\xA9"},
    };
    for (const Row& row : rows) EXPECT_EQ(trim_white_space(row.text), row.trimmed) << row.text;
}

TEST(Utf8, ControlsAreC0DelAndC1) {
    // The range takes in each edge: 0x1F and 0x20, 0x7E and 0x7F, 0x9F and 0xA0. Every value from
    // 0xA0 up must be no control.
    for (char32_t c = 0; c < 0x200; ++c) {
        const bool expected = c < 0x20 || (c >= 0x7F && c < 0xA0);
        EXPECT_EQ(is_control(c), expected) << std::hex << static_cast<std::uint32_t>(c);
    }
    // The line separator counts as white space but not as a control, which is why
    // terminal_safe_text keeps it.
    EXPECT_FALSE(is_control(0x2028));
}

struct SpacingCase {
    const char* name;
    std::string_view text;
    std::string_view trimmed;
    std::string_view collapsed;
};

constexpr SpacingCase k_spacing[] = {
    {.name = "empty", .text = "", .trimmed = "", .collapsed = ""},
    {.name = "white space only", .text = " \t\n\u3000 ", .trimmed = "", .collapsed = ""},
    {.name = "runs inside and at both ends",
     .text = "\u00A0 a\tb \n\n c\u2029",
     .trimmed = "a\tb \n\n c",
     .collapsed = "a b c"},
    {.name = "no white space", .text = "abc", .trimmed = "abc", .collapsed = "abc"},
    // A lone byte of a wide space is no white space and stays as it is.
    {.name = "malformed bytes stay",
     .text = "\xE2\x80 x \xE3",
     .trimmed = "\xE2\x80 x \xE3",
     .collapsed = "\xE2\x80 x \xE3"},
};

TEST(Utf8, TrimsAndCollapsesWhiteSpaceRuns) {
    for (const SpacingCase& row : k_spacing) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(trim_white_space(row.text), row.trimmed);
        EXPECT_EQ(collapse_white_space(row.text), row.collapsed);
        // An early stop must give a prefix of the full result that is at least `enough` bytes
        // long. For "a b c" and 2, "a" is too short, so " b" is added and "a b" returned. The loop
        // ends at the full size, as no larger minimum could be met.
        for (std::size_t enough = 0; enough <= row.collapsed.size(); ++enough) {
            const std::string part = collapse_white_space(row.text, enough);
            EXPECT_GE(part.size(), enough);
            EXPECT_TRUE(row.collapsed.starts_with(part)) << enough;
        }
    }
}

}  // namespace
}  // namespace tamsel::core
