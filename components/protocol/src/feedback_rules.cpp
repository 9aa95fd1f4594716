// The checks of the three feedback requests.

#include "tamsel/protocol/feedback.hpp"
#include "tamsel/core/utf8.hpp"
#include "text.hpp"

namespace tamsel::protocol {
namespace {

constexpr std::size_t k_key_length = 32;
constexpr std::size_t k_sha256_hex_length = 64;
// The URL and item id limits are passed to exceeds_chars and count characters, whereas the two
// lengths above describe hexadecimal text.
constexpr std::size_t k_max_url_chars = 2048;
constexpr std::size_t k_max_item_id_chars = 512;

// Works for any request type with a protocol_version and an idempotency_key. Other members, such
// as a reason, are not looked at. validate_feedback_request repeats these two checks itself, so a
// change to either has to be made in both places.
template <class Followup>
Validated check_followup(const Followup& request) noexcept {
    if (request.protocol_version != k_protocol_version) {
        return fail(ValidationError::unsupported_version(request.protocol_version));
    }
    if (!detail::is_lower_hex(request.idempotency_key, k_key_length)) {
        return fail(ValidationError::not_hex("idempotency_key", k_key_length));
    }
    return {};
}

}  // namespace

// Stops at the first broken rule, so the order decides which error is reported. With the version
// tested first, a request of another version is named as such even if its key is malformed too.
Validated validate_feedback_request(const FeedbackRequest& request) noexcept {
    if (request.protocol_version != k_protocol_version) {
        return fail(ValidationError::unsupported_version(request.protocol_version));
    }
    if (!detail::is_lower_hex(request.idempotency_key, k_key_length)) {
        return fail(ValidationError::not_hex("idempotency_key", k_key_length));
    }
    // A reason is optional even for Block; what fails is a reason together with any other action.
    if (request.reason && request.action != FeedbackAction::Block) {
        return fail(ValidationError::of(ValidationKind::ReasonWithoutBlock));
    }
    // An absent hash passes; the format is tested only when one is given.
    if (request.image_sha256 && !detail::is_lower_hex(*request.image_sha256, k_sha256_hex_length)) {
        return fail(ValidationError::not_hex("image_sha256", k_sha256_hex_length));
    }
    if (core::exceeds_chars(request.media_url, k_max_url_chars)) {
        return fail(ValidationError::too_long("media_url", k_max_url_chars));
    }
    if (core::exceeds_chars(request.page_url, k_max_url_chars)) {
        return fail(ValidationError::too_long("page_url", k_max_url_chars));
    }
    if (request.content_item_id && core::exceeds_chars(*request.content_item_id, k_max_item_id_chars)) {
        return fail(ValidationError::too_long("content_item_id", k_max_item_id_chars));
    }
    return {};
}

Validated validate_feedback_followup(const FeedbackReasonRequest& request) noexcept {
    return check_followup(request);
}

Validated validate_feedback_followup(const FeedbackUndoRequest& request) noexcept {
    return check_followup(request);
}

}  // namespace tamsel::protocol
