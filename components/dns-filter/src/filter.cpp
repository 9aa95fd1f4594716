/*
 * Decides whether hosts are blocked, from stored verdicts where they are fresh and from the
 * resolver otherwise. lookup_hosts and check_hosts sort hosts by stored_state, hand stale ones to
 * look_up_all, whose workers call look_up, and put the verdicts back in order; all_clean_fresh and
 * blocked_hint read the store alone. m_lock guards the resolver choice: queries hold it shared
 * from start to end, while set_resolver takes it exclusively. Wall-clock seconds date the
 * verdicts, and monotonic milliseconds measure deadlines.
 */
#include "tamsel/dns-filter/filter.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "tamsel/observe/events.hpp"
#include "tamsel/store/dns_verdicts.hpp"

namespace tamsel::dns_filter {

namespace {

constexpr std::uint64_t k_unbounded = std::numeric_limits<std::uint64_t>::max();

// A row dated after now, as when the clock was set back, counts as age 0 instead of wrapping round
// to a huge unsigned number.
std::uint64_t age_of(const store::HostVerdict& verdict, std::uint64_t now) {
    return now > verdict.checked_at ? now - verdict.checked_at : 0;
}

// One blocked host decides the whole, while Clean and Undecided together give Undecided. An empty
// list gives Clean.
HostVerdictCode overall_of(const std::vector<HostResult>& results) {
    bool all_clean = true;
    for (const HostResult& r : results) {
        if (r.verdict == HostVerdictCode::Blocked) return HostVerdictCode::Blocked;
        if (r.verdict != HostVerdictCode::Clean) all_clean = false;
    }
    return all_clean ? HostVerdictCode::Clean : HostVerdictCode::Undecided;
}

}  // namespace

struct DnsFilter::Stored {
    enum class State { Stale, FreshClean, FreshBlocked } state = State::Stale;
};

// clock is copied for the health wrapper and then moved into m_clock. Members initialise in the
// order of their declaration, so m_health must be declared before m_clock.
DnsFilter::DnsFilter(std::shared_ptr<DnsTransport> transport, store::Store store,
                     std::shared_ptr<platform::Clock> clock, ResolverChoice choice)
    : m_health(std::make_shared<ResolverHealth>(std::move(transport), clock)),
      m_store(std::move(store)),
      m_clock(std::move(clock)),
      m_choice(choice) {}

// Waits for running queries to finish, since they hold the lock shared, network time included. No
// worker can thus store a verdict for the previous choice after retain_only has run.
void DnsFilter::set_resolver(ResolverChoice choice) {
    std::unique_lock lock(m_lock);
    if (choice == m_choice) return;
    m_choice = choice;
    store::retain_only(m_store, choice);
}

ResolverChoice DnsFilter::resolver() const {
    std::shared_lock lock(m_lock);
    return m_choice;
}

std::uint64_t DnsFilter::now_seconds() const {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(m_clock->unix_ms() / 1000, 0));
}

DnsFilter::Stored DnsFilter::stored_state(std::string_view host, std::uint64_t now) const {
    const std::optional<store::HostVerdict> row = store::verdict_for(m_store, host, m_choice);
    if (!row) return {};
    // A block by a family-safe resolver does not expire; with Off it ages like a clean verdict. A
    // row exactly k_verdict_fresh_seconds old is stale.
    if (row->blocked && m_choice != ResolverChoice::Off) return {Stored::State::FreshBlocked};
    if (age_of(*row, now) < k_verdict_fresh_seconds)
        return {row->blocked ? Stored::State::FreshBlocked : Stored::State::FreshClean};
    return {};
}

// Asks for IPv4 addresses first and for IPv6 only if that leaves the host undecided, so a clean
// IPv4 answer ends the lookup. Both share one deadline: with 3000 ms left and 1200 spent on the
// first, the second gets 1800. Undecided is not stored, so a later query can ask again. m_choice
// is read without locking here, so the caller's shared lock must last until the workers are done.
HostVerdictCode DnsFilter::look_up(std::string_view host, std::uint64_t now, std::int64_t deadline_ms) {
    const Provider& provider = m_health->provider(m_choice);
    HostVerdictCode verdict = HostVerdictCode::Undecided;
    for (const LookupKind kind : {LookupKind::V4, LookupKind::V6}) {
        const std::int64_t remaining = deadline_ms - m_clock->monotonic_ms();
        if (remaining <= 0) return HostVerdictCode::Undecided;
        verdict = classify(provider, m_health->lookup_with_timeout(m_choice, host, kind,
                                                                   std::chrono::milliseconds(remaining)));
        if (verdict != HostVerdictCode::Undecided) break;
    }
    if (verdict != HostVerdictCode::Undecided)
        store::put_verdict(m_store, host, m_choice, now, verdict == HostVerdictCode::Blocked);
    return verdict;
}

