#pragma once
// The service's routes, once: each row holds a route's method, path and policy. The server matches
// requests and bounds bodies by it, the responders name routes in events and choose cache headers by
// it, and the handlers are made from it; adding a route is adding a row (and, for a new kind of
// answer, its handler).

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "tamsel/api/gateway.hpp"
#include "tamsel/api/multipart.hpp"
#include "tamsel/protocol/decode.hpp"

namespace tamsel::api {

// Who may call a route.
enum class RouteAuth : std::uint8_t {
    Bearer = 0,     // a paired extension, by its session token
    Extension = 1,  // an extension's own origin, before it holds a token (pairing)
    Open = 2,       // any origin, web pages included (the connect page and its assets)
};

// What answers a route once the server has let it through.
enum class RouteResponder : std::uint8_t {
    Upload = 0,        // a multipart image and metadata, through the gateway
    Json = 1,          // a JSON document (or, for the lease, none), through the gateway
    Pair = 2,          // the pairing exchange
    ConnectPage = 3,   // the fixed connect page
    ConnectStyle = 4,  // its style sheet
    ConnectIcon = 5,   // its icon
};

struct RouteRow {
    std::string_view name;  // in events and in the handler table
    std::string_view method;
    std::string_view path;
    // The most body bytes the server lets in and counts against the body budget; a body of exactly
    // the limit is accepted.
    std::uint64_t body_limit = 0;
    bool reads_body = true;  // false: the handler answers without reading what was sent
    RouteAuth auth = RouteAuth::Bearer;
    // The handler may wait for admission, in the request's priority order, or for classify work in
    // flight: it is cancelled when its client goes away, so that it gives up its place.
    bool waits_for_admission = false;
    RouteResponder responder = RouteResponder::Json;
    std::optional<protocol::GatewayKind> kind{};  // the gateway's request kind
    bool no_store = false;                        // a successful answer may not be cached
};

inline constexpr std::uint64_t k_upload_body_limit = k_upload_total_limit;
inline constexpr std::uint64_t k_small_body_limit = k_small_payload_limit;
inline constexpr std::uint64_t k_large_body_limit = k_large_payload_limit;

inline constexpr std::array k_route_table = {
    //       name, method, path, body limit, reads body, auth, waits, responder, kind, no-store
    RouteRow{"classify", "POST", "/v1/classify", k_upload_body_limit, true, RouteAuth::Bearer, true,
             RouteResponder::Upload, protocol::GatewayKind::Classify, false},
    RouteRow{"feedback", "POST", "/v1/feedback", k_small_body_limit, true, RouteAuth::Bearer, false,
             RouteResponder::Json, protocol::GatewayKind::Feedback, false},
    RouteRow{"feedback_reason", "POST", "/v1/feedback/reason", k_small_body_limit, true, RouteAuth::Bearer,
             false, RouteResponder::Json, protocol::GatewayKind::FeedbackReason, false},
    RouteRow{"feedback_undo", "POST", "/v1/feedback/undo", k_small_body_limit, true, RouteAuth::Bearer, false,
             RouteResponder::Json, protocol::GatewayKind::FeedbackUndo, false},
    RouteRow{"links_check", "POST", "/v1/links/check", k_large_body_limit, true, RouteAuth::Bearer, true,
             RouteResponder::Json, protocol::GatewayKind::LinkCheck, true},
    RouteRow{"marks", "POST", "/v1/marks", k_upload_body_limit, true, RouteAuth::Bearer, true,
             RouteResponder::Upload, protocol::GatewayKind::Mark, false},
    RouteRow{"decisions_lookup", "POST", "/v1/decisions/lookup", k_small_body_limit, true, RouteAuth::Bearer,
             true, RouteResponder::Json, protocol::GatewayKind::DecisionLookup, true},
    RouteRow{"pair", "POST", "/v1/extension/pair", k_small_body_limit, true, RouteAuth::Extension, false,
             RouteResponder::Pair, std::nullopt, true},
    RouteRow{"heartbeat", "POST", "/v1/extension/heartbeat", k_small_body_limit, true, RouteAuth::Bearer,
             false, RouteResponder::Json, protocol::GatewayKind::Heartbeat, false},
    RouteRow{"connect_page", "GET", "/v1/extension/connect", k_small_body_limit, false, RouteAuth::Open,
             false, RouteResponder::ConnectPage, std::nullopt, false},
    RouteRow{"lease", "GET", "/v1/extension/lease", k_small_body_limit, false, RouteAuth::Bearer, false,
             RouteResponder::Json, protocol::GatewayKind::Lease, true},
    RouteRow{"sites_snapshot", "PUT", "/v1/extension/sites", k_small_body_limit, true, RouteAuth::Bearer,
             false, RouteResponder::Json, protocol::GatewayKind::Sites, false},
    RouteRow{"connect_style", "GET", "/v1/extension/connect.css", k_small_body_limit, false, RouteAuth::Open,
             false, RouteResponder::ConnectStyle, std::nullopt, false},
    RouteRow{"connect_favicon", "GET", "/v1/extension/favicon.svg", k_small_body_limit, false,
             RouteAuth::Open, false, RouteResponder::ConnectIcon, std::nullopt, false},
};

// The row of a route by its name, or of a request by its path (a query string is no part of it).
[[nodiscard]] const RouteRow* route_named(std::string_view name) noexcept;
[[nodiscard]] const RouteRow* route_at(std::string_view target) noexcept;
// The row that serves a gateway kind.
[[nodiscard]] const RouteRow& route_of(protocol::GatewayKind kind) noexcept;

// The body limit of a request's path; a path no route has gets the small limit.
[[nodiscard]] std::uint64_t body_limit_at(std::string_view target) noexcept;

// The pairing routes (every route but those behind the bearer) raise http.pairing_request instead of
// http.request.
[[nodiscard]] constexpr bool is_pairing_route(const RouteRow& row) noexcept {
    return row.auth != RouteAuth::Bearer;
}

}  // namespace tamsel::api
