/*
 * Drives scrutiny from two sides: the review function gets hand-built states, and the store-backed
 * port gets a real database that the tests change underneath it. The first group pins the
 * arithmetic of the counting finding and how a model's finding joins it in one outcome. The second
 * group goes through a ScrutinyCache, whose state is rebuilt when the feedback or the active model
 * moves, so the order of writes and reviews matters there.
 */
#include "tamsel/personalization/scrutiny.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store_fixture.hpp"
#include "tamsel/observe/testing.hpp"
#include "tamsel/sql/testing/database.hpp"

namespace tamsel::personalization {
namespace {

using domain::Feature;
using domain::FeatureSet;
using domain::ScrutinyOutcome;
using testing::model_with;

ScrutinyState counting_state(std::map<Feature, FeatureCounts> counters) {
    ScrutinyState state;
    state.counters = std::move(counters);
    return state;
}

// The contribution is rejected - accepted + 2 * confirmed, as in 2 - 0 + 2 * 5 = 12 and 4 - 9 =
// -5. It enters the score when it is positive and the feature has enough rejections:
// SexualActivity passes with 3 and fails with 2, BroadNsfw passes with 8 and fails with 7. A
// feature that falls short is still listed with its contribution, and the score stays 0.
TEST(CountingFinding, AFeatureCountsWithEnoughRejectionsAndAPositiveContribution) {
    struct Row {
        const char* name;
        Feature feature;
        FeatureCounts counts;
        double contribution;
        bool elevated;
    };
    const Row rows[] = {
        {"3 rejected, 2 accepted", Feature::SexualActivity, {3, 2, 0}, 1.0, true},
        {"2 rejected, 5 confirmed: listed, not counted", Feature::SexualActivity, {2, 0, 5}, 12.0, false},
        {"broad_nsfw with 7 rejected", Feature::BroadNsfw, {7, 0, 10}, 27.0, false},
        {"broad_nsfw with 8 rejected and 8 accepted", Feature::BroadNsfw, {8, 8, 0}, 0.0, false},
        {"broad_nsfw with 8 rejected", Feature::BroadNsfw, {8, 0, 0}, 8.0, true},
        {"more accepted than rejected", Feature::SuggestiveActs, {4, 9, 0}, -5.0, false},
        {"no counters", Feature::SuggestiveActs, {0, 0, 0}, 0.0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto review =
            scrutiny_review_of_features(counting_state({{row.feature, row.counts}}), {row.feature});
        ASSERT_EQ(review.findings.size(), 1u);
        const auto& finding = review.findings[0];
        EXPECT_EQ(finding.method, "counting-v1");
        EXPECT_EQ(finding.threshold, 1.0);
        ASSERT_EQ(finding.contributions.size(), 1u);
        EXPECT_EQ(finding.contributions[0].feature, row.feature);
        EXPECT_EQ(finding.contributions[0].weight, row.contribution);
        EXPECT_EQ(finding.elevated, row.elevated);
        EXPECT_EQ(finding.score, row.elevated ? row.contribution : 0.0);
        EXPECT_EQ(review.outcome, row.elevated ? ScrutinyOutcome::Elevated : ScrutinyOutcome::Normal);
    }
}

TEST(CountingFinding, SumsCountingFeaturesWithoutOverflow) {
    // 2^62 + 2 * 2^62 lies beyond the signed 64-bit maximum of 2^63 - 1, so the contribution has
    // to stop at that maximum. The second feature then adds 5 - 1 = 4 to a sum already at the
    // limit, where a wrapped result would turn negative.
    const std::uint64_t huge = std::uint64_t{1} << 62;
    const auto state = counting_state({{Feature::SexualActivity, {huge, 0, huge}},
                                       {Feature::SuggestiveActs, {5, 1, 0}},
                                       {Feature::NonsexualContext, {9, 0, 0}}});
    const auto review = scrutiny_review_of_features(
        state, {Feature::SexualActivity, Feature::SuggestiveActs, Feature::NonsexualContext});
    const auto& finding = review.findings[0];
    ASSERT_EQ(finding.contributions.size(), 2u) << "nonsexual_context is never counted";
    const double max = static_cast<double>(std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(finding.contributions[0].weight, max);
    EXPECT_EQ(finding.score, max);
    EXPECT_TRUE(finding.elevated);
}

TEST(ScrutinyReview, TheModelJudgesBesideCountingWhileActive) {
    ScrutinyState state;
    // The logit is 3 - 1 - 1 = 1, and its sigmoid of about 0.73 is above the threshold of 0.5.
    // With no counters the counting finding stays calm, so one elevated finding is enough to raise
    // the outcome.
    state.model = model_with({{Feature::SexualActivity, 3.0}, {Feature::NonsexualContext, -1.0}}, -1.0, 0.5);
    const auto review =
        scrutiny_review_of_features(state, {Feature::SexualActivity, Feature::NonsexualContext});
    ASSERT_EQ(review.findings.size(), 2u);
    EXPECT_EQ(review.findings[0].method, "counting-v1");
    EXPECT_FALSE(review.findings[0].elevated);
    const auto& logistic = review.findings[1];
    EXPECT_EQ(logistic.method, "logistic-v1");
    EXPECT_TRUE(logistic.elevated);
    EXPECT_EQ(logistic.threshold, 0.5);
    EXPECT_EQ(logistic.score,
              logistic_score(*state.model, {Feature::SexualActivity, Feature::NonsexualContext}));
    EXPECT_EQ(logistic.contributions,
              (std::vector<domain::ScrutinyContribution>{{Feature::SexualActivity, 3.0},
                                                         {Feature::NonsexualContext, -1.0}}));
    EXPECT_EQ(review.outcome, ScrutinyOutcome::Elevated);

    // Only nonsexual_context: normal under both methods, though its weight is listed.
    state.model->bias = 50.0;
    // The logit is now 50 - 1 = 49 and the score almost 1, so a high score does not elevate when
    // nonsexual_context stands alone.
    const auto calm = scrutiny_review_of_features(state, {Feature::NonsexualContext});
    EXPECT_EQ(calm.outcome, ScrutinyOutcome::Normal);
    EXPECT_TRUE(calm.findings[0].contributions.empty());
    EXPECT_EQ(calm.findings[1].contributions.size(), 1u);
    EXPECT_FALSE(calm.findings[1].elevated);
}

class ScrutinyOverStore : public testing::StoreTest {
protected:
    // Tests compare the returned pointers: an equal one means that the cache gave back its state
    // without a rebuild. Holding the earlier pointer keeps its address from being reused by a
    // later state.
    std::shared_ptr<const ScrutinyState> state() {
        auto current = current_scrutiny_state(cache, *store);
        EXPECT_TRUE(current.has_value()) << store::to_string(current.error());
        return current.has_value() ? *current : nullptr;
    }

    ScrutinyCache cache;
    observe::CaptureSink events;
};

TEST_F(ScrutinyOverStore, RebuildsOnlyWhenTheRevisionOrTheActiveModelMoves) {
    const auto empty = state();
    EXPECT_EQ(state(), empty) << "nothing changed: the same state";
    EXPECT_FALSE(empty->model.has_value());

    give_feedback(true, {Feature::SexualActivity});
    const auto counted = state();
    EXPECT_NE(counted, empty);
    EXPECT_EQ(counted->counters.at(Feature::SexualActivity), (FeatureCounts{1, 0, 0}));
    EXPECT_EQ(state(), counted);

    const LogisticModel model = model_with({{Feature::SexualActivity, 1.0}});
    activate(std::nullopt, store_model(model));
    const auto with_model = state();
    EXPECT_NE(with_model, counted);
    EXPECT_EQ(with_model->model, model);
}

TEST_F(ScrutinyOverStore, AnUnreadableModelLeavesCountingAloneAndIsReportedOncePerRebuild) {
    struct Row {
        const char* name;
        const char* parameters;  // stored as the row's text
    };
    const Row rows[] = {
        {"threshold of 1", R"({"bias":0,"threshold":1,"weights":[0,0,0,0,0,0,0,0,0,0]})"},
        {"weights too short", R"([[0,0,0],0,0.5])"},
        {"a missing key", R"({"bias":0,"weights":[0,0,0,0,0,0,0,0,0,0]})"},
        {"text that is not JSON", "{\"bias\":"},
    };
    std::optional<std::string> active;
    auto raw = sql::testing::raw_connection(path());
    // The trigger blocks updates of stored models, so it has to go before a row's text can be
    // damaged in place. exec_raw returns an empty string on success.
    ASSERT_EQ(sql::testing::exec_raw(*raw, "DROP TRIGGER preference_models_are_immutable_update"), "");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        events.clear();
        const std::string id = store_model(model_with({}));
        ASSERT_EQ(
            sql::testing::exec_raw(*raw, std::string("UPDATE preference_models SET parameters_json = '") +
                                             row.parameters + "' WHERE model_id = '" + id + "'"),
            "");
        // Activated after the damage, so the cache cannot have read the good text first. The
        // expected id is the model of the previous row, or none in the first round.
        activate(active, id);
        active = id;
        auto review = scrutiny_port_review(*store, cache, {});
        ASSERT_TRUE(review.has_value());
        EXPECT_EQ(review->findings.size(), 1u) << "counting alone";
        // Revision and active model have not moved, so this review uses the cached state and the
        // damaged model is not reported again.
        ASSERT_TRUE(scrutiny_port_review(*store, cache, {}).has_value());
        EXPECT_EQ(events.count("trainer.model_unreadable"), 1u);
    }
}

TEST_F(ScrutinyOverStore, AStoreFailureFailsTheReview) {
    // Unlike a damaged model, a missing table fails the whole review instead of falling back to
    // counting alone.
    ASSERT_EQ(sql::testing::exec_raw(*sql::testing::raw_connection(path()), "DROP TABLE preference_state"),
              "");
    auto review = scrutiny_port_review(*store, cache, {});
    ASSERT_FALSE(review.has_value());
    EXPECT_EQ(review.error().message, "personalization could not be read");
}

}  // namespace
}  // namespace tamsel::personalization