std::vector<HostVerdictCode> DnsFilter::look_up_all(const std::vector<std::string_view>& hosts,
                                                    std::uint64_t now, std::optional<unsigned> parallelism,
                                                    std::chrono::milliseconds budget) {
    std::vector<HostVerdictCode> verdicts(hosts.size(), HostVerdictCode::Undecided);
    if (hosts.empty()) return verdicts;
    // One deadline covers the whole batch: hosts whose turn comes after it return as Undecided
    // without being sent.
    const std::int64_t deadline_ms = m_clock->monotonic_ms() + budget.count();
    const unsigned clamped = std::clamp(parallelism.value_or(1U), 1U, k_max_workers);
    const std::size_t workers = std::min<std::size_t>(hosts.size(), clamped);
    std::atomic<std::size_t> next{0};
    std::mutex results_mutex;
    std::vector<std::pair<std::size_t, HostVerdictCode>> results;
    const auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < hosts.size();) {
            const HostVerdictCode verdict = look_up(hosts[i], now, deadline_ms);
            std::lock_guard lock(results_mutex);
            results.emplace_back(i, verdict);
        }
    };
    {
        // The end of this block joins the threads, after which results can be read without the
        // mutex.
        std::vector<std::jthread> threads;
        threads.reserve(workers);
        for (std::size_t w = 0; w < workers; ++w) {
            try {
                threads.emplace_back(work);
            } catch (const std::system_error& error) {
                observe::emit_dns_worker_unavailable(observe::cause_from_io_error(error.code()));
            }
        }
        // With no worker at all the caller does the work itself.
        if (threads.empty()) work();
    }
    for (const auto& [index, verdict] : results) verdicts[index] = verdict;
    return verdicts;
}

FilterAnswer DnsFilter::lookup_hosts(std::span<const std::string> hosts, std::chrono::milliseconds budget) {
    std::shared_lock lock(m_lock);
    const std::uint64_t now = now_seconds();
    FilterAnswer answer{.resolver = m_choice};
    std::vector<Stored> states;
    states.reserve(hosts.size());
    for (const std::string& host : hosts) states.push_back(stored_state(host, now));
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        if (states[i].state == Stored::State::FreshBlocked) {
            answer.results.push_back(
                {.host = hosts[i], .looked_up = false, .verdict = HostVerdictCode::Blocked});
            answer.overall = HostVerdictCode::Blocked;
            return answer;
        }
    }
    std::vector<std::string_view> stale;
    std::vector<std::size_t> stale_index(hosts.size(), hosts.size());
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        if (states[i].state != Stored::State::Stale) continue;
        // The same host twice is asked about once.
        const auto seen = std::find(stale.begin(), stale.end(), std::string_view(hosts[i]));
        // Must be computed before push_back, which may invalidate seen. For a new host it equals
        // the slot that push_back fills: stale hosts a, b, a give stale = a, b and indexes 0, 1,
        // 0.
        stale_index[i] = static_cast<std::size_t>(seen - stale.begin());
        if (seen == stale.end()) stale.push_back(hosts[i]);
    }
    // While the resolver is unreachable the stage does not wait on it, but one host now and then
    // probes whether it is back.
    std::size_t asked = stale.size();
    if (m_health->in_fault()) {
        const bool probe_due =
            m_clock->monotonic_ms() - m_health->last_attempt_ms() >= k_fault_probe_interval.count();
        asked = probe_due ? std::min<std::size_t>(stale.size(), 1) : 0;
    }
    const std::vector<std::string_view> to_ask(stale.begin(),
                                               stale.begin() + static_cast<std::ptrdiff_t>(asked));
    const std::vector<HostVerdictCode> looked = look_up_all(to_ask, now, k_max_workers, budget);
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        HostResult result{.host = hosts[i]};
        if (states[i].state == Stored::State::FreshClean) {
            result.verdict = HostVerdictCode::Clean;
        } else {
            // In a fault asked is 0 or 1, so stale hosts beyond it are reported as Undecided and
            // not looked up, and looked is not indexed for them.
            result.looked_up = stale_index[i] < asked;
            result.verdict = result.looked_up ? looked[stale_index[i]] : HostVerdictCode::Undecided;
        }
        answer.results.push_back(std::move(result));
        // Hosts after the first blocked one are left out, so results may be shorter than hosts.
        if (answer.results.back().verdict == HostVerdictCode::Blocked) break;
    }
    answer.overall = overall_of(answer.results);
    return answer;
}

