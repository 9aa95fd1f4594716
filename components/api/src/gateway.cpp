/*
 * Turns the raw payload of a gateway call, with its optional image, into a typed GatewayRequest,
 * and settles the batch id of a link check. Decoding runs in a fixed order: sizes first, then
 * presence of the image, then parsing by kind, so oversized input is refused before a parser sees
 * it. Failures come out as PayloadTooLarge or InvalidRequest.
 */
#include "tamsel/api/gateway.hpp"

#include <atomic>

#include "tamsel/observe/fields.hpp"

namespace tamsel::api {

namespace {

using protocol::ApiError;
using protocol::ApiErrorCode;
using protocol::GatewayKind;

std::atomic<std::uint64_t> g_batch_counter{0};

ApiError too_large() { return ApiError{ApiErrorCode::PayloadTooLarge, false}; }
ApiError invalid() { return ApiError{ApiErrorCode::InvalidRequest, false}; }

template <class Document>
Result<GatewayRequest, ApiError> read(Result<Document, protocol::DecodeError> parsed) {
    // The parser's own error is dropped here; callers learn only that the request was invalid.
    if (!parsed) return fail(invalid());
    return GatewayRequest(std::move(parsed).value());
}

}  // namespace

Result<GatewayRequest, ApiError> decode_gateway_request(GatewayKind kind, std::string_view payload,
                                                        std::optional<std::string> image) {
    // Whatever happens below, the image leaves with this frame unless it moves into the request.
    std::optional<std::string> owned = std::move(image);
    const bool with_image = kind == GatewayKind::Classify || kind == GatewayKind::Mark;
    // The limits are inclusive, since a payload of exactly the limit passes. Link checks get the
    // large limit without an image, while classify and mark need both a payload within it and an
    // image.
    if (kind == GatewayKind::LinkCheck) {
        if (payload.size() > k_large_payload_limit) return fail(too_large());
    } else if (!with_image) {
        if (payload.size() > k_small_payload_limit) return fail(too_large());
    } else {
        if (payload.size() > k_large_payload_limit) return fail(too_large());
        if (!owned) return fail(invalid());
        if (owned->size() > decision::k_image_limit) return fail(too_large());
    }

    switch (kind) {
        case GatewayKind::Lease:
            // A lease carries no fields from its payload, which is not parsed but has still passed
            // the small size limit.
            return GatewayRequest(LeaseRequest{});
        case GatewayKind::Classify: {
            auto metadata = protocol::classify_metadata_from_json(payload);
            if (!metadata) return fail(invalid());
            // The bytes move into the request, are hashed there and are never copied.
            return GatewayRequest(decision::check_classify(std::move(metadata).value(), std::move(*owned)));
        }
        case GatewayKind::Mark: {
            auto metadata = protocol::mark_metadata_from_json(payload);
            if (!metadata) return fail(invalid());
            return GatewayRequest(decision::MarkRequest{std::move(metadata).value(), std::move(*owned)});
        }
        case GatewayKind::DecisionLookup:
            return read(protocol::decision_lookup_request_from_json(payload));
        case GatewayKind::LinkCheck:
            return read(protocol::link_check_request_from_json(payload));
        case GatewayKind::Feedback:
            return read(protocol::feedback_request_from_json(payload));
        case GatewayKind::FeedbackReason:
            return read(protocol::feedback_reason_request_from_json(payload));
        case GatewayKind::FeedbackUndo:
            return read(protocol::feedback_undo_request_from_json(payload));
        case GatewayKind::Heartbeat:
            return read(protocol::heartbeat_request_from_json(payload));
        case GatewayKind::Sites:
            return read(protocol::site_snapshot_from_json(payload));
    }
    // Reached only when kind holds a value outside the cases above.
    return fail(invalid());
}

std::string next_batch_id() {
    // fetch_add returns the value before the addition, so the extra 1 makes the first id b-1 and
    // the next b-2.
    return "b-" + std::to_string(g_batch_counter.fetch_add(1, std::memory_order_relaxed) + 1);
}

LinkBatch link_check_batch(std::optional<std::string_view> batch_id) {
    if (batch_id) {
        // An id that does not form a token is treated like a missing one: both get a generated id,
        // and the flag set to true tells run_gateway to open a batch scope.
        if (const auto token = observe::token_from_str(*batch_id))
            return LinkBatch{std::string(token->text()), false};
    }
    return LinkBatch{next_batch_id(), true};
}

}  // namespace tamsel::api
