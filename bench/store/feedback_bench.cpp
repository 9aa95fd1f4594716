// What the user teaches the store, timed: the cascade's manual-override lookup as the number of
// stored blocks grows, and recording a hide (with its near-duplicate bands) and its undo against
// writing the same rows straight through SQLite's C API in the same run.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ratios.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel/store/feedback.hpp"
#include "tamsel/store/overrides.hpp"
#include "tamsel/store/schema_names.hpp"
#include "tamsel/store/store.hpp"
#include "tamsel/sql/transaction.hpp"

namespace {

using namespace tamsel;
using namespace tamsel::store;
using namespace tamsel::sql;

// Opens a store in a temporary folder of its own and gives both up together; a failed open ends
// the process, so a benchmark never times a store that is not there.
class ScratchStore {
public:
    explicit ScratchStore(const char* name) {
        auto pool = open_store(m_folder.file(name), StoreOptions{});
        if (!pool) std::abort();
        store.emplace(std::move(*pool), platform::system_clock(), platform::random_id_source());
    }
    // Members are destroyed in reverse order, which would take m_folder before store. Resetting
    // here closes the database while its folder still exists.
    ~ScratchStore() { store.reset(); }

    std::optional<Store> store;

private:
    platform::testing::TempFolder m_folder;
};

// Builds a 64-digit hex digest from a number without hashing. Multiplying by an odd constant
// modulo 2^64 keeps distinct n distinct; n = 0 gives 63 zeros and a 1.
std::string sha_hex(std::uint64_t n) { return fmt::format("{:064x}", n * 0x9e3779b97f4a7c15ULL + 1); }

// Aborts in every build type, unlike assert, so a failed step cannot pass for a fast one.
void must(bool ok) {
    if (!ok) std::abort();
}

// --- The lookup -------------------------------------------------------------------------------

void BM_MatchingManualOverride(benchmark::State& state) {
    const auto count = static_cast<std::uint64_t>(state.range(0));
    ScratchStore scratch("lookup.sqlite3");
    Store& store = *scratch.store;
    // The fixed seed makes the stored hashes, and the one looked up later, the same in every run
    // with the same count.
    std::mt19937_64 random(42);
    {
        // The inner scope gives the connection up before the timed loop, where the lookup is
        // handed the store itself.
        auto connection = store.checkout_connection();
        must(connection.has_value());
        // One transaction around all the inserts keeps the untimed filling short: with 100,000
        // overrides there is one commit instead of 100,000.
        auto filled = immediate_transaction(**connection, [&](Connection& c) -> Result<void, StoreError> {
            for (std::uint64_t i = 0; i < count; ++i) {
                TAMSEL_TRY(add_manual_override(c, {domain::NearDuplicate{{random()}}}, std::nullopt, 1));
            }
            return {};
        });
        must(filled.has_value());
    }
    // Every subject of an image that is not blocked: the whole list is looked up.
    const std::vector<OverrideSubject> subjects{
        {domain::MediaUrl{"https://img.example/a/b/c.jpg"}},
        {domain::ContentItem{"post-1234"}},
        {domain::ImageOnPage{"https://img.example/a/b/c.jpg", "https://site.example/page"}},
        {domain::ExactMedia{*domain::sha256_from_hex(sha_hex(7))}},
        {domain::NearDuplicate{{random()}}},
    };
    for (auto _ : state) {
        auto match = matching_manual_override(store, subjects);
        must(match.has_value());
        benchmark::DoNotOptimize(match);
    }
    state.counters["overrides"] = static_cast<double>(count);
}
// Each Arg becomes part of the benchmark's name, as in BM_MatchingManualOverride/1000, and the
// lookup ratios at the end of the file refer to those names.
BENCHMARK(BM_MatchingManualOverride)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

// --- Recording a hide and its undo, against raw inserts of the same rows -------------------------

constexpr const char* k_context_json =
    R"({"title":"A page","description":"","nearby_text":"some words near the picture","alt_text":"",)"
    R"("hashtags":[],"content_item_id":"post-1","cues":{"page_host":"site.example","og_type":"",)"
    R"("og_site_name":"","schema_types":[],"meta_keywords":"","breadcrumbs":[],)"
    R"("shop":{"price_markup":false,"add_to_cart":false,"checkout":false,"product_grid":false}}})";
// The raw side writes these prepared texts and does no JSON work; hosts and features name the same
// values as bench_picture.
constexpr const char* k_hosts_json = R"([{"host":"cdn.example","role":"linked"}])";
constexpr const char* k_features_json = R"(["broad_nsfw","sexual_activity"])";

FeedbackSubject bench_picture(std::uint64_t n) {
    FeedbackSubject subject;
    subject.media_sha256 = *domain::sha256_from_hex(sha_hex(n));
    subject.media_url = fmt::format("https://img.example/{}.jpg", n);
    subject.page_url = fmt::format("https://site.example/post/{}", n);
    subject.content_item_id = fmt::format("post-{}", n);
    // The product wraps modulo 2^64 and the factor is odd, so different n give different hashes; n
    // = 0 gives the zero hash.
    subject.perceptual_hash = domain::PerceptualHash{n * 0xbf58476d1ce4e5b9ULL};
    subject.context.title = "A page";
    subject.context.nearby_text = "some words near the picture";
    subject.context.content_item_id = subject.content_item_id;
    subject.context.cues.page_host = "site.example";
    subject.hosts = {{"cdn.example", domain::HostRole::Linked}};
    subject.features = {domain::Feature::BroadNsfw, domain::Feature::SexualActivity};
    return subject;
}

// Adds media rows for pictures 0 to count - 1, with digests from the same sha_hex(n) that
// bench_picture uses. A picture numbered count or higher would have no row here.
void record_assets(Store& store, std::uint64_t count) {
    auto connection = store.checkout_connection();
    must(connection.has_value());
    auto done = immediate_transaction(**connection, [&](Connection& c) -> Result<void, StoreError> {
        for (std::uint64_t n = 0; n < count; ++n) {
            TAMSEL_TRY(c.execute(Insert(db::MediaAssets::table)
                                     .values({entry(db::MediaAssets::sha256, SqlValue::text(sha_hex(n))),
                                              entry(db::MediaAssets::byte_len, SqlValue::big_int(1000)),
                                              entry(db::MediaAssets::first_seen_at, SqlValue::big_int(1))})
                                     .build()));
        }
        return {};
    });
    must(done.has_value());
}

// The rows of a hide and of its undo written with the SQLite C API, each statement prepared once.
class RawWriter {
public:
    // Borrows the connection and prepares against its schema, so the tables must exist already.
    // The connection must also outlive the writer, whose destructor finalizes the statements; the
    // benchmarks ensure this by declaring the connection first.
    explicit RawWriter(sqlite3* db) : m_db(db) {
        // The profile is a literal and takes no parameter number, so idempotency_key is parameter
        // 2 and created_at is 13.
        m_event = prepare(
            "INSERT INTO feedback_events (event_id, profile_id, idempotency_key, kind, media_sha256, "
            "media_url, "
            "page_url, content_item_id, perceptual_hash, context_json, hosts_json, features_json, "
            "undoes_event_id, "
            "created_at) VALUES (?, 'local-default', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        // RETURNING hands back the new revision from the update itself, without a second query.
        m_revision = prepare("UPDATE policy_state SET revision = revision + 1 RETURNING revision");
        m_change = prepare(
            "INSERT INTO policy_changes (revision, kind, subject_kind, subject_value, subject_page, "
            "changed_at, "
            "source_event_id) VALUES (?, ?, ?, ?, ?, ?, ?)");
        m_override = prepare(
            "INSERT INTO manual_overrides (subject_kind, subject_value, subject_page, set_at, revision, "
            "source_event_id) VALUES (?, ?, ?, ?, ?, ?) RETURNING override_id");
        m_band =
            prepare("INSERT INTO manual_override_bands (override_id, band, band_value) VALUES (?, ?, ?)");
        m_delete_bands = prepare("DELETE FROM manual_override_bands WHERE override_id = ?");
        m_delete_override = prepare("DELETE FROM manual_overrides WHERE override_id = ?");
        // Parameter 2 is the count for a feature that has no row yet, parameter 3 the change added
        // to an existing row. They are separate because an undo adds -1 but must not start a new
        // row below zero.
        m_counter = prepare(
            "INSERT INTO preference_feature_counters (profile_id, feature, rejected, accepted, confirmed) "
            "VALUES ('local-default', ?, ?, 0, 0) ON CONFLICT (profile_id, feature) DO UPDATE SET "
            "rejected = rejected + ?");
        m_state = prepare(
            "INSERT INTO preference_state (profile_id, revision) VALUES ('local-default', 1) "
            "ON CONFLICT (profile_id) DO UPDATE SET revision = revision + 1");
        m_blocks = prepare("UPDATE decision_epoch SET blocks_counter = blocks_counter + 1");
    }
    ~RawWriter() {
        for (sqlite3_stmt* s : m_all) sqlite3_finalize(s);
    }

    // What undo needs to reverse a hide. override_ids[i] is the row made for keys[i], so both
    // lists must keep the same order and length. The kinds in keys point at string literals and
    // need no owner.
    struct Hidden {
        std::string event_id;
        std::vector<std::int64_t> override_ids;
        FeedbackSubject subject;
        std::vector<std::pair<const char*, std::pair<std::string, std::string>>> keys;
    };

    // Writes one hide as a single transaction: the event, then for each of five subjects a new
    // revision, a change row and an override, then the bands and the counters. Each n may be used
    // once per database, since the event id and the key are derived from it.
    Hidden hide(std::uint64_t n) {
        Hidden hidden{fmt::format("{:032x}", n + 1), {}, bench_picture(n), {}};
        const FeedbackSubject& s = hidden.subject;
        const std::string hash = domain::perceptual_hash_to_hex(*s.perceptual_hash);
        // IMMEDIATE takes the write lock at the start rather than at the first write, and the
        // single COMMIT covers all the rows.
        exec("BEGIN IMMEDIATE");
        insert_event(hidden.event_id, fmt::format("raw-block-{}", n), "block", s, std::nullopt);
        // near_duplicate has to stay last: the band loop below takes its override id from
        // override_ids.back().
        hidden.keys = {
            {"exact_media", {domain::sha256_to_hex(s.media_sha256), ""}},
            {"media_url", {s.media_url, ""}},
            {"content_item", {*s.content_item_id, ""}},
            {"image_on_page", {s.media_url, s.page_url}},
            {"near_duplicate", {hash, ""}},
        };
        for (const auto& [kind, key] : hidden.keys) {
            // Each subject gets a revision of its own, shared by its change row and its override,
            // so one hide moves the policy revision on by five.
            const std::int64_t revision = bump_revision();
            log_change(revision, "block", kind, key.first, key.second, hidden.event_id);
            bind_text(m_override, 1, kind);
            bind_text(m_override, 2, key.first);
            bind_text(m_override, 3, key.second);
            sqlite3_bind_int64(m_override, 4, 1);
            sqlite3_bind_int64(m_override, 5, revision);
            bind_text(m_override, 6, hidden.event_id);
            hidden.override_ids.push_back(step_returning(m_override));
        }
        // Splits the 64-bit hash into eight bytes, lowest first, one row for each. For n = 1 the
        // hash is 0xbf58476d1ce4e5b9, so band 0 holds 0xb9 and band 7 holds 0xbf.
        for (int band = 0; band < 8; ++band) {
            sqlite3_bind_int64(m_band, 1, hidden.override_ids.back());
            sqlite3_bind_int(m_band, 2, band);
            sqlite3_bind_int(m_band, 3, static_cast<int>((s.perceptual_hash->value >> (8 * band)) & 0xFF));
            step_done(m_band);
        }
        count_features(+1);
        exec("COMMIT");
        return hidden;
    }

    // Reverses one hide in a single transaction and records an undo event that points back to it.
    // It works from the ids and keys kept in Hidden, so nothing has to be looked up first.
    void undo(const Hidden& hidden, std::uint64_t n) {
        // The offset keeps undo ids apart from hide ids, which are n + 1: with 2,000 pictures the
        // hides use 1 to 2,000 and the undos start at 1,000,000,000.
        const std::string undo_id = fmt::format("{:032x}", n + 1'000'000'000);
        exec("BEGIN IMMEDIATE");
        insert_event(undo_id, fmt::format("raw-undo-{}", n), "undo", hidden.subject, hidden.event_id);
        for (std::size_t i = 0; i < hidden.override_ids.size(); ++i) {
            const std::int64_t id = hidden.override_ids[i];
            const auto& [kind, key] = hidden.keys[i];
            // Bands go before the override they belong to. Only the near duplicate has any; for
            // the other four subjects the delete matches no row and still ends in SQLITE_DONE.
            sqlite3_bind_int64(m_delete_bands, 1, id);
            step_done(m_delete_bands);
            sqlite3_bind_int64(m_delete_override, 1, id);
            step_done(m_delete_override);
            // The removal is logged under a fresh revision with the undo event as its source, so
            // the change row of the hide stays as it was.
            log_change(bump_revision(), "remove", kind, key.first, key.second, undo_id);
        }
        count_features(-1);
        // Only an undo advances this counter; hide leaves it alone.
        step_done(m_blocks);
        exec("COMMIT");
    }

private:
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* s = nullptr;
        must(sqlite3_prepare_v2(m_db, sql, -1, &s, nullptr) == SQLITE_OK);
        // Every statement is also listed here so that the destructor can finalize them all without
        // naming each one.
        m_all.push_back(s);
        return s;
    }
    void exec(const char* sql) { must(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK); }
    // SQLITE_TRANSIENT makes SQLite copy the text during the call. Callers pass temporaries, such
    // as the hex digest in insert_event, that are gone before the statement is stepped. Parameter
    // numbers start at 1.
    static void bind_text(sqlite3_stmt* s, int i, std::string_view text) {
        sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    // Runs a statement that yields no rows and makes it ready for reuse. sqlite3_reset keeps the
    // bound values, so they are cleared separately; a parameter left unbound next time is then
    // NULL and not the previous value.
    static void step_done(sqlite3_stmt* s) {
        must(sqlite3_step(s) == SQLITE_DONE);
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
    // Runs a statement with a RETURNING clause and gives back the first column of its first row; a
    // statement that touches no row aborts.
    static std::int64_t step_returning(sqlite3_stmt* s) {
        must(sqlite3_step(s) == SQLITE_ROW);
        const std::int64_t value = sqlite3_column_int64(s, 0);
        // The value is read before this loop because the next step invalidates the row. Stepping
        // on to the end lets the statement finish before it is reset.
        while (sqlite3_step(s) == SQLITE_ROW) {
        }
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        return value;
    }
    std::int64_t bump_revision() { return step_returning(m_revision); }
    void log_change(std::int64_t revision, const char* kind, const char* subject_kind,
                    const std::string& value, const std::string& page, const std::string& source) {
        sqlite3_bind_int64(m_change, 1, revision);
        bind_text(m_change, 2, kind);
        bind_text(m_change, 3, subject_kind);
        bind_text(m_change, 4, value);
        bind_text(m_change, 5, page);
        sqlite3_bind_int64(m_change, 6, 1);
        bind_text(m_change, 7, source);
        step_done(m_change);
    }
    // Fills the event row from the subject and the fixed JSON texts. The content item and the
    // perceptual hash must be set, as both are dereferenced unchecked.
    void insert_event(const std::string& id, const std::string& key, const char* kind,
                      const FeedbackSubject& s, std::optional<std::string> undoes) {
        bind_text(m_event, 1, id);
        bind_text(m_event, 2, key);
        bind_text(m_event, 3, kind);
        bind_text(m_event, 4, domain::sha256_to_hex(s.media_sha256));
        bind_text(m_event, 5, s.media_url);
        bind_text(m_event, 6, s.page_url);
        bind_text(m_event, 7, *s.content_item_id);
        bind_text(m_event, 8, domain::perceptual_hash_to_hex(*s.perceptual_hash));
        bind_text(m_event, 9, k_context_json);
        bind_text(m_event, 10, k_hosts_json);
        bind_text(m_event, 11, k_features_json);
        // A hide passes no id here, and the column becomes NULL because step_done cleared the
        // bindings after the previous event.
        if (undoes) bind_text(m_event, 12, *undoes);
        sqlite3_bind_int64(m_event, 13, 1);
        step_done(m_event);
    }
    // Takes +1 for a hide and -1 for an undo. With a rejected count of 5, a hide makes it 6 and an
    // undo 4; for a feature without a row, a hide inserts 1 and an undo 0.
    void count_features(int sign) {
        for (const char* feature : {"broad_nsfw", "sexual_activity"}) {
            bind_text(m_counter, 1, feature);
            sqlite3_bind_int64(m_counter, 2, sign > 0 ? 1 : 0);
            sqlite3_bind_int64(m_counter, 3, sign);
            step_done(m_counter);
        }
        // Runs once for each call, not for each feature, so a hide or an undo moves the preference
        // revision on by one.
        step_done(m_state);
    }

    sqlite3* m_db;
    std::vector<sqlite3_stmt*> m_all;
    sqlite3_stmt* m_event = nullptr;
    sqlite3_stmt* m_revision = nullptr;
    sqlite3_stmt* m_change = nullptr;
    sqlite3_stmt* m_override = nullptr;
    sqlite3_stmt* m_band = nullptr;
    sqlite3_stmt* m_delete_bands = nullptr;
    sqlite3_stmt* m_delete_override = nullptr;
    sqlite3_stmt* m_counter = nullptr;
    sqlite3_stmt* m_state = nullptr;
    sqlite3_stmt* m_blocks = nullptr;
};

// A store with recorded pictures to hide, and the raw database beside it.
constexpr std::uint64_t k_pictures = 2'000;

// Both databases start with the same media rows, and each benchmark builds its own pair before its
// timed loop, so no run sees rows left by another.
struct FeedbackBench {
    FeedbackBench() : ours("feedback.sqlite3"), raw("raw.sqlite3") {
        record_assets(*ours.store, k_pictures);
        record_assets(*raw.store, k_pictures);
    }
    ScratchStore ours;
    ScratchStore raw;
};

// The last field differs for each n, so no call counts as a repeat of an earlier one; the
// benchmarks check this through replayed.
FeedbackInput hide_input(std::uint64_t n) {
    return {BlockFeedback{bench_picture(n), std::nullopt}, "local-default", fmt::format("b{}", n)};
}

// Hiding a new picture each iteration: the event, five subjects with their policy changes and the
// near duplicate's eight bands, the mark check and the counters, in one transaction.
void BM_RecordFeedbackHide(benchmark::State& state) {
    FeedbackBench bench;
    std::uint64_t n = 0;
    for (auto _ : state) {
        auto hidden = record_feedback(*bench.ours.store, hide_input(n++));
        must(hidden.has_value() && !hidden->replayed);
    }
}
// The fixed iteration count keeps n within the recorded pictures, 0 to 1,999. It also adds
// /iterations:2000 to the benchmark's name, which the ratios below must spell out.
BENCHMARK(BM_RecordFeedbackHide)->Iterations(k_pictures)->Unit(benchmark::kMicrosecond);

void BM_RawInsertsHide(benchmark::State& state) {
    FeedbackBench bench;
    auto connection = bench.raw.store->checkout_connection();
    must(connection.has_value());
    // Uses the store's own connection, so the raw statements run with the same schema and
    // connection settings that the store set up.
    RawWriter writer((*connection)->handle());
    std::uint64_t n = 0;
    for (auto _ : state) benchmark::DoNotOptimize(writer.hide(n++));
}
BENCHMARK(BM_RawInsertsHide)->Iterations(k_pictures)->Unit(benchmark::kMicrosecond);

// Undoing those hides one by one: the blocks lifted with their bands and changes, the counters
// taken back and the block generation advanced. An undo also reads the hides recorded after the one
// it takes back (a block they share passes to them), so the oldest hide first is the costly order.
enum class UndoOrder { OldestFirst, NewestFirst };

// Records all the hides before the clock starts and then times one undo in each iteration. The
// benchmark must run exactly k_pictures iterations or fewer, since hidden[n] is read without a
// bounds check.
void undo_hides(benchmark::State& state, UndoOrder order) {
    FeedbackBench bench;
    std::vector<std::string> hidden;
    for (std::uint64_t n = 0; n < k_pictures; ++n) {
        auto outcome = record_feedback(*bench.ours.store, hide_input(n));
        must(outcome.has_value());
        hidden.push_back(outcome->event.event_id);
    }
    // Event ids were collected in recording order, so reversing them makes the first undo take
    // back the latest hide.
    if (order == UndoOrder::NewestFirst) std::reverse(hidden.begin(), hidden.end());
    std::uint64_t n = 0;
    for (auto _ : state) {
        auto undone = record_feedback(*bench.ours.store,
                                      {UndoFeedback{hidden[n]}, "local-default", fmt::format("u{}", n)});
        must(undone.has_value() && !undone->replayed);
        ++n;
    }
}

void BM_RecordFeedbackUndo(benchmark::State& state) { undo_hides(state, UndoOrder::OldestFirst); }
BENCHMARK(BM_RecordFeedbackUndo)->Iterations(k_pictures)->Unit(benchmark::kMicrosecond);

void BM_RecordFeedbackUndoNewestFirst(benchmark::State& state) { undo_hides(state, UndoOrder::NewestFirst); }
BENCHMARK(BM_RecordFeedbackUndoNewestFirst)->Iterations(k_pictures)->Unit(benchmark::kMicrosecond);

// The hides are written by the same writer before timing starts, and the undos then run oldest
// first.
void BM_RawInsertsUndo(benchmark::State& state) {
    FeedbackBench bench;
    auto connection = bench.raw.store->checkout_connection();
    must(connection.has_value());
    RawWriter writer((*connection)->handle());
    std::vector<RawWriter::Hidden> hidden;
    for (std::uint64_t n = 0; n < k_pictures; ++n) hidden.push_back(writer.hide(n));
    std::uint64_t n = 0;
    for (auto _ : state) {
        writer.undo(hidden[n], n);
        ++n;
    }
}
BENCHMARK(BM_RawInsertsUndo)->Iterations(k_pictures)->Unit(benchmark::kMicrosecond);

// Registered during static initialisation, before main prints the ratios. The names must equal the
// full benchmark names, suffix included.
tamsel::store::bench::RatioRegistration hide_ratio{{"record_feedback hide / raw inserts of its rows",
                                                    "BM_RecordFeedbackHide/iterations:2000",
                                                    "BM_RawInsertsHide/iterations:2000"}};
tamsel::store::bench::RatioRegistration undo_ratio{{"record_feedback undo / raw writes of its rows",
                                                    "BM_RecordFeedbackUndo/iterations:2000",
                                                    "BM_RawInsertsUndo/iterations:2000"}};
// Shares its baseline with the ratio above, so the two differ only in the cost of the undo order.
tamsel::store::bench::RatioRegistration undo_newest_ratio{{"record_feedback undo, newest first / raw writes",
                                                           "BM_RecordFeedbackUndoNewestFirst/iterations:2000",
                                                           "BM_RawInsertsUndo/iterations:2000"}};
// Compares the lookup with itself at ten times the overrides: about 1 means the time does not
// depend on their number, about 10 that it grows in step with it.
tamsel::store::bench::RatioRegistration lookup_10k_ratio{{"matching_manual_override 10k / 1k overrides",
                                                          "BM_MatchingManualOverride/10000",
                                                          "BM_MatchingManualOverride/1000"}};
tamsel::store::bench::RatioRegistration lookup_100k_ratio{{"matching_manual_override 100k / 10k overrides",
                                                           "BM_MatchingManualOverride/100000",
                                                           "BM_MatchingManualOverride/10000"}};

}  // namespace
