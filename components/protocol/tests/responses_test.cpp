/*
 * Pins the JSON text of the protocol's responses down to the byte: member order, which unset
 * members are left out, how numbers are printed and how strings are escaped. Small builders make
 * the epochs and tickets that several rows share, and written() turns a response into text that is
 * compared with a raw string literal. The pair response goes through a serializer of its own, so
 * its test calls that directly. The tests share no state; each builds its own values and output.
 */
#include "tamsel/protocol/responses.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tamsel::protocol {
namespace {

// Uses EXPECT_TRUE because gtest's ASSERT macros need a function that returns void. A failed write
// is recorded, and whatever text was appended is still returned, so the caller's comparison runs
// as well.
std::string written(const ApiResponse& response) {
    std::string out;
    EXPECT_TRUE(serialize_api_response(response, out).has_value());
    return out;
}

// Leaves blocks, undecided and marks unset, and the expected texts omit those three. Scrutiny is
// written even at 0, which gives {"lineage":"l1","counter":3,"scrutiny":0}.
Epoch small_epoch() { return {.lineage = "l1", .counter = 3, .scrutiny = 0}; }

// The numbers are nonzero and differ from one another, so a member that is dropped or written
// under another's name changes the text.
Epoch full_epoch() {
    return {.lineage = "9f2c", .counter = 7, .scrutiny = 2, .blocks = 4, .undecided = 5, .marks = 6};
}

// With both flags and the phash unset, the expected text still holds "scrutiny_bound":false but
// has neither mark_bound nor phash.
Ticket small_ticket() { return {.epoch = small_epoch(), .ttl_seconds = 60, .url_tag = "0123456789"}; }

// Whether an unset member appears is decided per member, not by one general rule. The heartbeat
// writes "paused":false while the lease leaves a false paused out; an empty results list is
// written as [] while an empty turn_on list vanishes; a max_distance of 0 is written while a
// requested_at of 0 is not. Changing how one member treats its default must therefore leave its
// neighbours alone.
TEST(Responses, EachDocumentIsWrittenByteForByte) {
    Ticket full_ticket = small_ticket();
    full_ticket.epoch = full_epoch();
    full_ticket.scrutiny_bound = true;
    full_ticket.mark_bound = true;
    full_ticket.phash = "00ff00ff00ff00ff";

    // The last row holds the largest 64-bit and 32-bit values. They must come out as plain digits:
    // a detour through a double would turn 18446744073709551615 into 18446744073709551616.
    const struct {
        const char* name;
        ApiResponse response;
        const char* expected;
    } cases[] = {
        {"classify without ticket", ClassifyResponse{Verdict::Conceal, Reason::PersonalizedScrutiny, {}},
         R"({"verdict":"conceal","reason":"personalized_scrutiny"})"},
        {"classify with small ticket",
         ClassifyResponse{Verdict::Allow, Reason::UserMarkedSafe, small_ticket()},
         R"({"verdict":"allow","reason":"user_marked_safe","ticket":{"epoch":{"lineage":"l1","counter":3,"scrutiny":0},"ttl_seconds":60,"scrutiny_bound":false,"url_tag":"0123456789"}})"},
        {"classify with full ticket", ClassifyResponse{Verdict::Block, Reason::ManualBlock, full_ticket},
         R"({"verdict":"block","reason":"manual_block","ticket":{"epoch":{"lineage":"9f2c","counter":7,"scrutiny":2,"blocks":4,"undecided":5,"marks":6},"ttl_seconds":60,"scrutiny_bound":true,"mark_bound":true,"url_tag":"0123456789","phash":"00ff00ff00ff00ff"}})"},
        {"mark without epoch", MarkResponse{"k", MarkOutcome::AlreadyMarked, {}},
         R"({"protocol_version":1,"idempotency_key":"k","outcome":"already_marked"})"},
        {"mark with epoch", MarkResponse{"k", MarkOutcome::Added, small_epoch()},
         R"({"protocol_version":1,"idempotency_key":"k","outcome":"added","epoch":{"lineage":"l1","counter":3,"scrutiny":0}})"},
        {"lookup empty", DecisionLookupResponse{}, R"({"protocol_version":1,"results":[]})"},
        {"lookup results", DecisionLookupResponse{{{"a", {}}, {"b", small_ticket()}}},
         R"({"protocol_version":1,"results":[{"id":"a"},{"id":"b","ticket":{"epoch":{"lineage":"l1","counter":3,"scrutiny":0},"ttl_seconds":60,"scrutiny_bound":false,"url_tag":"0123456789"}}]})"},
        {"link check",
         LinkCheckResponse{{{"x", LinkVerdict::Unknown, false, {}}, {"y", LinkVerdict::Block, true, 30}}, {}},
         R"({"protocol_version":1,"results":[{"id":"x","verdict":"unknown","host_found":false},{"id":"y","verdict":"block","host_found":true,"ttl_seconds":30}]})"},
        {"link check empty with epoch", LinkCheckResponse{{}, small_epoch()},
         R"({"protocol_version":1,"results":[],"epoch":{"lineage":"l1","counter":3,"scrutiny":0}})"},
        {"feedback plain", FeedbackResponse{"k", false, {}, {}},
         R"({"protocol_version":1,"idempotency_key":"k","duplicate":false})"},
        {"feedback with eviction", FeedbackResponse{"k", true, Eviction{"abcdef0123", {}, 4}, small_epoch()},
         R"({"protocol_version":1,"idempotency_key":"k","duplicate":true,"evict":{"url_tag":"abcdef0123","max_distance":4},"epoch":{"lineage":"l1","counter":3,"scrutiny":0}})"},
        {"feedback eviction with phash",
         FeedbackResponse{"k", false, Eviction{"t", "0000000000000001", 0}, {}},
         R"({"protocol_version":1,"idempotency_key":"k","duplicate":false,"evict":{"url_tag":"t","phash":"0000000000000001","max_distance":0}})"},
        {"heartbeat minimal", HeartbeatResponse{.minimum_extension_version = "1.2.0"},
         R"({"protocol_version":1,"compatibility":"compatible","minimum_extension_version":"1.2.0","heartbeat_interval_seconds":15,"paused":false})"},
        {"heartbeat full",
         HeartbeatResponse{.compatibility = Compatibility::Outdated,
                           .minimum_extension_version = "2",
                           .paused = true,
                           .protection = ProtectionState::OnHold,
                           .dev_log = true,
                           .show_undecided_images = true,
                           .epoch = small_epoch(),
                           .sites = SitesResponse{9, {}}},
         R"({"protocol_version":1,"compatibility":"outdated","minimum_extension_version":"2","heartbeat_interval_seconds":15,"paused":true,"protection":"on_hold","dev_log":true,"show_undecided_images":true,"epoch":{"lineage":"l1","counter":3,"scrutiny":0},"sites":{"revision":9}})"},
        {"lease minimal", LeaseResponse{small_epoch(), 5000, {}, false},
         R"({"protocol_version":1,"epoch":{"lineage":"l1","counter":3,"scrutiny":0},"lease_ms":5000})"},
        {"lease paused with policy", LeaseResponse{small_epoch(), 1, CachePolicy{true, 10, 20}, true},
         R"({"protocol_version":1,"epoch":{"lineage":"l1","counter":3,"scrutiny":0},"lease_ms":1,"cache_policy":{"require_http_freshness":true,"unpromised_trust_seconds":10,"rotating_trust_seconds":20},"paused":true})"},
        {"sites without turn-on", SitesResponse{42, {}}, R"({"revision":42})"},
        {"sites with turn-on",
         SitesResponse{42,
                       {{"example.com", SiteScope::Domain, 0},
                        {"a.b", SiteScope::Host, 1700000000},
                        {"c.d", SiteScope::Host, {}}}},
         R"({"revision":42,"turn_on":[{"key":"example.com","scope":"domain"},{"key":"a.b","scope":"host","requested_at":1700000000},{"key":"c.d","scope":"host"}]})"},
        {"widest numbers",
         LeaseResponse{
             {.lineage = "", .counter = 18446744073709551615ULL, .scrutiny = 18446744073709551615ULL},
             4294967295U,
             {},
             false},
         R"({"protocol_version":1,"epoch":{"lineage":"","counter":18446744073709551615,"scrutiny":18446744073709551615},"lease_ms":4294967295})"},
    };
    for (const auto& c : cases) {
        // The row's name is added to a failure, and EXPECT_EQ lets the remaining rows run, so one
        // pass shows every text that changed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(written(c.response), c.expected);
    }
}

// Covers the enum values 0 to 9 by casting the loop counter, so the bound has to be raised by hand
// when a reason is added.
TEST(Responses, EveryReasonIsWrittenWithItsVerdict) {
    for (std::uint8_t i = 0; i < 10; ++i) {
        const auto reason = static_cast<Reason>(i);
        const std::string text = written(ClassifyResponse{verdict_of(reason), reason, {}});
        SCOPED_TRACE(text);
        // The expected text is built from the same word() and verdict_of() calls, so this checks
        // the two-member shape rather than the spellings. For UserMarkedSafe it is
        // {"verdict":"allow","reason":"user_marked_safe"}.
        EXPECT_EQ(text, std::string(R"({"verdict":")") + std::string(core::word(verdict_of(reason))) +
                            R"(","reason":")" + std::string(core::word(reason)) + R"("})");
    }
}

