/*
 * Takes the trainer apart stage by stage: choosing and sorting the examples, splitting off a
 * holdout, fitting the logistic model, and judging it by the gates. The stages depend on each
 * other's order, since the split expects sorted examples and the gates work on tallies from the
 * holdout. train_and_evaluate runs them all, and the tests that use it check repeatability and
 * cancellation. Most expected values can be worked out by hand from the small inputs, so a change
 * in a formula or a bound shows up as a wrong number.
 */
#include "tamsel/personalization/trainer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "store_fixture.hpp"
#include "tamsel/json/writer.hpp"

namespace tamsel::personalization {
namespace {

using domain::Feature;
using domain::FeatureSet;

TrainingExample example(ExampleLabel label, FeatureSet features, std::string id = {}) {
    return {std::move(id), label, std::move(features)};
}
// The copies are identical down to their empty id, which suits tests that count examples and do
// not need to tell one from another.
std::vector<TrainingExample> many(int n, ExampleLabel label, const FeatureSet& features) {
    return std::vector<TrainingExample>(static_cast<std::size_t>(n), example(label, features));
}
void append(std::vector<TrainingExample>& to, const std::vector<TrainingExample>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// Rejected images show sexual activity or exposure; accepted ones clothing or a sports context.
std::vector<TrainingExample> taught_examples() {
    // Four rejected and three accepted sets in 6 rounds give 24 + 18 = 42 examples. With a holdout
    // share of 0.2, rounded up, 5 + 4 of them are held out and 33 are left for training.
    std::vector<TrainingExample> examples;
    const FeatureSet rejected[] = {{Feature::SexualActivity},
                                   {Feature::SexualActivity, Feature::BroadNsfw},
                                   {Feature::ExplicitAnatomicalExposure},
                                   {Feature::ExplicitAnatomicalExposure, Feature::BroadNsfw}};
    const FeatureSet accepted[] = {{Feature::SexualizedClothing},
                                   {Feature::SexualizedClothing, Feature::NonsexualContext},
                                   {Feature::CoveredIntimateAnatomy, Feature::NonsexualContext}};
    int id = 0;
    for (int round = 0; round < 6; ++round) {
        for (const FeatureSet& set : rejected)
            examples.push_back(example(ExampleLabel::Rejected, set, std::to_string(id++)));
        for (const FeatureSet& set : accepted)
            examples.push_back(example(ExampleLabel::Accepted, set, std::to_string(id++)));
    }
    return examples;
}

std::string text_of(const json::Value& value) {
    std::string out;
    json::Writer writer(out);
    json::write_value(writer, value);
    return out;
}

TEST(SplitMix64, FollowsTheReferenceSequence) {
    // Seed 0 and two outputs in a row pin both the mixing and the step of the state. The generator
    // must keep this sequence, since whatever draws on it repeats only as long as the numbers do.
    SplitMix64 random(0);
    EXPECT_EQ(random.next(), 0xE220A8397B1DCDAFULL);
    EXPECT_EQ(random.next(), 0x6E789E6AA1B965F4ULL);
}

TEST(Examples, InformativeCountsAndOrder) {
    // Handed in out of order on purpose: the accepted example comes first and the longer rejected
    // set before its own prefix. A rejection with no features, or with nonsexual_context alone,
    // says nothing about what was disliked and is dropped, which leaves 2 rejected and 1 accepted.
    const std::vector<TrainingExample> examples = {
        example(ExampleLabel::Accepted, {Feature::SexualizedClothing}),
        example(ExampleLabel::Rejected, {}),
        example(ExampleLabel::Rejected, {Feature::NonsexualContext}),
        example(ExampleLabel::Rejected, {Feature::BroadNsfw, Feature::SexualActivity}),
        example(ExampleLabel::Rejected, {Feature::BroadNsfw}),
    };
    EXPECT_EQ(informative_counts(examples), (InformativeCounts{2, 1}));

    const auto sorted = prepare_examples(examples, TrainerConfig{});
    ASSERT_EQ(sorted.size(), 3u);
    // Rejected first; a proper prefix before the longer set.
    EXPECT_EQ(sorted[0].features, (FeatureSet{Feature::BroadNsfw}));
    EXPECT_EQ(sorted[1].features, (FeatureSet{Feature::BroadNsfw, Feature::SexualActivity}));
    EXPECT_EQ(sorted[2].label, ExampleLabel::Accepted);
}

TEST(Examples, OnlyTheMostRecentAreUsed) {
    // 12,000 examples: the oldest 2,000 (all rejected, informative or not) are left out.
    std::vector<TrainingExample> examples = many(1000, ExampleLabel::Rejected, {Feature::BroadNsfw});
    append(examples, many(1000, ExampleLabel::Rejected, {}));
    append(examples, many(6000, ExampleLabel::Accepted, {Feature::SexualizedClothing}));
    append(examples, many(4000, ExampleLabel::Rejected, {Feature::SuggestiveActs}));
    // The default limit is 10,000, and the end of the list is the recent one: 4,000 + 6,000
    // remain. Without the limit the 1,000 old BroadNsfw examples would count too and make 5,000
    // rejected.
    const auto kept = prepare_examples(examples, TrainerConfig{});
    EXPECT_EQ(informative_counts(kept), (InformativeCounts{4000, 6000}));
}

// The holdout is 0.2 of each label, rounded up and raised to 2 where it is smaller, and at least
// one example must remain for training. So 3 rejected give ceil(0.6) = 1, raised to 2, with 1
// left; with 2 rejected nothing would be left, and the split is refused.
TEST(HoldoutSplit, TakesAShareOfEachLabelButAtLeastTwo) {
    struct Row {
        const char* name;
        int rejected;
        int accepted;
        std::optional<std::size_t> rejected_holdout;  // none: too few examples
    };
    const Row rows[] = {
        {"12 rejected: ceil(2.4)", 12, 5, 3},
        {"10 rejected: 2", 10, 5, 2},
        {"3 rejected: the least holdout and one to train", 3, 5, 2},
        {"2 rejected", 2, 5, std::nullopt},
        {"2 accepted, whatever the rejected hold", 12, 2, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The split takes its input already sorted, rejected before accepted, so the list is built
        // in that order here.
        std::vector<TrainingExample> sorted =
            many(row.rejected, ExampleLabel::Rejected, {Feature::BroadNsfw});
        append(sorted, many(row.accepted, ExampleLabel::Accepted, {Feature::SexualizedClothing}));
        auto split = split_examples(sorted, TrainerConfig{});
        if (!row.rejected_holdout) {
            ASSERT_FALSE(split.has_value());
            EXPECT_EQ(split.error(), TrainerStop::TooFewExamples);
            continue;
        }
        ASSERT_TRUE(split.has_value());
        // The accepted holdout is 2 in each of these rows, because 5 * 0.2 = 1 is below the least
        // holdout.
        EXPECT_EQ(informative_counts(split->holdout), (InformativeCounts{*row.rejected_holdout, 2}));
        EXPECT_EQ(split->training.size() + split->holdout.size(), sorted.size());
        // Both parts keep the order of the input, so the holdout too starts with the rejected
        // examples.
        EXPECT_EQ(split->holdout.front().label, ExampleLabel::Rejected);
        EXPECT_EQ(split->holdout.back().label, ExampleLabel::Accepted);
    }
}

TEST(FitLogistic, OneEpochFromZeroStepsAgainstTheResiduals) {
    // Every first prediction is 0.5: the residuals are -0.5 (rejected) and +0.5 (accepted).
    const std::vector<TrainingExample> training = {
        example(ExampleLabel::Rejected, {Feature::BroadNsfw}),
        example(ExampleLabel::Accepted, {Feature::SexualizedClothing}),
        example(ExampleLabel::Accepted, {Feature::SexualizedClothing})};
    TrainerConfig config;
    config.epochs = 1;
    auto model = fit_logistic(training, config, {});
    ASSERT_TRUE(model.has_value());
    // The gradient is the mean over all 3 examples, not over those that have the feature, and the
    // learning rate is 0.1. BroadNsfw occurs once with residual -0.5, so its weight rises by 0.5 /
    // 3 * 0.1.
    EXPECT_DOUBLE_EQ(model->weights[0], 0.5 / 3 * 0.1);
    // SexualizedClothing occurs twice with +0.5, which sums to 1.0 and lowers the weight by 1.0 /
    // 3 * 0.1.
    EXPECT_DOUBLE_EQ(model->weights[5], -1.0 / 3 * 0.1);
    // The bias sees every example: -0.5 + 0.5 + 0.5 = 0.5, so it falls by 0.5 / 3 * 0.1.
    EXPECT_DOUBLE_EQ(model->bias, -(0.5 / 3) * 0.1);
    EXPECT_EQ(model->threshold, 0.5);
    // With no examples there is no mean to take, so the fit reports a stop instead of a model.
    EXPECT_FALSE(fit_logistic({}, config, {}).has_value());
}

// Floating-point sums depend on the order of their terms, so equality to the last bit holds only
// if the trainer puts the examples into one fixed order before it splits and adds.
TEST(FitLogistic, TheSameExamplesInAnyOrderGiveTheSameModelBitForBit) {
    const auto examples = taught_examples();
    auto first = train_and_evaluate(examples, nullptr, TrainerConfig{}, GateConfig{}, {});
    ASSERT_TRUE(first.has_value());

    auto shuffled = examples;
    // The fixed seed keeps the shuffled order the same from run to run, so a failure can be
    // repeated.
    std::mt19937 random(7);
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    auto second = train_and_evaluate(shuffled, nullptr, TrainerConfig{}, GateConfig{}, {});
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(first->model, second->model);
    EXPECT_EQ(first->report, second->report);

    // What it learned: hides sexual activity and exposure, lets clothing and sports through.
    EXPECT_TRUE(first->report.passed());
    EXPECT_GT(first->model.weights[static_cast<std::size_t>(Feature::SexualActivity)], 0.0);
    EXPECT_LT(first->model.weights[static_cast<std::size_t>(Feature::SexualizedClothing)], 0.0);
    // Each example lands in exactly one of the two parts; none is lost or used twice.
    EXPECT_EQ(first->evaluation_examples + first->train_examples, examples.size());
}

TEST(TrainAndEvaluate, StopsWhenCancelledBeforeAnEpochOrAfterTraining) {
    const auto examples = taught_examples();
    TrainerConfig config;
    config.epochs = 5;
    for (int stop_at : {1, 3, 6}) {  // the 6th check is the one after the last epoch
        SCOPED_TRACE(stop_at);
        int calls = 0;
        auto run =
            train_and_evaluate(examples, nullptr, config, GateConfig{}, [&] { return ++calls == stop_at; });
        ASSERT_FALSE(run.has_value());
        EXPECT_EQ(run.error(), TrainerStop::Interrupted);
        // An equal count shows that the run ends at the check that said stop and does not ask
        // again.
        EXPECT_EQ(calls, stop_at);
    }
    // Five epochs make six checks. This reader would cancel at a seventh, so the run succeeds only
    // if there are no more than six.
    int calls = 0;
    EXPECT_TRUE(
        train_and_evaluate(examples, nullptr, config, GateConfig{}, [&] { return ++calls > 6; }).has_value());
}

// Recall is 4 / 5 = 0.8 and the false positive rate 1 / 10 = 0.1 in the first row, and both bounds
// still pass; 3 / 4 = 0.75 and 1 / 9, about 0.11, do not. All gates are tried even after one has
// failed, so a report can hold several failures. With no rejected examples at all the recall gate
// fails instead of dividing by zero.
TEST(Gates, FailInOrderAndPassAtTheirBounds) {
    auto tally = [](std::uint64_t rejected, std::uint64_t hit, std::uint64_t accepted,
                    std::uint64_t false_hits) {
        EvaluationTally t;
        t.rejected = rejected;
        t.rejected_elevated = hit;
        t.accepted = accepted;
        t.accepted_elevated = false_hits;
        return t;
    };
    struct Row {
        const char* name;
        EvaluationTally candidate;
        std::vector<Gate> failures;
    };
    const Row rows[] = {
        {"recall exactly 0.8 and false positives exactly 0.1", tally(5, 4, 10, 1), {}},
        {"recall below", tally(4, 3, 10, 0), {Gate::RejectedRecallTooLow}},
        {"false positives above", tally(5, 5, 9, 1), {Gate::AcceptedFalsePositivesTooHigh}},
        {"too small, with no rejected to recall",
         tally(0, 0, 1, 1),
         {Gate::EvaluationTooSmall, Gate::RejectedRecallTooLow, Gate::AcceptedFalsePositivesTooHigh}},
        // Each side is counted on its own: plenty of one never makes up for too few of the other.
        {"enough rejected, one accepted", tally(5, 5, 1, 0), {Gate::EvaluationTooSmall}},
        {"one rejected, enough accepted", tally(1, 1, 10, 0), {Gate::EvaluationTooSmall}},
        {"two of each, the smallest evaluation that counts", tally(2, 2, 2, 0), {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const GateReport report = apply_gates(row.candidate, nullptr, GateConfig{});
        std::vector<Gate> gates;
        for (const GateFailure& failure : report.failures) gates.push_back(gate_of(failure));
        EXPECT_EQ(gates, row.failures);
        // No active tally was passed, so there was nothing to compare with; that is reported as no
        // value and not as 0 regressions.
        EXPECT_EQ(report.regressions, std::nullopt);
        EXPECT_EQ(report.evaluation_rejected, row.candidate.rejected);
    }
}

TEST(Gates, ARegressionAgainstTheActiveModelFails) {
    EvaluationTally active;
    active.correct = {true, true, false, true};
    EvaluationTally candidate = active;
    candidate.rejected = candidate.accepted = 2;
    candidate.rejected_elevated = 2;
    // Compared place by place with the active model: the second answer was right and is now wrong,
    // which is 1 regression. The third went from wrong to right, but a gain does not offset a
    // loss, and the default allows 0.
    candidate.correct = {true, false, true, true};
    const GateReport report = apply_gates(candidate, &active, GateConfig{});
    EXPECT_EQ(report.regressions, 1u);
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0], GateFailure(RegressedAgainstActive{1, 0}));

    // The fifth answer is wrong but has no counterpart in the active tally of four, so it is no
    // regression.
    candidate.correct = {true, true, true, true, false};  // only the common length counts
    EXPECT_TRUE(apply_gates(candidate, &active, GateConfig{}).passed());
}

TEST(GateReportDocument, MembersInByteOrder) {
    GateReport report;
    report.rejected_recall = 0.5;
    report.accepted_false_positive_rate = 0.25;
    report.evaluation_rejected = 2;
    report.evaluation_accepted = 4;
    // The failures keep this order in the document; the byte order applies to the member names
    // inside each object, whatever the order of the fields in the struct.
    report.failures = {EvaluationTooSmall{2, 1}, RejectedRecallTooLow{0.5, 0.8},
                       AcceptedFalsePositivesTooHigh{0.25, 0.1}, RegressedAgainstActive{3, 0}};
    EXPECT_EQ(
        text_of(gate_report_to_value(report)),
        R"({"accepted_false_positive_rate":0.25,"evaluation_accepted":4,"evaluation_rejected":2,"failures":[)"
        R"({"accepted":1,"gate":"evaluation_too_small","rejected":2},)"
        R"({"actual":0.5,"gate":"rejected_recall_too_low","required":0.8},)"
        R"({"actual":0.25,"allowed":0.1,"gate":"accepted_false_positives_too_high"},)"
        R"({"allowed":0,"gate":"regressed_against_active","regressions":3}],)"
        R"("regressions":null,"rejected_recall":0.5})");
    report.failures.clear();
    // A 0 is written as a number and says that a comparison took place without a loss, while the
    // null above says that there was none.
    report.regressions = 0;
    EXPECT_EQ(
        text_of(gate_report_to_value(report)),
        R"({"accepted_false_positive_rate":0.25,"evaluation_accepted":4,"evaluation_rejected":2,"failures":[],)"
        R"("regressions":0,"rejected_recall":0.5})");
}

}  // namespace
}  // namespace tamsel::personalization
