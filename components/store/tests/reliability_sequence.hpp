#pragma once
// The crash test's sequence of writes: for each number n, one call of every writing operation of the
// store, in a fixed order, each with content that follows from n alone. The ids the store makes and the
// time it reads come from sources the test sets, so that running the same calls on a copy of the same
// file gives the same rows, byte for byte: that is how a twin store tells what a killed writer's file
// must hold. `table_dump` is that comparison: every row of every table.

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "reliability_workload.hpp"
#include "store_test_support.hpp"
#include "tamsel/store/dns_verdicts.hpp"
#include "tamsel/store/epoch.hpp"
#include "store_sql.hpp"
#include "tamsel/sql/transaction.hpp"

namespace tamsel::store::reliability {

inline constexpr std::uint64_t k_sequence_epoch = 1'700'000'000;

// Ids follow from the run and the number of ids handed out before, so that a run and its twin agree.
struct SequenceStore {
    std::shared_ptr<platform::testing::FakeClock> clock;
    std::shared_ptr<platform::testing::SequentialIds> ids;
    Store store;
};

inline Result<SequenceStore, StoreError> open_sequence_store(const std::string& path, std::uint64_t run,
                                                             std::uint64_t handed_out) {
    auto pool = TAMSEL_TRY(open_store(path, StoreOptions{}));
    auto clock = std::make_shared<platform::testing::FakeClock>(std::chrono::seconds(k_sequence_epoch));
    auto ids = std::make_shared<platform::testing::SequentialIds>(run, handed_out);
    return SequenceStore{clock, ids, Store(std::move(pool), clock, ids)};
}

using StepResult = Result<void, std::string>;

inline std::string undo_key_for(std::uint64_t n) { return fmt::format("undo-{}", n); }
inline std::string trainer_for(std::uint64_t n) { return fmt::format("reliability-trainer-{}", n); }
inline std::string override_url_for(std::uint64_t n) {
    return fmt::format("https://manual.example/{}.gif", n);
}
// Apart from the feedback pictures' hashes and from each other's bands.
inline domain::PerceptualHash override_hash_for(std::uint64_t n) {
    return domain::PerceptualHash{0x0123456789ABCDEFULL ^ (n * 0xD1B54A32D192ED03ULL)};
}

template <class T>
StepResult step_of(const Result<T, StoreError>& result, std::string_view what) {
    if (result.has_value()) return {};
    return fail(fmt::format("{}: {}", what, to_string(result.error())));
}

inline Result<std::string, std::string> feedback_event_id(Store& store, std::uint64_t n) {
    auto stored = TAMSEL_TRY(stored_feedback(store));
    auto found = stored.find(feedback_key_for(n));
    if (found == stored.end()) return fail(fmt::format("feedback {} is not stored", n));
    return found->second.event_id;
}

inline Result<std::string, std::string> session_id_of(const Store& store, std::string_view installation) {
    auto sessions = list_extension_sessions(store);
    if (!sessions.has_value()) return fail(read_failure(sessions.error()));
    for (const ExtensionSession& s : *sessions) {
        if (s.installation_id == installation) return s.session_id;
    }
    return fail(fmt::format("{} is not paired", installation));
}

inline Result<std::string, std::string> model_id_of(Store& store, std::uint64_t n) {
    using M = db::PreferenceModels;
    auto connection = store.checkout_connection();
    if (!connection.has_value()) return fail(read_failure(connection.error()));
    auto id = (*connection)
                  ->first<std::string>(Select({M::model_id})
                                           .from(M::table)
                                           .where(eq(M::trainer, SqlValue::text(trainer_for(n))))
                                           .build(),
                                       [](const Row& row) { return row.text(0); });
    if (!id.has_value()) return fail(read_failure(id.error()));
    if (!id->has_value()) return fail(fmt::format("model {} is not stored", n));
    return **id;
}

struct SequenceStep {
    char letter;
    std::function<StepResult(Store&, std::string_view installation, std::uint64_t n)> run;
};

// The steps in the order they run for each n. A step may depend on the earlier steps of its own n only.
inline const std::vector<SequenceStep>& sequence_steps() {
    static const std::vector<SequenceStep> steps = {
        {'D',
         [](Store& s, std::string_view, std::uint64_t n) {
             return step_of(record_decision(s, asset_for(n), decision_for(n), std::nullopt), "decision");
         }},
        {'F',
         [](Store& s, std::string_view, std::uint64_t n) {
             return step_of(record_feedback(s, feedback_for(n)), "feedback");
         }},
        {'M', [](Store& s, std::string_view,
                 std::uint64_t n) { return step_of(add_safe_mark(s, mark_for(n)), "mark"); }},
        {'S',
         [](Store& s, std::string_view installation, std::uint64_t n) {
             return step_of(
                 apply_site_overrides(s, installation, n, snapshot_for(n), k_sequence_epoch + n, 0),
                 "snapshot");
         }},
        {'P',
         [](Store& s, std::string_view installation, std::uint64_t n) {
             return step_of(pair_extension_session(s, pairing_for(installation, n)), "pairing");
         }},
        // A heartbeat that changes every reported field but the browser name, so that a row mixing a
        // pairing and a heartbeat shows.
        {'H',
         [](Store& s, std::string_view installation, std::uint64_t n) -> StepResult {
             std::string id = TAMSEL_TRY(session_id_of(s, installation));
             auto beat = record_heartbeat(s, id,
                                          SessionHeartbeat{fmt::format("2.0.{}", n),
                                                           2,
                                                           BrowserFamily::Firefox,
                                                           {Capability::ImageFiltering},
                                                           n % 2 != 0});
             TAMSEL_TRY(step_of(beat, "heartbeat"));
             if (!*beat) return fail(std::string("heartbeat found no session"));
             return {};
         }},
        {'T',
         [](Store& s, std::string_view installation, std::uint64_t n) -> StepResult {
             const SiteOverrideEntry site = snapshot_for(n).front();
             auto stored = request_site_turn_on(s, installation, site.site_key, site.scope,
                                                k_sequence_epoch + 1'000'000 + n);
             return step_of(stored, "turn-on request");
         }},
        {'X',
         [](Store& s, std::string_view installation, std::uint64_t n) -> StepResult {
             if (n % 2 != 0) return {};
             const SiteOverrideEntry site = snapshot_for(n).front();
             return step_of(delete_turn_on_request(s, installation, site.site_key, site.scope), "withdrawal");
         }},
        {'V',
         [](Store& s, std::string_view, std::uint64_t n) -> StepResult {
             put_verdict(s, fmt::format("h{}.example", n % 7), static_cast<ResolverChoice>(n % 5),
                         k_sequence_epoch + n, n % 2 == 0);
             return {};
         }},
        {'W',
         [](Store& s, std::string_view, std::uint64_t n) -> StepResult {
             if (n % 4 == 0) retain_only(s, static_cast<ResolverChoice>(n % 5));
             return {};
         }},
        // Odd feedback is undone; even feedback changes its reason.
        {'U',
         [](Store& s, std::string_view, std::uint64_t n) -> StepResult {
             if (n % 2 == 0) return {};
             std::string target = TAMSEL_TRY(feedback_event_id(s, n));
             FeedbackInput undo{UndoFeedback{target}, std::string(k_feedback_profile), undo_key_for(n)};
             return step_of(record_feedback(s, undo), "undo");
         }},
        {'R',
         [](Store& s, std::string_view, std::uint64_t n) -> StepResult {
             if (n % 2 != 0) return {};
             std::string target = TAMSEL_TRY(feedback_event_id(s, n));
             return step_of(set_feedback_reason(s, k_feedback_profile, target, revised_reason_for(n)),
                            "reason");
         }},
        // The same regime twice in a row: every other call advances the counter.
        {'Y',
         [](Store& s, std::string_view, std::uint64_t n) {
             return step_of(adopt_epoch_regime(s, fmt::format("regime-{}", n / 2)), "regime");
         }},
        {'Q', [](Store& s, std::string_view,
                 std::uint64_t n) { return step_of(count_undecided_in_epoch(s, n % 3 == 0), "undecided"); }},
        // Manual blocks of their own: a near duplicate (with its bands) and a URL; every other n also
        // lifts the near duplicate of the n before.
        {'O',
         [](Store& s, std::string_view, std::uint64_t n) -> StepResult {
             auto connection = s.checkout_connection();
             if (!connection.has_value()) return fail(read_failure(connection.error()));
             const auto now = static_cast<std::int64_t>(k_sequence_epoch + n);
             auto done = immediate_transaction(**connection, [&](Connection& c) -> Result<void, StoreError> {
                 for (const OverrideSubject& subject :
                      {OverrideSubject{domain::NearDuplicate{override_hash_for(n)}},
                       OverrideSubject{domain::MediaUrl{override_url_for(n)}}}) {
                     if (!TAMSEL_TRY(add_manual_override(c, subject, std::nullopt, now)))
                         return fail(StoreError::query("a manual block was stored already"));
                 }
                 if (n % 2 == 0 && n > 1) {
                     OverrideSubject before{domain::NearDuplicate{override_hash_for(n - 1)}};
                     TAMSEL_TRY(remove_manual_override(c, before, std::nullopt, now));
                 }
                 return {};
             });
             return step_of(done, "manual blocks");
         }},
        {'C',
         [](Store& s, std::string_view, std::uint64_t n) -> StepResult {
             auto connection = s.checkout_connection();
             if (!connection.has_value()) return fail(read_failure(connection.error()));
             auto done = immediate_transaction(**connection, [&](Connection& c) {
                 return append_policy_change(c, OverrideKey{"media_url", override_url_for(n), ""},
                                             PolicyChangeKind::Remove, std::nullopt,
                                             static_cast<std::int64_t>(k_sequence_epoch + n));
             });
             return step_of(done, "policy change");
         }},
        {'G',
         [](Store& s, std::string_view, std::uint64_t) -> StepResult {
             auto snapshot = training_snapshot_for_profile(s, k_feedback_profile);
             TAMSEL_TRY(step_of(snapshot, "training snapshot"));
             return step_of(insert_training_dataset(s, k_feedback_profile, "reliability-1", *snapshot),
                            "dataset");
         }},
        {'L',
         [](Store& s, std::string_view, std::uint64_t n) -> StepResult {
             auto dataset = latest_training_dataset(s, k_feedback_profile);
             TAMSEL_TRY(step_of(dataset, "latest dataset"));
             if (!*dataset) return fail(std::string("no dataset to train on"));
             NewPreferenceModel model{
                 std::string(k_feedback_profile),
                 (*dataset)->dataset_id,
                 trainer_for(n),
                 "reliability-weights",
                 json::Value::object({{"n", json::Value::number(json::Number::of_u64(n))}}),
                 json::Value::object({})};
             return step_of(insert_preference_model(s, model), "model");
         }},
        // Promotes model n, every fourth n rolls back to no model; the expected model is read just before.
        {'A',
         [](Store& s, std::string_view, std::uint64_t n) -> StepResult {
             auto active = active_preference_model_id(s, k_feedback_profile);
             TAMSEL_TRY(step_of(active, "active model"));
             std::optional<std::string> expected = *active;
             if (n % 4 == 3) {
                 return step_of(activate_preference_model(s, k_feedback_profile, expected, std::nullopt,
                                                          ActivationReason::Rollback),
                                "rollback");
             }
             std::string model = TAMSEL_TRY(model_id_of(s, n));
             return step_of(activate_preference_model(s, k_feedback_profile, expected,
                                                      std::string_view(model), ActivationReason::Promote),
                            "activation");
         }},
    };
    return steps;
}

// Every row of every table, each as its typed values, the rows of a table sorted: two files hold the
// same data exactly when their dumps are equal. Read through SQLite itself, apart from the store's code.
inline Result<std::vector<std::string>, std::string> table_dump(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return fail("cannot open " + path + ": " + message);
    }
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> owned(db, sqlite3_close);
    auto each_row = [&](const std::string& sql,
                        const std::function<void(sqlite3_stmt*)>& take) -> Result<void, std::string> {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
            return fail(sql + ": " + sqlite3_errmsg(db));
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(raw)) == SQLITE_ROW) take(raw);
        if (rc != SQLITE_DONE) return fail(sql + ": " + sqlite3_errmsg(db));
        return {};
    };
    std::vector<std::string> tables;
    TAMSEL_TRY(
        each_row("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", [&](sqlite3_stmt* s) {
            tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        }));
    std::vector<std::string> dump;
    for (const std::string& table : tables) {
        std::vector<std::string> rows;
        TAMSEL_TRY(each_row(fmt::format("SELECT * FROM \"{}\"", table), [&](sqlite3_stmt* s) {
            std::string row = table + ":";
            for (int i = 0; i < sqlite3_column_count(s); ++i) {
                const int type = sqlite3_column_type(s, i);
                const char* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
                const int bytes = sqlite3_column_bytes(s, i);
                row += fmt::format(" {}={}", type, type == SQLITE_NULL ? "" : std::string(text, bytes));
            }
            rows.push_back(std::move(row));
        }));
        std::sort(rows.begin(), rows.end());
        dump.insert(dump.end(), rows.begin(), rows.end());
    }
    return dump;
}

// A row that one dump holds and the other does not, for a failure message.
inline std::string first_difference(const std::vector<std::string>& found,
                                    const std::vector<std::string>& expected) {
    const std::multiset<std::string> want(expected.begin(), expected.end());
    const std::multiset<std::string> have(found.begin(), found.end());
    for (const std::string& row : found) {
        if (want.count(row) < have.count(row)) return fmt::format("`{}` is there but should not be", row);
    }
    for (const std::string& row : expected) {
        if (have.count(row) < want.count(row)) return fmt::format("`{}` is missing", row);
    }
    return "no row differs";
}

}  // namespace tamsel::store::reliability
