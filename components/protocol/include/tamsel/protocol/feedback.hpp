#pragma once
// The user's feedback on an image: block it or call it fine (optionally with a reason), add a reason
// to an earlier block, or take an earlier feedback back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tamsel/core/result.hpp"
#include "tamsel/protocol/decode.hpp"
#include "tamsel/protocol/validation.hpp"
#include "tamsel/protocol/words.hpp"

namespace tamsel::protocol {

// POST /v1/feedback
struct FeedbackRequest {
    std::uint32_t protocol_version = 0;
    std::string idempotency_key{};  // 32 lowercase hexadecimal characters
    FeedbackAction action = FeedbackAction::Block;
    std::optional<FeedbackReason> reason{};  // only with action block
    std::optional<std::string> image_sha256{};
    std::string media_url{};
    std::string page_url{};
    std::optional<std::string> content_item_id{};

    friend bool operator==(const FeedbackRequest&, const FeedbackRequest&) = default;
};

// POST /v1/feedback/reason: a reason for the earlier block under the key.
struct FeedbackReasonRequest {
    std::uint32_t protocol_version = 0;
    std::string idempotency_key{};
    FeedbackReason reason = FeedbackReason::Pornography;

    friend bool operator==(const FeedbackReasonRequest&, const FeedbackReasonRequest&) = default;
};

// POST /v1/feedback/undo: takes back the earlier feedback under the key.
struct FeedbackUndoRequest {
    std::uint32_t protocol_version = 0;
    std::string idempotency_key{};

    friend bool operator==(const FeedbackUndoRequest&, const FeedbackUndoRequest&) = default;
};

[[nodiscard]] Result<FeedbackRequest, DecodeError> feedback_request_from_json(std::string_view bytes);
[[nodiscard]] Result<FeedbackReasonRequest, DecodeError> feedback_reason_request_from_json(
    std::string_view bytes);
[[nodiscard]] Result<FeedbackUndoRequest, DecodeError> feedback_undo_request_from_json(
    std::string_view bytes);

// Both read only and allocate nothing.
[[nodiscard]] Validated validate_feedback_request(const FeedbackRequest& request) noexcept;
[[nodiscard]] Validated validate_feedback_followup(const FeedbackReasonRequest& request) noexcept;
[[nodiscard]] Validated validate_feedback_followup(const FeedbackUndoRequest& request) noexcept;

}  // namespace tamsel::protocol
