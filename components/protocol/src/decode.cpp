/*
 * Gives each gateway kind a fixed lowercase name, returned as a view of a string literal that
 * stays valid for the whole run.
 */
#include "tamsel/protocol/decode.hpp"

namespace tamsel::protocol {

std::string_view to_string(GatewayKind kind) {
    switch (kind) {
        case GatewayKind::Classify:
            return "classify";
        case GatewayKind::DecisionLookup:
            return "decision_lookup";
        case GatewayKind::LinkCheck:
            return "link_check";
        case GatewayKind::Feedback:
            return "feedback";
        case GatewayKind::FeedbackReason:
            return "feedback_reason";
        case GatewayKind::FeedbackUndo:
            return "feedback_undo";
        case GatewayKind::Heartbeat:
            return "heartbeat";
        case GatewayKind::Lease:
            return "lease";
        case GatewayKind::Mark:
            return "mark";
        case GatewayKind::Sites:
            return "sites";
    }
    // Reached only by a value outside the listed kinds. With no `default` label above, compilers
    // can warn when a new kind lacks its case.
    return "unknown";
}

}  // namespace tamsel::protocol
