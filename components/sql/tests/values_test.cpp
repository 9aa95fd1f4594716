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
    EXPECT_EQ(to_db_integer(9'223'372'036'854'775'808ULL).error(),
              StoreError::invalid("9223372036854775808 does not fit a database integer"));
    EXPECT_EQ(to_db_integer(UINT64_MAX).error(),
              StoreError::invalid("18446744073709551615 does not fit a database integer"));
    EXPECT_EQ(capped_now(UINT64_MAX), INT64_MAX);
    EXPECT_EQ(capped_now(1'700'000'000), 1'700'000'000);

    EXPECT_EQ(time_from_column(-5), 0u);
    EXPECT_EQ(time_from_column(42), 42u);
    EXPECT_EQ(unsigned_from_column(-1).error(), StoreError::corrupt("negative integer -1"));
    EXPECT_EQ(*unsigned_from_column(INT64_MAX), 9'223'372'036'854'775'807ULL);
    EXPECT_EQ(*u32_from_column(4'294'967'295), 4'294'967'295u);
    EXPECT_EQ(u32_from_column(4'294'967'296).error(), StoreError::corrupt("integer 4294967296 out of range"));
    EXPECT_EQ(u32_from_column(-1).error(), StoreError::corrupt("integer -1 out of range"));
    EXPECT_TRUE(flag_from_column(2));
    EXPECT_TRUE(flag_from_column(-1));
    EXPECT_FALSE(flag_from_column(0));
}

TEST(Digests, HandedInDigestsAreCheckedAndLowered) {
    const std::string upper = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
    EXPECT_EQ(*parse_sha256_hex(upper), "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789");
    const StoreError refused = StoreError::invalid("a SHA-256 digest is 64 hexadecimal characters");
    EXPECT_EQ(parse_sha256_hex(upper.substr(1)).error(), refused);
    EXPECT_EQ(parse_sha256_hex(upper + "0").error(), refused);
    EXPECT_EQ(parse_sha256_hex(std::string(63, 'a') + "g").error(), refused);
    EXPECT_EQ(parse_sha256_hex("").error(), refused);
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(StorableUrl, LongUrlsAreRefusedOrDigested) {
    const std::string short_url = "https://example.test/a.jpg";
    EXPECT_EQ(*storable_url(short_url), short_url);
    const std::string at_limit = "https://e.test/" + std::string(2048 - 15, 'x');
    ASSERT_EQ(at_limit.size(), 2048u);
    EXPECT_EQ(*storable_url(at_limit), at_limit);
    EXPECT_EQ(storable_url(at_limit + "y").error(), StoreError::invalid("URL is 2049 bytes; the limit is 2048"));

    const std::string data = "data:image/png;base64," + std::string(3000, 'A');
    EXPECT_EQ(*storable_url(data), "data:image/png;base64,sha256:" + sha256_hex(data));

    // A head longer than 100 bytes is cut, never inside a character: "é" is two bytes at 99 and 100.
    std::string long_head = "data:" + std::string(94, 'h') + "\xC3\xA9" + "tail" + std::string(3000, 'z');
    auto stored = storable_url(long_head);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, "data:" + std::string(94, 'h') + ",sha256:" + sha256_hex(long_head));
    // Upper-case "DATA:" is not a data URL here.
    EXPECT_EQ(storable_url("DATA:" + std::string(3000, 'A')).error().code, StoreErrorCode::Invalid);
}

}  // namespace
}  // namespace tamsel::sql
