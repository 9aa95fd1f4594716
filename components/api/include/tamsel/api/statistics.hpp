#pragma once
// Summaries in the log instead of one line per image or heartbeat: a classification window (counts
// by verdict, failures, p50/p95/max latency over 10 s or more) and a heartbeat window (counts over a
// minute, changes of a session's enforcing value). Clocks are Unix seconds, latencies milliseconds.
// Both may be recorded from any thread; each emits its events under its own lock.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/domain/verdict.hpp"
#include "tamsel/protocol/api_error.hpp"

namespace tamsel::api {

inline constexpr std::uint64_t k_classify_window_s = 10;
inline constexpr std::size_t k_classify_samples = 4'096;
// A classification of this many milliseconds or more is reported as slow.
inline constexpr std::uint64_t k_slow_classify_ms = 3'000;
inline constexpr std::uint64_t k_heartbeat_window_s = 59;

// The value at percentile `percent` by nearest rank over sorted samples; 0 for none.
[[nodiscard]] std::uint64_t nearest_rank(const std::vector<std::uint64_t>& sorted, unsigned percent);

class ClassifyStats {
public:
    void record_classify(domain::Verdict verdict, std::uint64_t latency_ms, std::uint64_t now);
    void record_failure(protocol::ApiErrorCode kind, std::uint64_t latency_ms, std::uint64_t now);
    // Closes the open window at service stop.
    void flush(std::uint64_t now);

private:
    void add_sample(std::uint64_t latency_ms, std::uint64_t now);
    void close_window(std::uint64_t elapsed_s);

    std::mutex m_lock;
    bool m_open = false;
    std::uint64_t m_start = 0;
    std::vector<std::uint64_t> m_samples{};
    std::uint64_t m_count = 0;
    std::uint64_t m_blocked = 0;
    std::uint64_t m_allowed = 0;
    std::uint64_t m_concealed = 0;
    std::uint64_t m_failed = 0;
    std::uint64_t m_max_ms = 0;
    std::uint64_t m_failure_run = 0;  // kept across windows
};

class HeartbeatStats {
public:
    // `protection` is the state word the heartbeat answered with.
    void note_heartbeat(const std::string& session_id, bool enforcing, std::string_view protection,
                        std::uint64_t now);
    void flush(std::uint64_t now);

private:
    std::mutex m_lock;
    std::map<std::string, bool, std::less<>> m_enforcing{};
    std::uint64_t m_count = 0;
    std::optional<bool> m_last_enforcing{};
    std::string m_last_protection{};
    bool m_open = false;
    std::uint64_t m_start = 0;
};

}  // namespace tamsel::api
