#pragma once
// The requests of the decision bodies. A classify request is checked once, as the gateway receives
// it: the metadata, the bytes shared and hashed, what the check of the two together found, and the
// page context's reuse key. The in-flight table and the decision body read these; nothing after the
// gateway checks, hashes or copies again.

#include <cstddef>
#include <optional>
#include <string>

#include "tamsel/core/result.hpp"
#include "tamsel/domain/cascade_input.hpp"
#include "tamsel/protocol/api_error.hpp"
#include "tamsel/protocol/classify.hpp"
#include "tamsel/protocol/lookup.hpp"
#include "tamsel/protocol/responses.hpp"

namespace tamsel::decision {

inline constexpr std::size_t k_image_limit = 12'582'912;

struct ClassifyRequest {
    protocol::ClassifyMetadata metadata{};
    domain::CheckedImage image{};
    // The metadata passed its own checks (the in-flight table keys only such requests).
    bool metadata_valid = false;
    // What the request is answered, before anything is read, when its parts do not hold together
    // (a request that check_classify did not make is refused).
    std::optional<protocol::ApiError> refusal =
        protocol::ApiError{protocol::ApiErrorCode::InvalidRequest, false};
    // None: the metadata is not valid, or the key cannot be formed (reported).
    std::optional<std::string> context_key{};
};

// Takes the bytes over; the refusals in the order the decision answers them: metadata that fails its
// check or a URL with user information, no bytes, too many bytes, a digest of other bytes.
[[nodiscard]] ClassifyRequest check_classify(protocol::ClassifyMetadata metadata, std::string bytes);

using ClassifyOutcome = Result<protocol::ClassifyResponse, protocol::ApiError>;

struct MarkRequest {
    protocol::MarkMetadata metadata{};
    std::string image{};
};

}  // namespace tamsel::decision
