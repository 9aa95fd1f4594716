/*
 * Follows a training pass from the due check through training and the gates to the activation of
 * the candidate, and checks at each exit what was written and which model is active. The tests
 * steer a pass through the fake clock, the probe and a pause reader; the service calls that reader
 * during the pass, so it doubles as a hook for acting in the middle of training. Most outcomes are
 * produced by calling trainer_pass directly, on the test's own thread. The last two tests start
 * the real worker thread and join it before they read what it left behind.
 */
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "store_fixture.hpp"
#include "tamsel/observe/testing.hpp"
#include "tamsel/personalization/service.hpp"
#include "tamsel/platform/thread.hpp"
#include "tamsel/store/schema_names.hpp"
#include "tamsel/sql/sql.hpp"
#include "tamsel/sql/testing/database.hpp"

namespace tamsel::personalization {
namespace {

using namespace std::chrono_literals;
using domain::Feature;
using platform::testing::FakeSystemProbe;
using Datasets = store::db::TrainingDatasets;
using Models = store::db::PreferenceModels;

// The cheap tests on the counts, the pause, the age of the last dataset and the change come first
// and cost no probe reading. Then the idle time is read, and the load only if the idle time
// passes. The count of readings pins that order: 0 when an input test fails, 1 when the idle time
// does, 2 when the load was reached.
TEST(PassIsDue, TheFirstFailingTestDecides) {
    struct Row {
        const char* name;
        DueInput input;
        std::optional<std::chrono::nanoseconds> idle = 600s;
        std::optional<float> load = 5.0F;
        bool due = true;
        int readings = 2;  // of the probe: none, the idle time, or the idle time and the load
    };
    const DueInput ready{.since_last_dataset = std::nullopt,
                         .rejected = 15,
                         .accepted = 5,
                         .protection_paused = false,
                         .changed = true};
    // Takes `ready` by copy, so each row differs from a due input in its own change alone and no
    // change leaks into the next row.
    auto with = [&](auto change) {
        DueInput input = ready;
        change(input);
        return input;
    };
    // The bounds are not alike: 5 of each label, 20 together, 21600 s since the dataset and 300 s
    // idle are all enough, while a load of exactly 20 % is already too high. An unknown idle time
    // or load counts as not due.
    const Row rows[] = {
        {"15 rejected and 5 accepted", ready},
        {"16 and 4", with([](DueInput& in) { in.rejected = 16, in.accepted = 4; }), 600s, 5.0F, false, 0},
        {"19 together", with([](DueInput& in) { in.rejected = 14; }), 600s, 5.0F, false, 0},
        {"paused", with([](DueInput& in) { in.protection_paused = true; }), 600s, 5.0F, false, 0},
        {"a dataset 6 hours old", with([](DueInput& in) { in.since_last_dataset = 21600; })},
        {"a dataset under 6 hours old", with([](DueInput& in) { in.since_last_dataset = 21599; }), 600s, 5.0F,
         false, 0},
        {"nothing changed", with([](DueInput& in) { in.changed = false; }), 600s, 5.0F, false, 0},
        {"idle unknown", ready, std::nullopt, 5.0F, false, 1},
        {"idle just under 5 minutes", ready, 300s - 1ns, 5.0F, false, 1},
        {"idle exactly 5 minutes", ready, 300s, 5.0F, true},
        {"load unknown", ready, 600s, std::nullopt, false},
        {"load exactly 20 %", ready, 600s, 20.0F, false},
        {"load 19.9 %", ready, 600s, 19.9F, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeSystemProbe probe(row.idle, row.load);
        EXPECT_EQ(pass_is_due(ScheduleConfig{}, row.input, probe), row.due);
        EXPECT_EQ(probe.idle_reads() + probe.load_reads(), row.readings);
    }
}

class TrainerPass : public testing::StoreTest {
protected:
    // The reader looks up `paused` at each call instead of copying it, so a test can replace the
    // function after the service has been built and still steer the next pass.
    std::shared_ptr<PersonalizationService> service(PersonalizationConfig config = {}) {
        return personalization_new(
            *store, clock, probe, [this] { return paused(); }, config);
    }

    // 15 hides of explicit images and 5 fines of clothed ones: enough to be due, and learnable.
    void teach() {
        // 8 + 7 hides and 5 fines sit exactly on the default limits of 20 examples together and 5
        // per label. One event fewer and no pass would be due.
        give_feedback(8, true, {Feature::SexualActivity, Feature::BroadNsfw});
        give_feedback(7, true, {Feature::ExplicitAnatomicalExposure});
        give_feedback(5, false, {Feature::SexualizedClothing, Feature::NonsexualContext});
    }

    PassOutcome pass(PersonalizationService& on) {
        auto outcome = on.trainer_pass();
        EXPECT_TRUE(outcome.has_value()) << store::to_string(outcome.error());
        return outcome.has_value() ? *outcome : PassOutcome{};
    }

    // Counts through a connection of its own, so the result is what reached the database file and
    // not what the service believes it wrote.
    std::int64_t rows_of(sql::Table table) {
        return sql::testing::count_of(*sql::testing::raw_connection(path()),
                                      sql::Select::count().from(table).build());
    }
    // A pass can write to either table, so a sum of 0 shows that neither a dataset nor a model was
    // left behind.
    std::int64_t written() { return rows_of(Datasets::table) + rows_of(Models::table); }

    std::function<bool()> paused = [] { return false; };
    observe::CaptureSink events;
};

// The order of clock moves and feedback is the point of this test: it passes through each reason
// for waiting in turn, first too little feedback, then too young a dataset, then no new feedback.
TEST_F(TrainerPass, PromotesACandidateThatPassesItsGates) {
    auto worker = service();
    EXPECT_EQ(pass(*worker).kind, PassOutcomeKind::NotDue);
    EXPECT_EQ(written(), 0) << "nothing is written when not due";

    teach();
    const PassOutcome outcome = pass(*worker);
    ASSERT_EQ(outcome.kind, PassOutcomeKind::Promoted);
    EXPECT_EQ(active_id(), outcome.model_id);
    EXPECT_EQ(events.count("trainer.applied"), 1u);

    auto model = store::preference_model_by_id(*store, *outcome.model_id);
    ASSERT_TRUE(model.has_value() && model->has_value());
    EXPECT_EQ((*model)->trainer, "batch-logistic-v1");
    EXPECT_EQ((*model)->model_format, "preference-model-v1");
    EXPECT_TRUE(logistic_model_from_value((*model)->parameters).has_value());
    const json::Value& metrics = (*model)->metrics;
    ASSERT_EQ(metrics.kind(), json::Kind::Object);
    std::vector<std::string> names;
    for (const json::Member& m : metrics.members()) names.push_back(m.name);
    EXPECT_EQ(names, (std::vector<std::string>{"evaluation_examples", "gates", "passed", "replaced",
                                               "train_examples"}));
    EXPECT_EQ(metrics.find("passed")->as_bool(), true);
    EXPECT_TRUE(metrics.find("replaced")->is_null());

    // Within 6 hours of the dataset nothing is due; after them only once the feedback moved on.
    clock->advance(6h - 1s);
    give_feedback(true, {Feature::SexualActivity});
    EXPECT_EQ(pass(*worker).kind, PassOutcomeKind::NotDue);
    clock->advance(1s);
    const PassOutcome second = pass(*worker);
    EXPECT_EQ(second.kind, PassOutcomeKind::Promoted);
    auto replaced = store::preference_model_by_id(*store, *second.model_id);
    ASSERT_TRUE(replaced.has_value() && replaced->has_value());
    EXPECT_EQ((*replaced)->metrics.find("replaced")->as_string(), *outcome.model_id);

    // Seven hours are long enough, so the missing change is the one test left to fail.
    clock->advance(7h);
    EXPECT_EQ(pass(*worker).kind, PassOutcomeKind::NotDue) << "no feedback since the last dataset";
    EXPECT_EQ(rows_of(Datasets::table), 2);
}

TEST_F(TrainerPass, StoresButNeverActivatesACandidateThatFailsAGate) {
    // The same images hidden and accepted: no model can tell them apart.
    give_feedback(15, true, {Feature::SuggestiveActs});
    give_feedback(5, false, {Feature::SuggestiveActs});
    // Equal features give equal scores, so a model elevates both labels or neither. Elevating both
    // means a false positive rate of 1, and elevating neither means a recall of 0; either way a
    // gate fails.
    const PassOutcome outcome = pass(*service());
    ASSERT_EQ(outcome.kind, PassOutcomeKind::Rejected);
    EXPECT_EQ(active_id(), std::nullopt);
    EXPECT_EQ(events.count("trainer.candidate_rejected"), 1u);
    auto model = store::preference_model_by_id(*store, *outcome.model_id);
    ASSERT_TRUE(model.has_value() && model->has_value());
    EXPECT_FALSE((*model)->metrics.find("passed")->as_bool());
    EXPECT_FALSE((*model)->metrics.find("gates")->find("failures")->items().empty());
}

TEST_F(TrainerPass, AConcurrentActivationMakesThePromotionARace) {
    const std::string other = store_model(testing::model_with({}, 0.0));
    clock->advance(6h);  // the model's own dataset makes no pass due before
    teach();
    // The pause reader is asked once for the due check, then before every epoch: at the first
    // epoch, after the pass read the active model, another writer activates one.
    int calls = 0;
    paused = [&] {
        // The pass expects to replace no model, because none was active when it looked. By the
        // time it activates its candidate, `other` is in that place, so the activation is refused
        // and the outcome is Raced.
        if (++calls == 2) activate(std::nullopt, other);
        return false;
    };
    const PassOutcome outcome = pass(*service());
    ASSERT_EQ(outcome.kind, PassOutcomeKind::Raced);
    EXPECT_EQ(active_id(), other);
    auto candidate = store::preference_model_by_id(*store, *outcome.model_id);
    EXPECT_TRUE(candidate.has_value() && candidate->has_value()) << "the candidate stays stored";
    EXPECT_EQ(events.count("trainer.applied"), 0u);
}

TEST_F(TrainerPass, AnInterruptedPassWritesNothing) {
    teach();
    struct Row {
        const char* name;
        std::function<void(PersonalizationService&)> interrupt;
    };
    // Shared by all the readers below. The first call belongs to the due check and has to answer
    // normally, or the pass would end as NotDue and the interruption would not be tested; each
    // reader acts from the second call on.
    int pauses = 0;
    const Row rows[] = {
        {"protection paused during training",
         [&](PersonalizationService&) { paused = [&] { return ++pauses > 1; }; }},
        {"the user came back",
         [&](PersonalizationService&) {
             paused = [&] {
                 // 10 s is under the 300 s of idle time that a pass needs. The reader still
                 // answers false, so it is the probe that ends the pass.
                 if (++pauses > 1) probe->set_idle(10s);
                 return false;
             };
         }},
        {"over the pass budget",
         [&](PersonalizationService&) {
             paused = [&] {
                 // Each check during training moves the fake clock on by 60 s, so the time budget
                 // runs out without any real waiting.
                 if (++pauses > 1) clock->advance(60s);
                 return false;
             };
         }},
        {"stopped",
         [&](PersonalizationService& on) {
             paused = [&] {
                 if (++pauses > 1) on.stop();
                 return false;
             };
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        pauses = 0;
        // The row about the returning user leaves the idle time at 10 s, which would make the next
        // row not due. The feedback needs no reset, since an interrupted pass records no dataset
        // and the same examples stay new.
        probe->set_idle(600s);
        auto worker = service();
        row.interrupt(*worker);
        EXPECT_EQ(pass(*worker).kind, PassOutcomeKind::Interrupted);
        EXPECT_EQ(written(), 0);
    }
}

TEST_F(TrainerPass, TooFewExamplesForAHoldoutWritesNothing) {
    // The limits are lowered so that 2 + 2 examples are due but cannot be split: each label needs
    // 2 for the holdout and at least 1 for training, which makes 3. With the default limits the
    // pass would end earlier, as NotDue.
    PersonalizationConfig config;
    config.schedule.min_examples = 3;
    config.schedule.min_examples_per_class = 1;
    give_feedback(2, true, {Feature::SexualActivity});
    give_feedback(2, false, {Feature::SexualizedClothing});
    auto worker = service(config);
    EXPECT_EQ(pass(*worker).kind, PassOutcomeKind::TooFewExamples);
    // No dataset was written, so neither the six-hour wait nor the test for changed feedback holds
    // the second pass back.
    EXPECT_EQ(pass(*worker).kind, PassOutcomeKind::TooFewExamples) << "due again at the next wake-up";
    EXPECT_EQ(written(), 0);
}

// Loading the active model repairs the activation as a side effect: a model that cannot be read is
// replaced by an earlier one that can, or by none.
TEST_F(TrainerPass, AnUnreadableActiveModelIsRolledBack) {
    const std::string good = store_model(testing::model_with({{Feature::SexualActivity, 2.0}}));
    activate(std::nullopt, good);
    const std::string bad =
        store_model(*json::parse_value(R"({"bias":0,"threshold":1,"weights":[0,0,0,0,0,0,0,0,0,0]})"));
    activate(good, bad);

    auto worker = service();
    auto active = worker->load_active_model_for_training();
    ASSERT_TRUE(active.has_value());
    ASSERT_TRUE(active->has_value());
    EXPECT_EQ((*active)->model_id, good);
    EXPECT_EQ(events.count("trainer.rolled_back"), 1u);
    const auto history = activations();
    // Two activations by the test and one by the rollback. The rollback adds an entry instead of
    // removing that of the bad model.
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history.back().reason, store::ActivationReason::Rollback);
    EXPECT_EQ(history.back().model_id, good);

    // The good model damaged too: back to no model at all.
    auto raw = sql::testing::raw_connection(path());
    // Stored models are guarded against updates by this trigger, so it has to be dropped before
    // the text can be damaged.
    ASSERT_EQ(sql::testing::exec_raw(*raw, "DROP TRIGGER preference_models_are_immutable_update"), "");
    ASSERT_EQ(sql::testing::exec_raw(
                  *raw, "UPDATE preference_models SET parameters_json = 'not json' WHERE model_id = '" +
                            good + "'"),
              "");
    active = worker->load_active_model_for_training();
    ASSERT_TRUE(active.has_value());
    // The call still succeeds: the outer result reports the store, and the empty optional inside
    // means training goes on without an active model.
    EXPECT_EQ(*active, std::nullopt);
    EXPECT_EQ(active_id(), std::nullopt);
    EXPECT_EQ(activations().back().reason, store::ActivationReason::Rollback);
}

TEST_F(TrainerPass, AStoreFailureFailsThePassWithTheStoreError) {
    teach();
    auto raw = sql::testing::raw_connection(path());
    ASSERT_EQ(sql::testing::exec_raw(*raw, "DROP TABLE preference_state"), "");
    // Called directly because the pass() helper treats an error as a test failure. The feedback
    // given before the drop keeps the pass from ending merely for want of examples.
    auto outcome = service()->trainer_pass();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().code, store::StoreErrorCode::Query);
}

TEST_F(TrainerPass, TheWorkerRunsOnItsNamedThreadUntilStopped) {
    PersonalizationConfig config;
    config.wake_interval = 1ms;
    std::promise<std::string> ran;
    bool first = true;
    paused = [&] {
        // A promise can be set once and throws the second time, while the reader may be asked
        // again in later passes, hence the flag. It is touched by the worker thread alone once
        // that thread runs.
        if (first) ran.set_value(platform::current_thread_name());
        first = false;
        return false;
    };
    auto worker = service(config);
    auto thread = start_personalization_worker(worker);
    ASSERT_TRUE(thread.has_value());
    auto name = ran.get_future();
    ASSERT_EQ(name.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(name.get(), "tamsel-personalization");
    // The loop runs until it is told to stop, so a join without this call would not return. The
    // promise is fulfilled in the middle of a pass; the join makes sure that the pass has ended
    // and logged its event before the event is read.
    worker->stop();
    thread->join();
    auto logged = events.last("trainer.pass");
    ASSERT_TRUE(logged.has_value());
    EXPECT_EQ(logged->msg, "personalization pass: not_due");
}

TEST_F(TrainerPass, AStopDuringTheFirstWaitEndsTheLoopWithoutAPass) {
    bool asked = false;
    // Assigns and returns true in one go, so a pass that did run would leave its mark in `asked`.
    paused = [&] { return asked = true; };
    auto worker = service();  // the first pass would come a minute from now
    auto thread = start_personalization_worker(worker);
    ASSERT_TRUE(thread.has_value());
    // The stop has to take effect whether it comes before or during the wait. `asked` is read
    // after the join, when the other thread can no longer write it.
    worker->stop();
    thread->join();
    EXPECT_FALSE(asked);
    EXPECT_EQ(events.count("trainer.pass"), 0u);
}

}  // namespace
}  // namespace tamsel::personalization
