#pragma once
// A clock that is set and moved by hand: the preview's scripted time, and the simulated time of the
// tests of every component that takes a Clock (testing/fake_clock.hpp names it FakeClock there), so
// that one run can drive several components on one time. Its three readings agree: the local time
// is the wall time seen at the set UTC offset, and advancing moves wall and monotonic time
// together. The monotonic count starts at 0. A wait for a deadline returns at once with the time
// moved to it, as nothing else would move it: an event loop's tests step through its wake-ups so.
// Every function may be called from any thread.

#include <cassert>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "tamsel/platform/clock.hpp"

namespace tamsel::platform {

// The civil time at `unix_ms` at a fixed offset from UTC, by calendar arithmetic (no zone rules).
inline LocalDateTime civil_time_at(std::int64_t unix_ms, std::chrono::minutes utc_offset) {
    using namespace std::chrono;
    const sys_time<milliseconds> at{milliseconds(unix_ms) + utc_offset};
    const sys_days day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss<milliseconds> time{at - day};
    return LocalDateTime{
        .year = static_cast<std::int16_t>(static_cast<int>(date.year())),
        .month = static_cast<std::uint8_t>(static_cast<unsigned>(date.month())),
        .day = static_cast<std::uint8_t>(static_cast<unsigned>(date.day())),
        .hour = static_cast<std::uint8_t>(time.hours().count()),
        .minute = static_cast<std::uint8_t>(time.minutes().count()),
        .second = static_cast<std::uint8_t>(time.seconds().count()),
        .millisecond = static_cast<std::uint16_t>(time.subseconds().count()),
        .utc_offset_minutes = static_cast<std::int16_t>(utc_offset.count()),
    };
}

class FixedClock final : public Clock {
public:
    explicit FixedClock(std::chrono::milliseconds unix_time = {}, std::chrono::minutes utc_offset = {})
        : m_unix(unix_time), m_offset(utc_offset) {}

    std::int64_t unix_ms() const override {
        std::lock_guard lock(m_mutex);
        return m_unix.count();
    }
    LocalDateTime local_now() const override {
        std::lock_guard lock(m_mutex);
        return civil_time_at(m_unix.count(), m_offset);
    }
    std::int64_t monotonic_ms() const override {
        std::lock_guard lock(m_mutex);
        return m_monotonic.count();
    }

    void wait_until(std::condition_variable&, std::unique_lock<std::mutex>&, std::int64_t deadline_ms) override {
        std::lock_guard lock(m_mutex);
        const std::chrono::milliseconds deadline(deadline_ms);
        if (deadline > m_monotonic) {
            m_unix += deadline - m_monotonic;
            m_monotonic = deadline;
        }
    }

    // Time passes: wall-clock and monotonic time move forward together.
    void advance(std::chrono::milliseconds by) {
        assert(by.count() >= 0 && "monotonic time never goes back");
        std::lock_guard lock(m_mutex);
        m_unix += by;
        m_monotonic += by;
    }
    // Both readings moved back, as a replayed script may move them: for code that must bear a clock
    // reading earlier than it did, though a real monotonic clock never does.
    void rewind(std::chrono::milliseconds by) {
        assert(by.count() >= 0);
        std::lock_guard lock(m_mutex);
        m_unix -= by;
        m_monotonic -= by;
    }
    // The wall clock alone, as when the system clock is set; monotonic time stays.
    void set_unix_time(std::chrono::milliseconds since_1970) {
        std::lock_guard lock(m_mutex);
        m_unix = since_1970;
    }
    // The zone's offset, as when daylight saving time begins or the user moves to another zone.
    void set_utc_offset(std::chrono::minutes offset) {
        std::lock_guard lock(m_mutex);
        m_offset = offset;
    }

private:
    mutable std::mutex m_mutex;
    std::chrono::milliseconds m_unix;
    std::chrono::minutes m_offset;
    std::chrono::milliseconds m_monotonic{0};
};

}  // namespace tamsel::platform
