// Building a statement with the store's builder and running it through a connection (cached prepared
// statement, bound values), against preparing and binding the same text with SQLite's C API.

#include "ratios.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel/store/fragments.hpp"
#include "tamsel/store/schema_names.hpp"
#include "tamsel/store/store.hpp"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <fmt/format.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tamsel::store;
using namespace tamsel::sql;
using db::DnsVerdicts;

// Times building a SELECT alone, then the same SELECT and an upsert run through the store and
// through bare SQLite. fixture() seeds one database on first use, and the benchmarks that run SQL
// take a connection from its pool. The direct variants get their SQL text from verdict_lookup and
// verdict_upsert, so both sides run the same statement and differ in how it is built, prepared and
// bound. The registrations at the end pair the benchmarks by name for the ratios.
constexpr int k_hosts = 1000;
constexpr const char* k_resolver = "adguard-family";

// One migrated database with a thousand stored verdicts, shared by every benchmark in this file.
struct Fixture {
    // Without a database there is nothing to measure, so a failed open or checkout aborts the
    // program. The rows, host-0.example to host-999.example under k_resolver, go in between one
    // BEGIN and one COMMIT, which spares a commit for each insert.
    Fixture() {
        auto opened = open_store(dir.file("tamsel.sqlite3"), StoreOptions{});
        if (!opened.has_value()) std::abort();
        pool = *opened;
        for (int i = 0; i < k_hosts; ++i) hosts.push_back(fmt::format("host-{}.example", i));
        auto c = pool->checkout();
        if (!c.has_value()) std::abort();
        (void)(*c)->execute_script("BEGIN");
        for (const std::string& host : hosts) {
            (void)(*c)->execute(Insert(DnsVerdicts::table)
                                    .values(insert_record(DnsVerdictInsert{k_resolver, host, 0, 1'700'000'000}))
                                    .build());
        }
        (void)(*c)->execute_script("COMMIT");
    }
    // Lets go of the pool before the folder that holds its database file is destroyed. Reverse
    // declaration order would do the same; the reset spells it out.
    ~Fixture() { pool.reset(); }

    tamsel::platform::testing::TempFolder dir;
    std::shared_ptr<ConnectionPool> pool;
    std::vector<std::string> hosts;
};

// The static is built on the first call, which each benchmark makes before its loop, so seeding
// falls outside the measured iterations.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// The statement carries three values in this order: resolver, host and the limit. The direct
// lookups bind positions 1, 2 and 3 by hand, so a change to the conditions or the limit must be
// repeated there.
Statement verdict_lookup(std::string_view host) {
    return Select({DnsVerdicts::blocked, DnsVerdicts::checked_at})
        .from(DnsVerdicts::table)
        .where(eq(DnsVerdicts::resolver_key, SqlValue::text(k_resolver)) && eq(DnsVerdicts::host, SqlValue::text(host)))
        .limit(1)
        .build();
}

Statement verdict_upsert(std::string_view host, std::int64_t checked_at) {
    return Insert(DnsVerdicts::table)
        .values(insert_record(DnsVerdictInsert{k_resolver, std::string(host), 1, checked_at}))
        .on_conflict({DnsVerdicts::resolver_key, DnsVerdicts::host})
        .do_update(set_list(DnsVerdictUpdate{1, checked_at}))
        .build();
}

void BM_BuildStatementOnly(benchmark::State& state) {
    auto& f = fixture();
    std::size_t i = 0;
    for (auto _ : state) {
        // The index wraps at the number of hosts: iteration 999 uses host-999.example and
        // iteration 1000 starts again at host-0.example.
        Statement s = verdict_lookup(f.hosts[i++ % f.hosts.size()]);
        benchmark::DoNotOptimize(s);
    }
}

void BM_BuiltLookup(benchmark::State& state) {
    auto& f = fixture();
    auto c = f.pool->checkout();
    std::size_t i = 0;
    for (auto _ : state) {
        // The statement is built anew in each iteration, so the figure includes the builder's
        // work. Columns count from zero, so column 1 is checked_at, the same one the direct
        // lookups read.
        auto row = (*c)->first<std::int64_t>(verdict_lookup(f.hosts[i++ % f.hosts.size()]),
                                             [](const Row& r) { return r.int64(1); });
        // The outer test catches a query that failed, the inner one a query that found no row.
        // Every host was seeded, so either is an error.
        if (!row.has_value() || !row->has_value()) state.SkipWithError("lookup failed");
        benchmark::DoNotOptimize(row);
    }
}

void BM_DirectLookupPreparedOnce(benchmark::State& state) {
    auto& f = fixture();
    auto c = f.pool->checkout();
    // An empty host is enough here, because the host is a bound value and does not appear in the
    // SQL text.
    const std::string text = verdict_lookup("").text();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2((*c)->handle(), text.c_str(), static_cast<int>(text.size()), &stmt, nullptr);
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string& host = f.hosts[i++ % f.hosts.size()];
        // SQLITE_STATIC tells SQLite not to copy the text. That holds because the resolver is a
        // literal and the hosts live in the fixture, so both outlast the step.
        sqlite3_bind_text(stmt, 1, k_resolver, -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 2, host.data(), static_cast<int>(host.size()), SQLITE_STATIC);
        sqlite3_bind_int64(stmt, 3, 1);
        if (sqlite3_step(stmt) != SQLITE_ROW) state.SkipWithError("lookup failed");
        benchmark::DoNotOptimize(sqlite3_column_int64(stmt, 1));
        // A statement that has been stepped must be reset before it can be bound again. Clearing
        // the bindings also drops the pointers to this iteration's host.
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
    // Finalized before c goes out of scope, since a statement belongs to the connection that
    // prepared it.
    sqlite3_finalize(stmt);
}

void BM_DirectLookupPreparedEachTime(benchmark::State& state) {
    auto& f = fixture();
    auto c = f.pool->checkout();
    const std::string text = verdict_lookup("").text();
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string& host = f.hosts[i++ % f.hosts.size()];
        sqlite3_stmt* stmt = nullptr;
        // Preparing and finalizing inside the loop puts SQLite's parsing and planning into every
        // iteration. Each statement is new, so no reset is needed.
        sqlite3_prepare_v2((*c)->handle(), text.c_str(), static_cast<int>(text.size()), &stmt, nullptr);
        sqlite3_bind_text(stmt, 1, k_resolver, -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 2, host.data(), static_cast<int>(host.size()), SQLITE_STATIC);
        sqlite3_bind_int64(stmt, 3, 1);
        if (sqlite3_step(stmt) != SQLITE_ROW) state.SkipWithError("lookup failed");
        benchmark::DoNotOptimize(sqlite3_column_int64(stmt, 1));
        sqlite3_finalize(stmt);
    }
}

// The upserts run inside one long transaction so that the figure is the statement's, not the commit's.
void BM_BuiltUpsert(benchmark::State& state) {
    auto& f = fixture();
    auto c = f.pool->checkout();
    (void)(*c)->execute_script("BEGIN");
    std::size_t i = 0;
    for (auto _ : state) {
        // The fixture already holds every host, so these upserts take the conflict path and
        // update. The rollback after the loop restores the seeded rows for the benchmarks that
        // follow.
        auto done = (*c)->execute(verdict_upsert(f.hosts[i % f.hosts.size()], static_cast<std::int64_t>(i)));
        ++i;
        if (!done.has_value()) state.SkipWithError("upsert failed");
    }
    (void)(*c)->execute_script("ROLLBACK");
}

void BM_DirectUpsertPreparedOnce(benchmark::State& state) {
    auto& f = fixture();
    auto c = f.pool->checkout();
    (void)(*c)->execute_script("BEGIN");
    const std::string text = verdict_upsert("", 0).text();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2((*c)->handle(), text.c_str(), static_cast<int>(text.size()), &stmt, nullptr);
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string& host = f.hosts[i % f.hosts.size()];
        auto checked_at = static_cast<sqlite3_int64>(i++);
        sqlite3_bind_text(stmt, 1, k_resolver, -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 2, host.data(), static_cast<int>(host.size()), SQLITE_STATIC);
        sqlite3_bind_int(stmt, 3, 1);
        sqlite3_bind_int64(stmt, 4, checked_at);
        sqlite3_bind_int(stmt, 5, 1);
        sqlite3_bind_int64(stmt, 6, checked_at);
        // An upsert returns no rows, so success is SQLITE_DONE, where the lookups expect
        // SQLITE_ROW.
        if (sqlite3_step(stmt) != SQLITE_DONE) state.SkipWithError("upsert failed");
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
    sqlite3_finalize(stmt);
    (void)(*c)->execute_script("ROLLBACK");
}

BENCHMARK(BM_BuildStatementOnly);
BENCHMARK(BM_BuiltLookup);
BENCHMARK(BM_DirectLookupPreparedOnce);
BENCHMARK(BM_DirectLookupPreparedEachTime);
BENCHMARK(BM_BuiltUpsert);
BENCHMARK(BM_DirectUpsertPreparedOnce);

// The quoted names are those that BENCHMARK takes from the functions, so renaming a function means
// changing it here too.
tamsel::store::bench::RatioRegistration lookup_ratio{
    {"lookup: built+bound / direct prepared once", "BM_BuiltLookup", "BM_DirectLookupPreparedOnce"}};
tamsel::store::bench::RatioRegistration lookup_each_ratio{
    {"lookup: built+bound / direct prepared each time", "BM_BuiltLookup", "BM_DirectLookupPreparedEachTime"}};
tamsel::store::bench::RatioRegistration upsert_ratio{
    {"upsert: built+bound / direct prepared once", "BM_BuiltUpsert", "BM_DirectUpsertPreparedOnce"}};
// Sets the builder's cost against a whole direct lookup, to show how much building alone would
// add.
tamsel::store::bench::RatioRegistration build_ratio{
    {"building alone / direct lookup prepared once", "BM_BuildStatementOnly", "BM_DirectLookupPreparedOnce"}};

}  // namespace
