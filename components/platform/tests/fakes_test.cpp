#include <array>
#include <cstddef>

#include <gtest/gtest.h>

#include "tamsel/platform/testing/fake_clock.hpp"
#include "tamsel/platform/testing/fake_random.hpp"

namespace tamsel::platform::testing {
namespace {

TEST(FakeClock, AdvanceMovesBothClocksAndSettingTheWallClockMovesOneOnly) {
    FakeClock clock;
    clock.set_unix_ms(1'000'000);
    clock.advance(250);
    EXPECT_EQ(clock.unix_ms(), 1'000'250);
    EXPECT_EQ(clock.monotonic_ms(), 250);

    clock.set_unix_ms(5);  // the user set the system clock back
    EXPECT_EQ(clock.unix_ms(), 5);
    EXPECT_EQ(clock.monotonic_ms(), 250);

    const LocalTime local{2026, 11, 2, 8, 13, 0, 0, -8 * 3600};
    clock.set_local(local);
    EXPECT_EQ(clock.local_now(), local);
}

TEST(FakeRandom, CountsUpFromTheSeedAndFailsOnRequest) {
    FakeRandom random(0xfe);
    std::array<std::byte, 4> bytes{};
    ASSERT_TRUE(random.fill(bytes));
    EXPECT_EQ(bytes, (std::array{std::byte{0xfe}, std::byte{0xff}, std::byte{0x00}, std::byte{0x01}}));

    random.set_failing(true);
    auto failed = random.fill(bytes);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, Code::Io);
}

}  // namespace
}  // namespace tamsel::platform::testing
