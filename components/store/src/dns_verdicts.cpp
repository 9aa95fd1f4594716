/*
 * Stores and looks up whether a host is blocked, one row per resolver word and host. The three
 * public functions run a Result-returning helper and turn its failure into an event, so callers
 * see a failed read as no verdict and a failed write or prune as an ordinary return. Each helper
 * checks out its own connection, and nothing is kept in memory between calls.
 */
#include "tamsel/store/dns_verdicts.hpp"

#include "dns_verdict_events.hpp"
#include "store_sql.hpp"
#include "tamsel/store/fragments.hpp"
#include "tamsel/store/schema_names.hpp"
#include "tamsel/sql/values.hpp"

namespace tamsel::store {

namespace {

using D = db::DnsVerdicts;

// Columns come back in select order, blocked at 0 and checked_at at 1, so the list and the row
// lambda must change together.
Result<std::optional<HostVerdict>, StoreError> read_verdict(const Store& store, std::string_view host,
                                                            ResolverChoice choice) {
    PooledConnection connection = TAMSEL_TRY(store.checkout_connection());
    Statement d2 = Select({D::blocked, D::checked_at})
                       .from(D::table)
                       .where(eq(D::resolver_key, SqlValue::text(core::word(choice))) &&
                              eq(D::host, SqlValue::text(host)))
                       .limit(1)
                       .build();
    return connection->first<HostVerdict>(d2, [](const Row& row) -> Result<HostVerdict, StoreError> {
        std::int64_t blocked = TAMSEL_TRY(row.int64(0));
        std::int64_t checked_at = TAMSEL_TRY(row.int64(1));
        return HostVerdict{time_from_column(checked_at), flag_from_column(blocked)};
    });
}

Result<void, StoreError> write_verdict(const Store& store, std::string_view host, ResolverChoice choice,
                                       std::uint64_t checked_at, bool blocked) {
    const std::int64_t at = capped_now(checked_at);
    const std::int32_t flag = blocked ? 1 : 0;
    // Writing the same resolver and host again hits the conflict and overwrites flag and time,
    // even when the new checked_at is older than the stored one.
    Statement d1 = Insert(D::table)
                       .values(insert_record(
                           DnsVerdictInsert{std::string(core::word(choice)), std::string(host), flag, at}))
                       .on_conflict({D::resolver_key, D::host})
                       .do_update(set_list(DnsVerdictUpdate{flag, at}))
                       .build();
    PooledConnection connection = TAMSEL_TRY(store.checkout_connection());
    TAMSEL_TRY(connection->execute(d1));
    return {};
}

// The ne condition spares the rows of choice and deletes those of any other resolver word,
// whatever their age.
Result<void, StoreError> drop_other_resolvers(const Store& store, ResolverChoice choice) {
    Statement d3 = Delete(D::table).where(ne(D::resolver_key, SqlValue::text(core::word(choice)))).build();
    PooledConnection connection = TAMSEL_TRY(store.checkout_connection());
    TAMSEL_TRY(connection->execute(d3));
    return {};
}

}  // namespace

std::optional<HostVerdict> verdict_for(const Store& store, std::string_view host, ResolverChoice choice) {
    auto read = read_verdict(store, host, choice);
    // A host without a row reaches the return below as an empty optional and raises no event; only
    // a failure does.
    if (!read.has_value()) {
        events::report_verdict_failure("read", host, read.error());
        return std::nullopt;
    }
    return std::move(read).value();
}

void put_verdict(const Store& store, std::string_view host, ResolverChoice choice, std::uint64_t checked_at,
                 bool blocked) {
    auto written = write_verdict(store, host, choice, checked_at, blocked);
    if (!written.has_value()) events::report_verdict_failure("write", host, written.error());
}

void retain_only(const Store& store, ResolverChoice choice) {
    auto dropped = drop_other_resolvers(store, choice);
    if (!dropped.has_value()) events::report_verdict_prune_failure(dropped.error());
}

}  // namespace tamsel::store
