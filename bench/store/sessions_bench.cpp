// The bearer check and the taking in of a site snapshot, against SQLite's C API in the same run.
//
// Bearer check (`session_for_token_digest`) with 1, 100 and 1,000 paired sessions: it goes through
// the unique digest index, so it must stay flat. Baseline: the same indexed SELECT prepared once on a
// plain connection. For contrast, the check made by listing every session and comparing each digest,
// which grows with the number of sessions.
//
// `apply_site_overrides` with 200 entries (the largest snapshot the protocol lets through), alternating
// between two snapshots that share half their sites, so that every call writes 200 history rows (100
// "off", 100 "on"), replaces the mirror and upserts the revision. Baseline: the 200 mirror rows deleted
// and inserted again in one transaction through the C API with prepared statements.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ratios.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel/store/sessions.hpp"
#include "tamsel/store/site_switches.hpp"
#include "tamsel/store/store.hpp"

namespace {

using namespace tamsel::store;

// A plain connection with one prepared statement per text, set up like the store's own connections.
class PlainConnection {
public:
    explicit PlainConnection(const std::string& path) {
        if (sqlite3_open(path.c_str(), &m_db) != SQLITE_OK) std::abort();
        run("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON;"
            " PRAGMA busy_timeout = 5000;");
    }
    ~PlainConnection() {
        for (auto& [text, statement] : m_statements) sqlite3_finalize(statement);
        sqlite3_close(m_db);
    }
    PlainConnection(const PlainConnection&) = delete;
    PlainConnection& operator=(const PlainConnection&) = delete;

    void run(const char* sql) {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
    }
    sqlite3_stmt* statement(const char* sql) {
        auto& statement = m_statements[sql];
        if (statement == nullptr && sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK)
            std::abort();
        return statement;
    }

private:
    sqlite3* m_db = nullptr;
    std::map<std::string, sqlite3_stmt*> m_statements;
};

struct BenchStore {
    tamsel::platform::testing::TempFolder folder;
    std::unique_ptr<Store> store;
    std::unique_ptr<PlainConnection> plain;

    BenchStore() {
        auto pool = open_store(folder.file("tamsel.sqlite3"), StoreOptions{});
        if (!pool.has_value()) std::abort();
        store = std::make_unique<Store>(std::move(pool).value(), tamsel::platform::system_clock(), tamsel::platform::random_id_source());
        plain = std::make_unique<PlainConnection>(folder.file("tamsel.sqlite3"));
    }
};

std::string digest_of(std::int64_t i) { return sha256_hex_of_token(fmt::format("bench-token-{}", i)); }

// One store per number of sessions, paired once and kept for every run of the benchmarks that use it.
BenchStore& store_with_sessions(std::int64_t count) {
    static std::map<std::int64_t, std::unique_ptr<BenchStore>> stores;
    auto& held = stores[count];
    if (held) return *held;
    held = std::make_unique<BenchStore>();
    for (std::int64_t i = 0; i < count; ++i) {
        NewExtensionSession s;
        s.installation_id = fmt::format("installation-{}", i);
        s.token_sha256 = digest_of(i);
        s.browser_family = BrowserFamily::Chromium;
        s.browser_name = "Chromium";
        s.extension_version = "1.0.0";
        s.protocol_version = 1;
        s.capabilities = {Capability::ImageFiltering, Capability::Feedback};
        if (!pair_extension_session(*held->store, s).has_value()) std::abort();
    }
    return *held;
}

std::vector<std::string> digests(std::int64_t count) {
    std::vector<std::string> out;
    for (std::int64_t i = 0; i < count; ++i) out.push_back(digest_of(i));
    return out;
}

void BM_BearerCheck(benchmark::State& state) {
    BenchStore& bench = store_with_sessions(state.range(0));
    std::vector<tamsel::domain::Sha256Digest> tokens;
    for (std::int64_t i = 0; i < state.range(0); ++i)
        tokens.push_back(tamsel::domain::sha256_of(fmt::format("bench-token-{}", i)));
    std::size_t next = 0;
    for (auto _ : state) {
        auto found = session_for_token_digest(*bench.store, tokens[next++ % tokens.size()]);
        if (!found.has_value() || !found->has_value()) std::abort();
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_BearerCheck)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_BearerCheckPlainLookup(benchmark::State& state) {
    BenchStore& bench = store_with_sessions(state.range(0));
    const std::vector<std::string> tokens = digests(state.range(0));
    sqlite3_stmt* select = bench.plain->statement(
        "SELECT session_id FROM extension_sessions WHERE token_sha256 = ? AND revoked_at IS NULL LIMIT 1");
    std::size_t next = 0;
    for (auto _ : state) {
        const std::string& token = tokens[next++ % tokens.size()];
        sqlite3_bind_text(select, 1, token.data(), static_cast<int>(token.size()), SQLITE_STATIC);
        if (sqlite3_step(select) != SQLITE_ROW) std::abort();
        std::string id(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)));
        benchmark::DoNotOptimize(id);
        sqlite3_reset(select);
    }
}
BENCHMARK(BM_BearerCheckPlainLookup)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_BearerCheckByListing(benchmark::State& state) {
    BenchStore& bench = store_with_sessions(state.range(0));
    // The session paired last, which a listing ordered by pairing time reaches last.
    const std::string token = digest_of(state.range(0) - 1);
    for (auto _ : state) {
        auto listed = list_extension_sessions(*bench.store);
        if (!listed.has_value()) std::abort();
        bool matched = false;
        for (const ExtensionSession& s : *listed)
            matched = matched || (!s.revoked_at && s.token_sha256 == token);
        if (!matched) std::abort();
    }
}
BENCHMARK(BM_BearerCheckByListing)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

