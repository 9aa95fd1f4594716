#include "stored_values.hpp"
#include "tamsel/sql/testing/database.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tamsel::store {
namespace {

using sql::StoreError;
using sql::StoreErrorCode;

TEST(Digests, DigestOfBytesIsLowercaseHex) {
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
}  // namespace tamsel::store