TEST(Responses, StringsAreEscapedOnlyWhereNeeded) {
    // The text already in the string has to survive, because the serializer appends to its output
    // instead of replacing it.
    std::string out = "prefix";
    // Mixes characters that need an escape (quote, backslash, line feed, tab, 0x01 and 0x1F) with
    // two kinds that must pass unchanged: the slash and the two UTF-8 bytes of a non-ASCII letter.
    const MarkResponse response{"a\"b\\c\n\t\x01\x1f/\xC3\xA9", MarkOutcome::Added, {}};
    ASSERT_TRUE(serialize_api_response(response, out).has_value());
    EXPECT_EQ(out,
              "prefix"
              R"({"protocol_version":1,"idempotency_key":"a\"b\\c\n\t\u0001\u001f/)"
              "\xC3\xA9"
              R"(","outcome":"added"})");
}

TEST(Responses, PairResponse) {
    std::string out;
    // The quote inside the token shows that this serializer escapes its strings too: tok"en is
    // written as tok\"en.
    ASSERT_TRUE(serialize_pair_response({"tok\"en", "sess-1", 15}, out).has_value());
    EXPECT_EQ(
        out,
        R"({"protocol_version":1,"session_token":"tok\"en","session_id":"sess-1","heartbeat_interval_seconds":15})");
}

}  // namespace
}  // namespace tamsel::protocol
