#pragma once
// Port answers the trace could not hold are failures of their stage: a score or confidence that
// is not a number within [0, 1] must neither allow an image (a NaN compares below every
// threshold) nor make the decision unstorable.

#include <optional>
#include <string>

#include "tamsel/domain/readings.hpp"

namespace tamsel::pipeline::detail {

// Each gives the failure message, or nothing when the answer is sound.
[[nodiscard]] std::optional<std::string> check_score(float score);
[[nodiscard]] std::optional<std::string> check_text(const domain::TextReading& reading);
[[nodiscard]] std::optional<std::string> check_anatomy(const domain::AnatomyReading& reading);
[[nodiscard]] std::optional<std::string> check_review(const domain::ScrutinyReview& review);

}  // namespace tamsel::pipeline::detail
