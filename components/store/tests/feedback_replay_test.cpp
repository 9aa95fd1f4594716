/*
 * Checks what the store answers when feedback is repeated, given a reason later, undone or read
 * back. The tests send requests through the fixture's feed, which expects success, or refused,
 * which expects an error, and identify each request by its idempotency key. Many take a state()
 * snapshot of the tables first and compare it afterwards, so a replay or a refusal has to leave
 * every row as it was. The order of calls inside a test matters, since later expectations count
 * the events and revisions left by earlier ones.
 */
#include <gtest/gtest.h>

#include "feedback_fixture.hpp"
#include "tamsel/store/feedback.hpp"

namespace tamsel::store {
namespace {

using testing::block;
using testing::fine;
using testing::k_profile;
using testing::picture;
using testing::digest_of;
using testing::sha_of;
using testing::Tables;
using testing::undo;

using Counts = std::map<domain::Feature, FeatureCounts>;

class FeedbackReplayTest : public testing::FeedbackTest {
protected:
    // The error text is streamed only when the expectation fails, so error() is not read on a
    // success. After a failure the caller gets a default ReasonOutcome and the test runs on.
    ReasonOutcome give_reason(const std::string& event_id, FeedbackReason reason) {
        auto outcome = set_feedback_reason(*store, k_profile, event_id, reason);
        EXPECT_TRUE(outcome.has_value()) << to_string(outcome.error());
        return outcome.has_value() ? *outcome : ReasonOutcome{};
    }
};

TEST_F(FeedbackReplayTest, KeysOfOneTo128BytesAreAcceptedOthersRefusedBeforeAnything) {
    Tables before = state();
    // These lengths sit just outside the accepted range of 1 to 128, one at each end.
    for (std::size_t length : {std::size_t{0}, std::size_t{129}}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(refused(block(picture('a'), std::string(length, 'k'))),
                  StoreError::invalid("an idempotency key is 1 to 128 bytes"));
    }
    EXPECT_EQ(state(), before);
    // The longest accepted key comes after the snapshot comparison because this call does write.
    EXPECT_FALSE(feed(block(picture('a'), std::string(128, 'k'))).replayed);
}

TEST_F(FeedbackReplayTest, ABlockReplaysWithoutItsLaterReasonAndConflictsWithAnother) {
    auto first = feed(block(picture('a'), "k1"));
    auto reasoned = give_reason(first.event.event_id, FeedbackReason::Pornography);
    EXPECT_FALSE(reasoned.unchanged);
    Tables before = state();

    // The stored event has gained a reason since k1 was first used. A repeat of the original
    // request, with no reason, and a repeat naming the reason now stored both count as the same
    // request, and both get the event as it stands now rather than as it was first returned.
    for (std::optional<FeedbackReason> reason :
         {std::optional<FeedbackReason>(), std::optional(FeedbackReason::Pornography)}) {
        auto again = feed(block(picture('a'), "k1", reason));
        EXPECT_TRUE(again.replayed);
        EXPECT_EQ(again.event, reasoned.event);
        EXPECT_EQ(again.event.reason, FeedbackReason::Pornography);
        EXPECT_EQ(again.policy_revision, first.policy_revision);
    }
    // Each of the next three requests reuses k1 with one thing changed: the reason, the kind of
    // feedback, then the picture. Each must be refused with this same error.
    const StoreError conflict =
        StoreError::conflict("idempotency key `k1` was already used for a different request");
    EXPECT_EQ(refused(block(picture('a'), "k1", FeedbackReason::SexualizedBehavior)), conflict);
    EXPECT_EQ(refused(fine(picture('a'), "k1")), conflict);
    EXPECT_EQ(refused(block(picture('b'), "k1")), conflict);
    // The snapshot was taken before the two replays, so this covers them as well as the three
    // conflicts.
    EXPECT_EQ(state(), before);
}

TEST_F(FeedbackReplayTest, ThePicturesDigestIsTakenInEitherCase) {
    FeedbackSubject upper = picture('a');
    // Only the digest's spelling differs from picture('a'): 64 uppercase letters in place of 64
    // lowercase ones.
    upper.media_sha256 = domain::testing::hex_digest(std::string(64, 'A'));
    auto hidden = feed(block(upper, "k1"));
    EXPECT_EQ(hidden.event.subject.media_sha256, digest_of('a'));
    EXPECT_EQ(rows_of(db::FeedbackEvents::table).front()[5], sha_of('a'));  // stored lowercase
    // The first request used the uppercase spelling and this one the lowercase. If the two did not
    // compare equal, k1 would be refused as a conflict instead of replaying.
    EXPECT_TRUE(feed(block(picture('a'), "k1")).replayed);
}

TEST_F(FeedbackReplayTest, UndoReplaysUnderItsKeyAndIsFinal) {
    auto hidden = feed(block(picture('a'), "k1"));
    auto undone = feed(undo(hidden.event.event_id, "k2"));
    Tables before = state();

    // The event is already undone by now, yet the same key returns the first undo. Only a new key,
    // such as k3 below, gets the "already undone" error, so a client can safely repeat a request
    // whose answer it lost.
    auto again = feed(undo(hidden.event.event_id, "k2"));
    EXPECT_TRUE(again.replayed);
    EXPECT_EQ(again.event, undone.event);

    const std::string& id = hidden.event.event_id;
    EXPECT_EQ(refused(undo(id, "k3")),
              StoreError::conflict("feedback event `" + id + "` was already undone"));
    EXPECT_EQ(refused(undo(undone.event.event_id, "k4")),
              StoreError::invalid("an undo cannot itself be undone; send the feedback again"));
    EXPECT_EQ(refused(undo("ffff", "k5")), StoreError::invalid("unknown feedback event `ffff`"));
    // k2 belongs to the undo, so keys are shared between kinds of feedback: a block cannot take
    // one that an undo has used.
    EXPECT_EQ(refused(block(picture('a'), "k2")),
              StoreError::conflict("idempotency key `k2` was already used for a different request"));
    // Another profile gets the same answer for a real event id as for one that does not exist.
    EXPECT_EQ(refused(FeedbackInput{UndoFeedback{id}, "someone-else", "k6"}),
              StoreError::invalid("unknown feedback event `" + id + "`"));
    EXPECT_EQ(state(), before);
}

TEST_F(FeedbackReplayTest, CountersFollowTheReasonAndTheUndoTakesBackWhatIsCountedNow) {
    auto hidden = feed(block(picture('a'), "k1", FeedbackReason::Pornography));
    // In each triple the first number counts blocks, the second counts "fine" and the third counts
    // reasons. The picture's own two features get {1, 0, 0} from the block, while Pornography adds
    // {0, 0, 1} to PornographicContent, a feature the picture itself does not carry.
    EXPECT_EQ(counters(), (Counts{{domain::Feature::BroadNsfw, {1, 0, 0}},
                                  {domain::Feature::PornographicContent, {0, 0, 1}},
                                  {domain::Feature::SexualActivity, {1, 0, 0}}}));
    EXPECT_EQ(preference_revision(), 1u);

    auto changed = give_reason(hidden.event.event_id, FeedbackReason::SexualizedBehavior);
    EXPECT_FALSE(changed.unchanged);
    EXPECT_EQ(changed.event.reason, FeedbackReason::SexualizedBehavior);
    // The reason's count moves from PornographicContent to SuggestiveActs, and the emptied feature
    // leaves the map instead of staying at {0, 0, 0}. The block's own counts are not added a
    // second time.
    EXPECT_EQ(counters(), (Counts{{domain::Feature::BroadNsfw, {1, 0, 0}},
                                  {domain::Feature::SexualActivity, {1, 0, 0}},
                                  {domain::Feature::SuggestiveActs, {0, 0, 1}}}));
    EXPECT_EQ(preference_revision(), 2u);

    // Giving the reason that is already stored must write nothing, not even a new preference
    // revision.
    Tables before = state();
    auto same = give_reason(hidden.event.event_id, FeedbackReason::SexualizedBehavior);
    EXPECT_TRUE(same.unchanged);
    EXPECT_EQ(same.event, changed.event);
    EXPECT_EQ(state(), before);

    // The undo has to subtract the reason held now, SuggestiveActs, and not the one the block was
    // sent with. Otherwise SuggestiveActs would keep its count and the map would not be empty.
    feed(undo(hidden.event.event_id, "k2"));
    EXPECT_TRUE(counters().empty());
    // Block, changed reason and undo each advance the revision by one, giving 3; the unchanged
    // reason added nothing.
    EXPECT_EQ(preference_revision(), 3u);
}

TEST_F(FeedbackReplayTest, OnlyALiveBlockOfTheProfileCanGainAReason) {
    auto liked = feed(fine(picture('a'), "k1"));
    auto hidden = feed(block(picture('b'), "k2"));
    auto undone = feed(undo(hidden.event.event_id, "k3"));
    Tables before = state();

    struct Case {
        const char* name;
        std::string profile;
        std::string event_id;
        StoreError error;
    };
    // The "undo" case passes the id of the undo event itself and fails on its kind. The "undone"
    // case passes the block that was undone, which is the right kind but no longer live, so it is
    // a conflict rather than an invalid request.
    const Case cases[] = {
        {"fine", k_profile, liked.event.event_id, StoreError::invalid("only a block can have a reason")},
        {"undo", k_profile, undone.event.event_id, StoreError::invalid("only a block can have a reason")},
        {"undone", k_profile, hidden.event.event_id,
         StoreError::conflict("feedback event `" + hidden.event.event_id + "` was already undone")},
        {"missing", k_profile, "nope", StoreError::invalid("unknown feedback event `nope`")},
        {"other profile", "someone-else", hidden.event.event_id,
         StoreError::invalid("unknown feedback event `" + hidden.event.event_id + "`")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = set_feedback_reason(*store, c.profile, c.event_id, FeedbackReason::Pornography);
        // A fatal check, because the next line reads error(), which is there only when the call
        // failed.
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error(), c.error);
    }
    EXPECT_EQ(state(), before);
}

TEST_F(FeedbackReplayTest, EventsAndExamplesOfAProfile) {
    auto a = feed(block(picture('a'), "k1"));
    auto b = feed(fine(picture('b'), "k2"));
    auto u = feed(undo(a.event.event_id, "k3"));

    auto events = feedback_events_for_profile(*store, k_profile);
    ASSERT_TRUE(events.has_value());
    // The list keeps the order of recording and still holds the undone block beside its undo;
    // undoing adds an event and does not delete one.
    EXPECT_EQ(*events, (std::vector<FeedbackEvent>{a.event, b.event, u.event}));
    EXPECT_EQ(u.event.subject, a.event.subject);  // the trace and the features included
    EXPECT_TRUE(u.event.subject.trace.has_value());

    auto examples = feedback_examples_for_profile(*store, k_profile);
    ASSERT_TRUE(examples.has_value());
    // Neither the undone block nor the undo itself yields an example, so of three events only the
    // "fine" on picture b is left.
    EXPECT_EQ(
        *examples,
        (std::vector<TrainingExample>{{b.event.event_id, ExampleLabel::Accepted, picture('b').features}}));
}

TEST_F(FeedbackReplayTest, ADatasetCarriesTheRevisionOfExactlyItsExamples) {
    auto a = feed(block(picture('a'), "k1"));
    auto b = feed(fine(picture('b'), "k2"));
    auto snapshot = training_snapshot_for_profile(*store, k_profile);
    ASSERT_TRUE(snapshot.has_value());
    // The closing 2 is the preference revision after two counted events, read together with the
    // examples they produced.
    EXPECT_EQ(*snapshot,
              (TrainingSnapshot{{{a.event.event_id, ExampleLabel::Rejected, picture('a').features},
                                 {b.event.event_id, ExampleLabel::Accepted, picture('b').features}},
                                2}));

    feed(block(picture('c'), "k3"));  // counted after the snapshot
    auto dataset = insert_training_dataset(*store, k_profile, "preference-dataset-v1", *snapshot);
    ASSERT_TRUE(dataset.has_value());
    EXPECT_EQ(dataset->examples, snapshot->examples);
    // The dataset keeps the snapshot's revision, 2, although the profile has since moved to 3.
    // Storing the current revision would claim that the block under k3 was part of the examples.
    EXPECT_EQ(latest_training_dataset(*store, k_profile).value()->preference_revision, 2u);
    EXPECT_EQ(preference_revision(), 3u);
}

TEST_F(FeedbackReplayTest, TheEventCountGrowsWithEveryEventUndoesAndReplaysAside) {
    // 99 stands in for a failed read. No expectation here uses that number, so an error cannot
    // pass as a count.
    auto count = [&] { return feedback_event_count_for_profile(*store, k_profile).value_or(99); };
    EXPECT_EQ(count(), 0u);
    auto hidden = feed(block(picture('a'), "k1"));
    feed(block(picture('a'), "k1"));  // a replay records nothing
    EXPECT_EQ(count(), 1u);
    feed(undo(hidden.event.event_id, "k2"));
    EXPECT_EQ(count(), 2u) << "an undo is an event too, though it leaves no example";
    // A profile with no events reads as zero, not as an error.
    EXPECT_EQ(feedback_event_count_for_profile(*store, "another-profile").value_or(99), 0u);
}

TEST_F(FeedbackReplayTest, AStoredRowThatDoesNotReadFailsTheWholeList) {
    feed(fine(picture('a'), "k1"));
    // The row goes straight into the table because record_feedback takes typed features and could
    // not be given an unknown name. It uses the recorded picture a, since an event must refer to a
    // known asset.
    run(Insert(db::FeedbackEvents::table)
            .values({entry(db::FeedbackEvents::event_id, SqlValue::text("bad")),
                     entry(db::FeedbackEvents::profile_id, SqlValue::text(k_profile)),
                     entry(db::FeedbackEvents::idempotency_key, SqlValue::text("k2")),
                     entry(db::FeedbackEvents::kind, SqlValue::text("fine")),
                     entry(db::FeedbackEvents::media_sha256, SqlValue::text(sha_of('a'))),
                     entry(db::FeedbackEvents::media_url, SqlValue::text("u")),
                     entry(db::FeedbackEvents::page_url, SqlValue::text("p")),
                     entry(db::FeedbackEvents::features_json, SqlValue::text("[\"no_such_feature\"]")),
                     entry(db::FeedbackEvents::created_at, SqlValue::big_int(-3))})
            .build());
    auto events = feedback_events_for_profile(*store, k_profile);
    // The event under k1 reads well, but it is not returned on its own: one bad row turns the
    // whole result into an error.
    ASSERT_FALSE(events.has_value());
    EXPECT_EQ(events.error().code, StoreErrorCode::Corrupt);
    EXPECT_TRUE(
        events.error().message.starts_with("unreadable stored JSON: unknown variant `no_such_feature`"))
        << events.error().message;
}

}  // namespace
}  // namespace tamsel::store
