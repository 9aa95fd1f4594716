/*
 * Builds the HTTP answers of the API, reports finished requests as events and makes the short
 * tokens used to label them. The respond functions build on each other: respond_json sets the body
 * and type, respond_error_body adds the caching rule for errors, and respond_answer and
 * respond_error choose the status and remaining headers. Labels passed to record_request should
 * come from route_label and method_label, which reduce arbitrary input to a fixed set.
 */
#include "tamsel/api/responders.hpp"

#include <algorithm>
#include <array>

#include "tamsel/api/route_table.hpp"
#include "tamsel/core/utf8.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/observe/fields.hpp"
#include "tamsel/platform/clock.hpp"
#include "tamsel/protocol/digest.hpp"

namespace tamsel::api {

namespace {

// Folds ASCII letters only, so the result does not depend on the locale; names of different length
// are unequal.
bool same_name(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

std::string_view trim(std::string_view text) { return core::trim_white_space(text); }

}  // namespace

// Gives the first match as a view into this answer, valid until its headers change.
std::optional<std::string_view> HttpAnswer::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (same_name(key, name)) return value;
    return std::nullopt;
}

// Removes every header of that name first, whatever its case, so exactly one remains;
// append_header keeps earlier ones, for names that may repeat.
void HttpAnswer::set_header(std::string_view name, std::string value) {
    std::erase_if(headers, [&](const auto& h) { return same_name(h.first, name); });
    headers.emplace_back(std::string(name), std::move(value));
}

void HttpAnswer::append_header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
}

HttpAnswer respond_json(std::uint16_t status, std::string json) {
    HttpAnswer answer;
    answer.status = status;
    answer.body = std::move(json);
    answer.set_header("content-type", "application/json");
    return answer;
}

HttpAnswer respond_error_body(std::uint16_t status, const protocol::ApiError& error) {
    HttpAnswer answer = respond_json(status, protocol::serialize_api_error(error));
    answer.set_header("cache-control", "no-store");
    return answer;
}

HttpAnswer respond_answer(protocol::GatewayKind kind, const protocol::ApiResponse& document) {
    std::string body;
    // Serialized before the answer is built, so a document that cannot be written becomes a 500
    // and not a 200 with a partial body.
    if (!protocol::serialize_api_response(document, body))
        return respond_error_body(500, protocol::ApiError::of(protocol::ApiErrorCode::Internal));
    HttpAnswer answer = respond_json(200, std::move(body));
    if (route_of(kind).no_store) answer.set_header("cache-control", "no-store");
    return answer;
}

HttpAnswer respond_error(const ErrorAnswer& error) {
    // not_found overrides the status only; the body keeps the error's own code.
    const std::uint16_t status = error.not_found ? 404 : protocol::http_status(error.error.code);
    HttpAnswer answer = respond_error_body(status, error.error);
    if (error.retry_after_seconds)
        answer.set_header("retry-after", std::to_string(*error.retry_after_seconds));
    return answer;
}

std::string_view route_label(std::string_view path) {
    const RouteRow* row = route_at(path);
    return row ? row->name : "unknown";
}

std::string_view method_label(std::string_view method) {
    if (method == "OPTIONS" || method == "POST" || method == "GET") return method;
    return "other";
}

std::uint64_t now_ms() {
    const auto ms = platform::monotonic_ms_since_start();
    // A negative reading cast to unsigned would become a huge time, so it counts as 0.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// `start_ms` must come from now_ms, or the two times do not share a starting point.
void record_request(std::string_view method, std::string_view route, std::uint16_t status,
                    std::uint64_t start_ms) {
    const std::uint64_t now = now_ms();
    const std::uint64_t ms = now > start_ms ? now - start_ms : 0;
    // A label without a table row, such as "unknown", is reported as an ordinary request.
    if (const RouteRow* row = route_named(route); row && is_pairing_route(*row))
        observe::emit_http_pairing_request(method, route, status, ms);
    else
        observe::emit_http_request(method, route, status, ms);
    // Sent in addition to the request event, except for classify.
    if (status >= 500 && route != "classify") observe::emit_http_server_error(method, route, status, ms);
}

// Turns free text into a token: " Foo/Bar! " becomes foo-bar. Each character gives exactly one
// output byte, so the limit on characters also bounds the length; runs of dashes inside are kept.
std::string scrub_token(std::string_view text) {
    std::string out;
    const std::string_view trimmed = trim(text);
    std::size_t characters = 0;
    for (std::size_t at = 0; at < trimmed.size() && characters < observe::k_token_max; ++characters) {
        const auto scalar = core::decode_utf8(trimmed, at);
        at += scalar.length;
        char32_t c = scalar.value;
        if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
        out += (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ? static_cast<char>(c) : '-';
    }
    const auto first = out.find_first_not_of('-');
    // Nothing but dashes, or no text at all, leaves nothing to show.
    if (first == std::string::npos) return "unknown";
    out = out.substr(first, out.find_last_not_of('-') - first + 1);
    return out;
}

// The client's id is used only if it already is a valid token; it is not repaired with
// scrub_token, and the sequence number replaces it.
std::string request_id_token(std::optional<std::string_view> header, std::uint64_t sequence) {
    if (header) {
        if (const auto token = observe::token_from_str(trim(*header))) return std::string(token->text());
    }
    return "r-" + std::to_string(sequence);
}

std::optional<std::string> batch_token(std::uint64_t number) {
    const std::string text = "b-" + std::to_string(number);
    if (!observe::token_from_str(text)) return std::nullopt;
    return text;
}

// Six hex digits are 24 bits: enough to match up log entries, but different inputs can share a
// value.
std::string hash6_token(std::string_view bytes) { return protocol::protocol_sha256_hex(bytes).substr(0, 6); }

// Four hex digits allow 65,536 values, so this is a label and not a unique key.
std::string session_token(std::string_view bytes) {
    return "p-" + protocol::protocol_sha256_hex(bytes).substr(0, 4);
}

}  // namespace tamsel::api
