// The verdict/reason rule applied to decisions read back, and the small queries over a trace.

#include "tamsel/domain/decision.hpp"

#include <fmt/format.h>

namespace tamsel::domain {
namespace {

// The Marqo score at or above which an image counts as broadly not safe for work.
constexpr float kBroadNsfwScore = 0.15F;

}  // namespace

// The verdict is derived from the reason and is no parameter, so a decision built here cannot
// carry a pair that breaks the rule.
Decision make_decision(Reason reason, Trace trace) {
    Decision decision;
    decision.m_verdict = verdict_of(reason);
    decision.m_reason = reason;
    decision.m_trace = std::move(trace);
    return decision;
}

Result<Decision, Error> decision_from_wire(DecisionWire wire) {
    // The wire form states the verdict although the reason already determines it. A mismatch is
    // refused rather than corrected, and on success make_decision derives the verdict again.
    if (wire.verdict != verdict_of(wire.reason)) {
        return fail(Error{Error::Code::InconsistentDecision,
                          fmt::format("verdict {} is inconsistent with reason {}", display_name(wire.verdict),
                                      display_name(wire.reason))});
    }
    return make_decision(wire.reason, std::move(wire.trace));
}

DecisionWire to_wire(const Decision& decision) {
    return DecisionWire{decision.verdict(), decision.reason(), decision.trace()};
}

// Returns the first record of that stage, or null when the trace has none. The pointer leads into
// the decision's trace, so it must not outlive the decision.
const StageRecord* stage_record_of(const Decision& decision, Stage stage) noexcept {
    for (const StageRecord& record : decision.trace().stages) {
        if (record.stage == stage) return &record;
    }
    return nullptr;
}

FeatureSet stage_features(std::span<const StageRecord> stages) {
    FeatureSet features;
    for (const StageRecord& record : stages) {
        const auto* ran = std::get_if<Ran>(&record.outcome.value);
        // Skipped and failed stages have no reading and add no feature, so an empty set does not
        // prove that the stages ran.
        if (ran == nullptr) continue;
        const auto& reading = ran->evidence.reading;
        if (const auto* marqo = std::get_if<MarqoReading>(&reading)) {
            // The bound is inclusive: a score equal to kBroadNsfwScore counts, while 0.14 does
            // not.
            if (marqo->nsfw_score >= kBroadNsfwScore) features.insert(Feature::BroadNsfw);
        } else if (const auto* text = std::get_if<TextReading>(&reading)) {
            features.insert(text->features.begin(), text->features.end());
        } else if (const auto* anatomy = std::get_if<AnatomyReading>(&reading)) {
            // Only Present counts; any other evidence state leaves the feature out.
            if (anatomy->exposed_anatomy.state == EvidenceState::Present) {
                features.insert(Feature::ExplicitAnatomicalExposure);
            }
        }
    }
    return features;
}

FeatureSet decision_features(const Decision& decision) { return stage_features(decision.trace().stages); }

}  // namespace tamsel::domain
