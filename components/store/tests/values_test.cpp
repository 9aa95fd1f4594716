/*
 * Guards the text under which enumeration values are stored, since files already written can only
 * be read while the words stay the same. Values go out through core::word and come back through
 * word_from_column, literal spellings catch a renamed word, and text that matches no word must
 * come back as a corrupt-store error.
 */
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

// Casts 0 to count - 1 to E, so the enumerators must be contiguous from zero; a new one goes
// untested until its count below is raised.
template <class E>
void round_trip(int count) {
    for (int i = 0; i < count; ++i) {
        auto value = static_cast<E>(i);
        auto word = core::word(value);
        SCOPED_TRACE(std::string(word));
        auto back = word_from_column<E>(word);
        // Ends this call before an empty result is dereferenced; the caller's remaining round
        // trips still run.
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, value);
    }
}

TEST(StoredWords, EveryMemberRoundTrips) {
    round_trip<Feature>(10);
    round_trip<FeedbackReason>(4);
    round_trip<FeedbackKind>(3);
    round_trip<HostRole>(2);
    round_trip<BrowserFamily>(3);
    round_trip<ActivationReason>(2);
    round_trip<Capability>(3);
    round_trip<Verdict>(3);
    round_trip<Reason>(10);
    // A round trip still passes when writer and reader change a word together, so these spellings
    // are fixed literally.
    EXPECT_EQ(core::word(Feature::NonsexualContext), "nonsexual_context");
    EXPECT_EQ(core::word(Reason::EvidenceUnavailable), "evidence_unavailable");
    EXPECT_EQ(core::word(Capability::ContextExtraction), "context_extraction");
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

// Matching is exact: `promote ` fails on its trailing space although `promote` is a word, and
// empty text is an error, not a default.
TEST(StoredWords, UnknownStoredWordsAreCorruptWithTheTextQuoted) {
    EXPECT_EQ(word_from_column<FeedbackReason>("Pornography").error(), StoreError::corrupt("unknown stored value `Pornography`"));
    EXPECT_EQ(word_from_column<FeedbackReason>("").error(), StoreError::corrupt("unknown stored value ``"));
    EXPECT_EQ(word_from_column<ActivationReason>("promote ").error(), StoreError::corrupt("unknown stored value `promote `"));
    EXPECT_EQ(word_from_column<BrowserFamily>("edge").error(), StoreError::corrupt("unknown stored value `edge`"));
}

// The wording depends on the number of words: three give a list after "one of", two are joined by
// "or".
TEST(StoredWords, WordReadersNameWhatTheyExpect) {
    EXPECT_EQ(core::unknown_variant("video", core::words<Capability>()),
              "unknown variant `video`, expected one of `image_filtering`, `context_extraction`, `feedback`");
    EXPECT_EQ(core::unknown_variant("other", core::words<HostRole>()), "unknown variant `other`, expected `linked` or `contextual`");
}

}  // namespace
}  // namespace tamsel::store
