/*
 * Turns plain range and finiteness tests into messages for the cascade, which records a message as
 * the stage's failure; an empty optional means the answer may be used.
 */
#include "reading_checks.hpp"

#include <cmath>

namespace tamsel::pipeline::detail {
namespace {

bool within_unit(float value) noexcept { return std::isfinite(value) && value >= 0.0F && value <= 1.0F; }

// An Unknown reading passes without its confidence being looked at.
bool sound(const domain::Evidence& evidence) noexcept {
    return evidence.state == domain::EvidenceState::Unknown || within_unit(evidence.confidence);
}

}  // namespace

std::optional<std::string> check_score(float score) {
    if (within_unit(score)) return std::nullopt;
    return "the NSFW score is not a number within [0, 1]";
}

std::optional<std::string> check_text(const domain::TextReading& reading) {
    if (sound(reading.signal)) return std::nullopt;
    return "the text signal's confidence is not a number within [0, 1]";
}

std::optional<std::string> check_anatomy(const domain::AnatomyReading& reading) {
    if (sound(reading.exposed_anatomy)) return std::nullopt;
    return "the anatomy confidence is not a number within [0, 1]";
}

// Scores, thresholds and weights need only be finite, so 1.5 or a negative weight passes. The
// first finding with a bad number ends the check, and a review without findings passes.
std::optional<std::string> check_review(const domain::ScrutinyReview& review) {
    for (const domain::ScrutinyFinding& finding : review.findings) {
        bool finite = std::isfinite(finding.score) && std::isfinite(finding.threshold);
        for (const domain::ScrutinyContribution& contribution : finding.contributions) {
            finite = finite && std::isfinite(contribution.weight);
        }
        if (!finite) return "the scrutiny review holds a number that is not finite";
    }
    return std::nullopt;
}

}  // namespace tamsel::pipeline::detail
