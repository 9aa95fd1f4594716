// Taking in an installation's snapshot of sites turned off: history, mirror, revision, requests.

#include <map>
#include <utility>

#include "store_sql.hpp"
#include "tamsel/store/fragments.hpp"
#include "tamsel/store/schema_names.hpp"
#include "tamsel/store/site_switches.hpp"
#include "tamsel/sql/transaction.hpp"
#include "tamsel/sql/values.hpp"

namespace tamsel::store {

namespace {

using O = db::SiteOverrides;
using R = db::SiteOverrideRevisions;
using T = db::SiteTurnOnRequests;
using E = db::SiteOffEvents;

// A site within an installation: its key and its scope word. Ordered by the key's bytes, then the
// scope's ("domain" before "host"), which is the order the history is written in.
using SitePair = std::pair<std::string, std::string>;
using SiteList = std::map<SitePair, std::int64_t>;  // site -> since

// Points into the caller's entries instead of copying them, so the vector given to
// apply_site_overrides must stay alive and unchanged until the rows are written.
struct ConvertedEntry {
    const SiteOverrideEntry* entry;
    std::int64_t since;
};

// A turn-on request cut down to what resolving needs: the site to look up in the snapshot and the
// time to compare with its since value.
struct StoredRequest {
    SitePair site;
    std::int64_t requested_at = 0;
};

// Loads the list as it was before this snapshot. It has to run before replace_site_override_rows,
// which deletes those very rows; read afterwards, it would equal the new snapshot and no change
// would be recorded.
Result<SiteList, StoreError> stored_list(Connection& connection, std::string_view installation_id) {
    Statement select = Select({O::site_key, O::scope, O::since})
                           .from(O::table)
                           .where(eq(O::installation_id, SqlValue::text(installation_id)))
                           .build();
    SiteList list;
    auto gather = [&](const Row& row) -> Result<void, StoreError> {
        std::string key = TAMSEL_TRY(row.text(0));
        std::string scope = TAMSEL_TRY(row.text(1));
        std::int64_t since = TAMSEL_TRY(row.int64(2));
        list.emplace(SitePair{std::move(key), std::move(scope)}, since);
        return {};
    };
    TAMSEL_TRY(connection.for_each_row(select, gather));
    return list;
}

Result<void, StoreError> append_event(Connection& connection, std::string_view installation_id,
                                      const SitePair& site, SiteOffKind kind, std::int64_t at,
                                      std::int32_t offset) {
    // The event takes the site key alone; the scope half of the pair is not written to the
    // history.
    SiteOffEventInsert event{std::string(installation_id), site.first,
                             std::string(core::word(kind)), at, offset};
    Statement insert = Insert(E::table).values(insert_record(event)).build();
    TAMSEL_TRY(connection.execute(insert));
    return {};
}

// "off" for every site the snapshot adds, then "on" for every site it drops; a site in both writes
// nothing, whatever its two since values.
Result<SiteSnapshotOutcome, StoreError> append_site_off_events(Connection& connection,
                                                               std::string_view installation_id,
                                                               const SiteList& stored,
                                                               const SiteList& snapshot, std::uint64_t now,
                                                               std::int32_t offset) {
    SiteSnapshotOutcome outcome;
    // With a and b stored and a snapshot of b and c, all of one scope, this loop writes "off" for
    // c and the next writes "on" for a, giving one turned_off and one turned_on. Scope is part of
    // the identity, so a key moving from host to domain counts as one site added and another
    // dropped.
    for (const auto& [site, since] : snapshot) {
        if (stored.contains(site)) continue;
        // The time is the snapshot's since value, when the site was turned off, which may lie well
        // before the snapshot arrived.
        TAMSEL_TRY(append_event(connection, installation_id, site, SiteOffKind::Off, since, offset));
        ++outcome.turned_off;
    }
    for (const auto& held : stored) {
        const SitePair& site = held.first;
        if (snapshot.contains(site)) continue;
        // A dropped site brings no time of its own, so the time passed in as now stands for the
        // moment it was turned on again.
        std::int64_t at = TAMSEL_TRY(to_db_integer(now));
        TAMSEL_TRY(append_event(connection, installation_id, site, SiteOffKind::On, at, offset));
        ++outcome.turned_on;
    }
    return outcome;
}

Result<void, StoreError> replace_site_override_rows(Connection& connection, std::string_view installation_id,
                                                    const std::vector<ConvertedEntry>& entries,
                                                    std::uint64_t revision, std::uint64_t now) {
    // The mirror is rebuilt rather than patched: the installation's rows all go, then the
    // snapshot's are inserted. An empty snapshot therefore leaves the installation with no rows,
    // while its revision is still recorded below.
    TAMSEL_TRY(connection.execute(
        Delete(O::table).where(eq(O::installation_id, SqlValue::text(installation_id))).build()));
    for (const ConvertedEntry& converted : entries) {
        SiteOverrideInsert row{std::string(installation_id), converted.entry->site_key,
                               std::string(core::word(converted.entry->scope)), converted.since};
        Statement insert = Insert(O::table).values(insert_record(row)).build();
        TAMSEL_TRY(connection.execute(insert));
    }
    std::int64_t stored_revision = TAMSEL_TRY(to_db_integer(revision));
    std::int64_t received_at = TAMSEL_TRY(to_db_integer(now));
    // The first snapshot of an installation inserts its revision row and later ones overwrite it,
    // so there is one current revision per installation and no trail of earlier ones.
    Statement upsert = Insert(R::table)
                           .values(insert_record(SiteRevisionInsert{std::string(installation_id),
                                                                    stored_revision, received_at}))
                           .on_conflict({R::installation_id})
                           .do_update(set_list(SiteRevisionUpdate{stored_revision, received_at}))
                           .build();
    TAMSEL_TRY(connection.execute(upsert));
    return {};
}

// Matches on installation, key and scope together; without the scope, a request for the host would
// also hit the one for the domain.
Predicate request_of(std::string_view installation_id, const SitePair& site) {
    return eq(T::installation_id, SqlValue::text(installation_id)) &&
           eq(T::site_key, SqlValue::text(site.first)) && eq(T::scope, SqlValue::text(site.second));
}

// Every request of the installation, whatever its state: deleted when the snapshot no longer holds its
// site, marked in conflict when the site was turned off again after the request.
Result<void, StoreError> resolve_turn_on_requests(Connection& connection, std::string_view installation_id,
                                                  const SiteList& snapshot, SiteSnapshotOutcome& outcome) {
    Statement select = Select({T::site_key, T::scope, T::requested_at})
                           .from(T::table)
                           .where(eq(T::installation_id, SqlValue::text(installation_id)))
                           .build();
    // The requests are collected in full before any is deleted or marked, so the query is not
    // still reading the table while the loop below changes it.
    std::vector<StoredRequest> requests = TAMSEL_TRY(
        connection.collect<StoredRequest>(select, [](const Row& row) -> Result<StoredRequest, StoreError> {
            std::string key = TAMSEL_TRY(row.text(0));
            std::string scope = TAMSEL_TRY(row.text(1));
            std::int64_t requested_at = TAMSEL_TRY(row.int64(2));
            return StoredRequest{{std::move(key), std::move(scope)}, requested_at};
        }));
    for (const StoredRequest& request : requests) {
        auto held = snapshot.find(request.site);
        // The site is no longer turned off, so the request has nothing left to ask for, and it is
        // removed even if it was already in conflict.
        if (held == snapshot.end()) {
            TAMSEL_TRY(connection.execute(
                Delete(T::table).where(request_of(installation_id, request.site)).build()));
            ++outcome.requests_cleared;
        } else if (held->second > request.requested_at) {
            // For a request made at 100, a since of 120 means the site was turned off again later
            // and the request is in conflict; a since of 100 or 80 leaves it untouched. The
            // comparison is repeated with every snapshot, so a request already in conflict is
            // marked and counted again.
            Statement mark =
                Update(T::table)
                    .set({assign(T::state, SqlValue::text(core::word(TurnOnState::Conflict)))})
                    .where(request_of(installation_id, request.site))
                    .build();
            TAMSEL_TRY(connection.execute(mark));
            ++outcome.requests_in_conflict;
        }
    }
    return {};
}

}  // namespace

// Applies a complete snapshot, not a change list: a stored site missing from entries is taken as
// turned on again. The steps share one transaction, so history, mirror, revision and requests are
// worked out from the same stored state.
Result<SiteSnapshotOutcome, StoreError> apply_site_overrides(
    const Store& store, std::string_view installation_id, std::uint64_t revision,
    const std::vector<SiteOverrideEntry>& entries, std::uint64_t now, std::int32_t utc_offset_minutes) {
    // Every since is converted before anything is written; the first that does not fit decides the message.
    std::vector<ConvertedEntry> converted;
    converted.reserve(entries.size());
    SiteList snapshot;
    for (const SiteOverrideEntry& e : entries) {
        std::int64_t since = TAMSEL_TRY(to_db_integer(e.since));
        // The vector keeps the caller's entries for writing rows, while the map gives fast lookup
        // by site for the history and the requests.
        converted.push_back({&e, since});
        snapshot.emplace(SitePair{e.site_key, std::string(core::word(e.scope))}, since);
    }

    PooledConnection connection = TAMSEL_TRY(store.checkout_connection());
    return immediate_transaction(*connection, [&](Connection& c) -> Result<SiteSnapshotOutcome, StoreError> {
        // Reading the old list and writing the history must precede the replacement. Requests come
        // last and add their two counts to the outcome the history step began.
        SiteList stored = TAMSEL_TRY(stored_list(c, installation_id));
        SiteSnapshotOutcome outcome =
            TAMSEL_TRY(append_site_off_events(c, installation_id, stored, snapshot, now, utc_offset_minutes));
        TAMSEL_TRY(replace_site_override_rows(c, installation_id, converted, revision, now));
        TAMSEL_TRY(resolve_turn_on_requests(c, installation_id, snapshot, outcome));
        return outcome;
    });
}

}  // namespace tamsel::store
