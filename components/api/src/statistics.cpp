/*
 * Gathers classification and heartbeat figures and emits them as one summary event per time window
 * instead of one per call. No timer runs here: a window closes when a later call arrives after its
 * length has passed, or on flush. Both classes hold m_lock through each public call, events
 * included, so counts and events keep the same order.
 */
#include "tamsel/api/statistics.hpp"

#include <algorithm>

#include "tamsel/observe/events.hpp"
#include "tamsel/observe/fields.hpp"

namespace tamsel::api {

namespace {

constexpr std::size_t k_insertion_sort_limit = 20;

void sort_samples(std::vector<std::uint64_t>& samples) {
    if (samples.size() > k_insertion_sort_limit) {
        std::ranges::sort(samples);
        return;
    }
    // Insertion sort for short lists: larger values shift right until the slot for value is free.
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const std::uint64_t value = samples[i];
        std::size_t j = i;
        for (; j > 0 && samples[j - 1] > value; --j) samples[j] = samples[j - 1];
        samples[j] = value;
    }
}

}  // namespace

// The input must be sorted ascending. For 20 samples at 95 percent, (1900 + 99) / 100 gives rank
// 19, hence index 18. Percent 0 gives the first sample, and a rank past the end gives the last.
std::uint64_t nearest_rank(const std::vector<std::uint64_t>& sorted, unsigned percent) {
    if (sorted.empty()) return 0;
    const std::uint64_t n = sorted.size();
    const std::uint64_t rank = (static_cast<std::uint64_t>(percent) * n + 99) / 100;  // ceil(p * n / 100)
    return sorted[rank == 0 ? 0 : std::min<std::uint64_t>(rank - 1, n - 1)];
}

void ClassifyStats::record_classify(domain::Verdict verdict, std::uint64_t latency_ms, std::uint64_t now) {
    const std::lock_guard lock(m_lock);
    ++m_count;
    switch (verdict) {
        case domain::Verdict::Allow:
            ++m_allowed;
            break;
        case domain::Verdict::Block:
            ++m_blocked;
            break;
        case domain::Verdict::Conceal:
            ++m_concealed;
            break;
    }
    if (latency_ms >= k_slow_classify_ms) observe::emit_daemon_classify_slow(latency_ms, core::word(verdict));
    // A run of failures yields two events: three failures and then a success emit one failure
    // event at the start and one recovery event carrying 3.
    if (m_failure_run > 0) {
        observe::emit_daemon_classify_recovered(m_failure_run);
        m_failure_run = 0;
    }
    // Comes last, since it may close the window and this call must already be counted.
    add_sample(latency_ms, now);
}

void ClassifyStats::record_failure(protocol::ApiErrorCode kind, std::uint64_t latency_ms, std::uint64_t now) {
    const std::lock_guard lock(m_lock);
    ++m_count;
    ++m_failed;
    if (m_failure_run == 0)
        observe::emit_daemon_classify_failed(observe::Cause{"api", protocol::wire_word(kind), {}, {}});
    ++m_failure_run;
    add_sample(latency_ms, now);
}

void ClassifyStats::flush(std::uint64_t now) {
    const std::lock_guard lock(m_lock);
    if (!m_open) return;
    close_window(now > m_start ? now - m_start : 0);
    m_open = false;
}

// The caller must hold m_lock.
void ClassifyStats::add_sample(std::uint64_t latency_ms, std::uint64_t now) {
    // Samples stop at k_classify_samples, so the percentiles cover the first ones of a busy
    // window, while the maximum and the counts cover them all.
    if (m_samples.size() < k_classify_samples) m_samples.push_back(latency_ms);
    m_max_ms = std::max(m_max_ms, latency_ms);
    if (!m_open) {
        m_open = true;
        m_start = now;
        return;
    }
    // A clock that went backwards leaves the window open, which avoids an unsigned wrap.
    if (now < m_start || now - m_start < k_classify_window_s) return;
    close_window(now - m_start);
    m_start = now;
}

void ClassifyStats::close_window(std::uint64_t elapsed_s) {
    // The next window opens as soon as one closes, so flush can meet an empty one; it emits
    // nothing.
    if (m_count > 0) {
        sort_samples(m_samples);
        observe::emit_daemon_classify_summary(m_count, elapsed_s, m_blocked, m_allowed, m_concealed, m_failed,
                                              nearest_rank(m_samples, 50), nearest_rank(m_samples, 95),
                                              m_max_ms);
    }
    m_samples.clear();
    m_count = m_blocked = m_allowed = m_concealed = m_failed = m_max_ms = 0;
}

void HeartbeatStats::note_heartbeat(const std::string& session_id, bool enforcing,
                                    std::string_view protection, std::uint64_t now) {
    const std::lock_guard lock(m_lock);
    // A session's first heartbeat is reported once, and after that only a change of its enforcing
    // flag is.
    const auto known = m_enforcing.find(session_id);
    if (known == m_enforcing.end()) {
        m_enforcing.emplace(session_id, enforcing);
        observe::emit_pair_first_heartbeat(enforcing);
    } else if (known->second != enforcing) {
        known->second = enforcing;
        observe::emit_daemon_enforcing_changed(enforcing, protection);
    }
    ++m_count;
    m_last_enforcing = enforcing;
    m_last_protection = std::string(protection);
    if (!m_open) {
        m_open = true;
        m_start = now;
        return;
    }
    // The window must be exceeded, not just reached. The heartbeat that closes it is part of its
    // count.
    if (now <= m_start || now - m_start <= k_heartbeat_window_s) return;
    observe::emit_daemon_heartbeat(m_count, now - m_start, enforcing, protection);
    m_count = 0;
    m_start = now;
}

void HeartbeatStats::flush(std::uint64_t now) {
    const std::lock_guard lock(m_lock);
    if (m_count == 0) return;
    // Uses the values of the last heartbeat, as flush has none of its own.
    observe::emit_daemon_heartbeat(
        m_count, m_open && now > m_start ? now - m_start : 0, m_last_enforcing.value_or(false),
        m_last_protection.empty() ? std::string_view("not_protected") : m_last_protection);
    m_count = 0;
    m_open = false;
}

}  // namespace tamsel::api
