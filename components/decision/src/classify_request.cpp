/*
 * Screens an incoming classify request before any decision work: it fingerprints the bytes,
 * validates the metadata and derives the context key, then leaves either an empty refusal or the
 * error that decide returns at once.
 */
#include "decision_internal.hpp"
#include "tamsel/decision/bodies.hpp"
#include "tamsel/decision/requests.hpp"

namespace tamsel::decision {
namespace {

// The metadata's text (checked as lowercase hexadecimal already) names the digest of the bytes.
bool names_digest(std::string_view text, const domain::Sha256Digest& digest) {
    const auto named = domain::sha256_from_hex(text);
    return named && *named == digest;
}

}  // namespace

ClassifyRequest check_classify(protocol::ClassifyMetadata metadata, std::string bytes) {
    ClassifyRequest request;
    request.image = domain::check_image(std::move(bytes));
    request.metadata_valid = static_cast<bool>(protocol::validate_classify_metadata(metadata));
    if (request.metadata_valid) request.context_key = context_key(metadata);
    request.refusal.reset();
    // The order sets which error wins: bad metadata or empty bytes before size, and size before
    // the digest. names_digest therefore only sees metadata that passed validation.
    if (!request.metadata_valid || has_user_info(metadata.media_url) || has_user_info(metadata.page_url) ||
        request.image.size() == 0)
        request.refusal = detail::invalid_request();
    else if (request.image.size() > k_image_limit)
        request.refusal = detail::payload_too_large();
    else if (!names_digest(metadata.image_sha256, request.image.sha256))
        request.refusal = detail::invalid_request();
    request.metadata = std::move(metadata);
    return request;
}

}  // namespace tamsel::decision
