#include "store_test_support.hpp"
#include "tamsel/core/testing/words.hpp"
#include "tamsel/store/epoch.hpp"
#include "tamsel/store/preferences.hpp"
#include "tamsel/store/site_switches.hpp"
#include "tamsel/store/stored_words.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tamsel::store {
namespace {

template <class E, class W, class R>
void round_trip(int count, W write, R read) {
    for (int i = 0; i < count; ++i) {
        auto value = static_cast<E>(i);
        auto word = write(value);
        SCOPED_TRACE(std::string(word));
        auto back = read(word);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, value);
    }
}

TEST(StoredWords, EveryMemberRoundTrips) {
    round_trip<Feature>(10, feature_to_string, feature_from_column);
    round_trip<FeedbackReason>(4, feedback_reason_to_string, feedback_reason_from_column);
    round_trip<FeedbackKind>(3, feedback_kind_to_string, feedback_kind_from_column);
    round_trip<HostRole>(2, host_role_to_string, host_role_from_column);
    round_trip<BrowserFamily>(3, browser_family_to_string, browser_family_from_column);
    round_trip<ActivationReason>(2, activation_reason_name, activation_reason_from_column);
    round_trip<Capability>(3, capability_to_string, capability_from_column);
    round_trip<Verdict>(3, verdict_to_string, verdict_from_word);
    round_trip<Reason>(10, reason_to_string, reason_from_word);
    EXPECT_EQ(feature_to_string(Feature::NonsexualContext), "nonsexual_context");
    EXPECT_EQ(reason_to_string(Reason::EvidenceUnavailable), "evidence_unavailable");
    EXPECT_EQ(capability_to_string(Capability::ContextExtraction), "context_extraction");
}

using core::testing::expect_words_in_order;

// The words are the bytes in the file.
TEST(StoredWords, TheStoresOwnEnumerationsKeepTheirWords) {
    expect_words_in_order<FeedbackKind>({"block", "fine", "undo"});
    expect_words_in_order<ActivationReason>({"promote", "rollback"});
    expect_words_in_order<TurnOnState>({"pending", "conflict"});
    expect_words_in_order<SiteOffKind>({"off", "on"});
    expect_words_in_order<PolicyChangeKind>({"block", "remove"});
    expect_words_in_order<ExampleLabel>({"rejected", "accepted"});
}

TEST(StoredWords, UnknownStoredWordsAreCorruptWithTheTextQuoted) {
    EXPECT_EQ(feedback_reason_from_column("Pornography").error(), StoreError::corrupt("unknown stored value `Pornography`"));
    EXPECT_EQ(feedback_reason_from_column("").error(), StoreError::corrupt("unknown stored value ``"));
    EXPECT_EQ(activation_reason_from_column("promote ").error(), StoreError::corrupt("unknown stored value `promote `"));
    EXPECT_EQ(browser_family_from_column("edge").error(), StoreError::corrupt("unknown stored value `edge`"));
}

TEST(StoredWords, WordReadersNameWhatTheyExpect) {
    EXPECT_EQ(capability_from_word("video").error(),
              "unknown variant `video`, expected one of `image_filtering`, `context_extraction`, `feedback`");
    EXPECT_EQ(host_role_from_word("other").error(), "unknown variant `other`, expected `linked` or `contextual`");
}

}  // namespace
}  // namespace tamsel::store
