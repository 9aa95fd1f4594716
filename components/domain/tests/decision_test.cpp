/*
 * Covers how a Decision is built, checked and read. make_decision derives the verdict from the
 * reason, while decision_from_wire receives both and refuses a pair that disagrees. The trace
 * travels with the decision, and stage_record_of and decision_features read their answers from it.
 */
#include <gtest/gtest.h>

#include "tamsel/domain/decision.hpp"

namespace tamsel::domain {
namespace {

// Wraps evidence as the outcome of a stage that ran, the kind of outcome that decision_features
// takes features from.
StageRecord ran(Stage stage, StageEvidence evidence) { return {stage, {Ran{std::move(evidence)}}}; }

TEST(DecisionFromWire, AcceptsOnlyVerdictsThatFollowFromTheReason) {
    const auto accepted = decision_from_wire({Verdict::Conceal, Reason::EvidenceUnavailable, {}});
    ASSERT_TRUE(accepted.has_value());
    EXPECT_EQ(accepted->verdict(), Verdict::Conceal);
    EXPECT_EQ(accepted->reason(), Reason::EvidenceUnavailable);

    // Blocked DNS domain cannot lead to Allow, so the error names both sides of the mismatch
    // instead of correcting the verdict.
    const auto refused = decision_from_wire({Verdict::Allow, Reason::DnsBlockedDomain, {}});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, Error::Code::InconsistentDecision);
    EXPECT_EQ(refused.error().message, "verdict Allow is inconsistent with reason DnsBlockedDomain");

    const auto marked = decision_from_wire({Verdict::Block, Reason::UserMarkedSafe, {}});
    ASSERT_FALSE(marked.has_value());
    EXPECT_EQ(marked.error().message, "verdict Block is inconsistent with reason UserMarkedSafe");
}

TEST(DecisionFromWire, KeepsTheTraceAndRoundTripsThroughTheWireForm) {
    Trace trace;
    trace.subject.media_url = "https://img.example/a.jpg";
    trace.stages.push_back({Stage::Dns, {Skipped{SkipReason::no_hosts()}}});
    // No verdict is passed in: Block follows from ManualBlock. The wire form carries that verdict
    // too, so the way back passes the consistency check.
    const Decision decision = make_decision(Reason::ManualBlock, trace);
    EXPECT_EQ(decision.verdict(), Verdict::Block);
    const auto back = decision_from_wire(to_wire(decision));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, decision);
}

// A trace may hold two records of one stage. The earlier one wins, and a stage without a record
// gives a null pointer, which callers must test before reading.
TEST(StageRecordOf, FindsTheFirstRecordOfAStage) {
    Trace trace;
    trace.stages.push_back({Stage::Marqo, {Failed{{"first"}}}});
    trace.stages.push_back({Stage::Marqo, {Failed{{"second"}}}});
    const Decision decision = make_decision(Reason::Undecided, trace);
    const StageRecord* record = stage_record_of(decision, Stage::Marqo);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(std::get<Failed>(record->outcome.value).error.message, "first");
    EXPECT_EQ(stage_record_of(decision, Stage::Dns), nullptr);
}

// The broad score counts from 0.15 upwards, so 0.15 adds BroadNsfw and 0.1499 does not.
TEST(DecisionFeatures, CollectsWhatTheStagesThatRanPointTo) {
    struct Row {
        const char* name;
        float marqo;
        EvidenceState anatomy;
        FeatureSet expected;
    };
    const Row rows[] = {
        {"score exactly at the threshold", 0.15F, EvidenceState::Absent,
         {Feature::BroadNsfw, Feature::SexualizedClothing, Feature::SexualActivity}},
        {"score just below", 0.1499F, EvidenceState::Absent, {Feature::SexualizedClothing, Feature::SexualActivity}},
        {"anatomy present", 0.0F, EvidenceState::Present,
         {Feature::ExplicitAnatomicalExposure, Feature::SexualizedClothing, Feature::SexualActivity}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TextReading text;
        // SexualizedClothing is listed twice on purpose; the expected sets hold it once.
        text.features = {Feature::SexualizedClothing, Feature::SexualActivity, Feature::SexualizedClothing};
        Trace trace;
        trace.stages.push_back(ran(Stage::Marqo, {MarqoReading{row.marqo}}));
        trace.stages.push_back(ran(Stage::Text, {text}));
        // The confidence is 0.9 in each row, also where the state is Absent, so the state alone
        // must decide whether anatomy is reported.
        trace.stages.push_back(ran(Stage::Nudenet, {AnatomyReading{{row.anatomy, 0.9F}}}));
        // A skipped or failed stage adds nothing, whatever else it says.
        trace.stages.push_back({Stage::Scrutiny, {Skipped{SkipReason::decided_earlier(Reason::Undecided)}}});
        EXPECT_EQ(decision_features(make_decision(Reason::Undecided, trace)), row.expected);
    }
}

}  // namespace
}  // namespace tamsel::domain
