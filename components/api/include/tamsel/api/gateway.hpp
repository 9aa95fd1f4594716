#pragma once
// The gateway: the one entry through which every JSON or multipart route hands a request to the
// service. Decoding checks the payload limits of the request kind and reads the kind's document;
// the semantic checks of the documents are the request handler's.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "tamsel/core/result.hpp"
#include "tamsel/decision/requests.hpp"
#include "tamsel/domain/cascade_input.hpp"
#include "tamsel/protocol/api_error.hpp"
#include "tamsel/protocol/classify.hpp"
#include "tamsel/protocol/decode.hpp"
#include "tamsel/protocol/feedback.hpp"
#include "tamsel/protocol/lookup.hpp"
#include "tamsel/protocol/pairing.hpp"
#include "tamsel/protocol/sites.hpp"

namespace tamsel::api {

inline constexpr std::size_t k_small_payload_limit = 65'536;
inline constexpr std::size_t k_large_payload_limit = 262'144;

struct LeaseRequest {};

// In the order the request handler matches them (the kind numbers are the routes' numbering).
using GatewayRequest =
    std::variant<decision::ClassifyRequest, decision::MarkRequest, protocol::DecisionLookupRequest,
                 protocol::LinkCheckRequest, protocol::FeedbackRequest, protocol::FeedbackReasonRequest,
                 protocol::FeedbackUndoRequest, protocol::HeartbeatRequest, LeaseRequest,
                 protocol::SiteSnapshot>;

// The image, when the route has one, is consumed: it is freed on every error path.
[[nodiscard]] Result<GatewayRequest, protocol::ApiError> decode_gateway_request(
    protocol::GatewayKind kind, std::string_view payload, std::optional<std::string> image);

// "b-" and the next value of the process-wide batch counter (first 1).
[[nodiscard]] std::string next_batch_id();
// The batch id a link check runs under: the given one when it is a token, else a generated one.
struct LinkBatch {
    std::string id{};
    bool generated = false;
};
[[nodiscard]] LinkBatch link_check_batch(std::optional<std::string_view> batch_id);

}  // namespace tamsel::api
