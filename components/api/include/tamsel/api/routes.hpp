#pragma once
// The service's route handlers: the JSON routes and the two upload routes behind the bearer check,
// the pair route, and the connect page with its style sheet and icon. Each handler reads its body
// itself and refuses what it must before reading: the token comes first, then the declared length.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tamsel/api/multipart.hpp"
#include "tamsel/api/route_table.hpp"
#include "tamsel/api/server.hpp"
#include "tamsel/core/result.hpp"
#include "tamsel/protocol/api_error.hpp"
#include "tamsel/protocol/decode.hpp"
#include "tamsel/store/sessions.hpp"

namespace tamsel::api {

// The largest body a gateway kind's handler reads, from its route's row; a body of exactly the limit
// is accepted. Lease reads no body (0); classify and marks bound their whole multipart body.
[[nodiscard]] std::uint64_t body_limit_of(protocol::GatewayKind kind) noexcept;

// The body whole, within `limit`: a declared length above it is payload_too_large before anything
// is read, as is the chunk that would take the body past it; a broken body is invalid_request.
[[nodiscard]] boost::asio::awaitable<Result<std::string, protocol::ApiError>> read_limited_body(
    const RouteRequest& request, std::uint64_t limit);

// The parts of an upload body (`image` and `metadata`), read as they arrive.
[[nodiscard]] boost::asio::awaitable<Result<UploadParts, protocol::ApiError>> read_upload_parts(
    const RouteRequest& request);

// The session of the request's bearer token, looked up on the blocking pool.
[[nodiscard]] boost::asio::awaitable<Result<store::ExtensionSession, protocol::ApiError>> authenticate_bearer(
    const RouteRequest& request, const RouteServices& services);

// A JSON route of the gateway (every kind but classify and marks).
[[nodiscard]] boost::asio::awaitable<HttpAnswer> handle_json_route(protocol::GatewayKind kind,
                                                                   RouteRequest request,
                                                                   RouteServices services);
// classify or marks.
[[nodiscard]] boost::asio::awaitable<HttpAnswer> handle_upload_route(protocol::GatewayKind kind,
                                                                     RouteRequest request,
                                                                     RouteServices services);
[[nodiscard]] boost::asio::awaitable<HttpAnswer> handle_pair(RouteRequest request, RouteServices services);

// A handler for every row of the route table, by the row's name.
[[nodiscard]] RouteHandlers service_routes();

}  // namespace tamsel::api
