/*
 * Checks the test doubles for time, randomness, ids and folders, so that tests built on them can
 * rely on exact values. The fake clock keeps wall and monotonic time that move only when told to,
 * and its calendar conversion is compared with the real one. The fake random source feeds the real
 * id source, which makes ids predictable and lets a failing draw be forced. Sequential ids and
 * temporary folders are checked on their own.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

#include "tamsel/platform/ids.hpp"
#include "tamsel/platform/testing/fake_clock.hpp"
#include "tamsel/platform/testing/fake_ids.hpp"
#include "tamsel/platform/testing/fake_random.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::platform::testing {
namespace {

using namespace std::chrono_literals;

TEST(FakeClock, AdvanceAndRewindMoveBothClocksAndSettingTheWallClockMovesOneOnly) {
    // The argument is the wall time; monotonic time starts at 0, so advancing by 250 ms gives
    // 1,000,250 and 250.
    FakeClock clock(1'000'000ms);
    clock.advance(250ms);
    EXPECT_EQ(clock.unix_ms(), 1'000'250);
    EXPECT_EQ(clock.monotonic_ms(), 250);

    clock.set_unix_time(5ms);  // the user set the system clock back
    EXPECT_EQ(clock.unix_ms(), 5);
    EXPECT_EQ(clock.monotonic_ms(), 250);
    EXPECT_EQ(clock.local_now(), (LocalDateTime{1970, 1, 1, 0, 0, 0, 5, 0}));

    // Rewind subtracts from both clocks, from 5 to -195 and from 250 to 50, so the wall time may
    // fall below the epoch.
    clock.rewind(200ms);
    EXPECT_EQ(clock.unix_ms(), -195);
    EXPECT_EQ(clock.monotonic_ms(), 50);
}

TEST(FakeClock, LocalTimeIsTheWallTimeAtTheOffset) {
    struct Case {
        const char* name;
        // "The day before" starts at midnight UTC on 2 November, so 90 minutes west gives 22:30 on
        // 1 November.
        std::int64_t unix_ms;
        int offset_minutes;
        LocalDateTime expected;
    };
    // 1793635980123 ms is 2026-11-02 16:13:00.123 UTC.
    constexpr Case cases[] = {
        {"utc", 1793635980123, 0, {2026, 11, 2, 16, 13, 0, 123, 0}},
        {"west", 1793635980123, -8 * 60, {2026, 11, 2, 8, 13, 0, 123, -8 * 60}},
        {"half hour east", 1793635980123, 330, {2026, 11, 2, 21, 43, 0, 123, 330}},
        {"the next day", 1793635980123, 12 * 60, {2026, 11, 3, 4, 13, 0, 123, 12 * 60}},
        {"the day before", 1793577600000, -90, {2026, 11, 1, 22, 30, 0, 0, -90}},
        {"leap day", 1709208000000, 0, {2024, 2, 29, 12, 0, 0, 0, 0}},
        {"before 1970", -1, 0, {1969, 12, 31, 23, 59, 59, 999, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock(std::chrono::milliseconds(c.unix_ms), std::chrono::minutes(c.offset_minutes));
        EXPECT_EQ(clock.local_now(), c.expected);
    }
}

TEST(FakeClock, ReadsAsTheSystemClockDoesInAZoneOfTheSameOffset) {
    struct Case {
        const char* zone;
        int offset_minutes;
    };
    // TZ counts westwards and the fake eastwards, hence the opposite signs: 1:30 in TZ is -90
    // here. The angle brackets let a zone name hold digits and a sign.
    constexpr Case cases[] = {{"UTC0", 0}, {"IST-5:30", 330}, {"<-0130>1:30", -90}, {"NZST-12", 720}};
    // Besides the epoch, these take in 29 February 2000, a leap day in a century year, and the
    // last millisecond of 2099.
    constexpr std::int64_t instants[] = {0, 951782400000, 1793635980123, 4102444799999};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        std::optional<std::string> saved;
        // The value is copied because the setenv below may invalidate the pointer.
        if (const char* old = std::getenv("TZ")) saved = old;
        ::setenv("TZ", c.zone, 1);
        for (const std::int64_t at : instants) {
            FakeClock clock(std::chrono::milliseconds(at), std::chrono::minutes(c.offset_minutes));
            EXPECT_EQ(clock.local_now(), local_time_at(at)) << at;
        }
        if (saved)
            ::setenv("TZ", saved->c_str(), 1);
        else
            ::unsetenv("TZ");
    }
}

TEST(FakeClock, ChangedOffsetMovesTheLocalTimeOnly) {
    FakeClock clock(1793635980123ms, 60min);
    clock.set_utc_offset(120min);  // daylight saving time begins
    // 16:13 UTC plus 120 minutes is 18:13; the instant itself stays the same, as the next check
    // shows.
    EXPECT_EQ(clock.local_now(), (LocalDateTime{2026, 11, 2, 18, 13, 0, 123, 120}));
    EXPECT_EQ(clock.unix_ms(), 1793635980123);
}

// An event loop waits on the clock; a clock moved by hand moves to the deadline, never back.
TEST(FakeClock, AWaitMovesBothClocksToTheDeadline) {
    FakeClock clock(1000ms);
    std::mutex mutex;
    std::condition_variable wake;
    std::unique_lock lock(mutex);
    // The deadline is in monotonic time, and the wall clock moves by the same 500 ms. No other
    // thread notifies the condition variable, so the wait has to return by moving the clock.
    clock.wait_until(wake, lock, 500);
    EXPECT_EQ(clock.monotonic_ms(), 500);
    EXPECT_EQ(clock.unix_ms(), 1500);
    // A deadline of 200 has already passed at 500, so neither clock moves.
    clock.wait_until(wake, lock, 200);
    EXPECT_EQ(clock.monotonic_ms(), 500);
    EXPECT_EQ(clock.unix_ms(), 1500);
}

TEST(FakeRandom, CountsUpFromTheSeedAndFailsOnRequest) {
    FakeRandom random(0xfe);
    std::array<std::byte, 4> bytes{};
    ASSERT_TRUE(random.fill(bytes));
    // The byte counter wraps from 0xff to 0x00.
    EXPECT_EQ(bytes, (std::array{std::byte{0xfe}, std::byte{0xff}, std::byte{0x00}, std::byte{0x01}}));

    random.set_failing(true);
    auto failed = random.fill(bytes);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, Code::Io);
}

TEST(FakeRandom, HandsOutTheScriptedDrawsFirstAndCountsTheAnsweredOnes) {
    FakeRandom random(7);
    random.script({{0xaa, 0xbb}, {0xcc, 0xdd, 0xee, 0xff, 0x11}});
    std::array<std::byte, 4> bytes{};
    ASSERT_TRUE(random.fill(bytes));
    // A scripted draw shorter than the buffer is filled up with zeros, not with bytes from the
    // next draw or the seed.
    EXPECT_EQ(bytes, (std::array{std::byte{0xaa}, std::byte{0xbb}, std::byte{0x00}, std::byte{0x00}}));
    ASSERT_TRUE(random.fill(bytes));
    // The surplus fifth byte, 0x11, is dropped; it does not lead the following draw.
    EXPECT_EQ(bytes, (std::array{std::byte{0xcc}, std::byte{0xdd}, std::byte{0xee}, std::byte{0xff}}));
    random.set_failing(true);
    EXPECT_FALSE(random.fill(bytes));
    random.set_failing(false);
    ASSERT_TRUE(random.fill(bytes));
    // Counting starts at the seed 7, so neither the scripted draws nor the failed one used it up.
    // The failed draw is also missing from the count of 3.
    EXPECT_EQ(bytes, (std::array{std::byte{7}, std::byte{8}, std::byte{9}, std::byte{10}}));
    EXPECT_EQ(random.draws(), 3);
}

TEST(SequentialIds, CountUpInTheFormOfRealIdsAndATwinRepeatsThem) {
    SequentialIds ids;
    EXPECT_EQ(ids.next_id(), "00000000000000000000000000000001");
    EXPECT_EQ(ids.next_id(), "00000000000000000000000000000002");

    // The first argument fills the upper 16 hex digits, and the second is the number last handed
    // out, so the next id ends in 0x10.
    SequentialIds run(0xab, 0x0f);
    EXPECT_EQ(run.next_id(), "00000000000000ab0000000000000010");
    EXPECT_EQ(run.handed_out(), 0x10u);
    // The twin continues after 0x10, so both sources give 0x11 next.
    SequentialIds twin(0xab, run.handed_out());
    EXPECT_EQ(twin.next_id(), run.next_id());
}

TEST(RandomIdSource, WritesSixteenBytesOfTheSourceAsHex) {
    // Each id takes 16 bytes at two digits a byte: the first runs from f8 through the wrap to 07,
    // and the second goes on at 08.
    auto ids = random_id_source(std::make_shared<FakeRandom>(0xf8));
    EXPECT_EQ(ids->next_id(), "f8f9fafbfcfdfeff0001020304050607");
    EXPECT_EQ(ids->next_id(), "08090a0b0c0d0e0f1011121314151617");

    auto system = random_id_source();
    const std::string a = system->next_id();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(system->next_id(), a);
}

TEST(RandomIdSourceDeathTest, HandsOutNoIdFromAFailingSource) {
    auto random = std::make_shared<FakeRandom>();
    random->set_failing(true);
    auto ids = random_id_source(random);
    // The statement runs in a child process, so the test itself survives; the empty pattern
    // accepts whatever message the child prints.
    EXPECT_DEATH((void)ids->next_id(), "");
}

TEST(TempFolder, IsFreshAndGoesWithItsContent) {
    std::filesystem::path kept;
    {
        TempFolder first;
        TempFolder second;
        EXPECT_NE(first.path(), second.path());
        EXPECT_TRUE(std::filesystem::is_directory(first.path()));
        EXPECT_TRUE(std::filesystem::is_empty(first.path()));
        std::filesystem::create_directory(first.path() / "inner");
        std::ofstream(first.file("inner/data.bin")) << "bytes";
        EXPECT_TRUE(std::filesystem::exists(first.path() / "inner" / "data.bin"));
        // The path is copied out because it is checked after the folder object is gone. The nested
        // file makes the removal prove itself recursive.
        kept = first.path();
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

}  // namespace
}  // namespace tamsel::platform::testing
