/*
 * Pins the words and byte values of the domain enumerations, together with the tables derived from
 * them. Expected lists are written in declared order, so a word's position is also its byte value,
 * and moving an entry changes what the test demands. The later tests build on the same numbering:
 * verdicts and display names are indexed by Reason, and SkipReason packs a Reason into its own
 * byte.
 */
#include <gtest/gtest.h>

#include <string>

#include "tamsel/core/testing/words.hpp"
#include "tamsel/domain/browser.hpp"
#include "tamsel/domain/evidence.hpp"
#include "tamsel/domain/feature.hpp"
#include "tamsel/domain/feedback_reason.hpp"
#include "tamsel/domain/page_context.hpp"
#include "tamsel/domain/readings.hpp"
#include "tamsel/domain/resolver.hpp"
#include "tamsel/domain/site_scope.hpp"
#include "tamsel/domain/stage.hpp"
#include "tamsel/domain/verdict.hpp"

namespace tamsel::domain {
namespace {

// Every byte value of an enumeration has its word, the words parse back to the same value, and
// the word list is exactly the expected one in byte order.
template <class Enum>
void expect_words(const std::vector<std::string>& words) {
    // The index serves as the byte value: with Verdict, `block` at position 1 must be the word of
    // the value 1, and must parse back to it.
    for (std::size_t i = 0; i < words.size(); ++i) {
        SCOPED_TRACE(words[i]);
        const auto value = static_cast<Enum>(i);
        EXPECT_EQ(core::word(value), words[i]);
        EXPECT_EQ(core::parse_word<Enum>(words[i]), value);
    }
    EXPECT_EQ(core::parse_word<Enum>(""), std::nullopt);
    // A known word with one character in front, such as `Xallow`, must not parse. Calling front()
    // requires a list that is not empty.
    EXPECT_EQ(core::parse_word<Enum>("X" + words.front()), std::nullopt);
}

TEST(Words, EveryEnumerationRoundTrips) {
    expect_words<Verdict>({"allow", "block", "conceal"});
    // This order is relied on again below: the verdict table, the display names and the bytes of
    // SkipReason all count reasons from 0 to 9 in this sequence.
    expect_words<Reason>({"dns_blocked_domain", "manual_block", "marqo_clearly_sfw", "nudenet_exposed_anatomy",
                          "marqo_nsfw_with_text_signal", "user_marked_safe", "clean_after_full_cascade",
                          "personalized_scrutiny", "undecided", "evidence_unavailable"});
    expect_words<Feature>({"broad_nsfw", "pornographic_content", "explicit_anatomical_exposure",
                           "covered_intimate_anatomy", "sexual_activity", "sexualized_clothing", "suggestive_acts",
                           "adult_content_promotion", "subscription_solicitation", "nonsexual_context"});
    expect_words<Stage>({"mark", "override", "dns", "marqo", "text", "nudenet", "scrutiny"});
    expect_words<SkipKind>({"decided_earlier", "no_hosts", "not_configured", "outranked_by_mark"});
    // The first seven words match those of Stage, value for value; `scrutiny_review` is an eighth
    // that has no stage.
    expect_words<EvidenceKind>({"mark", "override", "dns", "marqo", "text", "nudenet", "scrutiny", "scrutiny_review"});
    expect_words<OutcomeStatus>({"ran", "skipped", "failed"});
    expect_words<EvidenceState>({"present", "absent", "unknown"});
    expect_words<SubjectKind>({"exact_media", "media_url", "content_item", "image_on_page", "near_duplicate"});
    expect_words<ScrutinyOutcome>({"normal", "elevated"});
    expect_words<TextMode>({"off", "shadow", "active"});
    expect_words<TextOutcome>({"skipped_rules_present", "skipped_no_text", "below", "hint", "signal", "unavailable",
                               "failed"});
    expect_words<HostRole>({"linked", "contextual"});
}

using core::testing::expect_words_in_order;

// The vocabulary that the wire and the store share has no named readers: its word table is its form.
TEST(Words, SharedVocabularyRoundTripsInDeclaredOrder) {
    expect_words_in_order<SiteScope>({"domain", "host"});
    expect_words_in_order<FeedbackReason>(
        {"pornography", "pornography_promotion", "sexualized_clothing", "sexualized_behavior"});
    expect_words_in_order<Capability>({"image_filtering", "context_extraction", "feedback"});
    expect_words_in_order<BrowserFamily>({"firefox", "chromium", "safari"});
    expect_words_in_order<ResolverChoice>(
        {"adguard-family", "cleanbrowsing-family", "opendns-familyshield", "cloudflare-family", "off"});
}

// Each word here differs from a valid one only in its capital first letter.
TEST(Words, WordsAreCaseSensitive) {
    EXPECT_EQ(core::parse_word<Verdict>("Allow"), std::nullopt);
    EXPECT_EQ(core::parse_word<HostRole>("Linked"), std::nullopt);
    EXPECT_EQ(core::parse_word<TextMode>("Shadow"), std::nullopt);
}

TEST(VerdictOf, FollowsTheFixedTable) {
    // Verdict bytes by Reason: 0 is allow, 1 block, 2 conceal. Index 4,
    // `marqo_nsfw_with_text_signal`, expects 1, and index 7, `personalized_scrutiny`, expects 2.
    // If kReasonCount grows, entries not added here are filled with 0 and so read as allow, and
    // those in the display array become null pointers; both need a new entry in the same place.
    const std::uint8_t expected[kReasonCount] = {1, 1, 0, 1, 1, 0, 0, 2, 2, 2};
    const char* display[kReasonCount] = {"DnsBlockedDomain",      "ManualBlock",         "MarqoClearlySfw",
                                         "NudenetExposedAnatomy", "MarqoNsfwWithTextSignal", "UserMarkedSafe",
                                         "CleanAfterFullCascade", "PersonalizedScrutiny", "Undecided",
                                         "EvidenceUnavailable"};
    for (std::size_t i = 0; i < kReasonCount; ++i) {
        const auto reason = static_cast<Reason>(i);
        EXPECT_EQ(static_cast<std::uint8_t>(verdict_of(reason)), expected[i]) << core::word(reason);
        EXPECT_EQ(display_name(reason), display[i]);
    }
    EXPECT_EQ(display_name(Verdict::Allow), "Allow");
    EXPECT_EQ(display_name(Verdict::Block), "Block");
    EXPECT_EQ(display_name(Verdict::Conceal), "Conceal");
}

TEST(SkipReason, ByteValuesAndKinds) {
    // Bytes 0 to 9 are the reasons themselves: byte 3 means decided earlier by
    // `nudenet_exposed_anatomy`. The bound is a plain number, so it has to follow the count of
    // reasons.
    for (std::uint8_t byte = 0; byte < 10; ++byte) {
        const auto reason = SkipReason::from_byte(byte);
        ASSERT_TRUE(reason.has_value());
        EXPECT_EQ(reason->kind(), SkipKind::DecidedEarlier);
        EXPECT_EQ(reason->decided_by(), static_cast<Reason>(byte));
        EXPECT_EQ(*reason, SkipReason::decided_earlier(static_cast<Reason>(byte)));
    }
    // The remaining kinds take the bytes directly after the reasons. These are not SkipKind
    // values: NoHosts is 1 there but 10 here.
    EXPECT_EQ(SkipReason::no_hosts().byte(), 10);
    EXPECT_EQ(SkipReason::not_configured().byte(), 11);
    EXPECT_EQ(SkipReason::outranked_by_mark().byte(), 12);
    EXPECT_EQ(SkipReason::no_hosts().kind(), SkipKind::NoHosts);
    EXPECT_EQ(SkipReason::not_configured().kind(), SkipKind::NotConfigured);
    EXPECT_EQ(SkipReason::outranked_by_mark().kind(), SkipKind::OutrankedByMark);
    // Only bytes that hold a reason have a decider.
    EXPECT_EQ(SkipReason::outranked_by_mark().decided_by(), std::nullopt);
    // The first byte past the last kind is refused.
    EXPECT_EQ(SkipReason::from_byte(13), std::nullopt);
}

}  // namespace
}  // namespace tamsel::domain
