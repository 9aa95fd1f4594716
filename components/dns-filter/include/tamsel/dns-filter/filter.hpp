#pragma once
// The DNS filter: whether the user's family-safe resolver blocks each of a list of destination
// hosts. Decided answers are kept in the store per resolver; a clean answer is fresh for 7 days, a
// blocked one for good (7 days under `off`, the home network's resolver, whose answers may change
// with the network). Only stale hosts are asked about, within a time budget and in parallel.
//
// One filter serves the whole service and may be called from any thread: lookups and freshness
// queries run side by side, a change of resolver waits for them.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <vector>

#include "tamsel/dns-filter/transport.hpp"
#include "tamsel/domain/readings.hpp"
#include "tamsel/platform/clock.hpp"
#include "tamsel/store/store.hpp"

namespace tamsel::dns_filter {

inline constexpr std::uint64_t k_verdict_fresh_seconds = 604'800;
inline constexpr unsigned k_max_workers = 8;
// The DNS stage of one image waits at most this long for all of its hosts together.
inline constexpr std::chrono::milliseconds k_stage_budget{1500};
// While the resolver is in fault, the stage lets one lookup through at most this often.
inline constexpr std::chrono::milliseconds k_fault_probe_interval{30'000};

struct HostResult {
    std::string host{};
    bool looked_up = false;  // false: taken from the store
    HostVerdictCode verdict = HostVerdictCode::Undecided;

    friend bool operator==(const HostResult&, const HostResult&) = default;
};

struct FilterAnswer {
    std::vector<HostResult> results{};
    HostVerdictCode overall = HostVerdictCode::Clean;  // blocked if any, clean if all, else undecided
    ResolverChoice resolver = ResolverChoice::Off;

    friend bool operator==(const FilterAnswer&, const FilterAnswer&) = default;
};

// A yes/no answer about what the store holds, with how long it stays true.
struct Freshness {
    bool holds = false;
    std::uint64_t seconds = 0;  // UINT64_MAX: unbounded

    friend bool operator==(const Freshness&, const Freshness&) = default;
};

class DnsFilter {
public:
    // The transport is wrapped in the resolver-health counter; the clock gives Unix seconds for
    // verdicts and monotonic time for budgets.
    DnsFilter(std::shared_ptr<DnsTransport> transport, store::Store store,
              std::shared_ptr<platform::Clock> clock, ResolverChoice choice);

    // A different resolver discards the stored verdicts of every other resolver.
    void set_resolver(ResolverChoice choice);
    [[nodiscard]] ResolverChoice resolver() const;

    // In order, stopping at the first blocked host: a host blocked in the store answers alone at
    // once. Stale hosts are looked up together within `budget`; while the resolver is in fault
    // they are undecided without a lookup (but for an occasional probe).
    [[nodiscard]] FilterAnswer lookup_hosts(std::span<const std::string> hosts,
                                            std::chrono::milliseconds budget = k_stage_budget);

    // Every distinct host, in first-seen order, with at most `parallelism` (1..8) lookups at once;
    // lookups not started within `budget` are undecided.
    [[nodiscard]] std::vector<HostResult> check_hosts(std::span<const std::string> hosts,
                                                      std::optional<unsigned> parallelism,
                                                      std::chrono::milliseconds budget);

    [[nodiscard]] Freshness all_clean_fresh(std::span<const std::string> hosts) const;
    [[nodiscard]] Freshness blocked_hint(std::span<const std::string> hosts) const;

    [[nodiscard]] const ResolverHealth& health() const { return *m_health; }

private:
    struct Stored;
    [[nodiscard]] Stored stored_state(std::string_view host, std::uint64_t now) const;
    [[nodiscard]] HostVerdictCode look_up(std::string_view host, std::uint64_t now, std::int64_t deadline_ms);
    [[nodiscard]] std::vector<HostVerdictCode> look_up_all(const std::vector<std::string_view>& hosts,
                                                           std::uint64_t now,
                                                           std::optional<unsigned> parallelism,
                                                           std::chrono::milliseconds budget);
    [[nodiscard]] std::uint64_t now_seconds() const;

    std::shared_ptr<ResolverHealth> m_health;
    store::Store m_store;
    std::shared_ptr<platform::Clock> m_clock;
    mutable std::shared_mutex m_lock;
    ResolverChoice m_choice;
};

// The cascade's reading of an answer: every decided host with whether it is blocked; undecided
// hosts are left out, which the cascade takes as an incomplete stage.
[[nodiscard]] std::vector<domain::DnsHostResult> decided_results(const FilterAnswer& answer);

}  // namespace tamsel::dns_filter