// Unlike lookup_hosts it ignores the fault state, does not stop at a block and lists each distinct
// host once, in order of first appearance. With hosts a, b, a, c where only b has a fresh verdict,
// results is a, b, c, pending is a, c and pending_at is 0, 2.
std::vector<HostResult> DnsFilter::check_hosts(std::span<const std::string> hosts,
                                               std::optional<unsigned> parallelism,
                                               std::chrono::milliseconds budget) {
    std::shared_lock lock(m_lock);
    const std::uint64_t now = now_seconds();
    std::vector<HostResult> results;
    std::unordered_set<std::string_view> seen;
    std::vector<std::string_view> pending;
    std::vector<std::size_t> pending_at;
    for (const std::string& host : hosts) {
        if (!seen.insert(host).second) continue;
        const Stored state = stored_state(host, now);
        HostResult result{.host = host};
        if (state.state == Stored::State::Stale) {
            result.looked_up = true;
            pending.push_back(host);
            pending_at.push_back(results.size());
        } else {
            result.verdict = state.state == Stored::State::FreshBlocked ? HostVerdictCode::Blocked
                                                                        : HostVerdictCode::Clean;
        }
        results.push_back(std::move(result));
    }
    const std::vector<HostVerdictCode> looked = look_up_all(pending, now, parallelism, budget);
    for (std::size_t i = 0; i < pending.size(); ++i) results[pending_at[i]].verdict = looked[i];
    return results;
}

// Holds only if every host has a fresh clean row, and for as long as the oldest one stays fresh:
// ages 100 and 400 leave the limit minus 400 seconds. An empty list holds with k_unbounded.
Freshness DnsFilter::all_clean_fresh(std::span<const std::string> hosts) const {
    std::shared_lock lock(m_lock);
    const std::uint64_t now = now_seconds();
    Freshness answer{.holds = true, .seconds = k_unbounded};
    for (const std::string& host : hosts) {
        const auto row = store::verdict_for(m_store, host, m_choice);
        if (!row || row->blocked || age_of(*row, now) >= k_verdict_fresh_seconds) return {};
        answer.seconds = std::min(answer.seconds, k_verdict_fresh_seconds - age_of(*row, now));
    }
    return answer;
}

// One block suffices, so the longest remaining time counts: with Off, ages 100 and 400 leave the
// limit minus 100 seconds. With a family-safe resolver the first block found ends the search, as
// it does not expire.
Freshness DnsFilter::blocked_hint(std::span<const std::string> hosts) const {
    std::shared_lock lock(m_lock);
    const std::uint64_t now = now_seconds();
    Freshness answer{};
    for (const std::string& host : hosts) {
        const auto row = store::verdict_for(m_store, host, m_choice);
        if (!row || !row->blocked) continue;
        if (m_choice != ResolverChoice::Off) return {.holds = true, .seconds = k_unbounded};
        const std::uint64_t age = age_of(*row, now);
        if (age >= k_verdict_fresh_seconds) continue;
        answer.holds = true;
        answer.seconds = std::max(answer.seconds, k_verdict_fresh_seconds - age);
    }
    return answer;
}

std::vector<domain::DnsHostResult> decided_results(const FilterAnswer& answer) {
    std::vector<domain::DnsHostResult> out;
    for (const HostResult& r : answer.results) {
        // blocked is a bool and cannot express Undecided, so such hosts are dropped rather than
        // reported as not blocked.
        if (r.verdict == HostVerdictCode::Undecided) continue;
        out.push_back({.host = r.host, .blocked = r.verdict == HostVerdictCode::Blocked});
    }
    return out;
}

}  // namespace tamsel::dns_filter
