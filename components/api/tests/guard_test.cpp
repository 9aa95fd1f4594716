/*
 * Pins how request headers are judged before a body is handled: host, origin, declared length,
 * transfer coding, ids and priority. Most tests walk a table of header values and compare one pure
 * answer per row. The id test differs, because `assign_request_ids` advances a sequence with each
 * call, so its expectations are relative to earlier calls. Malformed values have different
 * outcomes by header: a refusal, a fallback, or being treated as absent.
 */
#include "tamsel/api/guard.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tamsel::api {
namespace {

TEST(Guard, LoopbackHosts) {
    struct Row {
        std::string_view host;
        bool loopback;
    };
    constexpr Row rows[] = {
        {"127.0.0.1:31803", true},     {"127.0.0.1", true}, {"localhost", true},  {"localhost:1", true},
        {"[::1]:31803", true},         {"[::1]", true},     {"127.0.0.2", false}, {"::1", false},
        {"example.test:31803", false}, {"[::1", false},     {"", false},          {"LOCALHOST", false},
        {"127.0.0.1.nip.io", false},   {"[::2]:80", false},
    };
    for (const Row& row : rows) EXPECT_EQ(is_loopback_host(row.host), row.loopback) << row.host;
}

TEST(Guard, OriginStates) {
    struct Row {
        const char* name;
        std::optional<std::string_view> origin;
        bool allow_safari;
        OriginState state;
    };
    // An absent header gives None, while the literal text "null" is an origin like any other and
    // is rejected. The Safari scheme depends on the flag alone; the same origin appears with both
    // values. Nothing is required after the "://".
    const Row rows[] = {
        {"none", std::nullopt, false, OriginState::None},
        {"chrome", "chrome-extension://abc", false, OriginState::Allowed},
        {"firefox", "moz-extension://x-y", false, OriginState::Allowed},
        {"safari refused", "safari-web-extension://x", false, OriginState::Rejected},
        {"safari allowed", "safari-web-extension://x", true, OriginState::Allowed},
        {"web page", "https://example.test", false, OriginState::Rejected},
        {"no separator", "chrome-extension:abc", false, OriginState::Rejected},
        {"scheme only", "chrome-extension://", false, OriginState::Allowed},
        {"control byte", "chrome-extension://a\x01", false, OriginState::Rejected},
        {"null", "null", false, OriginState::Rejected},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(judge_origin(row.origin, row.allow_safari), row.state);
    }
}

TEST(Guard, DeclaredLength) {
    struct Row {
        std::optional<std::string_view> header;
        bool ok;
        std::optional<std::uint64_t> value;
    };
    // Text that does not parse as a 64-bit number yields no value and passes, as an absent header
    // does. UINT64_MAX still parses and is refused as over 100, whereas the twenty nines overflow
    // and so count as undeclared.
    const Row rows[] = {
        {std::nullopt, true, std::nullopt},
        {"100", true, 100},
        {"+100", true, 100},
        {"101", false, 101},
        {"+101", false, 101},
        {"abc", true, std::nullopt},
        {"-5", true, std::nullopt},
        {"", true, std::nullopt},
        {"99999999999999999999", true, std::nullopt},
        {"18446744073709551615", false, UINT64_MAX},
        {"1 0", true, std::nullopt},
        {"\x7f", true, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.header.value_or("<absent>"));
        EXPECT_EQ(declared_length_ok(row.header, 100), row.ok);
        EXPECT_EQ(declared_length(row.header), row.value);
    }
}

TEST(Guard, TransferFraming) {
    using enum TransferFraming;
    // `framing` has no default, so each row should name it; the two flags default to false, and
    // designators must follow this member order.
    struct Row {
        const char* name;
        std::vector<std::string_view> lines;
        bool length = false;
        bool http_1_0 = false;
        TransferFraming framing;
    };
    // Codings from all lines are read as one list, so "gzip" then "chunked" equals "gzip,
    // chunked". Chunked last but after another coding is NotImplemented; a list that does not end
    // in a single chunked is Unframeable, as is chunked beside a length or on HTTP/1.0. An empty
    // line still counts as present, so it is not None.
    const Row rows[] = {
        {.name = "none", .lines = {}, .framing = None},
        {.name = "none beside a length", .lines = {}, .length = true, .framing = None},
        {.name = "chunked", .lines = {"chunked"}, .framing = Chunked},
        {.name = "blanks and empty elements", .lines = {" ,\tCHUNKED , "}, .framing = Chunked},
        {.name = "gzip", .lines = {"gzip"}, .framing = Unframeable},
        {.name = "chunked, gzip", .lines = {"chunked, gzip"}, .framing = Unframeable},
        {.name = "chunked on two lines", .lines = {"chunked", "chunked"}, .framing = Unframeable},
        {.name = "empty", .lines = {""}, .framing = Unframeable},
        {.name = "beside a length", .lines = {"chunked"}, .length = true, .framing = Unframeable},
        {.name = "HTTP/1.0", .lines = {"chunked"}, .http_1_0 = true, .framing = Unframeable},
        {.name = "gzip, chunked", .lines = {"gzip, chunked"}, .framing = NotImplemented},
        {.name = "gzip then chunked", .lines = {"gzip", "chunked"}, .framing = NotImplemented},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(transfer_framing(row.lines, row.length, row.http_1_0), row.framing);
    }
}

TEST(Guard, RequestIdsFallBackToTheSequence) {
    // Upper case is not accepted in an id, so the fallback is built from the sequence number.
    const RequestIds upper = assign_request_ids("AB-1", std::nullopt);
    EXPECT_EQ(upper.request_id, "r-" + std::to_string(upper.sequence));
    const RequestIds trimmed = assign_request_ids("  req-7  ", "b-abc");
    EXPECT_EQ(trimmed.request_id, "req-7");
    EXPECT_EQ(trimmed.batch_id, "b-abc");
    // The sequence advances even when the client's own id is used, so no other call may come
    // between these two.
    EXPECT_EQ(trimmed.sequence, upper.sequence + 1);
    const RequestIds control = assign_request_ids("req\x01", "B-ABC");
    EXPECT_EQ(control.request_id, "r-" + std::to_string(control.sequence));
    // A refused batch id has no fallback: it is dropped, for its case here and for its 25
    // characters below.
    EXPECT_FALSE(control.batch_id.has_value());
    EXPECT_FALSE(assign_request_ids(std::nullopt, std::string(25, 'a')).batch_id.has_value());

    EXPECT_TRUE(echoable("req-7"));
    EXPECT_TRUE(echoable("with\ttab"));
    EXPECT_FALSE(echoable("a\nb"));
    EXPECT_FALSE(echoable("a\x7f"));
}

TEST(Guard, RequestMetaPriority) {
    struct Row {
        std::optional<std::string_view> header;
        protocol::Priority priority;
    };
    // 15 is both the highest value and the default, so an absent, unreadable or too large header
    // all give 15. The whole text must parse: "2" followed by a control byte is 15, not 2.
    const Row rows[] = {{std::nullopt, 15}, {"3", 3},   {"+0", 0}, {"14", 14},
                        {"15", 15},         {"99", 15}, {"x", 15}, {"2\x01", 15}};
    for (const Row& row : rows)
        EXPECT_EQ(read_request_meta(row.header, std::nullopt, std::nullopt).priority, row.priority)
            << row.header.value_or("<absent>");
    // Ids pass through unchanged here, trailing blank included, unlike in `assign_request_ids`,
    // which trims.
    const RequestMeta meta = read_request_meta(std::nullopt, "raw id ", "raw batch");
    EXPECT_EQ(meta.request_id, "raw id ");
    EXPECT_EQ(meta.batch_id, "raw batch");
}

}  // namespace
}  // namespace tamsel::api
