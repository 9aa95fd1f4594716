// The bearer check and the taking in of a site snapshot, each against a baseline measured in the same
// run on the same database file.
//
// Bearer check (`session_for_token_digest`) with 1, 100 and 1,000 paired sessions: it must stay flat,
// as it goes through the unique digest index. Baseline: the same indexed SELECT on a plain connection,
// without the pool, the row's conversion or the digest comparison. For contrast, the check done by
// listing every session and comparing each digest, which grows with the number of sessions.
//
// `apply_site_overrides` with 200 entries (the largest snapshot the protocol lets through), the list
// alternating between two snapshots that share half their sites, so that every run writes 200 history
// rows (100 "off", 100 "on"), replaces the mirror and upserts the revision. Baseline: the same 200 rows deleted and inserted again in
// one transaction on a plain connection.
//
// The counter `x_baseline` is the operation's time divided by its baseline's.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tamsel/store/connection.hpp"
#include "tamsel/store/pool.hpp"
#include "tamsel/store/schema_names.hpp"
#include "tamsel/store/sessions.hpp"
#include "tamsel/store/site_switches.hpp"
#include "tamsel/store/store.hpp"
#include "tamsel/store/transaction.hpp"

namespace {

using namespace tamsel::store;
using Clock = std::chrono::steady_clock;

class BenchFolder {
public:
    BenchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tamsel-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        m_path = pattern;
    }
    ~BenchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    std::string file() const { return (m_path / "tamsel.sqlite3").string(); }

private:
    std::filesystem::path m_path;
};

struct OpenStore {
    BenchFolder folder;
    std::unique_ptr<Store> store;
    std::unique_ptr<Connection> plain;

    OpenStore() {
        auto pool = open_store(folder.file(), StoreOptions{});
        if (!pool.has_value()) std::abort();
        store = std::make_unique<Store>(std::move(pool).value(), system_clock(), random_id_source());
        auto connection = Connection::open(folder.file());
        if (!connection.has_value()) std::abort();
        plain = std::move(connection).value();
        // The same settings as the store's own connections, so that both commit alike.
        if (!apply_pragmas(*plain, pragmas_for(StoreOptions{})).has_value()) std::abort();
    }
};

std::string token_of(std::int64_t i) { return fmt::format("bench-token-{}", i); }

void pair_sessions(const Store& store, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) {
        NewExtensionSession s;
        s.installation_id = fmt::format("installation-{}", i);
        s.token_sha256 = sha256_hex_of_token(token_of(i));
        s.browser_family = BrowserFamily::Chromium;
        s.browser_name = "Chromium";
        s.extension_version = "1.0.0";
        s.protocol_version = 1;
        s.capabilities = {Capability::ImageFiltering, Capability::Feedback};
        if (!pair_extension_session(store, s).has_value()) std::abort();
    }
}

// Average nanoseconds of `rounds` calls of f.
template <class F>
double average_ns(int rounds, F&& f) {
    auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) f();
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / rounds;
}

// The plain indexed lookup the bearer check is measured against.
void plain_lookup(Connection& connection, const std::string& digest) {
    using S = db::ExtensionSessions;
    Statement select = Select({S::session_id})
                           .from(S::table)
                           .where(eq(S::token_sha256, SqlValue::text(digest)) && is_null(S::revoked_at))
                           .limit(1)
                           .build();
    auto found = connection.first<std::string>(select, [](const Row& row) { return row.text(0); });
    if (!found.has_value() || !found->has_value()) std::abort();
    benchmark::DoNotOptimize(found);
}

