/*
 * Follows feedback through its effects on blocks, marks, feature counters and revisions, and
 * checks that an undo takes back just its own share of them. Each test feeds a sequence of events,
 * then compares whole tables, or the set of tables that changed between two snapshots. An
 * override's source column ties it to the event that holds it, and this is how the tests see a
 * block pass from one hide to another. The last two tests make a statement fail inside
 * record_feedback and expect no trace of the call.
 */
#include "tamsel/store/feedback.hpp"

#include <gtest/gtest.h>

#include "feedback_fixture.hpp"
#include "tamsel/store/epoch.hpp"
#include "tamsel/store/url_forms.hpp"

namespace tamsel::store {
namespace {

using testing::block;
using testing::Cells;
using testing::fine;
using testing::picture;
using testing::Rows;
using testing::sha_of;
using testing::Tables;
using testing::undo;
using Overrides = std::vector<std::vector<std::optional<std::string>>>;
using Names = std::set<std::string>;

// The normalised forms of picture()'s default URLs: the media URL without its query and the page
// URL without its fragment.
const std::string k_media = "https://img.example/p.jpg";
const std::string k_page = "https://site.example/post";

// The five subjects of picture('a') as stored, each with its source.
Overrides blocks_of_a(const std::string& source) {
    // Only image_on_page fills the page column. The near_duplicate value is the perceptual hash as
    // 16 hex digits: the fixture combines 0x0f0f0f0f00000000 with the letter's code, and 'a' is
    // 0x61, hence the ending 61.
    return {{"exact_media", sha_of('a'), "", source},
            {"media_url", k_media, "", source},
            {"content_item", "post-a", "", source},
            {"image_on_page", k_media, k_page, source},
            {"near_duplicate", "0f0f0f0f00000061", "", source}};
}

class FeedbackScenarioTest : public testing::FeedbackTest {
protected:
    DecisionEpoch epoch() {
        auto read = read_decision_epoch(*store);
        EXPECT_TRUE(read.has_value());
        return read.has_value() ? *read : DecisionEpoch{};
    }
};

TEST_F(FeedbackScenarioTest, SecondBlockKeepsThePictureBlockedUntilItIsUndoneToo) {
    auto first = feed(block(picture('a'), "k1"));
    EXPECT_FALSE(first.replayed);
    // The policy revision advances once for each block stored, and a new picture has five
    // subjects.
    EXPECT_EQ(first.policy_revision, 5u);
    EXPECT_EQ(overrides(), blocks_of_a(first.event.event_id));
    EXPECT_EQ(rows_of(db::ManualOverrideBands::table).size(), 8u);
    Tables after_first = state();

    // The same picture hidden again under another key: every subject is stored already.
    auto second = feed(block(picture('a'), "k2"));
    // No block was added, so the policy revision stays at 5. The second hide still records its
    // event and counts towards the preferences.
    EXPECT_EQ(second.policy_revision, 5u);
    Tables after_second = state();
    EXPECT_EQ(changed_tables(after_first, after_second),
              (Names{"feedback_events", "preference_feature_counters", "preference_state"}));

    // Undoing the first hide leaves the picture blocked: the blocks pass to the second hide.
    auto undo_first = feed(undo(first.event.event_id, "k3"));
    EXPECT_EQ(undo_first.event.kind, FeedbackKind::Undo);
    EXPECT_EQ(undo_first.event.undoes_event_id, first.event.event_id);
    EXPECT_EQ(undo_first.event.subject, first.event.subject);
    // Handing the blocks over changes their source but not what is blocked, so it makes no policy
    // change.
    EXPECT_EQ(undo_first.policy_revision, 5u);
    Tables after_undo = state();
    EXPECT_EQ(changed_tables(after_second, after_undo),
              (Names{"decision_epoch", "feedback_events", "manual_overrides", "preference_feature_counters",
                     "preference_state"}));
    EXPECT_EQ(overrides(), blocks_of_a(second.event.event_id));
    // The blocks counter advances with this undo even though the same subjects stay blocked; it
    // reads 3 after the next one.
    EXPECT_EQ(epoch().blocks_counter, 2u);
    const FeatureCounts once{1, 0, 0};
    EXPECT_EQ(counters(), (std::map<domain::Feature, FeatureCounts>{
                              {domain::Feature::BroadNsfw, once}, {domain::Feature::SexualActivity, once}}));

    // Undoing the second hide lifts every block, each with a "remove" change naming that undo.
    auto undo_second = feed(undo(second.event.event_id, "k4"));
    // Five additions from the first hide plus five removals from this undo.
    EXPECT_EQ(undo_second.policy_revision, 10u);
    EXPECT_TRUE(overrides().empty());
    EXPECT_TRUE(rows_of(db::ManualOverrideBands::table).empty());
    Rows changes = rows_of(db::PolicyChanges::table);
    ASSERT_EQ(changes.size(), 10u);
    // Rows 0 to 4 are the additions, so the removals start at index 5. Cells are read by position:
    // 1 is the action and 6 the event behind it.
    for (std::size_t i = 5; i < 10; ++i) {
        EXPECT_EQ(changes[i][1], "remove");
        EXPECT_EQ(changes[i][6], undo_second.event.event_id);
    }
    EXPECT_EQ(epoch().blocks_counter, 3u);
    EXPECT_TRUE(counters().empty());
    // Two blocks and two undos, each one step.
    EXPECT_EQ(preference_revision(), 4u);

    // The lookup uses the normalised URL, the form the block was stored under, so a missing match
    // means the block is gone and not that the spelling differed.
    const std::vector<OverrideSubject> lookup{{domain::MediaUrl{k_media}}};
    auto match = matching_manual_override(*store, lookup);
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(*match, std::nullopt);
}

TEST_F(FeedbackScenarioTest, UndoKeepsOnlyWhatALaterHideOfTheSamePictureShares) {
    auto first = feed(block(picture('a'), "k1"));
    // Another picture at the same media URL shares the media_url subject; the same picture seen
    // again at another URL shares its bytes, its item and its likeness.
    feed(block(picture('b', "https://img.example/p.jpg?w=400", "https://other.example/x"), "k2"));
    auto again = feed(block(picture('a', "https://img.example/q.jpg", "https://other.example/y"), "k3"));
    // Five from the first hide, four from picture b, whose media_url was already stored, and two
    // from the third hide, which brings only a new media URL and a new page pairing: 5 + 4 + 2 =
    // 11.
    ASSERT_EQ(overrides().size(), 11u);

    feed(undo(first.event.event_id, "k4"));
    const std::string& heir = again.event.event_id;
    Overrides left = overrides();
    // These three filters drop picture b's four rows: its bytes, its item and hash, and its page
    // pairing. What remains belongs to picture a.
    std::erase_if(left, [](const auto& row) { return row[0] == "exact_media" && row[1] == sha_of('b'); });
    std::erase_if(left, [](const auto& row) { return row[1] == "post-b" || row[1] == "0f0f0f0f00000062"; });
    std::erase_if(left, [](const auto& row) { return row[2] == "https://other.example/x"; });
    // The three shared rows keep their place from the first hide and change only their source, so
    // they come before the two rows the third hide added itself.
    EXPECT_EQ(left,
              (Overrides{{"exact_media", sha_of('a'), "", heir},
                         {"content_item", "post-a", "", heir},
                         {"near_duplicate", "0f0f0f0f00000061", "", heir},
                         {"media_url", "https://img.example/q.jpg", "", heir},
                         {"image_on_page", "https://img.example/q.jpg", "https://other.example/y", heir}}));
    // The first hide's own URL and page go: the other picture at that URL keeps its own blocks.
    EXPECT_EQ(rows_of(db::PolicyChanges::table).size(), 11u + 2u);
    // Eleven less the two removed: three handed over, two from the third hide and four of picture
    // b.
    EXPECT_EQ(overrides().size(), 9u);
}

TEST_F(FeedbackScenarioTest, HidingAMarkedPictureRemovesItsMarksAndAdvancesTheMarksGenerationOnce) {
    // One mark by the picture's bytes, another linked by the digest of its URL.
    const auto url_digest = *media_url_digest(picture('a').media_url);
    const auto other_digest = domain::sha256_of(std::string_view("elsewhere"));
    // The mark's id is left to the table. The link calls below rely on the first two marks getting
    // ids 1 and 2.
    auto mark = [&](char sha) {
        run(Insert(db::SafeMarks::table)
                .values({entry(db::SafeMarks::sha256, SqlValue::text(sha_of(sha))),
                         entry(db::SafeMarks::set_at, SqlValue::big_int(1))})
                .build());
    };
    auto link = [&](const domain::Sha256Digest& digest, std::int64_t mark_id) {
        run(Insert(db::SafeMarkUrls::table)
                .values({entry(db::SafeMarkUrls::url_digest, SqlValue::blob(digest.bytes)),
                         entry(db::SafeMarkUrls::mark_id, SqlValue::big_int(mark_id)),
                         entry(db::SafeMarkUrls::confirmed_at, SqlValue::big_int(1))})
                .build());
    };
    mark('a');
    mark('c');
    // Mark 1 has picture a's bytes but is linked to an unrelated URL, while mark 2 has picture c's
    // bytes and is linked to picture a's URL. Hiding a must therefore find one mark by bytes and
    // the other by URL.
    link(other_digest, 1);
    link(url_digest, 2);

    feed(block(picture('a'), "k1"));
    EXPECT_TRUE(rows_of(db::SafeMarks::table).empty());
    EXPECT_TRUE(rows_of(db::SafeMarkUrls::table).empty());
    // Two marks were removed in one hide, yet the counter moves a single step.
    EXPECT_EQ(epoch().marks_counter, 2u);

    // No mark matches this picture or its URL, so hiding it leaves the marks counter alone.
    feed(block(picture('b', "https://img.example/q.jpg"), "k2"));
    EXPECT_EQ(epoch().marks_counter, 2u);
}

TEST_F(FeedbackScenarioTest, FineTouchesNeitherBlocksNorMarksAndItsUndoTakesItBack) {
    Tables before = state();
    auto told = feed(fine(picture('a'), "k1"));
    // Saying "fine" adds no policy change, so the revision is still at its start.
    EXPECT_EQ(told.policy_revision, 0u);
    Tables after = state();
    EXPECT_EQ(changed_tables(before, after),
              (Names{"feedback_events", "preference_feature_counters", "preference_state"}));
    const FeatureCounts accepted{0, 1, 0};
    EXPECT_EQ(counters(),
              (std::map<domain::Feature, FeatureCounts>{{domain::Feature::BroadNsfw, accepted},
                                                        {domain::Feature::SexualActivity, accepted}}));

    feed(undo(told.event.event_id, "k2"));
    // The undo also advances the decision epoch, which the "fine" itself did not touch.
    EXPECT_EQ(changed_tables(after, state()), (Names{"decision_epoch", "feedback_events",
                                                     "preference_feature_counters", "preference_state"}));
    EXPECT_TRUE(counters().empty());
}

TEST_F(FeedbackScenarioTest, ACheckFailureHalfWayRollsBackEveryEffect) {
    auto hidden = feed(block(picture('a'), "k1"));
    // A counter that was already taken back: the undo's own decrement breaks the table's check
    // after the event, the override removals and the epoch advance have run.
    run(Update(db::PreferenceFeatureCounters::table)
            .set({assign(db::PreferenceFeatureCounters::rejected, SqlValue::big_int(0))})
            .build());
    // Taken after the counters are forced to 0, so the comparison at the end expects those zeros
    // to survive and only the undo's effects to vanish.
    Tables before = state();

    StoreError error = refused(undo(hidden.event.event_id, "k2"));
    EXPECT_EQ(error.code, StoreErrorCode::Query);
    EXPECT_NE(error.message.find("CHECK constraint failed"), std::string::npos) << error.message;
    EXPECT_EQ(state(), before);
}

TEST_F(FeedbackScenarioTest, FeedbackOnAPictureNeverRecordedWritesNothing) {
    Tables before = state();
    // SetUp records assets a, b and c only, so the event's reference to d breaks the foreign key.
    StoreError error = refused(block(picture('d'), "k1"));
    EXPECT_EQ(error.code, StoreErrorCode::Query);
    EXPECT_NE(error.message.find("FOREIGN KEY"), std::string::npos) << error.message;
    EXPECT_EQ(state(), before);
}

}  // namespace
}  // namespace tamsel::store
