#pragma once
// Time as the program sees it: wall-clock time (UTC, and the local civil time with the zone's offset)
// and a monotonic count of milliseconds since the process started, for durations and timeouts.
// Components take the times they record from a Clock handed to them, so that their tests can run on
// one simulated time, and the preview on a scripted one (fixed_clock.hpp).

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace tamsel::platform {

// A civil date and time in some zone, with the zone's offset from UTC at that instant.
struct LocalDateTime {
    std::int16_t year = 1970;
    std::uint8_t month = 1;  // 1..12
    std::uint8_t day = 1;    // 1..31
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;  // 0..59: a leap second, where the zone counts them, reads as 59
    std::uint16_t millisecond = 0;
    std::int16_t utc_offset_minutes = 0;  // east of UTC is positive: +60 for Central European winter time

    bool operator==(const LocalDateTime&) const = default;
};

// The local time at `unix_ms` (milliseconds since 1970-01-01 UTC) in the process's time zone
// (TZ, else the system's zone); follows changes to TZ.
LocalDateTime local_time_at(std::int64_t unix_ms);

// Milliseconds on the monotonic clock since the process started; never goes back.
std::int64_t monotonic_ms_since_start();

// Every function may be called from any thread.
class Clock {
public:
    virtual ~Clock() = default;

    // Wall-clock milliseconds since 1970-01-01 UTC; can jump when the system clock is set.
    virtual std::int64_t unix_ms() const = 0;
    virtual LocalDateTime local_now() const = 0;
    // Milliseconds since the clock's start (the process start for the system clock); never goes back.
    virtual std::int64_t monotonic_ms() const = 0;

    // Waits on `wake`, with `lock` held on the mutex it guards, until notified, until monotonic_ms()
    // reaches `deadline_ms`, or spuriously: the caller checks its condition again either way. This
    // really waits; a clock moved by hand moves to the deadline instead (fixed_clock.hpp).
    virtual void wait_until(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                            std::int64_t deadline_ms);
};

// The real clock (shared). Its local time follows a changed TZ from the next second on.
std::shared_ptr<Clock> system_clock();

}  // namespace tamsel::platform
