#pragma once
// What the machine is doing, for background work that should run only while the user is away and
// the processors are quiet: the time since the user's last input and the whole machine's CPU load.
//
// On Linux the idle time is the logind session's idle hint (read over the system D-Bus) of this
// process's session, else of the user's graphical session; without such a session, or when logind
// does not answer, it is unknown. The CPU load comes from the differences of /proc/stat between two
// samples at least a second apart; until there are two samples it reads 100 %, so that nothing
// heavy starts on a guess.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tamsel/platform/clock.hpp"

namespace tamsel::platform {

// Callable from any thread; each reading is at most a second old.
class SystemProbe {
public:
    virtual ~SystemProbe() = default;

    // Since the user's last input; none when it cannot be known.
    [[nodiscard]] virtual std::optional<std::chrono::nanoseconds> idle_time() = 0;
    // The whole machine's load in percent, 0 to 100; none when it cannot be known.
    [[nodiscard]] virtual std::optional<float> cpu_load() = 0;
};

// The busy share of the time between two /proc/stat samples of the "cpu" line.
struct CpuTimes {
    unsigned long long busy = 0;
    unsigned long long total = 0;
    bool operator==(const CpuTimes&) const = default;
};

// The first line of /proc/stat ("cpu  user nice system idle iowait irq softirq steal ..."); idle
// and iowait count as not busy; guest times are already part of user and nice. None for a text
// that is not such a line.
[[nodiscard]] std::optional<CpuTimes> parse_proc_stat(std::string_view text);

// The load between two samples in percent; 100 when no time passed or the counters went back.
[[nodiscard]] float cpu_load_between(const CpuTimes& earlier, const CpuTimes& later);

// logind's IdleHint and IdleSinceHint (microseconds of wall-clock time) to an idle time at
// `now_us`: zero while the session is not idle, none when the hint has no time.
[[nodiscard]] std::optional<std::chrono::nanoseconds> idle_from_hint(bool idle_hint,
                                                                     std::uint64_t idle_since_us,
                                                                     std::int64_t now_us);

// The system's probe; `clock` paces the resampling. `proc_stat` is the file the CPU load is read
// from.
std::shared_ptr<SystemProbe> system_probe(std::shared_ptr<Clock> clock, std::string proc_stat = "/proc/stat");

}  // namespace tamsel::platform