constexpr int k_snapshot_entries = 200;

// Snapshot 0 or 1: 200 sites, the first 100 shared by both.
std::vector<SiteOverrideEntry> snapshot(int which) {
    std::vector<SiteOverrideEntry> entries;
    for (int i = 0; i < k_snapshot_entries; ++i) {
        int site = i < k_snapshot_entries / 2 ? i : i + which * k_snapshot_entries;
        entries.push_back({fmt::format("site-{}.example", site),
                           i % 2 == 0 ? SiteScope::Domain : SiteScope::Host,
                           static_cast<std::uint64_t>(1'700'000'000 + i)});
    }
    return entries;
}

void BM_ApplySiteOverrides200(benchmark::State& state) {
    BenchStore bench;
    const std::vector<SiteOverrideEntry> snapshots[2] = {snapshot(0), snapshot(1)};
    std::uint64_t revision = 0;
    for (auto _ : state) {
        ++revision;
        auto applied = apply_site_overrides(*bench.store, "bench-installation", revision,
                                            snapshots[revision % 2], 1'800'000'000 + revision, 60);
        if (!applied.has_value()) std::abort();
        benchmark::DoNotOptimize(applied);
    }
}
BENCHMARK(BM_ApplySiteOverrides200)->Unit(benchmark::kMillisecond);

void BM_ReplaceSiteRows200Plain(benchmark::State& state) {
    BenchStore bench;
    const std::vector<SiteOverrideEntry> snapshots[2] = {snapshot(0), snapshot(1)};
    PlainConnection& c = *bench.plain;
    sqlite3_stmt* remove = c.statement("DELETE FROM site_overrides WHERE installation_id = ?");
    sqlite3_stmt* insert = c.statement(
        "INSERT INTO site_overrides (installation_id, site_key, scope, since) VALUES (?, ?, ?, ?)");
    std::uint64_t revision = 0;
    for (auto _ : state) {
        ++revision;
        c.run("BEGIN IMMEDIATE");
        sqlite3_bind_text(remove, 1, "bench-installation", -1, SQLITE_STATIC);
        if (sqlite3_step(remove) != SQLITE_DONE) std::abort();
        sqlite3_reset(remove);
        for (const SiteOverrideEntry& e : snapshots[revision % 2]) {
            std::string_view scope = tamsel::core::word(e.scope);
            sqlite3_bind_text(insert, 1, "bench-installation", -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, e.site_key.data(), static_cast<int>(e.site_key.size()),
                              SQLITE_STATIC);
            sqlite3_bind_text(insert, 3, scope.data(), static_cast<int>(scope.size()), SQLITE_STATIC);
            sqlite3_bind_int64(insert, 4, static_cast<sqlite3_int64>(e.since));
            if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
            sqlite3_reset(insert);
        }
        c.run("COMMIT");
    }
}
BENCHMARK(BM_ReplaceSiteRows200Plain)->Unit(benchmark::kMillisecond);

using tamsel::store::bench::RatioRegistration;
const RatioRegistration k_ratios[] = {
    RatioRegistration{{"bearer check, 1 session", "BM_BearerCheck/1", "BM_BearerCheckPlainLookup/1"}},
    RatioRegistration{{"bearer check, 100 sessions", "BM_BearerCheck/100", "BM_BearerCheckPlainLookup/100"}},
    RatioRegistration{
        {"bearer check, 1000 sessions", "BM_BearerCheck/1000", "BM_BearerCheckPlainLookup/1000"}},
    RatioRegistration{
        {"bearer check, 1000 vs 1 session (flat: ~1)", "BM_BearerCheck/1000", "BM_BearerCheck/1"}},
    RatioRegistration{
        {"check by listing, 1000 sessions", "BM_BearerCheckByListing/1000", "BM_BearerCheck/1000"}},
    RatioRegistration{
        {"apply_site_overrides, 200 entries", "BM_ApplySiteOverrides200", "BM_ReplaceSiteRows200Plain"}},
};

}  // namespace
