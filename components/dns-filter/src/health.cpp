/*
 * Forwards each lookup to the inner transport, then feeds the outcome to a counter of failures in
 * a row before handing it back unchanged. The counter reaching the threshold emits a fault event,
 * and the outcome that ends such a run emits a recovery event with its length in seconds.
 */
#include "tamsel/dns-filter/transport.hpp"
#include "tamsel/observe/events.hpp"

namespace tamsel::dns_filter {
namespace {

bool counts_as_failure(const LookupOutcome& outcome) {
    const auto* failed = std::get_if<Failed>(&outcome);
    return failed != nullptr &&
           (failed->code == LookupFailure::TimedOut || failed->code == LookupFailure::Transport);
}

std::int64_t unix_seconds(const platform::Clock& clock) {
    return std::max<std::int64_t>(clock.unix_ms() / 1000, 0);
}

}  // namespace

ResolverHealth::ResolverHealth(std::shared_ptr<DnsTransport> inner, std::shared_ptr<platform::Clock> clock)
    : m_inner(std::move(inner)), m_clock(std::move(clock)) {}

const Provider& ResolverHealth::provider(ResolverChoice choice) const { return m_inner->provider(choice); }

LookupOutcome ResolverHealth::lookup_with_timeout(ResolverChoice choice, std::string_view host,
                                                  LookupKind kind, std::chrono::milliseconds timeout) {
    LookupOutcome outcome = m_inner->lookup_with_timeout(choice, host, kind, timeout);
    record(outcome, timeout);
    return outcome;
}

void ResolverHealth::record(const LookupOutcome& outcome, std::chrono::milliseconds timeout) {
    m_last_attempt_ms.store(m_clock->monotonic_ms());
    const auto* failed = std::get_if<Failed>(&outcome);
    // A timeout under a short limit says little about the resolver, so it neither extends nor ends
    // the run; the attempt time above is still stored.
    if (failed != nullptr && failed->code == LookupFailure::TimedOut && timeout < k_min_telling_timeout)
        return;
    if (counts_as_failure(outcome)) {
        const std::uint32_t before = m_failures.fetch_add(1);
        if (before == 0) m_first_failure_unix_s.store(unix_seconds(*m_clock));
        // Equality, not "at least", keeps this to one event per run, however long it grows.
        if (before + 1 == k_fault_threshold) {
            observe::emit_dns_fault(k_fault_threshold,
                                    observe::Cause{.domain = "resolver", .kind = "RESOLVER_UNREACHABLE"});
        }
        return;
    }
    // Other failure codes get here too and end the run like an answer does.
    const std::uint32_t before = m_failures.exchange(0);
    if (before >= k_fault_threshold) {
        const std::int64_t after = unix_seconds(*m_clock) - m_first_failure_unix_s.load();
        // Wall-clock time can be set back during a run, so a negative length becomes 0.
        observe::emit_dns_recovered(static_cast<std::uint64_t>(std::max<std::int64_t>(after, 0)));
    }
}

}  // namespace tamsel::dns_filter
