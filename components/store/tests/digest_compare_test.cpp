/*
 * Runs equal_in_constant_time over a table of string pairs and checks its result only; the time it
 * takes is not measured.
 */
#include "digest_compare.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace tamsel::store {
namespace {

struct CompareCase {
    const char* name;
    std::string_view a;
    std::string_view b;
    bool equal;
};

// The differing bytes sit at either end and the unequal lengths share a common prefix, so a
// comparison that skips an end or stops at the shorter length fails a case.
constexpr CompareCase k_cases[] = {
    {.name = "both empty", .a = "", .b = "", .equal = true},
    {.name = "same digest", .a = "9f86d081884c7d65", .b = "9f86d081884c7d65", .equal = true},
    {.name = "differ in the first byte", .a = "9f86d081884c7d65", .b = "0f86d081884c7d65", .equal = false},
    {.name = "differ in the last byte", .a = "9f86d081884c7d65", .b = "9f86d081884c7d66", .equal = false},
    {.name = "a prefix is not equal", .a = "9f86d081", .b = "9f86d081884c7d65", .equal = false},
    {.name = "longer is not equal", .a = "9f86d081884c7d65", .b = "9f86d081", .equal = false},
    {.name = "empty against text", .a = "", .b = "9f", .equal = false},
};

TEST(EqualInConstantTime, EqualOnlyWhenLengthAndEveryByteMatch) {
    for (const CompareCase& row : k_cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(equal_in_constant_time(row.a, row.b), row.equal);
    }
}

}  // namespace
}  // namespace tamsel::store
