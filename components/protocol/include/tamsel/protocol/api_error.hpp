#pragma once
// The failure value of every API request, and the JSON error body the add-on receives for it.
// The retry flag and the HTTP status are fixed by the code.

#include <cstdint>
#include <string>
#include <string_view>

namespace tamsel::protocol {

enum class ApiErrorCode : std::uint8_t {
    InvalidRequest = 0,   // "invalid_request", 400
    Unauthorized = 1,     // "unauthorized", 401
    PayloadTooLarge = 2,  // "payload_too_large", 413
    Paused = 3,           // "paused", 503, retryable
    QueueFull = 4,        // "queue_full", 429, retryable
    Internal = 5,         // "internal", 500, retryable
};

[[nodiscard]] std::string_view wire_word(ApiErrorCode code);
[[nodiscard]] std::string_view declared_name(ApiErrorCode code);
[[nodiscard]] bool is_retryable(ApiErrorCode code);
[[nodiscard]] std::uint16_t http_status(ApiErrorCode code);

struct ApiError {
    ApiErrorCode code = ApiErrorCode::InvalidRequest;
    bool retryable = false;

    // The error with the retry flag that its code carries everywhere.
    [[nodiscard]] static ApiError of(ApiErrorCode code) { return {code, is_retryable(code)}; }

    friend bool operator==(const ApiError&, const ApiError&) = default;
};

// Diagnostic text: "ApiError { code: QueueFull, retryable: true }".
[[nodiscard]] std::string to_string(const ApiError& error);

struct ApiErrorBody {
    std::uint32_t protocol_version = 1;
    ApiErrorCode code = ApiErrorCode::InvalidRequest;
    bool retryable = false;

    friend bool operator==(const ApiErrorBody&, const ApiErrorBody&) = default;
};

[[nodiscard]] ApiErrorBody error_body(const ApiError& error);

// Appends the compact body, e.g. {"protocol_version":1,"code":"queue_full","retryable":true}.
void serialize_api_error(const ApiError& error, std::string& out);
[[nodiscard]] std::string serialize_api_error(const ApiError& error);

}  // namespace tamsel::protocol
