/*
 * Stores an installation's snapshot of site switches and answers with its revision and the pending
 * requests to turn a site on. apply_site_snapshot validates, writes and then goes through
 * site_state, so its answer is read back from the store and not echoed from the request. Store
 * failures are noted with the fault tracker, when the service has one, and reach the caller as an
 * internal error.
 */
#include "decision_internal.hpp"
#include "tamsel/decision/bodies.hpp"
#include "tamsel/decision/store_faults.hpp"
#include "tamsel/store/site_switches.hpp"

namespace tamsel::decision {

namespace {

constexpr std::uint64_t k_turn_on_limit = 50;

// The store-fault bookkeeping reports the first failure of a streak; the answer is retryable.
protocol::ApiError site_fault(DecisionService& service, const store::StoreError& error,
                              std::string_view fault_code) {
    if (service.faults()) service.faults()->note_read(&error, fault_code);
    return detail::internal_error();
}

// Whole seconds, rounded down: 1999 ms gives 1. A clock at or before zero gives 0, since a
// negative value would wrap to a huge unsigned one.
std::uint64_t now_seconds(const platform::Clock& clock) {
    const std::int64_t ms = clock.unix_ms();
    return ms > 0 ? static_cast<std::uint64_t>(ms / 1000) : 0;
}

}  // namespace

Result<protocol::SitesResponse, protocol::ApiError> site_state(DecisionService& service,
                                                               std::string_view installation_id) {
    auto revision = store::site_override_revision(service.store(), installation_id);
    if (!revision) return fail(site_fault(service, revision.error(), "SITE_REVISION_READ_FAILED"));
    auto pending = store::pending_turn_on_requests(service.store(), installation_id,
                                                   now_seconds(service.clock()), k_turn_on_limit);
    if (!pending) return fail(site_fault(service, pending.error(), "SITE_REQUESTS_READ_FAILED"));
    // An installation with no stored revision is answered with revision 0.
    protocol::SitesResponse answer{.revision = revision->value_or(0)};
    // A requested_at of 0 is sent as absent, not as a time.
    for (store::PendingTurnOn& request : *pending) {
        answer.turn_on.push_back(protocol::SiteTurnOn{
            .key = std::move(request.site_key),
            .scope = request.scope,
            .requested_at =
                request.requested_at ? std::optional<std::uint64_t>(request.requested_at) : std::nullopt});
    }
    return answer;
}

Result<protocol::SitesResponse, protocol::ApiError> apply_site_snapshot(
    DecisionService& service, std::string_view installation_id, const protocol::SiteSnapshot& snapshot) {
    // Checked before the store is touched, so a rejected snapshot changes nothing.
    if (!protocol::validate_site_snapshot(snapshot)) return fail(detail::invalid_request());
    std::vector<store::SiteOverrideEntry> entries;
    entries.reserve(snapshot.entries.size());
    for (const protocol::SiteEntry& entry : snapshot.entries)
        entries.push_back({.site_key = entry.key, .scope = entry.scope, .since = entry.since});
    const platform::Clock& clock = service.clock();
    const std::uint64_t now = now_seconds(clock);
    const std::int32_t offset = clock.local_now().utc_offset_minutes;
    auto applied = store::apply_site_overrides(service.store(), installation_id, snapshot.revision, entries,
                                               now, offset);
    if (!applied) {
        if (service.faults()) service.faults()->note_write(WritePath::site_overrides, &applied.error());
        return fail(detail::internal_error());
    }
    // Success has to be noted as well: it ends the failure streak, and without it a later failure
    // on this path would go unreported.
    if (service.faults()) service.faults()->note_write(WritePath::site_overrides, nullptr);
    // The write is done by now, so an error from this read does not mean the snapshot was refused.
    return site_state(service, installation_id);
}

}  // namespace tamsel::decision
