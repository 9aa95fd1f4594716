// Recording and reading decisions. Each measurement has its baseline in the same run:
// - record_decision against the same rows written with the SQLite C API directly (prepared
//   statements kept, the document already serialised), one immediate transaction per decision;
// - parse_decision_json against nlohmann::json::parse of the same text (a generic parse that
//   checks nothing);
// - reusable_decision_for_media among 100,000 stored decisions, with its p50 and p99 latency.

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tamsel/domain/decision.hpp"
#include "tamsel/platform/testing/fake_clock.hpp"
#include "tamsel/platform/testing/fake_ids.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel/store/decision_json.hpp"
#include "tamsel/store/decisions.hpp"
#include "tamsel/store/store.hpp"
#include "ratios.hpp"

namespace {

using namespace tamsel;
using namespace tamsel::domain;

using platform::testing::TempFolder;

// Feeds made-up decisions to the store and times writing, parsing and looking them up, each on
// data that depends only on a number n. The same n gives the same image bytes, and so the same
// digest, in make_decision_for and asset_for, which is how decisions, assets and lookups find each
// other. Each store benchmark opens its own OpenStore in a temporary folder, so runs do not see
// each other's rows. The ratio objects at the end refer to the benchmarks by their full registered
// names, arguments included.
std::string image_bytes(std::uint64_t n) { return fmt::format("image-{:016x}", n); }

// A decision of a full cascade run: seven stages, the text stage with its rule hits, and a page
// context padded so that the whole document is about `document_bytes` long.
Decision make_decision_for(std::uint64_t n, int hosts, std::size_t document_bytes) {
    Trace trace;
    const std::string image = image_bytes(n);
    auto& subject = trace.subject;
    subject.media_url = fmt::format("https://img.example/photos/{}.jpg?w=640", n);
    subject.page_url = "https://news.example/world/2026/12/31/a-long-story-about-things";
    subject.context.title = "A long story about things";
    subject.context.description = "What happened, and why it matters";
    subject.context.alt_text = "People on a street";
    subject.context.hashtags = {"#news", "#world"};
    subject.context.cues.page_host = "news.example";
    subject.context.cues.og_type = "article";
    subject.image_bytes = image.size();
    subject.image_sha256 = sha256_of(image);
    // Mixing n into the constant gives each image number a different hash.
    subject.perceptual_hash = PerceptualHash{0x8f00ff00aa5500e2ULL ^ n};
    std::vector<DnsHostResult> results;
    for (int i = 0; i < hosts; ++i) {
        const std::string host = fmt::format("host{}.example", i);
        // Roles alternate, starting with Linked. Only host 1 has its result flag set, and being
        // odd it is a Contextual one.
        subject.hosts.push_back({host, i % 2 == 0 ? HostRole::Linked : HostRole::Contextual});
        results.push_back({host, i == 1});
    }
    TextReading text;
    text.signal = Evidence::absent(0.8F);
    text.fired = {TextSignalHit{"rule.swimwear", 1, false, std::string("suppress.sport")}};
    text.model = TextModelReading{TextMode::Shadow, TextOutcome::Below, 0.12F, {}, false, "text-embed-prototypes-v1", {}, {}};
    trace.stages = {
        {Stage::Mark, {Ran{{std::optional<MarkMatch>{}}}}},
        {Stage::Override, {Ran{{std::optional<BlockMatch>{}}}}},
        hosts > 0 ? StageRecord{Stage::Dns, {Ran{{DnsReading{results}}}}}
                  : StageRecord{Stage::Dns, {Skipped{SkipReason::no_hosts()}}},
        {Stage::Marqo, {Ran{{MarqoReading{0.04F}}}}},
        {Stage::Text, {Ran{{text}}}},
        {Stage::Nudenet, {Ran{{AnatomyReading{Evidence::absent(0.97F)}}}}},
        {Stage::Scrutiny, {Ran{{ScrutinyOutcome::Normal}}}},
    };
    // Serialised once without nearby_text to learn the length, then padded with one-byte letters:
    // a first text of 1,500 bytes and a target of 2,048 add 548. A text already that long is left
    // alone. The name and quotes of the field are not counted, so the target is approximate.
    std::string document;
    (void)store::serialize_decision_wire(make_decision(Reason::CleanAfterFullCascade, trace), document);
    if (document.size() < document_bytes) subject.context.nearby_text.assign(document_bytes - document.size(), 'w');
    // The trace is moved only here. The subject reference points into it and must not be used
    // afterwards.
    return make_decision(Reason::CleanAfterFullCascade, std::move(trace));
}

// Takes size and digest from the same bytes as make_decision_for, so an asset and a decision with
// equal n describe one image.
store::MediaAsset asset_for(std::uint64_t n) {
    const std::string image = image_bytes(n);
    return store::MediaAsset{sha256_of(image), image.size(), {}, {}, {}};
}

// Members are destroyed in reverse order, so the store goes before the folder that holds its
// database file. The order of the two declarations must stay.
struct OpenStore {
    TempFolder folder;
    std::optional<store::Store> store;
    OpenStore() {
        auto pool = store::open_store(folder.file("tamsel.sqlite3"), store::StoreOptions{});
        // Without a store nothing can be measured, so a failed open ends the whole program.
        if (!pool) std::abort();
        store.emplace(std::move(*pool), std::make_shared<platform::testing::FakeClock>(std::chrono::seconds(1'700'000'000)),
                      std::make_shared<platform::testing::SequentialIds>());
    }
};

void BM_RecordDecision(benchmark::State& state) {
    const int hosts = static_cast<int>(state.range(0));
    const auto document_bytes = static_cast<std::size_t>(state.range(1)) * 1024;
    OpenStore open;
    // Built once, outside the loop, so neither the building nor the padding is timed.
    Decision decision = make_decision_for(0, hosts, document_bytes);
    std::uint64_t n = 0;
    for (auto _ : state) {
        // A new image each time, as the baseline has.
        const store::MediaAsset asset = asset_for(++n);
        // Only the digest changes between passes, to match the new asset. The rest of the trace
        // still describes image 0.
        decision.trace().subject.image_sha256 = asset.sha256;
        auto stored = store::record_decision(*open.store, asset, decision, std::nullopt);
        if (!stored) state.SkipWithError(stored.error().message.c_str());
    }
    state.SetItemsProcessed(state.iterations());
}

// The same rows with the C API: asset lookup and insert, sighting upsert and read-back, decision
// row, host rows; one BEGIN IMMEDIATE ... COMMIT each.
void BM_RawSqliteInsert(benchmark::State& state) {
    const int hosts = static_cast<int>(state.range(0));
    const auto document_bytes = static_cast<std::size_t>(state.range(1)) * 1024;
    OpenStore open;  // for the schema and the settings
    sqlite3* db = nullptr;
    sqlite3_open(open.folder.file("tamsel.sqlite3").c_str(), &db);
    sqlite3_exec(db, "PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL;", nullptr, nullptr, nullptr);
    // Statements are compiled once before the loop. A failure aborts, since a null statement would
    // turn the baseline into no work at all.
    auto prepare = [&](const char* sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) std::abort();
        return s;
    };
    sqlite3_stmt* begin = prepare("BEGIN IMMEDIATE");
    sqlite3_stmt* commit = prepare("COMMIT");
    sqlite3_stmt* find_asset = prepare("SELECT sha256, byte_len, format, width, height FROM media_assets WHERE sha256 = ? LIMIT ?");
    sqlite3_stmt* add_asset = prepare("INSERT INTO media_assets (sha256, byte_len, first_seen_at) VALUES (?, ?, ?)");
    sqlite3_stmt* sight = prepare(
        "INSERT INTO url_observations (media_sha256, media_url, page_url, first_observed_at, last_observed_at, "
        "observation_count) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (media_sha256, media_url, page_url) DO UPDATE SET "
        "last_observed_at = ?, observation_count = observation_count + ?");
    sqlite3_stmt* read_sight = prepare(
        "SELECT media_sha256, media_url, page_url, first_observed_at, last_observed_at, observation_count FROM "
        "url_observations WHERE media_sha256 = ? AND media_url = ? AND page_url = ? LIMIT ?");
    sqlite3_stmt* add_decision = prepare(
        "INSERT INTO image_decisions (decision_id, media_sha256, verdict, reason, media_url, page_url, decision_json, "
        "decided_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    sqlite3_stmt* add_host =
        prepare("INSERT INTO decision_hosts (decision_id, host, role, dns_blocked) VALUES (?, ?, ?, ?) ON CONFLICT DO NOTHING");
    // Steps through any result rows to the end, then resets, because SQLite refuses new bindings
    // on a statement that is still in progress. Values already bound survive the reset.
    auto run = [](sqlite3_stmt* s) {
        while (sqlite3_step(s) == SQLITE_ROW) {
        }
        sqlite3_reset(s);
    };
    const Decision shape = make_decision_for(0, hosts, document_bytes);
    std::string document;
    (void)store::serialize_decision_wire(shape, document);
    const auto& subject = shape.trace().subject;
    // Starts again at 1 whenever the library calls this function, which brings no duplicate keys
    // because each call has its own store.
    std::uint64_t n = 0;
    for (auto _ : state) {
        // Hashing the image is inside the timed loop here as it is in BM_RecordDecision, so it
        // weighs on both sides.
        const std::string sha = sha256_to_hex(asset_for(++n).sha256);
        const std::string id = fmt::format("{:032x}", n);
        run(begin);
        // SQLITE_STATIC makes SQLite keep the pointer instead of copying the text. The strings
        // must therefore stay unchanged until the statement has run; sha and id are bound afresh
        // on every pass, before their old buffers could be read.
        sqlite3_bind_text(find_asset, 1, sha.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int64(find_asset, 2, 1);
        run(find_asset);
        sqlite3_bind_text(add_asset, 1, sha.c_str(), -1, SQLITE_STATIC);
        // 22 is the length of the image bytes: six for the prefix and sixteen hex digits.
        sqlite3_bind_int64(add_asset, 2, 22);
        sqlite3_bind_int64(add_asset, 3, 1'700'000'000);
        run(add_asset);
        sqlite3_bind_text(sight, 1, sha.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(sight, 2, subject.media_url.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(sight, 3, subject.page_url.c_str(), -1, SQLITE_STATIC);
        // Parameters 4 and 5 are the first and last sighting time, equal for a new row. Parameters
        // 7 and 8 belong to the update branch, which a fresh digest on each pass never reaches,
        // but they are bound all the same.
        for (int i = 4; i <= 5; ++i) sqlite3_bind_int64(sight, i, 1'700'000'000);
        sqlite3_bind_int64(sight, 6, 1);
        sqlite3_bind_int64(sight, 7, 1'700'000'000);
        sqlite3_bind_int64(sight, 8, 1);
        run(sight);
        sqlite3_bind_text(read_sight, 1, sha.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(read_sight, 2, subject.media_url.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(read_sight, 3, subject.page_url.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int64(read_sight, 4, 1);
        run(read_sight);
        sqlite3_bind_text(add_decision, 1, id.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(add_decision, 2, sha.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(add_decision, 3, "allow", -1, SQLITE_STATIC);
        sqlite3_bind_text(add_decision, 4, "clean_after_full_cascade", -1, SQLITE_STATIC);
        sqlite3_bind_text(add_decision, 5, subject.media_url.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(add_decision, 6, subject.page_url.c_str(), -1, SQLITE_STATIC);
        // The length is passed explicitly, which spares SQLite a search for the end of a long
        // text.
        sqlite3_bind_text(add_decision, 7, document.c_str(), static_cast<int>(document.size()), SQLITE_STATIC);
        sqlite3_bind_int64(add_decision, 8, 1'700'000'000);
        run(add_decision);
        for (const auto& host : subject.hosts) {
            sqlite3_bind_text(add_host, 1, id.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(add_host, 2, host.host.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(add_host, 3, host.role == HostRole::Linked ? "linked" : "contextual", -1, SQLITE_STATIC);
            sqlite3_bind_int64(add_host, 4, 0);
            run(add_host);
        }
        run(commit);
    }
    // Statements have to be finalised first: sqlite3_close refuses to close a connection that
    // still has some.
    for (sqlite3_stmt* s : {begin, commit, find_asset, add_asset, sight, read_sight, add_decision, add_host}) {
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations());
}

void record_args(benchmark::internal::Benchmark* b) {
    // Three host counts times two sizes give six argument pairs. The second value is in KB and is
    // multiplied by 1,024 in the benchmarks.
    for (int hosts : {0, 2, 8}) {
        for (int kb : {2, 10}) b->Args({hosts, kb});
    }
    // The argument names and UseRealTime become part of the registered name, as in
    // /hosts:2/kb:10/real_time, which record_ratio spells out again. Real time also counts waiting
    // for the disk, which CPU time would miss.
    b->ArgNames({"hosts", "kb"})->Unit(benchmark::kMicrosecond)->UseRealTime();
}

void BM_ParseDecisionJson(benchmark::State& state) {
    std::string document;
    (void)store::serialize_decision_wire(make_decision_for(1, 2, 2048), document);
    for (auto _ : state) {
        auto decision = store::parse_decision_json(document);
        benchmark::DoNotOptimize(decision);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
    state.counters["doc_bytes"] = static_cast<double>(document.size());
}

void BM_NlohmannParseBaseline(benchmark::State& state) {
    std::string document;
    (void)store::serialize_decision_wire(make_decision_for(1, 2, 2048), document);
    for (auto _ : state) {
        auto value = nlohmann::json::parse(document);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}

// 100,000 decisions of 20,000 images, five each, one of them under the current stamp; lookups of random
// images report their latency percentiles.
void BM_ReusableDecisionAt100k(benchmark::State& state) {
    OpenStore open;
    // The loop below writes the lineage from this stamp, but the 7 and the 1 are repeated there as
    // literals. If they drift apart, no lookup finds a row.
    const store::DecisionStamp stamp{"0123456789abcdef0123456789abcdef", 7, 1, std::nullopt};
    {
        sqlite3* db = nullptr;
        sqlite3_open(open.folder.file("tamsel.sqlite3").c_str(), &db);
        // One transaction around all the inserts; committing each row separately would make the
        // setup far slower.
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_stmt* asset = nullptr;
        sqlite3_stmt* row = nullptr;
        // Each image comes up five times, so after its first round the insert is ignored.
        sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO media_assets (sha256, byte_len, first_seen_at) VALUES (?, 22, 0)", -1,
                           &asset, nullptr);
        sqlite3_prepare_v2(db,
                           "INSERT INTO image_decisions (decision_id, media_sha256, verdict, reason, media_url, page_url, "
                           "decision_json, decided_at, epoch_lineage, epoch_counter, epoch_scrutiny) VALUES "
                           "(?, ?, 'allow', 'marqo_clearly_sfw', 'm', 'p', ?, 0, ?, ?, 1)",
                           -1, &row, nullptr);
        for (std::uint64_t i = 0; i < 100'000; ++i) {
            const std::uint64_t image = i % 20'000;
            Decision decision = make_decision_for(image, 2, 2048);
            // The document is made again under the reason that the column holds and the lookup
            // asks for, so row and text agree.
            Trace trace = decision.trace();
            std::string document;
            (void)store::serialize_decision_wire(make_decision(Reason::MarqoClearlySfw, trace), document);
            const std::string sha = sha256_to_hex(asset_for(image).sha256);
            const std::string id = fmt::format("{:032x}", i + 1);
            sqlite3_bind_text(asset, 1, sha.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(asset);
            sqlite3_reset(asset);
            sqlite3_bind_text(row, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(row, 2, sha.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(row, 3, document.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(row, 4, stamp.lineage.c_str(), -1, SQLITE_TRANSIENT);
            // i / 20'000 is the round, 0 to 4, and only round 2 gets the counter of the stamp. Row
            // 47,123, for example, belongs to image 7,123 in round 2 and is stored with 7; the
            // other four rows of that image have 6.
            sqlite3_bind_int64(row, 5, i / 20'000 == 2 ? 7 : 6);
            sqlite3_step(row);
            sqlite3_reset(row);
        }
        sqlite3_finalize(asset);
        sqlite3_finalize(row);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    std::vector<double> micros;
    std::uint64_t state_n = 0x9e3779b97f4a7c15ULL;
    for (auto _ : state) {
        // A linear congruential step with a fixed start, so every run asks for the same images in
        // the same order. The low bits of such a generator repeat quickly, so the shift keeps the
        // upper 31.
        state_n = state_n * 6364136223846793005ULL + 1442695040888963407ULL;
        const domain::Sha256Digest sha = asset_for((state_n >> 33) % 20'000).sha256;
        // The clock is read after the digest is ready and again before the result is checked, so
        // the percentiles cover the lookup alone. The library's own time for the loop includes the
        // rest.
        const auto start = std::chrono::steady_clock::now();
        auto found = store::reusable_decision_for_media(*open.store, sha, stamp, Reason::MarqoClearlySfw);
        const auto stop = std::chrono::steady_clock::now();
        // Every image has one row under the stamp, so an empty answer means that setup and query
        // disagree.
        if (!found || !*found) state.SkipWithError("no reusable decision");
        micros.push_back(std::chrono::duration<double, std::micro>(stop - start).count());
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        // With 20,000 sorted samples these are the elements at index 10,000 and 19,800.
        state.counters["p50_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
}

}  // namespace

BENCHMARK(BM_RecordDecision)->Apply(record_args);
BENCHMARK(BM_RawSqliteInsert)->Apply(record_args);
BENCHMARK(BM_ParseDecisionJson)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NlohmannParseBaseline)->Unit(benchmark::kMicrosecond);
// A fixed count gives the percentiles a known number of samples and stops the library from calling
// the function again to find one, which would repeat the setup of 100,000 rows.
BENCHMARK(BM_ReusableDecisionAt100k)->Unit(benchmark::kMicrosecond)->Iterations(20'000);

namespace {

using tamsel::store::bench::Ratio;
using tamsel::store::bench::RatioRegistration;

// Time per decision against the raw inserts (at most 2, that is at least half their throughput).
Ratio record_ratio(int hosts, int kb) {
    // Must match the registered name to the letter, so a change to the argument names or the
    // timing mode in record_args has to be repeated here.
    const std::string args = fmt::format("/hosts:{}/kb:{}/real_time", hosts, kb);
    return Ratio{fmt::format("record_decision, {} hosts, {} KB, per raw insert", hosts, kb), "BM_RecordDecision" + args,
                 "BM_RawSqliteInsert" + args};
}

// Constructed before main starts. The six lines cover the six pairs of record_args, so a new host
// count or size there needs its own line here to get a ratio.
const RatioRegistration record_0_2{record_ratio(0, 2)};
const RatioRegistration record_0_10{record_ratio(0, 10)};
const RatioRegistration record_2_2{record_ratio(2, 2)};
const RatioRegistration record_2_10{record_ratio(2, 10)};
const RatioRegistration record_8_2{record_ratio(8, 2)};
const RatioRegistration record_8_10{record_ratio(8, 10)};
// These two benchmarks take no arguments, so the bare function names are enough.
const RatioRegistration parse_ratio{
    Ratio{"parse_decision_json per generic JSON parse", "BM_ParseDecisionJson", "BM_NlohmannParseBaseline"}};

}  // namespace
