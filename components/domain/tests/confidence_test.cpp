/*
 * Pins the range check of Confidence::make, the wording of its refusal and the number format used
 * there. Values from 0 to 1 with both ends included are kept; other numbers, NaN and the
 * infinities give an error that quotes the value without an exponent.
 */
#include "tamsel/domain/confidence.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tamsel::domain {
namespace {

TEST(Confidence, AcceptsTheClosedUnitInterval) {
    for (const float value : {0.0F, -0.0F, 1.0F, 0.5F, std::numeric_limits<float>::denorm_min()}) {
        SCOPED_TRACE(value);
        const auto confidence = Confidence::make(value);
        ASSERT_TRUE(confidence.has_value());
        EXPECT_EQ(confidence->value(), value);
        // -0.0F compares equal to 0.0F, so the check above cannot see the sign. This one requires
        // make to turn negative zero into plain zero.
        EXPECT_FALSE(std::signbit(confidence->value()));
    }
}

TEST(Confidence, RefusesWithThePlainDecimalNumber) {
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {std::nextafter(1.0F, 2.0F), "1.0000001"},
        {1.5F, "1.5"},
        {2.0F, "2"},
        {-1.0F, "-1"},
        {-0.25F, "-0.25"},
        {-1e-7F, "-0.0000001"},
        {3e10F, "30000000000"},
        {std::numeric_limits<float>::max(), "340282350000000000000000000000000000000"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
    };
    // The quoted text uses few digits: the float just above 1 is about 1.00000012 and prints as
    // 1.0000001, which still differs from 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto confidence = Confidence::make(c.value);
        ASSERT_FALSE(confidence.has_value());
        EXPECT_EQ(to_string(confidence.error()),
                  std::string("confidence must be finite and within [0, 1], got ") + c.text);
    }
}

TEST(Confidence, PlainDecimalReadsBackAsTheSameFloat) {
    for (const float value : {0.1F, 0.3F, 123.456F, 1e-30F, 7e22F, 0.999999F}) {
        const std::string text = plain_decimal(value);
        SCOPED_TRACE(text);
        EXPECT_EQ(text.find('e'), std::string::npos);
        EXPECT_EQ(std::strtof(text.c_str(), nullptr), value);
    }
}

}  // namespace
}  // namespace tamsel::domain
