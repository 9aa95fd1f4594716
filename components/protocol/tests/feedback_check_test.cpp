/*
 * Checks the rules for feedback requests and for the two follow-ups, undo and reason. The main
 * table edits one valid request per row and compares the outcome with the exact error expected, or
 * with none. The follow-ups are built in place and go through one validator name, which tests the
 * version before the key.
 */
#include <gtest/gtest.h>

#include "tamsel/protocol/feedback.hpp"
#include "test_text.hpp"

namespace tamsel::protocol {
namespace {

using testing::ascii;
using testing::hex;
using testing::wide;

// A block without a reason, leaving the digest, URLs and item id unset. The first row passes it
// unchanged, which shows that those members are optional.
FeedbackRequest valid_feedback() {
    FeedbackRequest r;
    r.protocol_version = 1;
    r.idempotency_key = hex(32);
    r.action = FeedbackAction::Block;
    return r;
}

TEST(FeedbackRequestCheck, RulesInOrder) {
    const struct {
        const char* name;
        // A function pointer, so the row's lambda must not capture anything.
        void (*change)(FeedbackRequest&);
        std::optional<ValidationError> expected;
    } cases[] = {
        {"block without reason", [](FeedbackRequest&) {}, std::nullopt},
        {"block with reason", [](FeedbackRequest& r) { r.reason = FeedbackReason::SexualizedClothing; },
         std::nullopt},
        {"fine without reason", [](FeedbackRequest& r) { r.action = FeedbackAction::Fine; }, std::nullopt},
        {"fine with reason",
         [](FeedbackRequest& r) {
             // The reason itself is a valid one; it is refused only because the action is not a
             // block. The same kind of value passes in the second row.
             r.action = FeedbackAction::Fine;
             r.reason = FeedbackReason::Pornography;
         },
         ValidationError::of(ValidationKind::ReasonWithoutBlock)},
        {"version before key",
         [](FeedbackRequest& r) {
             // Both members are wrong, and the version must be the one reported.
             r.protocol_version = 3;
             r.idempotency_key = "X";
         },
         ValidationError::unsupported_version(3)},
        {"uppercase key", [](FeedbackRequest& r) { r.idempotency_key = "ABCDEF0123456789ABCDEF0123456789"; },
         ValidationError::not_hex("idempotency_key", 32)},
        {"31-character key", [](FeedbackRequest& r) { r.idempotency_key = hex(31); },
         ValidationError::not_hex("idempotency_key", 32)},
        {"33-character key", [](FeedbackRequest& r) { r.idempotency_key = hex(33); },
         ValidationError::not_hex("idempotency_key", 32)},
        {"digest given and right", [](FeedbackRequest& r) { r.image_sha256 = hex(64); }, std::nullopt},
        {"uppercase digest", [](FeedbackRequest& r) { r.image_sha256 = "A" + hex(63); },
         ValidationError::not_hex("image_sha256", 64)},
        {"media_url 2048", [](FeedbackRequest& r) { r.media_url = wide(2048); }, std::nullopt},
        {"media_url 2049", [](FeedbackRequest& r) { r.media_url = wide(2049); },
         ValidationError::too_long("media_url", 2048)},
        {"page_url 2049", [](FeedbackRequest& r) { r.page_url = ascii(2049); },
         ValidationError::too_long("page_url", 2048)},
        {"item id 513", [](FeedbackRequest& r) { r.content_item_id = wide(513); },
         ValidationError::too_long("content_item_id", 512)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FeedbackRequest request = valid_feedback();
        c.change(request);
        const Validated result = validate_feedback_request(request);
        if (c.expected) {
            // Stops the test before `error()` is read from a result that holds none.
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), *c.expected);
        } else {
            EXPECT_TRUE(result.has_value());
        }
    }
}

TEST(FeedbackFollowupCheck, VersionThenKey) {
    EXPECT_TRUE(validate_feedback_followup(FeedbackUndoRequest{1, hex(32)}).has_value());
    EXPECT_TRUE(
        validate_feedback_followup(FeedbackReasonRequest{1, hex(32), FeedbackReason::SexualizedBehavior})
            .has_value());
    // The key is bad as well, so this fixes the order: an unsupported version hides the faults
    // behind it.
    EXPECT_EQ(validate_feedback_followup(FeedbackUndoRequest{2, "bad"}).error(),
              ValidationError::unsupported_version(2));
    EXPECT_EQ(
        validate_feedback_followup(FeedbackReasonRequest{1, hex(31), FeedbackReason::Pornography}).error(),
        ValidationError::not_hex("idempotency_key", 32));
    // 32 characters is the right length, so only the test of the alphabet can refuse this key.
    EXPECT_EQ(validate_feedback_followup(FeedbackUndoRequest{1, std::string(32, 'G')}).error(),
              ValidationError::not_hex("idempotency_key", 32));
}

}  // namespace
}  // namespace tamsel::protocol
