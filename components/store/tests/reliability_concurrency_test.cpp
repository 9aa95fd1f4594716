// Concurrency: four writer threads and four reader threads on one store for a bounded time, writing and
// reading decisions, feedback with its undo and its reason, safe marks, site snapshots, turn-on requests,
// pairings, heartbeats, DNS verdicts and preference models with their activation. The only failures
// allowed are the documented ones of a busy store (no pooled connection in time: POOL; the write lock not
// had within the busy timeout: QUERY "database is locked") and, for an activation whose expected model was
// replaced meanwhile, CONFLICT; every read, made in one read transaction, must see each write whole, and
// the activations must form one unbroken chain of compare-and-swaps.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "reliability_sequence.hpp"
#include "scratch_store.hpp"
#include "tamsel/domain/testing/digests.hpp"
#include "tamsel/store/dns_verdicts.hpp"
#include "store_sql.hpp"
#include "tamsel/sql/transaction.hpp"

namespace tamsel::store {
namespace {

using namespace reliability;

constexpr int k_writers = 4;
constexpr int k_readers = 4;
constexpr auto k_duration = std::chrono::milliseconds(1500);

std::string installation_of(int writer) { return fmt::format("installation-{}", writer); }

// Decision numbers of one writer never meet another's.
std::uint64_t decision_number(int writer, std::uint64_t round) {
    return static_cast<std::uint64_t>(writer) * 1'000'000 + round;
}

class Findings {
public:
    // A failure a busy store may give; anything else is a finding.
    template <class T>
    bool accept(const Result<T, StoreError>& result, std::string_view what) {
        if (result.has_value()) {
            ++m_successes;
            return true;
        }
        const StoreError& error = result.error();
        bool busy = error.code == StoreErrorCode::Pool ||
                    (error.code == StoreErrorCode::Query &&
                     error.message.find("database is locked") != std::string::npos);
        if (busy) {
            ++m_busy;
        } else {
            note(fmt::format("{}: {}", what, to_string(error)));
        }
        return false;
    }

    void note(std::string finding) {
        std::lock_guard lock(m_mutex);
        if (m_findings.size() < 20) m_findings.push_back(std::move(finding));
    }

    std::vector<std::string> findings() const {
        std::lock_guard lock(m_mutex);
        return m_findings;
    }
    // An activation that lost its race to another is refused with CONFLICT, and counted as such.
    bool accept_activation(const Result<void, StoreError>& result) {
        if (!result.has_value() && result.error().code == StoreErrorCode::Conflict) {
            ++m_conflicts;
            return false;
        }
        return accept(result, "activation");
    }

    // The activations that succeeded, as (the model expected, the model made active).
    void swapped(std::optional<std::string> expected, std::string model) {
        std::lock_guard lock(m_mutex);
        m_swaps.emplace(std::move(model), std::move(expected));
    }
    std::map<std::string, std::optional<std::string>> swaps() const {
        std::lock_guard lock(m_mutex);
        return m_swaps;
    }