void BM_BearerCheck(benchmark::State& state) {
    OpenStore open;
    const std::int64_t sessions = state.range(0);
    pair_sessions(*open.store, sessions);
    std::vector<std::string> digests;
    for (std::int64_t i = 0; i < sessions; ++i) digests.push_back(sha256_hex_of_token(token_of(i)));

    std::size_t next = 0;
    const double baseline = average_ns(10000, [&] { plain_lookup(*open.plain, digests[next++ % digests.size()]); });

    std::int64_t calls = 0;
    auto start = Clock::now();
    for (auto _ : state) {
        auto found = session_for_token_digest(*open.store, digests[next++ % digests.size()]);
        if (!found.has_value() || !found->has_value()) std::abort();
        benchmark::DoNotOptimize(found);
        ++calls;
    }
    const double per_call = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls;
    state.counters["x_baseline"] = per_call / baseline;
}
BENCHMARK(BM_BearerCheck)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_BearerCheckByListing(benchmark::State& state) {
    OpenStore open;
    const std::int64_t sessions = state.range(0);
    pair_sessions(*open.store, sessions);
    // The last session paired is compared last.
    const std::string digest = sha256_hex_of_token(token_of(sessions - 1));
    const double baseline = average_ns(10000, [&] { plain_lookup(*open.plain, digest); });

    std::int64_t calls = 0;
    auto start = Clock::now();
    for (auto _ : state) {
        auto listed = list_extension_sessions(*open.store);
        if (!listed.has_value()) std::abort();
        bool matched = false;
        for (const ExtensionSession& s : *listed) matched = matched || (!s.revoked_at && s.token_sha256 == digest);
        if (!matched) std::abort();
        ++calls;
    }
    const double per_call = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls;
    state.counters["x_baseline"] = per_call / baseline;
}
BENCHMARK(BM_BearerCheckByListing)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

constexpr int k_snapshot_entries = 200;

// Two snapshots of 200 sites that share their first 100.
std::vector<SiteOverrideEntry> snapshot(int which) {
    std::vector<SiteOverrideEntry> entries;
    for (int i = 0; i < k_snapshot_entries; ++i) {
        int site = i < k_snapshot_entries / 2 ? i : i + which * k_snapshot_entries;
        entries.push_back({fmt::format("site-{}.example", site), i % 2 == 0 ? SiteScope::Domain : SiteScope::Host,
                           static_cast<std::uint64_t>(1'700'000'000 + i)});
    }
    return entries;
}

// The baseline: the mirror's rows deleted and inserted again in one transaction.
void plain_replace(Connection& connection, const std::vector<SiteOverrideEntry>& entries) {
    using O = db::SiteOverrides;
    auto done = immediate_transaction(connection, [&](Connection& c) -> tamsel::Result<void, StoreError> {
        TAMSEL_TRY(c.execute(Delete(O::table).where(eq(O::installation_id, SqlValue::text("plain"))).build()));
        for (const SiteOverrideEntry& e : entries) {
            Statement insert = Insert(O::table)
                                   .values({entry(O::installation_id, SqlValue::text("plain")),
                                            entry(O::site_key, SqlValue::text(e.site_key)),
                                            entry(O::scope, SqlValue::text(site_scope_to_string(e.scope))),
                                            entry(O::since, SqlValue::big_int(static_cast<std::int64_t>(e.since)))})
                                   .build();
            TAMSEL_TRY(c.execute(insert));
        }
        return {};
    });
    if (!done.has_value()) std::abort();
}

void BM_ApplySiteOverrides200(benchmark::State& state) {
    OpenStore open;
    const std::vector<SiteOverrideEntry> snapshots[2] = {snapshot(0), snapshot(1)};
    int which = 0;
    const double baseline = average_ns(50, [&] { plain_replace(*open.plain, snapshots[which++ % 2]); });

    std::uint64_t revision = 0;
    std::int64_t calls = 0;
    auto start = Clock::now();
    for (auto _ : state) {
        const auto& entries = snapshots[revision % 2];
        ++revision;
        auto applied = apply_site_overrides(*open.store, "bench", revision, entries, 1'800'000'000 + revision, 60);
        if (!applied.has_value()) std::abort();
        benchmark::DoNotOptimize(applied);
        ++calls;
    }
    const double per_call = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls;
    state.counters["x_baseline"] = per_call / baseline;
}
BENCHMARK(BM_ApplySiteOverrides200)->Unit(benchmark::kMillisecond);

}  // namespace
