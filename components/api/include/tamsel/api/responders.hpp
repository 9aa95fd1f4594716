#pragma once
// How the routes answer: a successful gateway document or an API error as an HTTP answer, the labels
// that name routes and methods in events, and the token helpers that keep raw names and ids out of
// the log. Answers are plain records here; the server turns them into HTTP messages.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tamsel/protocol/api_error.hpp"
#include "tamsel/protocol/decode.hpp"
#include "tamsel/protocol/responses.hpp"

namespace tamsel::api {

struct HttpAnswer {
    std::uint16_t status = 200;
    std::vector<std::pair<std::string, std::string>> headers{};  // in the order they are sent
    std::string body{};

    // The first value of a header (names compared without case), if any.
    [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const;
    void set_header(std::string_view name, std::string value);  // replaces every earlier value
    void append_header(std::string name, std::string value);

    friend bool operator==(const HttpAnswer&, const HttpAnswer&) = default;
};

// What a request handler hands to the error responder.
struct ErrorAnswer {
    std::optional<std::uint32_t> retry_after_seconds{};
    protocol::ApiError error{};
    bool not_found = false;  // answers 404 whatever the code

    friend bool operator==(const ErrorAnswer&, const ErrorAnswer&) = default;
};

// 200 with the document; lookup, link-check and lease answers also carry cache-control no-store.
[[nodiscard]] HttpAnswer respond_answer(protocol::GatewayKind kind, const protocol::ApiResponse& document);
[[nodiscard]] HttpAnswer respond_error(const ErrorAnswer& answer);
// The shared builders: a JSON body with its content type, and the error body under a given status.
[[nodiscard]] HttpAnswer respond_json(std::uint16_t status, std::string json);
[[nodiscard]] HttpAnswer respond_error_body(std::uint16_t status, const protocol::ApiError& error);

// The route's name for a path (query strings are not part of it), else "unknown".
[[nodiscard]] std::string_view route_label(std::string_view path);
// "GET", "POST", "OPTIONS", or "other".
[[nodiscard]] std::string_view method_label(std::string_view method);

// Milliseconds since the process started.
[[nodiscard]] std::uint64_t now_ms();

// Emits http.request (http.pairing_request for the pairing routes) and, for a 500 or more outside
// classify, http.server_error too. `start_ms` is the now_ms of the request's start.
void record_request(std::string_view method_label, std::string_view route_label, std::uint16_t status,
                    std::uint64_t start_ms);

// A free text as a token: trimmed, lower-cased, other characters as '-', at most 24, no '-' at either
// end; "unknown" when nothing is left.
[[nodiscard]] std::string scrub_token(std::string_view text);
// The trimmed header value when it is a token, else "r-" and the sequence number.
[[nodiscard]] std::string request_id_token(std::optional<std::string_view> header, std::uint64_t sequence);
// "b-" and the number, when that is a token.
[[nodiscard]] std::optional<std::string> batch_token(std::uint64_t number);
// The first 6 hexadecimal digits of the bytes' SHA-256.
[[nodiscard]] std::string hash6_token(std::string_view bytes);
// "p-" and the first 4 hexadecimal digits of the bytes' SHA-256.
[[nodiscard]] std::string session_token(std::string_view bytes);

}  // namespace tamsel::api
