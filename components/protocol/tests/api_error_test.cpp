/*
 * Pins the wire form of API errors. A table ties each listed code to its JSON body, HTTP status
 * and diagnostic text, and a second test covers the overload that writes into a caller's string.
 * Bodies are compared as whole strings, so member order and spacing are part of what is fixed.
 */
#include "tamsel/protocol/api_error.hpp"

#include <gtest/gtest.h>

namespace tamsel::protocol {
namespace {

TEST(ApiError, EachCodeHasItsWordFlagStatusAndBody) {
    const struct {
        ApiErrorCode code;
        const char* body;
        std::uint16_t status;
        const char* diagnostic;
    } table[] = {
        {ApiErrorCode::InvalidRequest, R"({"protocol_version":1,"code":"invalid_request","retryable":false})",
         400, "ApiError { code: InvalidRequest, retryable: false }"},
        {ApiErrorCode::Unauthorized, R"({"protocol_version":1,"code":"unauthorized","retryable":false})", 401,
         "ApiError { code: Unauthorized, retryable: false }"},
        {ApiErrorCode::PayloadTooLarge,
         R"({"protocol_version":1,"code":"payload_too_large","retryable":false})", 413,
         "ApiError { code: PayloadTooLarge, retryable: false }"},
        {ApiErrorCode::Paused, R"({"protocol_version":1,"code":"paused","retryable":true})", 503,
         "ApiError { code: Paused, retryable: true }"},
        {ApiErrorCode::QueueFull, R"({"protocol_version":1,"code":"queue_full","retryable":true})", 429,
         "ApiError { code: QueueFull, retryable: true }"},
        {ApiErrorCode::Internal, R"({"protocol_version":1,"code":"internal","retryable":true})", 500,
         "ApiError { code: Internal, retryable: true }"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.body);
        const ApiError error = ApiError::of(row.code);
        EXPECT_EQ(serialize_api_error(error), row.body);
        EXPECT_EQ(http_status(row.code), row.status);
        EXPECT_EQ(to_string(error), row.diagnostic);
        // The expected flag comes from `is_retryable`, so this line shows only that the two
        // functions agree; the literal true or false in `body` is what fixes the flag for the
        // code.
        EXPECT_EQ(error_body(error), (ApiErrorBody{1, row.code, is_retryable(row.code)}));
    }
}

TEST(ApiError, BodyIsAppended) {
    // Starting from a non-empty string shows that the serializer keeps what the caller already
    // had.
    std::string out = "x";
    serialize_api_error(ApiError::of(ApiErrorCode::QueueFull), out);
    EXPECT_EQ(out, R"(x{"protocol_version":1,"code":"queue_full","retryable":true})");
}

}  // namespace
}  // namespace tamsel::protocol
