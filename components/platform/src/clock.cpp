#include "tamsel/platform/clock.hpp"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <limits>

namespace tamsel::platform {

namespace {

std::int64_t steady_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

timespec wall_now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

// Taken while the program starts (static initialisation), which stands for the process start.
const std::int64_t g_start_ms = steady_ms();

struct SplitTime {
    std::int64_t seconds = 0;
    int millisecond = 0;
};

// Floor division, so that instants before 1970 keep a millisecond in 0..999.
SplitTime split(std::int64_t unix_ms) {
    SplitTime split{unix_ms / 1000, static_cast<int>(unix_ms % 1000)};
    if (split.millisecond < 0) {
        split.millisecond += 1000;
        split.seconds -= 1;
    }
    return split;
}

// The one conversion to the local zone; the millisecond is left 0.
LocalDateTime local_time_of_second(std::int64_t seconds) {
    // localtime_r need not reread TZ; tzset makes a changed zone take effect.
    tzset();
    const time_t t = static_cast<time_t>(seconds);
    tm parts{};
    // Cannot fail: any int64 count of milliseconds lies within the years a 64-bit time_t covers.
    localtime_r(&t, &parts);
    return LocalDateTime{
        .year = static_cast<std::int16_t>(parts.tm_year + 1900),
        .month = static_cast<std::uint8_t>(parts.tm_mon + 1),
        .day = static_cast<std::uint8_t>(parts.tm_mday),
        .hour = static_cast<std::uint8_t>(parts.tm_hour),
        .minute = static_cast<std::uint8_t>(parts.tm_min),
        .second = static_cast<std::uint8_t>(std::min(parts.tm_sec, 59)),
        .millisecond = 0,
        .utc_offset_minutes = static_cast<std::int16_t>(parts.tm_gmtoff / 60),
    };
}

}  // namespace

void Clock::wait_until(std::condition_variable& wake, std::unique_lock<std::mutex>& lock, std::int64_t deadline_ms) {
    const std::int64_t left = deadline_ms - monotonic_ms();
    if (left > 0) wake.wait_for(lock, std::chrono::milliseconds(left));
}

namespace {

class SystemClock final : public Clock {
public:
    std::int64_t unix_ms() const override {
        const timespec now = wall_now();
        return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
    }

    LocalDateTime local_now() const override {
        // tv_nsec is 0..999,999,999 also before 1970, so no division is needed.
        const timespec wall = wall_now();
        const SplitTime now{static_cast<std::int64_t>(wall.tv_sec), static_cast<int>(wall.tv_nsec / 1'000'000)};
        // The conversion takes the C library's time-zone lock, and every record reads this clock, on
        // every thread. Within one second the local time differs only in its milliseconds, so each
        // thread converts once a second (which also picks up a changed TZ).
        thread_local std::int64_t t_second = std::numeric_limits<std::int64_t>::min();
        thread_local LocalDateTime t_local;
        if (now.seconds != t_second) {
            t_local = local_time_of_second(now.seconds);
            t_second = now.seconds;
        }
        LocalDateTime local = t_local;
        local.millisecond = static_cast<std::uint16_t>(now.millisecond);
        return local;
    }

    std::int64_t monotonic_ms() const override { return monotonic_ms_since_start(); }
};

}  // namespace

LocalDateTime local_time_at(std::int64_t unix_ms) {
    const SplitTime at = split(unix_ms);
    LocalDateTime local = local_time_of_second(at.seconds);
    local.millisecond = static_cast<std::uint16_t>(at.millisecond);
    return local;
}

std::int64_t monotonic_ms_since_start() {
    return steady_ms() - g_start_ms;
}

std::shared_ptr<Clock> system_clock() {
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}

}  // namespace tamsel::platform
