/*
 * Checks the edges where unsigned 64-bit values become signed database integers and where columns
 * are read back, including which conversions refuse a value and which clamp it.
 */
#include "tamsel/sql/testing/database.hpp"
#include "tamsel/sql/values.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tamsel::sql {
namespace {

TEST(DatabaseIntegers, GoingInAndComingOut) {
    EXPECT_EQ(*to_db_integer(0), 0);
    EXPECT_EQ(*to_db_integer(9'223'372'036'854'775'807ULL), INT64_MAX);
    // One past INT64_MAX: a plain cast would wrap to a negative number, so the conversion must
    // fail.
    EXPECT_EQ(to_db_integer(9'223'372'036'854'775'808ULL).error(),
              StoreError::invalid("9223372036854775808 does not fit a database integer"));
    EXPECT_EQ(to_db_integer(UINT64_MAX).error(),
              StoreError::invalid("18446744073709551615 does not fit a database integer"));
    // Unlike to_db_integer, an oversized time is capped, not refused.
    EXPECT_EQ(capped_now(UINT64_MAX), INT64_MAX);
    EXPECT_EQ(capped_now(1'700'000'000), 1'700'000'000);

    // A negative time reads as 0, whereas unsigned_from_column reports a negative as corrupt.
    EXPECT_EQ(time_from_column(-5), 0u);
    EXPECT_EQ(time_from_column(42), 42u);
    EXPECT_EQ(unsigned_from_column(-1).error(), StoreError::corrupt("negative integer -1"));
    EXPECT_EQ(*unsigned_from_column(INT64_MAX), 9'223'372'036'854'775'807ULL);
    EXPECT_EQ(*u32_from_column(4'294'967'295), 4'294'967'295u);
    // 2^32 would truncate to 0 if narrowed before the range check.
    EXPECT_EQ(u32_from_column(4'294'967'296).error(), StoreError::corrupt("integer 4294967296 out of range"));
    EXPECT_EQ(u32_from_column(-1).error(), StoreError::corrupt("integer -1 out of range"));
    EXPECT_TRUE(flag_from_column(2));
    EXPECT_TRUE(flag_from_column(-1));
    EXPECT_FALSE(flag_from_column(0));
}

}  // namespace
}  // namespace tamsel::sql
