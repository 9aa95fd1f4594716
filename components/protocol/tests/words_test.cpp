#include "tamsel/protocol/words.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tamsel::protocol {
namespace {

template <core::HasWords E>
void expect_round_trip(std::initializer_list<const char*> words) {
    ASSERT_EQ(core::words<E>().size(), words.size());
    std::size_t index = 0;
    for (const char* word : words) {
        SCOPED_TRACE(word);
        const auto value = core::parse_word<E>(word);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(static_cast<std::size_t>(*value), index);
        EXPECT_EQ(core::word(*value), word);
        std::string upper = word;
        upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
        EXPECT_FALSE(core::parse_word<E>(upper).has_value());
        EXPECT_FALSE(core::parse_word<E>(std::string(word) + " ").has_value());
        ++index;
    }
}

TEST(Words, EveryListRoundTripsInDeclaredOrder) {
    expect_round_trip<LinkVerdict>({"allow", "block", "unknown"});
    expect_round_trip<MarkOutcome>({"added", "already_marked"});
    expect_round_trip<Compatibility>({"compatible", "outdated", "incompatible"});
    expect_round_trip<ProtectionState>({"protected", "getting_ready", "paused", "on_hold", "not_protected"});
    expect_round_trip<FeedbackAction>({"block", "fine"});
    expect_round_trip<Surface>({"search", "feed"});
    expect_round_trip<PayloadForm>({"original", "reencoded"});
}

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
        EXPECT_EQ(domain::parse_reason(core::word(row.reason)), row.reason);
    }
}

}  // namespace
}  // namespace tamsel::protocol
