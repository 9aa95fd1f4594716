/*
 * Checks lowercasing beyond ASCII, where the byte length can change and invalid bytes are
 * replaced, and the test for letters and digits of several scripts.
 */
#include <gtest/gtest.h>

#include <string>

#include "tamsel/core/utf8.hpp"

namespace tamsel::core {
namespace {

struct LowerRow {
    const char* name;
    std::string text;
    std::string lowered;
};

TEST(UnicodeLowered, LowersEveryLetterAndMayGrow) {
    // Case can depend on context: the first capital sigma becomes CF 83, but the one ending the
    // word becomes CF 82. The Kelvin sign shrinks from three bytes to one.
    const LowerRow rows[] = {
        {.name = "ascii", .text = "Zen Browser 2", .lowered = "zen browser 2"},
        {.name = "latin",
         .text = "\xC3\x89"
                 "DITION",
         .lowered = "\xC3\xA9"
                    "dition"},
        {.name = "dotted capital I grows", .text = "\xC4\xB0", .lowered = "i\xCC\x87"},
        {.name = "kelvin sign becomes k", .text = "\xE2\x84\xAA", .lowered = "k"},
        {.name = "greek final sigma",
         .text = "\xCE\xA3\xCE\x91\xCE\xA3",
         .lowered = "\xCF\x83\xCE\xB1\xCF\x82"},
        {.name = "invalid bytes", .text = "A\xFF", .lowered = "a\xEF\xBF\xBD"},
        {.name = "many growing",
         .text = std::string(4000, 'A') + "\xC4\xB0\xC4\xB0",
         .lowered = std::string(4000, 'a') + "i\xCC\x87i\xCC\x87"},
    };
    for (const LowerRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(unicode_lowered(row.text), row.lowered);
    }
    // Each two-byte character becomes i plus a two-byte combining dot, so 200 bytes grow to 300,
    // the growth factor of 1.5 throughout.
    std::string growing;
    for (int i = 0; i < 100; ++i) growing += "\xC4\xB0";
    EXPECT_EQ(unicode_lowered(growing).size(), 300u);
}

TEST(IsAlphanumeric, LettersAndDecimalDigitsOfAnyScript) {
    for (const char32_t c : {U'a', U'Z', U'7', U'\u00E9', U'\u0416', U'\u4E2D', U'\u0663'})
        EXPECT_TRUE(is_alphanumeric(c));
    for (const char32_t c : {U' ', U'-', U'_', U'.', U'\u00A0', U'\u2014', U'\U0001F600', U'\uFFFD'})
        EXPECT_FALSE(is_alphanumeric(c));
}

}  // namespace
}  // namespace tamsel::core
