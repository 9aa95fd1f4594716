#pragma once
// Time as the program sees it: wall-clock time (UTC, and local with the zone's offset) and a
// monotonic count of milliseconds since the process started, for durations and timeouts.

#include <cstdint>
#include <memory>

namespace tamsel::platform {

// A calendar time in the local zone, with the zone's offset from UTC at that instant.
struct LocalTime {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;  // 0..60 (a leap second)
    int millisecond = 0;
    int utc_offset_seconds = 0;  // east of UTC is positive: +3600 for Central European winter time

    bool operator==(const LocalTime&) const = default;
};

// The local time at `unix_ms` (milliseconds since 1970-01-01 UTC) in the process's time zone
// (TZ, else the system's zone); follows changes to TZ.
LocalTime local_time_at(std::int64_t unix_ms);

// Milliseconds on the monotonic clock since the process started; never goes back.
std::int64_t monotonic_ms_since_start();

// Every function may be called from any thread.
class Clock {
public:
    virtual ~Clock() = default;

    // Wall-clock milliseconds since 1970-01-01 UTC; can jump when the system clock is set.
    virtual std::int64_t unix_ms() const = 0;
    virtual LocalTime local_now() const = 0;
    virtual std::int64_t monotonic_ms() const = 0;
};

// The real clock (shared, stateless).
std::shared_ptr<Clock> system_clock();

}  // namespace tamsel::platform
