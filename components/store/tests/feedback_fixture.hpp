#pragma once
// Pictures to give feedback on, and a fixture that records them and reads back what feedback did.

#include <gtest/gtest.h>

#include <string>

#include "tamsel/domain/testing/digests.hpp"
#include "tamsel/store/feedback.hpp"
#include "tamsel/store/preferences.hpp"
#include "taught_state_fixture.hpp"

namespace tamsel::store::testing {

inline const std::string k_profile = "local-default";

// A picture's digest as its rows hold it, and as the store is handed it.
inline std::string sha_of(char c) { return std::string(64, c); }
inline domain::Sha256Digest digest_of(char c) { return domain::testing::repeated_digest(c); }

// A classified picture on a page: each of its five block subjects is distinct, and its media URL
// normalises by dropping the query and its page URL by dropping the fragment.
inline FeedbackSubject picture(char sha, std::string media_url = "https://img.example/p.jpg?w=200",
                               std::string page_url = "https://site.example/post#top") {
    FeedbackSubject subject;
    subject.media_sha256 = digest_of(sha);
    subject.media_url = std::move(media_url);
    subject.page_url = std::move(page_url);
    subject.content_item_id = std::string("post-") + sha;
    subject.perceptual_hash = domain::PerceptualHash{0x0f0f0f0f00000000ULL | static_cast<unsigned char>(sha)};
    subject.context.title = "A page";
    subject.context.hashtags = {"#one"};
    subject.context.content_item_id = subject.content_item_id;
    subject.hosts = {{"cdn.example", domain::HostRole::Linked}};
    domain::Trace trace;
    trace.subject.media_url = subject.media_url;
    trace.subject.page_url = subject.page_url;
    trace.subject.image_bytes = 1000;
    trace.subject.image_sha256 = subject.media_sha256;
    trace.stages.push_back({domain::Stage::Mark, {domain::Skipped{}}});
    subject.trace = trace;
    subject.features = {domain::Feature::BroadNsfw, domain::Feature::SexualActivity};
    return subject;
}

inline FeedbackInput block(FeedbackSubject subject, std::string key,
                           std::optional<FeedbackReason> reason = std::nullopt) {
    return {BlockFeedback{std::move(subject), reason}, k_profile, std::move(key)};
}
inline FeedbackInput fine(FeedbackSubject subject, std::string key) {
    return {FineFeedback{std::move(subject)}, k_profile, std::move(key)};
}
inline FeedbackInput undo(std::string target, std::string key) {
    return {UndoFeedback{std::move(target)}, k_profile, std::move(key)};
}

class FeedbackTest : public TaughtStateTest {
protected:
    void SetUp() override {
        TaughtStateTest::SetUp();
        for (char c : {'a', 'b', 'c'}) record_asset(sha_of(c));
    }

    FeedbackOutcome feed(const FeedbackInput& input) {
        auto outcome = record_feedback(*store, input);
        EXPECT_TRUE(outcome.has_value()) << to_string(outcome.error());
        return outcome.has_value() ? *outcome : FeedbackOutcome{};
    }

    StoreError refused(const FeedbackInput& input) {
        auto outcome = record_feedback(*store, input);
        EXPECT_FALSE(outcome.has_value());
        return outcome.has_value() ? StoreError{} : outcome.error();
    }

    // (kind, value, page, source) of every override, in id order.
    std::vector<std::vector<std::optional<std::string>>> overrides() {
        std::vector<std::vector<std::optional<std::string>>> out;
        for (const Cells& row : rows_of(db::ManualOverrides::table))
            out.push_back({row[1], row[2], row[3], row[6]});
        return out;
    }

    std::map<domain::Feature, FeatureCounts> counters() {
        auto counts = feature_counters_for_profile(*store, k_profile);
        EXPECT_TRUE(counts.has_value());
        return counts.has_value() ? *counts : std::map<domain::Feature, FeatureCounts>{};
    }

    std::uint64_t preference_revision() {
        auto revision = preference_revision_for_profile(*store, k_profile);
        EXPECT_TRUE(revision.has_value());
        return revision.value_or(0);
    }
};

}  // namespace tamsel::store::testing