    std::uint64_t successes() const { return m_successes; }
    std::uint64_t conflicts() const { return m_conflicts; }
    std::uint64_t busy() const { return m_busy; }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_findings;
    std::atomic<std::uint64_t> m_successes{0};
    std::atomic<std::uint64_t> m_busy{0};
    std::atomic<std::uint64_t> m_conflicts{0};
    std::map<std::string, std::optional<std::string>> m_swaps;
};

// Trains a model on the latest dataset (every eighth round a new one) and makes it the active one in
// place of the model seen active just before.
void train_and_activate(Store& store, int writer, std::uint64_t round, Findings& findings) {
    if (round % 8 == 0) {
        auto snapshot = training_snapshot_for_profile(store, k_feedback_profile);
        if (findings.accept(snapshot, "training snapshot")) {
            findings.accept(insert_training_dataset(store, k_feedback_profile, "reliability-1", *snapshot),
                            "dataset");
        }
    }
    auto dataset = latest_training_dataset(store, k_feedback_profile);
    if (!findings.accept(dataset, "latest dataset") || !*dataset) return;
    const std::uint64_t n = decision_number(writer, round);
    auto model = insert_preference_model(
        store, NewPreferenceModel{std::string(k_feedback_profile), (*dataset)->dataset_id, trainer_for(n),
                                  "reliability-weights", json::Value::object({}), json::Value::object({})});
    if (!findings.accept(model, "model")) return;
    auto active = active_preference_model_id(store, k_feedback_profile);
    if (!findings.accept(active, "active model")) return;
    if (findings.accept_activation(activate_preference_model(store, k_feedback_profile, *active,
                                                             std::string_view(model->model_id),
                                                             ActivationReason::Promote))) {
        findings.swapped(*active, model->model_id);
    }
}

void write_for(Store store, int writer, const std::atomic<bool>& stop, Findings& findings,
               std::atomic<std::uint64_t>& rounds) {
    const std::string installation = installation_of(writer);
    std::optional<std::string> session_id;
    for (std::uint64_t round = 2; !stop.load(); ++round) {
        const std::vector<SiteOverrideEntry> snapshot = snapshot_for(round);
        findings.accept(
            apply_site_overrides(store, installation, round, snapshot, 1'700'000'000 + round, writer * 60),
            "snapshot");
        auto paired = pair_extension_session(store, pairing_for(installation, round));
        if (findings.accept(paired, "pairing")) session_id = paired->session_id;
        if (session_id) {
            NewExtensionSession p = pairing_for(installation, round);
            findings.accept(record_heartbeat(store, *session_id,
                                             SessionHeartbeat{p.extension_version, 1, p.browser_family,
                                                              p.capabilities, p.enforcing}),
                            "heartbeat");
        }
        const std::uint64_t n = decision_number(writer, round);
        if (findings.accept(record_decision(store, asset_for(n), decision_for(n), std::nullopt),
                            "decision")) {
            auto fed = record_feedback(store, feedback_for(n));
            if (findings.accept(fed, "feedback")) {
                // Odd feedback is taken back, even feedback gets another reason.
                const std::string& id = fed->event.event_id;
                if (n % 2 == 1) {
                    FeedbackInput undo{UndoFeedback{id}, std::string(k_feedback_profile), undo_key_for(n)};
                    findings.accept(record_feedback(store, undo), "undo");
                } else {
                    findings.accept(set_feedback_reason(store, k_feedback_profile, id, revised_reason_for(n)),
                                    "reason");
                }
            }
        }
        train_and_activate(store, writer, round, findings);
        findings.accept(add_safe_mark(store, mark_for(n)), "mark");
        const SiteOverrideEntry& first = snapshot.front();
        findings.accept(request_site_turn_on(store, installation, first.site_key, first.scope, round),
                        "turn-on request");
        put_verdict(store, fmt::format("h{}.example", round % 10), static_cast<ResolverChoice>(writer), round,
                    round % 2 == 1);
        rounds.fetch_add(1);
    }
}

// One read transaction over everything the writers touch.
void read_whole_state(const Store& store, Findings& findings) {
    auto connection = store.checkout_connection();
    if (!findings.accept(connection, "checkout")) return;
    Connection& c = **connection;
    if (!findings.accept(c.execute_script("BEGIN"), "begin")) return;
    for (int w = 0; w < k_writers; ++w) {
        std::optional<std::uint64_t> revision;
        std::string problem = site_state_problem(c, installation_of(w), revision);
        if (!problem.empty()) findings.note(problem);
        if (!revision) findings.note(fmt::format("{} lost its first snapshot", installation_of(w)));
    }
    if (std::string problem = decision_rows_problem(c); !problem.empty()) findings.note(problem);
    if (std::string problem = feedback_rows_problem(c); !problem.empty()) findings.note(problem);
    if (std::string problem = mark_rows_problem(c); !problem.empty()) findings.note(problem);
    auto ended = c.execute_script("COMMIT");
    if (!findings.accept(ended, "commit")) {
        // A connection handed back inside a transaction is not reused; leave it clean anyway.
        (void)c.rollback();
    }
}

void check_sessions(const Store& store, Findings& findings) {
    auto sessions = list_extension_sessions(store);
    if (!findings.accept(sessions, "list sessions")) return;
    for (const ExtensionSession& s : *sessions) {
        // The browser name is written only by pairing: the row must be that pairing's, whole.
        std::uint64_t round = std::stoull(s.browser_name.substr(s.browser_name.rfind(' ') + 1));
        NewExtensionSession expected = pairing_for(s.installation_id, round);
        if (s.token_sha256 != expected.token_sha256 || s.extension_version != expected.extension_version) {
            findings.note(
                fmt::format("session of {} mixes pairing {} with another", s.installation_id, round));
            continue;
        }
        auto found = session_for_token_digest(store, domain::testing::hex_digest(s.token_sha256));
        // A later pairing may have replaced the token meanwhile; a failure other than a busy store may not
        // happen.
        findings.accept(found, "bearer check");
    }
}

void read_for(const Store& store, const std::atomic<bool>& stop, Findings& findings,
              std::atomic<std::uint64_t>& reads) {
    for (std::uint64_t i = 0; !stop.load(); ++i) {
        read_whole_state(store, findings);
        check_sessions(store, findings);
        findings.accept(list_site_overrides(store), "list sites");
        findings.accept(list_turn_on_requests(store), "list requests");
        findings.accept(site_off_events_since(store, 0), "history");
        (void)verdict_for(store, fmt::format("h{}.example", i % 10), static_cast<ResolverChoice>(i % 4));
        reads.fetch_add(1);
    }
}

TEST(StoreConcurrency, WritersAndReadersSeeOnlyWholeTransactions) {
    testing::ScratchStore s;
    const Store& store = s.store();
    for (int w = 0; w < k_writers; ++w) {
        ASSERT_TRUE(apply_site_overrides(store, installation_of(w), 1, snapshot_for(1), 1'700'000'000, 0)
                        .has_value());
        ASSERT_TRUE(pair_extension_session(store, pairing_for(installation_of(w), 1)).has_value());
    }

    // A first dataset, so that every writer has one to train on from the start.
    Store handle = store;
    ASSERT_TRUE(
        insert_training_dataset(handle, k_feedback_profile, "reliability-1", TrainingSnapshot{}).has_value());

    Findings findings;
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> rounds{0};
    std::atomic<std::uint64_t> reads{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < k_writers; ++w) {
        threads.emplace_back([&, w] { write_for(store, w, stop, findings, rounds); });
    }
    for (int r = 0; r < k_readers; ++r) threads.emplace_back([&] { read_for(store, stop, findings, reads); });
    std::this_thread::sleep_for(k_duration);
    stop.store(true);
    for (auto& t : threads) t.join();

    std::vector<std::string> found = findings.findings();
    EXPECT_TRUE(found.empty()) << found.size()
                               << " findings, the first: " << (found.empty() ? "" : found.front());
    EXPECT_GT(rounds.load(), static_cast<std::uint64_t>(k_writers));
    EXPECT_GT(reads.load(), static_cast<std::uint64_t>(k_readers));

    // After the writers stop, the state is whole as well, and every writer's last pairing holds.
    Findings after;
    read_whole_state(store, after);
    check_sessions(store, after);
    found = after.findings();
    EXPECT_TRUE(found.empty()) << found.front();
    auto sessions = list_extension_sessions(store);
    ASSERT_TRUE(sessions.has_value());
    EXPECT_EQ(sessions->size(), static_cast<std::size_t>(k_writers));

    // Every activation took over from the one before it, exactly as its caller expected: no swap was lost
    // or made against a model that was no longer active.
    auto activations = model_activations_for_profile(handle, k_feedback_profile);
    ASSERT_TRUE(activations.has_value()) << to_string(activations.error());
    const auto swaps = findings.swaps();
    EXPECT_EQ(activations->size(), swaps.size());
    std::optional<std::string> before;
    for (const ModelActivation& a : *activations) {
        ASSERT_TRUE(a.model_id.has_value());
        auto swap = swaps.find(*a.model_id);
        ASSERT_NE(swap, swaps.end()) << "activation of " << *a.model_id << " that no caller saw succeed";
        EXPECT_EQ(swap->second, before) << "the activation of " << *a.model_id << " replaced another model";
        before = a.model_id;
    }
    auto active = active_preference_model_id(handle, k_feedback_profile);
    ASSERT_TRUE(active.has_value());
    EXPECT_EQ(*active, before);
    EXPECT_FALSE(swaps.empty());
    RecordProperty("activations", static_cast<int>(swaps.size()));
    RecordProperty("activation_conflicts", static_cast<int>(findings.conflicts()));
    RecordProperty("busy_outcomes", static_cast<int>(findings.busy()));
}

}  // namespace
}  // namespace tamsel::store
