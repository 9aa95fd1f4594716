/*
 * Answers, log labels and request events are checked as plain values, without a running server.
 * One group covers how a result or an error becomes a status, headers and a JSON body. Another
 * covers how text from a request is reduced to short labels and tokens. The last covers which
 * events a finished request writes, read back through a capturing sink.
 */
#include "tamsel/api/responders.hpp"

#include <gtest/gtest.h>

#include "tamsel/observe/testing.hpp"

namespace tamsel::api {
namespace {

using protocol::ApiError;
using protocol::ApiErrorCode;
using protocol::GatewayKind;

TEST(Responders, CacheHeaderOnlyForLookupLinkCheckAndLease) {
    struct Row {
        GatewayKind kind;
        protocol::ApiResponse document;
        bool no_store;
    };
    // The documents are default-constructed, so the cache header can follow only from the kind of
    // request, not from what was found.
    const Row rows[] = {
        {GatewayKind::DecisionLookup, protocol::DecisionLookupResponse{}, true},
        {GatewayKind::LinkCheck, protocol::LinkCheckResponse{}, true},
        {GatewayKind::Lease, protocol::LeaseResponse{}, true},
        {GatewayKind::Feedback, protocol::FeedbackResponse{}, false},
        {GatewayKind::Classify, protocol::ClassifyResponse{}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.kind));
        const HttpAnswer answer = respond_answer(row.kind, row.document);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.header("Content-Type"), "application/json");
        EXPECT_EQ(answer.header("cache-control").has_value(), row.no_store);
        EXPECT_FALSE(answer.body.empty());
    }
}

TEST(Responders, ErrorStatusesAndBodies) {
    struct Row {
        ApiErrorCode code;
        bool not_found;
        std::uint16_t status;
    };
    // The not-found flag overrides the code: Internal gives 500 alone and 404 with the flag set.
    constexpr Row rows[] = {
        {ApiErrorCode::InvalidRequest, false, 400},  {ApiErrorCode::Unauthorized, false, 401},
        {ApiErrorCode::PayloadTooLarge, false, 413}, {ApiErrorCode::Paused, false, 503},
        {ApiErrorCode::QueueFull, false, 429},       {ApiErrorCode::Internal, false, 500},
        {ApiErrorCode::InvalidRequest, true, 404},   {ApiErrorCode::Internal, true, 404},
    };
    for (const Row& row : rows) {
        const HttpAnswer answer =
            respond_error(ErrorAnswer{std::nullopt, ApiError::of(row.code), row.not_found});
        EXPECT_EQ(answer.status, row.status);
        EXPECT_EQ(answer.header("cache-control"), "no-store");
        EXPECT_FALSE(answer.header("retry-after").has_value());
    }
    // The first field is the retry delay in seconds. Given as 2 it becomes the retry-after header,
    // and left empty, as in the loop above, no header is sent.
    const HttpAnswer full = respond_error(ErrorAnswer{2, ApiError::of(ApiErrorCode::QueueFull), false});
    EXPECT_EQ(full.status, 429);
    EXPECT_EQ(full.body, R"({"protocol_version":1,"code":"queue_full","retryable":true})");
    EXPECT_EQ(full.header("retry-after"), "2");
}

// Labels come from a fixed set, so odd requests cannot create new ones. The query is dropped
// before the path is matched, but a trailing slash is not, and method names are compared with
// their case.
TEST(Responders, Labels) {
    EXPECT_EQ(route_label("/v1/classify?x=1"), "classify");
    EXPECT_EQ(route_label("/v1/extension/sites"), "sites_snapshot");
    EXPECT_EQ(route_label("/v1/extension/connect.css"), "connect_style");
    EXPECT_EQ(route_label("/v1/extension/favicon.svg"), "connect_favicon");
    EXPECT_EQ(route_label("/v1/nothing"), "unknown");
    EXPECT_EQ(route_label("/v1/classify/"), "unknown");
    EXPECT_EQ(method_label("GET"), "GET");
    EXPECT_EQ(method_label("OPTIONS"), "OPTIONS");
    EXPECT_EQ(method_label("PUT"), "other");
    EXPECT_EQ(method_label("post"), "other");
}

TEST(Responders, Tokens) {
    struct Row {
        std::string_view text;
        std::string_view token;
    };
    // Letters become lower case, a run of other characters becomes a dash, and dashes at the ends
    // are dropped. When nothing is left the token is unknown, never empty.
    constexpr Row rows[] = {
        {"  Microsoft Edge  ", "microsoft-edge"},
        {"!!!", "unknown"},
        {"", "unknown"},
        {"abcdefghijklmnopqrstuvw xyz1234", "abcdefghijklmnopqrstuvw"},  // 24 kept, the trailing '-' lost
        {"Brave \xC3\xA9", "brave"},
    };
    for (const Row& row : rows) EXPECT_EQ(scrub_token(row.text), row.token) << row.text;

    EXPECT_EQ(request_id_token(" req-7 ", 9), "req-7");
    // An id with capitals is replaced as a whole by the numbered fallback, not converted to lower
    // case.
    EXPECT_EQ(request_id_token("AB-1", 9), "r-9");
    EXPECT_EQ(request_id_token(std::nullopt, 3), "r-3");
    EXPECT_EQ(batch_token(12), "b-12");
    // SHA-256 of "abc" begins ba7816bf.
    EXPECT_EQ(hash6_token("abc"), "ba7816");
    // The session token keeps just four hex digits of the same hash.
    EXPECT_EQ(session_token("abc"), "p-ba78");
}

TEST(Responders, RecordRequestChoosesItsEvents) {
    struct Row {
        std::string_view route;
        std::uint16_t status;
        std::size_t requests;
        std::size_t pairing;
        std::size_t errors;
    };
    // Pairing routes write their own event in place of the ordinary one. A server error is
    // separate and can join either, as for feedback and connect_style, but a classify answer of
    // 500 does not write it.
    constexpr Row rows[] = {
        {"classify", 500, 1, 0, 0},      {"feedback", 500, 1, 0, 1}, {"pair", 200, 0, 1, 0},
        {"connect_style", 503, 0, 1, 1}, {"unknown", 404, 1, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.route);
        // A new sink for each row starts the counts at zero.
        observe::CaptureSink events;
        record_request("POST", row.route, row.status, now_ms());
        EXPECT_EQ(events.count("http.request"), row.requests);
        EXPECT_EQ(events.count("http.pairing_request"), row.pairing);
        EXPECT_EQ(events.count("http.server_error"), row.errors);
    }
    observe::CaptureSink events;
    record_request("POST", "feedback", 201, now_ms() + 1'000'000);  // a start after now counts as 0 ms
    ASSERT_TRUE(events.last("http.request").has_value());
    EXPECT_EQ(events.last("http.request")->fields.at("ms").as_int(), 0u);
}

}  // namespace
}  // namespace tamsel::api
