#include "store_test_support.hpp"
#include "tamsel/store/stored_words.hpp"
#include "tamsel/store/values.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tamsel::store {
namespace {

TEST(DatabaseIntegers, GoingInAndComingOut) {
    EXPECT_EQ(*to_db_integer(0), 0);
    EXPECT_EQ(*to_db_integer(9'223'372'036'854'775'807ULL), INT64_MAX);
    EXPECT_EQ(to_db_integer(9'223'372'036'854'775'808ULL).error(),
              StoreError::invalid("9223372036854775808 does not fit a database integer"));
    EXPECT_EQ(to_db_integer(UINT64_MAX).error(),
              StoreError::invalid("18446744073709551615 does not fit a database integer"));
    EXPECT_EQ(capped_now(UINT64_MAX), INT64_MAX);
    EXPECT_EQ(capped_now(1'700'000'000), 1'700'000'000);

    EXPECT_EQ(time_from_column(-5), 0u);
    EXPECT_EQ(time_from_column(42), 42u);
    EXPECT_EQ(unsigned_from_column(-1).error(), StoreError::corrupt("negative integer -1"));
    EXPECT_EQ(*unsigned_from_column(INT64_MAX), 9'223'372'036'854'775'807ULL);
    EXPECT_EQ(*u32_from_column(4'294'967'295), 4'294'967'295u);
    EXPECT_EQ(u32_from_column(4'294'967'296).error(), StoreError::corrupt("integer 4294967296 out of range"));
    EXPECT_EQ(u32_from_column(-1).error(), StoreError::corrupt("integer -1 out of range"));
    EXPECT_TRUE(flag_from_column(2));
    EXPECT_TRUE(flag_from_column(-1));
    EXPECT_FALSE(flag_from_column(0));
}

TEST(Digests, HandedInDigestsAreCheckedAndLowered) {
    const std::string upper = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
    EXPECT_EQ(*parse_sha256_hex(upper), "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789");
    const StoreError refused = StoreError::invalid("a SHA-256 digest is 64 hexadecimal characters");
    EXPECT_EQ(parse_sha256_hex(upper.substr(1)).error(), refused);
    EXPECT_EQ(parse_sha256_hex(upper + "0").error(), refused);
    EXPECT_EQ(parse_sha256_hex(std::string(63, 'a') + "g").error(), refused);
    EXPECT_EQ(parse_sha256_hex("").error(), refused);
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(StorableUrl, LongUrlsAreRefusedOrDigested) {
    const std::string short_url = "https://example.test/a.jpg";
    EXPECT_EQ(*storable_url(short_url), short_url);
    const std::string at_limit = "https://e.test/" + std::string(2048 - 15, 'x');
    ASSERT_EQ(at_limit.size(), 2048u);
    EXPECT_EQ(*storable_url(at_limit), at_limit);
    EXPECT_EQ(storable_url(at_limit + "y").error(), StoreError::invalid("URL is 2049 bytes; the limit is 2048"));

    const std::string data = "data:image/png;base64," + std::string(3000, 'A');
    EXPECT_EQ(*storable_url(data), "data:image/png;base64,sha256:" + sha256_hex(data));

    // A head longer than 100 bytes is cut, never inside a character: "é" is two bytes at 99 and 100.
    std::string long_head = "data:" + std::string(94, 'h') + "\xC3\xA9" + "tail" + std::string(3000, 'z');
    auto stored = storable_url(long_head);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, "data:" + std::string(94, 'h') + ",sha256:" + sha256_hex(long_head));
    // Upper-case "DATA:" is not a data URL here.
    EXPECT_EQ(storable_url("DATA:" + std::string(3000, 'A')).error().code, StoreErrorCode::Invalid);
}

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
