// The words of the site tables, turn-on requests, and the reads of the site tables with their row checks.

#include "tamsel/store/site_switches.hpp"

#include <fmt/format.h>

#include <limits>

#include "store_sql.hpp"
#include "tamsel/store/fragments.hpp"
#include "tamsel/store/schema_names.hpp"
#include "tamsel/sql/transaction.hpp"
#include "tamsel/sql/values.hpp"
#include "tamsel/store/stored_words.hpp"

namespace tamsel::store {

namespace {

using O = db::SiteOverrides;
using R = db::SiteOverrideRevisions;
using T = db::SiteTurnOnRequests;
using E = db::SiteOffEvents;

// The three columns together identify one request, the same three that request_site_turn_on names
// as its conflict target.
Predicate request_of(std::string_view installation_id, std::string_view site_key, SiteScope scope) {
    return eq(T::installation_id, SqlValue::text(installation_id)) &&
           eq(T::site_key, SqlValue::text(site_key)) &&
           eq(T::scope, SqlValue::text(core::word(scope)));
}

// A stored time or revision that must not be negative.
Result<std::uint64_t, StoreError> stored_time(const Row& row, int column) {
    // Columns are signed 64-bit while times and revisions are unsigned in memory. Going through
    // unsigned_from_column makes a negative value an error, where a plain cast would turn -1 into
    // 18446744073709551615.
    std::int64_t value = TAMSEL_TRY(row.int64(column));
    return unsigned_from_column(value);
}

// An unknown scope word fails the row, since the scope is part of a site's identity and has no
// neutral substitute. The label passed along names the kind of word for the error.
Result<SiteScope, StoreError> stored_scope(const Row& row, int column) {
    std::string text = TAMSEL_TRY(row.text(column));
    return word_from_column<SiteScope>(text, "site scope");
}

// The indexes follow the column order of the select in list_site_overrides; the two have to be
// changed together.
Result<SiteOverride, StoreError> override_from_row(const Row& row) {
    SiteOverride site;
    site.installation_id = TAMSEL_TRY(row.text(0));
    site.site_key = TAMSEL_TRY(row.text(1));
    site.scope = TAMSEL_TRY(stored_scope(row, 2));
    site.since = TAMSEL_TRY(stored_time(row, 3));
    return site;
}

Result<SiteTurnOnRequest, StoreError> request_from_row(const Row& row) {
    SiteTurnOnRequest request;
    request.installation_id = TAMSEL_TRY(row.text(0));
    request.site_key = TAMSEL_TRY(row.text(1));
    request.scope = TAMSEL_TRY(stored_scope(row, 2));
    request.requested_at = TAMSEL_TRY(stored_time(row, 3));
    std::string state = TAMSEL_TRY(row.text(4));
    // Unlike the scope, an unrecognised state word does not fail the row; it reads as Pending.
    request.state = core::parse_word<TurnOnState>(state).value_or(TurnOnState::Pending);
    return request;
}

// Its columns start at the site key, because the query is already limited to one installation; the
// indexes are thus one lower than in request_from_row.
Result<PendingTurnOn, StoreError> pending_from_row(const Row& row) {
    PendingTurnOn pending;
    pending.site_key = TAMSEL_TRY(row.text(0));
    pending.scope = TAMSEL_TRY(stored_scope(row, 1));
    pending.requested_at = TAMSEL_TRY(stored_time(row, 2));
    return pending;
}

Result<SiteOffEvent, StoreError> event_from_row(const Row& row) {
    SiteOffEvent event;
    event.installation_id = TAMSEL_TRY(row.text(0));
    event.site_key = TAMSEL_TRY(row.text(1));
    std::string kind = TAMSEL_TRY(row.text(2));
    // An unrecognised kind word is read as On instead of failing the row.
    event.kind = core::parse_word<SiteOffKind>(kind).value_or(SiteOffKind::On);
    event.at = TAMSEL_TRY(stored_time(row, 3));
    std::int64_t offset = TAMSEL_TRY(row.int64(4));
    // The offset is read as 64 bits and checked before it is narrowed. A stored 2147483648 is
    // reported as corrupt, whereas an unchecked cast would turn it into -2147483648.
    if (offset < std::numeric_limits<std::int32_t>::min() ||
        offset > std::numeric_limits<std::int32_t>::max()) {
        return fail(StoreError::corrupt("a stored UTC offset is out of range"));
    }
    event.utc_offset_minutes = static_cast<std::int32_t>(offset);
    return event;
}

}  // namespace

// Returns true when a new request was stored. False covers two cases: the site is not turned off
// for that scope, or a request for it already exists. An existing request keeps its time and
// state, so one in conflict blocks a new one until it is deleted.
Result<bool, StoreError> request_site_turn_on(const Store& store, std::string_view installation_id,
                                              std::string_view site_key, SiteScope scope,
                                              std::uint64_t requested_at) {
    PooledConnection connection = TAMSEL_TRY(store.checkout_connection());
    return immediate_transaction(*connection, [&](Connection& c) -> Result<bool, StoreError> {
        // Counting and inserting share one transaction, so a snapshot cannot remove the site
        // between the two and leave a request behind for a site that is already on.
        Statement count = Select::count()
                              .from(O::table)
                              .where(eq(O::installation_id, SqlValue::text(installation_id)) &&
                                     eq(O::site_key, SqlValue::text(site_key)) &&
                                     eq(O::scope, SqlValue::text(core::word(scope))))
                              .build();
        std::optional<std::int64_t> held =
            TAMSEL_TRY(c.first<std::int64_t>(count, [](const Row& row) { return row.int64(0); }));
        // Nothing is stored for a site that is not turned off.
        if (!held || *held == 0) return false;
        // Converted after the check above, so a time too large for the column is an error for a
        // site that is turned off but plain false for one that is not.
        std::int64_t at = TAMSEL_TRY(to_db_integer(requested_at));
        // Only an existing request for the same site is passed over; any other refusal (a CHECK) is an error.
        Statement insert = Insert(T::table)
                               .values(insert_record(TurnOnRequestInsert{
                                   std::string(installation_id), std::string(site_key),
                                   std::string(core::word(scope)), at,
                                   std::string(core::word(TurnOnState::Pending))}))
                               .on_conflict({T::installation_id, T::site_key, T::scope})
                               .do_nothing()
                               .build();
        std::int64_t inserted = TAMSEL_TRY(c.execute(insert));
        // When the conflict clause skips the insert, no row is changed and the count is 0, which
        // tells a new request from a repeated one.
        return inserted == 1;
    });
}

// Deletes whatever the request's state, pending or in conflict. False means there was none, so
// repeating the call does no harm.
Result<bool, StoreError> delete_turn_on_request(const Store& store, std::string_view installation_id,
                                                std::string_view site_key, SiteScope scope) {
    PooledConnection connection = TAMSEL_TRY(store.checkout_connection());
    std::int64_t deleted = TAMSEL_TRY(
        connection->execute(Delete(T::table).where(request_of(installation_id, site_key, scope)).build()));
    return deleted > 0;
}

Result<std::vector<SiteOverride>, StoreError> list_site_overrides(const Store& store) {
    PooledConnection connection = TAMSEL_TRY(store.checkout_connection());
    // Covers all installations, oldest turn-off first; sites with the same since value are ordered
    // by key.
    Statement select = Select({O::installation_id, O::site_key, O::scope, O::since})
                           .from(O::table)
                           .order_by(O::since, Order::Asc)
                           .order_by(O::site_key, Order::Asc)
                           .build();
    return connection->collect<SiteOverride>(select, override_from_row);
}

// Returns requests in any state and of any age, unlike pending_turn_on_requests, which filters on
// both.
Result<std::vector<SiteTurnOnRequest>, StoreError> list_turn_on_requests(const Store& store) {
    PooledConnection connection = TAMSEL_TRY(store.checkout_connection());
    Statement select = Select({T::installation_id, T::site_key, T::scope, T::requested_at, T::state})
                           .from(T::table)
                           .order_by(T::requested_at, Order::Asc)
                           .build();
    return connection->collect<SiteTurnOnRequest>(select, request_from_row);
}

Result<std::vector<PendingTurnOn>, StoreError> pending_turn_on_requests(const Store& store,
                                                                        std::string_view installation_id,
                                                                        std::uint64_t now,
                                                                        std::uint64_t limit) {
    // The values are unsigned, so subtracting the window from a smaller now would wrap round to a
    // huge start and match nothing. Stopping at 0 lets every stored time through instead.
    std::uint64_t start = now > k_turn_on_request_window_seconds ? now - k_turn_on_request_window_seconds : 0;
    std::int64_t lower_bound = TAMSEL_TRY(to_db_integer(start));
    // An oversized limit is capped rather than refused, so a caller can pass the largest uint64 to
    // mean "no limit". Cast directly, that value would become -1.
    auto capped_limit = static_cast<std::int64_t>(limit > k_max_db_integer ? k_max_db_integer : limit);
    PooledConnection connection = TAMSEL_TRY(store.checkout_connection());
    // The lower bound is inclusive: a request exactly as old as the window is still returned.
    // Older ones are left out of the result but stay in the table, as nothing here deletes them.
    // With oldest first, a small limit yields the longest-waiting requests.
    Statement select =
        Select({T::site_key, T::scope, T::requested_at})
            .from(T::table)
            .where(eq(T::installation_id, SqlValue::text(installation_id)) &&
                   eq(T::state, SqlValue::text(core::word(TurnOnState::Pending))) &&
                   ge(T::requested_at, SqlValue::big_int(lower_bound)))
            .order_by(T::requested_at, Order::Asc)
            .limit(capped_limit)
            .build();
    return connection->collect<PendingTurnOn>(select, pending_from_row);
}

// The bound is inclusive, so a caller that passes the time of the last event it saw gets that
// event again. A since too large for the column is an error, not an empty list.
Result<std::vector<SiteOffEvent>, StoreError> site_off_events_since(const Store& store, std::uint64_t since) {
    std::int64_t lower_bound = TAMSEL_TRY(to_db_integer(since));
    PooledConnection connection = TAMSEL_TRY(store.checkout_connection());
    // Events of equal time come in event_id order. Times are not necessarily in writing order,
    // because an "off" event carries the site's since value rather than the time it was recorded.
    Statement select = Select({E::installation_id, E::site_key, E::kind, E::at, E::utc_offset_minutes})
                           .from(E::table)
                           .where(ge(E::at, SqlValue::big_int(lower_bound)))
                           .order_by(E::at, Order::Asc)
                           .order_by(E::event_id, Order::Asc)
                           .build();
    return connection->collect<SiteOffEvent>(select, event_from_row);
}

// An empty optional means no snapshot has been recorded for the installation, which differs from a
// stored revision of 0.
Result<std::optional<std::uint64_t>, StoreError> site_override_revision(const Store& store,
                                                                        std::string_view installation_id) {
    PooledConnection connection = TAMSEL_TRY(store.checkout_connection());
    Statement select = Select({R::revision})
                           .from(R::table)
                           .where(eq(R::installation_id, SqlValue::text(installation_id)))
                           .limit(1)
                           .build();
    // stored_time serves for the revision too, since it needs the same refusal of negative values.
    return connection->first<std::uint64_t>(select, [](const Row& row) { return stored_time(row, 0); });
}

}  // namespace tamsel::store
