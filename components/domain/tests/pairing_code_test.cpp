/*
 * Pairing codes are exactly six digits kept as text, so leading zeros survive.
 */
#include "tamsel/domain/pairing_code.hpp"

#include <gtest/gtest.h>

namespace tamsel::domain {
namespace {

TEST(PairingCode, ParsesSixDigitsExactly) {
    ASSERT_TRUE(PairingCode::parse("000042").has_value());
    EXPECT_EQ(PairingCode::parse("000042")->text(), "000042");
    // Nothing is trimmed: " 123456" is refused although six digits remain without the space.
    for (const char* bad : {"", "12345", "1234567", " 123456", "123456 ", "12 456", "abcdef", "+12345"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(PairingCode::parse(bad).has_value());
    }
    EXPECT_EQ(pairing_code_placeholder().text(), "000000");
}

}  // namespace
}  // namespace tamsel::domain
