#pragma once
// The request guard's rules, apart from HTTP: which Host values and origins may reach the service,
// how the correlation ids and the priority are read from headers, and the declared body length test.
// The server applies them to every request (ids first, then Host, origin and CORS).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tamsel/protocol/pairing.hpp"

namespace tamsel::api {

// Header names the guard reads or writes.
inline constexpr std::string_view k_request_id_header = "x-tamsel-request-id";
inline constexpr std::string_view k_batch_id_header = "x-tamsel-batch-id";
inline constexpr std::string_view k_priority_header = "x-tamsel-priority";
inline constexpr std::string_view k_private_network_header = "access-control-request-private-network";

// The CORS answer to a preflight from an extension.
inline constexpr std::string_view k_allow_methods = "GET, POST, PUT, OPTIONS";
inline constexpr std::string_view k_allow_headers =
    "authorization, content-type, x-tamsel-request-id, x-tamsel-batch-id, x-tamsel-priority";
inline constexpr std::string_view k_max_age = "600";

// Every byte a tab or 0x20 to 0x7E.
[[nodiscard]] bool is_visible_header_value(std::string_view value) noexcept;
// A header value as the guard reads it: none when absent or not visible.
[[nodiscard]] std::optional<std::string_view> visible(std::optional<std::string_view> value) noexcept;

// The scheme before the first "://" is chrome-extension or moz-extension (or safari-web-extension
// when allowed).
[[nodiscard]] bool is_extension_origin(std::string_view origin, bool allow_safari) noexcept;
// 127.0.0.1, localhost or [::1], with any port.
[[nodiscard]] bool is_loopback_host(std::string_view host) noexcept;
// The value of a well-formed decimal Content-Length ("+" allowed before the digits); none for an
// absent, malformed or out-of-range one.
[[nodiscard]] std::optional<std::uint64_t> declared_length(
    std::optional<std::string_view> content_length) noexcept;
// False only for a well-formed decimal Content-Length larger than `limit`.
[[nodiscard]] bool declared_length_ok(std::optional<std::string_view> content_length,
                                      std::uint64_t limit) noexcept;

// How the Transfer-Encoding lines of a request frame its body. Only `chunked` is implemented; a
// body that cannot be framed with certainty would let the bytes after the head be read as a request
// of their own, so such a request is answered and its connection closed.
enum class TransferFraming : std::uint8_t {
    None = 0,            // no Transfer-Encoding: the Content-Length (or nothing) frames the body
    Chunked = 1,         // exactly the chunked coding
    NotImplemented = 2,  // chunked last, after codings this server does not decode
    Unframeable = 3,     // chunked not last or twice, no coding at all, a Content-Length beside it, HTTP/1.0
};
// `lines` are the values of every Transfer-Encoding line in order.
[[nodiscard]] TransferFraming transfer_framing(std::span<const std::string_view> lines,
                                               bool has_content_length, bool http_1_0);

enum class OriginState : std::uint8_t { None = 0, Allowed = 1, Rejected = 2 };
[[nodiscard]] OriginState judge_origin(std::optional<std::string_view> origin, bool allow_safari) noexcept;

// What the route handlers read from the request's headers.
struct RequestMeta {
    protocol::Priority priority = protocol::k_least_urgent_priority;
    std::optional<std::string> request_id{};  // raw header values, when present
    std::optional<std::string> batch_id{};

    friend bool operator==(const RequestMeta&, const RequestMeta&) = default;
};
[[nodiscard]] RequestMeta read_request_meta(std::optional<std::string_view> priority,
                                            std::optional<std::string_view> request_id,
                                            std::optional<std::string_view> batch_id);

// The correlation ids the outer layer gives a request.
struct RequestIds {
    std::string request_id{};
    std::optional<std::string> batch_id{};
    std::uint64_t sequence = 0;

    friend bool operator==(const RequestIds&, const RequestIds&) = default;
};
// Takes the next sequence number (the process's first request gets 1).
[[nodiscard]] RequestIds assign_request_ids(std::optional<std::string_view> request_id,
                                            std::optional<std::string_view> batch_id);

// No control character (bytes 0 to 8, 10 to 31, 127): the request id may be echoed.
[[nodiscard]] bool echoable(std::string_view request_id) noexcept;

}  // namespace tamsel::api
