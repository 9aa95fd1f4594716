#include "tamsel/core/ascii.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tamsel::core {
namespace {

// Every byte value: the classes hold exactly for their ASCII ranges, and bytes at or above 0x80
// (UTF-8 lead and continuation bytes) are never a class member and never change case.
TEST(Ascii, ClassesAndCaseOverEveryByte) {
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        SCOPED_TRACE(b);
        const bool digit = b >= '0' && b <= '9';
        const bool upper = b >= 'A' && b <= 'Z';
        const bool lower = b >= 'a' && b <= 'z';
        EXPECT_EQ(is_ascii_digit(c), digit);
        EXPECT_EQ(is_ascii_alpha(c), upper || lower);
        EXPECT_EQ(is_ascii_alnum(c), digit || upper || lower);
        EXPECT_EQ(is_ascii_hex_digit(c), digit || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F'));
        EXPECT_EQ(ascii_lower(c), upper ? static_cast<char>(b + 32) : c);
    }
}

TEST(Ascii, TextsFoldOnlyAsciiLetters) {
    EXPECT_EQ(ascii_lowered("HTTPS://Ex\xC3\x89mple.COM"), "https://ex\xC3\x89mple.com");
    std::string in_place = "WAL";
    lower_ascii_in_place(in_place);
    EXPECT_EQ(in_place, "wal");
    struct Case {
        std::string_view a, b;
        bool equal;
    };
    for (const Case& c :
         {Case{"Content-Type", "content-type", true}, Case{"", "", true}, Case{"abc", "abcd", false},
          Case{"\xC3\x89", "\xC3\xA9", false}, Case{"[", "{", false}}) {
        SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
        EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal);
    }
}

}  // namespace
}  // namespace tamsel::core
