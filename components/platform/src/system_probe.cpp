/*
 * Tells how long the user has been idle and how busy the processors are. The probe holds one mutex
 * across both queries, so one thread at a time touches the session and the samples, and a recent
 * reading is answered from the cache. The load comes from two samples of the kernel's counters:
 * parse_proc_stat turns a line into sums, and cpu_load_between compares them with the sample
 * before.
 */
#include "tamsel/platform/system_probe.hpp"

#include <cstdint>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>
#include <utility>

#include "session_idle.hpp"

namespace tamsel::platform {
namespace {

// Readings are reused for this long, so that a check once per training epoch costs no system call.
constexpr std::int64_t k_resample_ms = 1000;

// Until a second sample gives a difference, the load counts as full.
constexpr float k_unmeasured_load = 100.0F;

std::optional<CpuTimes> read_cpu_times(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    return parse_proc_stat(line);
}

class LinuxSystemProbe final : public SystemProbe {
public:
    LinuxSystemProbe(std::shared_ptr<Clock> clock, std::string proc_stat)
        : m_clock(std::move(clock)), m_proc_stat(std::move(proc_stat)) {}

    std::optional<std::chrono::nanoseconds> idle_time() override {
        std::lock_guard lock(m_mutex);
        const std::int64_t now = m_clock->monotonic_ms();
        if (m_idle_at && now - *m_idle_at < k_resample_ms) return m_idle;
        // Stamped before asking, so a missing answer is kept for the interval too. The monotonic
        // clock measures the age, while the session is asked in wall-clock microseconds.
        m_idle_at = now;
        m_idle = m_session.idle_time(m_clock->unix_ms() * 1000);
        return m_idle;
    }

    std::optional<float> cpu_load() override {
        std::lock_guard lock(m_mutex);
        const std::int64_t now = m_clock->monotonic_ms();
        if (m_sampled_at && now - *m_sampled_at < k_resample_ms) return m_load;
        auto times = read_cpu_times(m_proc_stat);
        // The sample time is left as it was, so the next call tries the file again.
        if (!times) return m_load;  // an unreadable file keeps the last reading
        if (m_last) m_load = cpu_load_between(*m_last, *times);
        m_last = times;
        m_sampled_at = now;
        return m_load;
    }

private:
    std::mutex m_mutex;
    std::shared_ptr<Clock> m_clock;
    std::string m_proc_stat;
    SessionIdle m_session;
    std::optional<std::int64_t> m_idle_at;
    std::optional<std::chrono::nanoseconds> m_idle;
    std::optional<std::int64_t> m_sampled_at;
    std::optional<CpuTimes> m_last;
    float m_load = k_unmeasured_load;
};

}  // namespace

std::optional<CpuTimes> parse_proc_stat(std::string_view text) {
    // The space tells the line for all processors together from "cpu0" and its like.
    if (!text.starts_with("cpu ")) return std::nullopt;
    std::istringstream in{std::string(text.substr(4))};
    // user nice system idle iowait irq softirq steal; guest and guest_nice are inside user and nice.
    unsigned long long value[8] = {};
    int read = 0;
    while (read < 8 && in >> value[read]) ++read;
    if (read < 4) return std::nullopt;
    CpuTimes times;
    for (int i = 0; i < read; ++i) times.total += value[i];
    // Idle and iowait are not work: "cpu 100 0 50 800 50" gives total 1000 and busy 1000 - 800 -
    // 50 = 150.
    times.busy = times.total - value[3] - value[4];
    return times;
}

float cpu_load_between(const CpuTimes& earlier, const CpuTimes& later) {
    // Counters that went back would wrap in the unsigned subtraction, and equal totals would
    // divide by zero.
    if (later.total <= earlier.total || later.busy < earlier.busy) return k_unmeasured_load;
    const auto total = static_cast<double>(later.total - earlier.total);
    const auto busy = static_cast<double>(later.busy - earlier.busy);
    const double percent = busy / total * 100.0;
    // From total 1000 and busy 150 to 1200 and 200, 50 of 200 ticks are 25 percent. A falling
    // iowait can raise busy by more than total, hence the cap.
    return static_cast<float>(percent > 100.0 ? 100.0 : percent);
}

std::optional<std::chrono::nanoseconds> idle_from_hint(bool idle_hint, std::uint64_t idle_since_us,
                                                       std::int64_t now_us) {
    if (!idle_hint) return std::chrono::nanoseconds(0);
    if (idle_since_us == 0 || idle_since_us > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    const auto since = static_cast<std::int64_t>(idle_since_us);
    // A wall clock set back can put now before the start; that counts as no idle time.
    if (now_us <= since) return std::chrono::nanoseconds(0);
    return std::chrono::microseconds(now_us - since);
}

std::shared_ptr<SystemProbe> system_probe(std::shared_ptr<Clock> clock, std::string proc_stat) {
    return std::make_shared<LinuxSystemProbe>(std::move(clock), std::move(proc_stat));
}

}  // namespace tamsel::platform
