/*
 * Fixes the wire words of the protocol's enums and the verdict that belongs to each reason. The
 * first test spells the words out as literals, one list per enum; the second walks a table of
 * reasons and takes each one to its word and back.
 */
#include "tamsel/protocol/words.hpp"

#include "tamsel/core/testing/words.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tamsel::protocol {
namespace {

using core::testing::expect_words_in_order;

// These words appear in the JSON, so respelling one changes the protocol. Their order in a list
// counts too.
TEST(Words, EveryListRoundTripsInDeclaredOrder) {
    expect_words_in_order<LinkVerdict>({"allow", "block", "unknown"});
    expect_words_in_order<MarkOutcome>({"added", "already_marked"});
    expect_words_in_order<Compatibility>({"compatible", "outdated", "incompatible"});
    expect_words_in_order<ProtectionState>({"protected", "getting_ready", "paused", "on_hold", "not_protected"});
    expect_words_in_order<FeedbackAction>({"block", "fine"});
    expect_words_in_order<Surface>({"search", "feed"});
    expect_words_in_order<PayloadForm>({"original", "reencoded"});
}

// The verdicts are written out by hand, so moving a reason to another verdict has to be repeated
// here.
TEST(Words, EachReasonGoesWithOneVerdictAndItsWord) {
    const struct {
        Reason reason;
        Verdict verdict;
    } table[] = {
        {Reason::DnsBlockedDomain, Verdict::Block},
        {Reason::ManualBlock, Verdict::Block},
        {Reason::MarqoClearlySfw, Verdict::Allow},
        {Reason::NudenetExposedAnatomy, Verdict::Block},
        {Reason::MarqoNsfwWithTextSignal, Verdict::Block},
        {Reason::UserMarkedSafe, Verdict::Allow},
        {Reason::CleanAfterFullCascade, Verdict::Allow},
        {Reason::PersonalizedScrutiny, Verdict::Conceal},
        {Reason::Undecided, Verdict::Conceal},
        {Reason::EvidenceUnavailable, Verdict::Conceal},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(core::word(row.reason));
        EXPECT_EQ(verdict_of(row.reason), row.verdict);
        // Parsing must give back the same reason, which would fail if two reasons shared a word.
        EXPECT_EQ(core::parse_word<Reason>(core::word(row.reason)), row.reason);
    }
}

}  // namespace
}  // namespace tamsel::protocol
