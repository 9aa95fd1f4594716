#pragma once
// The decision document kept in `image_decisions.decision_json` ({"verdict","reason","trace"}) and
// the trace document kept in `feedback_events.trace_json` ({"subject","stages"}).
//
// Writers append compact JSON and refuse, with INVALID "cannot serialise value: {}", any value
// that the reader would refuse for good: a score, threshold or weight that is not finite, a
// confidence outside [0, 1], a host that is not a valid host name. Nothing is stored then.
//
// Readers take a whole column text and give the value or the reader's error; reading a decision
// document also checks that its verdict follows from its reason (that failure names no place).

#include <string>
#include <string_view>

#include "tamsel/core/result.hpp"
#include "tamsel/domain/decision.hpp"
#include "tamsel/json/error.hpp"
#include "tamsel/store/error.hpp"

namespace tamsel::store {

[[nodiscard]] Result<void, StoreError> serialize_decision_wire(const domain::Decision& decision, std::string& out);
[[nodiscard]] Result<void, StoreError> serialize_trace(const domain::Trace& trace, std::string& out);

[[nodiscard]] Result<domain::Decision, json::Error> parse_decision_json(std::string_view text);
[[nodiscard]] Result<domain::Trace, json::Error> parse_trace_json(std::string_view text);

}  // namespace tamsel::store
