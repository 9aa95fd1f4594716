/*
 * Checks the conversion from Unix milliseconds to local calendar time, and the system clock built
 * around it, in zones set through the TZ variable. TZ belongs to the whole process, so a scope
 * object holds each zone and puts the former one back. Fixed instants test the conversion
 * directly; tests of local_now first wait for a new second and then compare with a known offset or
 * with surrounding unix_ms readings.
 */
#include "tamsel/platform/clock.hpp"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace tamsel::platform {
namespace {

// Sets TZ for the scope (POSIX zone rules, so no time zone database is needed).
class ScopedZone {
public:
    explicit ScopedZone(const char* zone) {
        // Copied before setenv runs, since setenv may invalidate the storage that getenv points
        // to.
        if (const char* old = std::getenv("TZ")) m_saved = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedZone() {
        if (m_saved)
            ::setenv("TZ", m_saved->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty when TZ was unset, so that the destructor removes the variable instead of setting it
    // to an empty value.
    std::optional<std::string> m_saved;
};

// The system clock's local time takes up a changed zone with the next second of wall time.
void wait_for_the_next_second(const Clock& clock) {
    const std::int64_t second = clock.unix_ms() / 1000;
    while (clock.unix_ms() / 1000 == second) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(LocalTimeAt, GivesCalendarTimeAndOffsetOfTheZone) {
    struct Case {
        const char* name;
        // POSIX offsets count westwards, so "IST-5:30" lies 330 minutes east of UTC and 16:13 UTC
        // reads 21:43.
        const char* zone;
        // Negative instants must round down: -1 ms is 999 ms into the second before the epoch, not
        // -1 ms into second 0.
        std::int64_t unix_ms;
        LocalDateTime expected;
    };
    // 1793635980123 ms is 2026-11-02 16:13:00.123 UTC.
    const Case cases[] = {
        {"utc", "UTC0", 1793635980123, {2026, 11, 2, 16, 13, 0, 123, 0}},
        {"pacific standard", "PST8PDT,M3.2.0,M11.1.0", 1793635980123, {2026, 11, 2, 8, 13, 0, 123, -8 * 60}},
        {"pacific daylight", "PST8PDT,M3.2.0,M11.1.0", 1782922380000, {2026, 7, 1, 9, 13, 0, 0, -7 * 60}},
        {"half hour east", "IST-5:30", 1793635980123, {2026, 11, 2, 21, 43, 0, 123, 330}},
        {"crosses the date line", "NZST-12", 1793635980123, {2026, 11, 3, 4, 13, 0, 123, 12 * 60}},
        {"before 1970", "UTC0", -1, {1969, 12, 31, 23, 59, 59, 999, 0}},
        {"epoch", "UTC0", 0, {1970, 1, 1, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedZone zone(c.zone);
        EXPECT_EQ(local_time_at(c.unix_ms), c.expected);
    }
}

TEST(LocalTimeAt, FollowsAChangedZone) {
    ScopedZone first("UTC0");
    EXPECT_EQ(local_time_at(0).utc_offset_minutes, 0);
    // Saves "UTC0" as the former zone; destruction in reverse order restores that first and the
    // caller's zone last.
    ScopedZone second("CET-1");
    EXPECT_EQ(local_time_at(0).utc_offset_minutes, 60);
    EXPECT_EQ(local_time_at(0).hour, 1);
}

TEST(SystemClock, LocalNowAgreesWithUnixTime) {
    ScopedZone zone("IST-5:30");
    auto clock = system_clock();
    wait_for_the_next_second(*clock);
    // The two readings bracket local_now, so the check holds however long the calls take.
    const std::int64_t before = clock->unix_ms();
    const LocalDateTime local = clock->local_now();
    const std::int64_t after = clock->unix_ms();
    EXPECT_EQ(local.utc_offset_minutes, 330);

    tm parts{};
    parts.tm_year = local.year - 1900;
    parts.tm_mon = local.month - 1;
    parts.tm_mday = local.day;
    parts.tm_hour = local.hour;
    parts.tm_min = local.minute;
    parts.tm_sec = local.second;
    // timegm reads the fields as UTC, so the offset has to come off: 21:43 at 330 minutes gives
    // 16:13 UTC.
    const std::int64_t shown_ms =
        (static_cast<std::int64_t>(::timegm(&parts)) - local.utc_offset_minutes * 60) * 1000 + local.millisecond;
    EXPECT_GE(shown_ms, before);
    EXPECT_LE(shown_ms, after);
}

TEST(SystemClock, LocalNowFollowsAChangedZoneFromTheNextSecond) {
    auto clock = system_clock();
    ScopedZone first("UTC0");
    wait_for_the_next_second(*clock);
    EXPECT_EQ(clock->local_now().utc_offset_minutes, 0);
    ScopedZone second("CET-1");
    wait_for_the_next_second(*clock);
    EXPECT_EQ(clock->local_now().utc_offset_minutes, 60);
}

TEST(SystemClock, MonotonicTimeCountsFromStartAndNeverGoesBack) {
    auto clock = system_clock();
    const std::int64_t first = clock->monotonic_ms();
    EXPECT_GE(first, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::int64_t second = clock->monotonic_ms();
    EXPECT_GE(second - first, 20);
    // Equal pointers: a repeated call hands out the same clock, and with it the same monotonic
    // start.
    EXPECT_EQ(system_clock(), clock);
}

}  // namespace
}  // namespace tamsel::platform
