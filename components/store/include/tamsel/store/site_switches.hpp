#pragma once
// Sites on which the person turned filtering off in the browser add-on. The add-on's own storage is
// what enforces the choice; the store keeps a mirror of each installation's list (replaced whole by
// every snapshot the add-on sends), the revision of the snapshot last taken in, an append-only
// history of the presses, and the desktop program's requests to turn a site back on. Site keys are
// browsing data: they stay in the database on this computer.
//
// No operation here reads the clock: the caller passes the times.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/core/words.hpp"
#include "tamsel/domain/site_scope.hpp"
#include "tamsel/store/error.hpp"
#include "tamsel/store/store.hpp"

namespace tamsel::store {

// Whether a site key names one host or a registrable domain with its hosts: the add-on's word.
using domain::SiteScope;

// One site of a snapshot, as the service makes it from the snapshot's entry.
struct SiteOverrideEntry {
    std::string site_key;  // lowercase ASCII host without port, or the registrable domain; 1 to 253 bytes
    SiteScope scope = SiteScope::Domain;
    std::uint64_t since = 0;  // Unix seconds of the press that turned the site off, as the add-on reports it

    bool operator==(const SiteOverrideEntry&) const = default;
};

// What taking a snapshot in changed.
struct SiteSnapshotOutcome {
    std::uint64_t turned_off = 0;            // "off" history rows written
    std::uint64_t turned_on = 0;             // "on" history rows written
    std::uint64_t requests_cleared = 0;      // turn-on requests deleted because the site is back on
    std::uint64_t requests_in_conflict = 0;  // turn-on requests overruled by a later press

    bool operator==(const SiteSnapshotOutcome&) const = default;
};

// Takes in an installation's snapshot, all in one transaction: appends an "off" event for every site
// it adds (at the press time) and an "on" event for every site it drops (at now), replaces the mirror
// and the stored revision (whatever its value was), and settles the installation's turn-on requests: a
// request whose site is gone is deleted, one whose site was turned off again after it is marked in
// conflict. The snapshot must have passed the protocol's check; a pair of key and scope given twice
// fails on the table's key (QUERY). Any failure leaves everything as it was.
Result<SiteSnapshotOutcome, StoreError> apply_site_overrides(
    const Store& store, std::string_view installation_id, std::uint64_t revision,
    const std::vector<SiteOverrideEntry>& entries, std::uint64_t now, std::int32_t utc_offset_minutes);

// A mirrored site.
struct SiteOverride {
    std::string installation_id;
    std::string site_key;
    SiteScope scope = SiteScope::Domain;
    std::uint64_t since = 0;

    bool operator==(const SiteOverride&) const = default;
};

enum class TurnOnState : std::uint8_t { Pending = 0, Conflict = 1 };
constexpr auto enum_words(core::WordsOf<TurnOnState>) {
    return core::word_table<TurnOnState>("pending", "conflict");
}

struct SiteTurnOnRequest {
    std::string installation_id;
    std::string site_key;
    SiteScope scope = SiteScope::Domain;
    std::uint64_t requested_at = 0;
    TurnOnState state = TurnOnState::Pending;

    bool operator==(const SiteTurnOnRequest&) const = default;
};

// A pending request as the add-on is told of it.
struct PendingTurnOn {
    std::string site_key;
    SiteScope scope = SiteScope::Domain;
    std::uint64_t requested_at = 0;

    bool operator==(const PendingTurnOn&) const = default;
};

enum class SiteOffKind : std::uint8_t { Off = 0, On = 1 };
constexpr auto enum_words(core::WordsOf<SiteOffKind>) { return core::word_table<SiteOffKind>("off", "on"); }

// One press in the history.
struct SiteOffEvent {
    std::string installation_id;
    std::string site_key;
    SiteOffKind kind = SiteOffKind::Off;
    std::uint64_t at = 0;
    std::int32_t utc_offset_minutes = 0;

    bool operator==(const SiteOffEvent&) const = default;
};

// How far back pending requests are handed out: 90 days.
inline constexpr std::uint64_t k_turn_on_request_window_seconds = 7'776'000;

// Stores a pending request to turn the site back on; true when a new one was stored. False, and
// nothing stored, when the installation's mirror does not hold the site with that scope, or when a
// request for it exists already (pending or in conflict; it keeps its time and state).
Result<bool, StoreError> request_site_turn_on(const Store& store, std::string_view installation_id,
                                              std::string_view site_key, SiteScope scope,
                                              std::uint64_t requested_at);

// Withdraws a request (the desktop program's "cancel"); true when one was deleted.
Result<bool, StoreError> delete_turn_on_request(const Store& store, std::string_view installation_id,
                                                std::string_view site_key, SiteScope scope);

// Every mirrored site of every installation, by `since`, then by site key.
Result<std::vector<SiteOverride>, StoreError> list_site_overrides(const Store& store);

// Every turn-on request of every installation, oldest first.
Result<std::vector<SiteTurnOnRequest>, StoreError> list_turn_on_requests(const Store& store);

// The installation's pending requests made within 90 days before now, oldest first, at most `limit`.
Result<std::vector<PendingTurnOn>, StoreError> pending_turn_on_requests(const Store& store,
                                                                        std::string_view installation_id,
                                                                        std::uint64_t now,
                                                                        std::uint64_t limit);

// The history of every installation from `since` on, by time, then in the order written.
Result<std::vector<SiteOffEvent>, StoreError> site_off_events_since(const Store& store, std::uint64_t since);

// The revision of the installation's last snapshot, or none before its first.
Result<std::optional<std::uint64_t>, StoreError> site_override_revision(const Store& store,
                                                                        std::string_view installation_id);

}  // namespace tamsel::store
