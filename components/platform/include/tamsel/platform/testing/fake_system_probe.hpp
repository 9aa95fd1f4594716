/*
 * Answers idle time and processor load with the values last set, and counts how often either is
 * read. One mutex guards values and counts together, so a test may set readings on one thread
 * while another asks for them.
 */
#pragma once
// A system probe whose readings the test sets.

#include <chrono>
#include <mutex>
#include <optional>

#include "tamsel/platform/system_probe.hpp"

namespace tamsel::platform::testing {

class FakeSystemProbe final : public SystemProbe {
public:
    // Until a setter is called both readings are nullopt, so a default probe stands for a system
    // that reports neither.
    FakeSystemProbe() = default;
    FakeSystemProbe(std::optional<std::chrono::nanoseconds> idle, std::optional<float> load)
        : m_idle(idle), m_load(load) {}

    std::optional<std::chrono::nanoseconds> idle_time() override {
        std::lock_guard lock(m_mutex);
        // Counted before the value is looked at, so a read answered with nullopt counts too.
        ++m_idle_reads;
        return m_idle;
    }
    std::optional<float> cpu_load() override {
        std::lock_guard lock(m_mutex);
        ++m_load_reads;
        return m_load;
    }

    void set_idle(std::optional<std::chrono::nanoseconds> idle) {
        std::lock_guard lock(m_mutex);
        m_idle = idle;
    }
    void set_load(std::optional<float> load) {
        std::lock_guard lock(m_mutex);
        m_load = load;
    }
    // How often each reading was asked for, for tests of what is asked and when.
    int idle_reads() const {
        std::lock_guard lock(m_mutex);
        return m_idle_reads;
    }
    int load_reads() const {
        std::lock_guard lock(m_mutex);
        return m_load_reads;
    }

private:
    // Mutable so that the const counters can lock it.
    mutable std::mutex m_mutex;
    std::optional<std::chrono::nanoseconds> m_idle;
    std::optional<float> m_load;
    int m_idle_reads = 0;
    int m_load_reads = 0;
};

}  // namespace tamsel::platform::testing
