/*
 * Maps each API error code to its wire word, declared name, retry flag and HTTP status, and writes
 * the JSON error body. The four lookups go through `row`, so a single table holds these facts. The
 * `retryable` in the body comes from the error object, not from that table.
 */
#include "tamsel/protocol/api_error.hpp"

#include <fmt/format.h>

namespace tamsel::protocol {
namespace {

struct CodeRow {
    std::string_view wire;
    std::string_view name;
    bool retryable;
    std::uint16_t status;
};

// `row` uses the code's numeric value as the index, so the rows must keep the order of
// `ApiErrorCode`; a swapped pair would exchange words and statuses.
constexpr CodeRow k_codes[] = {
    {"invalid_request", "InvalidRequest", false, 400},
    {"unauthorized", "Unauthorized", false, 401},
    {"payload_too_large", "PayloadTooLarge", false, 413},
    {"paused", "Paused", true, 503},
    {"queue_full", "QueueFull", true, 429},
    {"internal", "Internal", true, 500},
};

const CodeRow& row(ApiErrorCode code) {
    const auto index = static_cast<std::size_t>(code);
    // A value past the last row falls back to row 0: with six rows, code 6 gives `invalid_request`
    // and 400.
    return k_codes[index < std::size(k_codes) ? index : 0];
}

}  // namespace

std::string_view wire_word(ApiErrorCode code) { return row(code).wire; }
std::string_view declared_name(ApiErrorCode code) { return row(code).name; }
bool is_retryable(ApiErrorCode code) { return row(code).retryable; }
std::uint16_t http_status(ApiErrorCode code) { return row(code).status; }

std::string to_string(const ApiError& error) {
    return fmt::format("ApiError {{ code: {}, retryable: {} }}", declared_name(error.code), error.retryable);
}

ApiErrorBody error_body(const ApiError& error) { return {1, error.code, error.retryable}; }

void serialize_api_error(const ApiError& error, std::string& out) {
    const ApiErrorBody body = error_body(error);
    out += "{\"protocol_version\":";
    out += std::to_string(body.protocol_version);
    out += ",\"code\":\"";
    out += wire_word(body.code);
    out += "\",\"retryable\":";
    out += body.retryable ? "true" : "false";
    out += '}';
}

std::string serialize_api_error(const ApiError& error) {
    std::string out;
    serialize_api_error(error, out);
    return out;
}

}  // namespace tamsel::protocol
