#include "tamsel/platform/clock.hpp"

#include <time.h>

#include <chrono>

namespace tamsel::platform {

namespace {

std::int64_t steady_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Taken while the program starts (static initialisation), which stands for the process start.
const std::int64_t g_start_ms = steady_ms();

class SystemClock final : public Clock {
public:
    std::int64_t unix_ms() const override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
    LocalTime local_now() const override { return local_time_at(unix_ms()); }
    std::int64_t monotonic_ms() const override { return monotonic_ms_since_start(); }
};

}  // namespace

LocalTime local_time_at(std::int64_t unix_ms) {
    // Floor division, so that instants before 1970 keep a millisecond in 0..999.
    std::int64_t seconds = unix_ms / 1000;
    std::int64_t millis = unix_ms % 1000;
    if (millis < 0) {
        millis += 1000;
        seconds -= 1;
    }
    // localtime_r need not reread TZ; tzset makes a changed zone take effect.
    tzset();
    const time_t t = static_cast<time_t>(seconds);
    tm parts{};
    // Cannot fail: any int64 count of milliseconds lies within the years a 64-bit time_t covers.
    localtime_r(&t, &parts);
    return LocalTime{
        .year = parts.tm_year + 1900,
        .month = parts.tm_mon + 1,
        .day = parts.tm_mday,
        .hour = parts.tm_hour,
        .minute = parts.tm_min,
        .second = parts.tm_sec,
        .millisecond = static_cast<int>(millis),
        .utc_offset_seconds = static_cast<int>(parts.tm_gmtoff),
    };
}

std::int64_t monotonic_ms_since_start() {
    return steady_ms() - g_start_ms;
}

std::shared_ptr<Clock> system_clock() {
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}

}  // namespace tamsel::platform
