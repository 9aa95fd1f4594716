#pragma once
// Reading request documents: the failure every `*_from_json` entry returns, and the request kinds
// under which the service's gateway hands a request to its entry.

#include <cstdint>
#include <string_view>

#include "tamsel/json/error.hpp"

namespace tamsel::protocol {

// A reading failure is the shared JSON reader's failure: its exact message and the position (line
// from 1, column in bytes into that line) at which the reader stood. `to_string(error)` gives
// "{message} at line {line} column {column}".
using DecodeError = json::Error;

// One byte on the wire of the gateway; the order is fixed.
enum class GatewayKind : std::uint8_t {
    Classify = 0,        // POST /v1/classify, the metadata part: classify_metadata_from_json
    DecisionLookup = 1,  // POST /v1/decisions/lookup: decision_lookup_request_from_json
    LinkCheck = 2,       // POST /v1/links/check: link_check_request_from_json
    Feedback = 3,        // POST /v1/feedback: feedback_request_from_json
    FeedbackReason = 4,  // POST /v1/feedback/reason: feedback_reason_request_from_json
    FeedbackUndo = 5,    // POST /v1/feedback/undo: feedback_undo_request_from_json
    Heartbeat = 6,       // POST /v1/extension/heartbeat: heartbeat_request_from_json
    Lease = 7,           // GET /v1/extension/lease: no document
    Mark = 8,            // POST /v1/marks, the metadata part: mark_metadata_from_json
    Sites = 9,           // PUT /v1/extension/sites: site_snapshot_from_json
};

}  // namespace tamsel::protocol
