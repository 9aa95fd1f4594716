#pragma once
// A clock that tests set and advance by hand; for tests of any component that takes a Clock.

#include <cstdint>
#include <mutex>

#include "tamsel/platform/clock.hpp"

namespace tamsel::platform::testing {

class FakeClock final : public Clock {
public:
    std::int64_t unix_ms() const override {
        std::lock_guard lock(m_mutex);
        return m_unix_ms;
    }
    LocalTime local_now() const override {
        std::lock_guard lock(m_mutex);
        return m_local;
    }
    std::int64_t monotonic_ms() const override {
        std::lock_guard lock(m_mutex);
        return m_monotonic_ms;
    }

    // Moves wall-clock and monotonic time forward together; the local time is left as set.
    void advance(std::int64_t ms) {
        std::lock_guard lock(m_mutex);
        m_unix_ms += ms;
        m_monotonic_ms += ms;
    }
    // Sets the wall clock alone, as when the system clock is changed; monotonic time stays.
    void set_unix_ms(std::int64_t ms) {
        std::lock_guard lock(m_mutex);
        m_unix_ms = ms;
    }
    void set_local(const LocalTime& local) {
        std::lock_guard lock(m_mutex);
        m_local = local;
    }

private:
    mutable std::mutex m_mutex;
    std::int64_t m_unix_ms = 0;
    std::int64_t m_monotonic_ms = 0;
    LocalTime m_local;
};

}  // namespace tamsel::platform::testing
