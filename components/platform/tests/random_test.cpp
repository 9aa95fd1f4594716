#include "tamsel/platform/random.hpp"

#include <array>
#include <cstddef>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace tamsel::platform {
namespace {

TEST(RandomBytes, FillsEveryByteAndDiffersBetweenCalls) {
    std::set<std::vector<std::byte>> seen;
    for (int i = 0; i < 8; ++i) {
        std::vector<std::byte> bytes(32);
        ASSERT_TRUE(random_bytes(bytes));
        seen.insert(bytes);
    }
    // Eight equal 256-bit draws would mean the source is broken, not unlucky.
    EXPECT_EQ(seen.size(), 8u);
}

TEST(RandomBytes, LargeRequestIsFilledToTheEnd) {
    // Over getrandom's single-call size for the urandom pool, so it comes back in parts.
    std::vector<std::byte> bytes(40 * 1024 * 1024, std::byte{0});
    ASSERT_TRUE(random_bytes(bytes));
    // The last kilobyte is written too: all zero there has odds of 2^-8192.
    bool any_set = false;
    for (std::size_t i = bytes.size() - 1024; i < bytes.size(); ++i) any_set |= bytes[i] != std::byte{0};
    EXPECT_TRUE(any_set);
}

TEST(RandomBytes, EmptyRequestSucceeds) {
    EXPECT_TRUE(random_bytes({}));
}

TEST(SystemRandom, SharedSourceGivesFreshBytes) {
    auto source = system_random();
    std::array<std::byte, 16> a{};
    std::array<std::byte, 16> b{};
    ASSERT_TRUE(source->fill(a));
    ASSERT_TRUE(source->fill(b));
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace tamsel::platform
