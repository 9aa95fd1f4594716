/*
 * Exercises add_safe_mark against the fixture's store, then reads the tables and the decision
 * epoch back to see what the call changed. Inputs come from marked(), add() turns a failed call
 * into a test failure, and advanced() builds the epoch to expect. Several tests compare a state()
 * snapshot taken before a call with one taken after it, so the first snapshot must precede the
 * call. The conflict and thread tests call add_safe_mark directly and look at the raw outcome.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "tamsel/domain/testing/digests.hpp"
#include "tamsel/store/epoch.hpp"
#include "tamsel/store/overrides.hpp"
#include "tamsel/store/safe_marks.hpp"
#include "store_sql.hpp"
#include "tamsel/sql/transaction.hpp"
#include "tamsel/store/url_forms.hpp"
#include "taught_state_fixture.hpp"

namespace tamsel::store {
namespace {

using testing::Rows;
using testing::Tables;
using Names = std::set<std::string>;

const std::string k_sha = std::string(64, 'a');
const std::string k_url = "https://img.example/a.jpg";

// Built from k_sha, so it must stay below it: constants at this scope are initialized in the order
// they are written in the file.
const domain::Sha256Digest k_digest = domain::testing::hex_digest(k_sha);

SafeMarkInput marked(std::string_view sha256, std::optional<std::string> url = k_url,
                     std::uint64_t byte_len = 1000) {
    return {domain::testing::hex_digest(sha256), domain::PerceptualHash{0xabcdef}, std::move(url), byte_len};
}

class AddSafeMarkTest : public testing::TaughtStateTest {
protected:
    // The streamed message is evaluated only when the expectation fails, so error() is read only
    // when there is one. After a failure the test carries on with a default outcome.
    SafeMarkOutcome add(const SafeMarkInput& input) {
        auto outcome = add_safe_mark(*store, input);
        EXPECT_TRUE(outcome.has_value()) << to_string(outcome.error());
        return outcome.has_value() ? *outcome : SafeMarkOutcome{};
    }

    // Call this after the add under test. Both block counters are set from a starting value of 1,
    // so advanced(2) expects 3, while the other fields are whatever the store holds now and must
    // match the returned epoch.
    DecisionEpoch advanced(std::uint64_t generations) {
        DecisionEpoch epoch = read_decision_epoch(*store).value();
        epoch.blocks_counter = 1 + generations;
        epoch.undecided_counter = 1 + generations;
        return epoch;
    }
};

TEST_F(AddSafeMarkTest, MarkingANewPictureStoresItsHashesAndAdvancesBothBlockGenerations) {
    Tables before = state();
    SafeMarkOutcome first = add(marked(std::string(64, 'A')));
    EXPECT_TRUE(first.created);
    EXPECT_EQ(first.epoch, advanced(1));
    EXPECT_EQ(changed_tables(before, state()),
              (Names{"decision_epoch", "media_assets", "safe_mark_urls", "safe_marks"}));
    // The digest was given in capitals but is stored in lowercase, and the perceptual hash
    // 0xabcdef is padded to 16 hex digits.
    EXPECT_EQ(rows_of(db::SafeMarks::table), (Rows{{"1", k_sha, "0000000000abcdef", "1700000000"}}));
    EXPECT_EQ(safe_mark_for_url_digest(*store, *media_url_digest(k_url)).value(),
              (UrlMark{k_digest, 1'700'000'000}));

    // The same picture at the same URL: only the link's confirmation moves.
    clock->set_unix_time(std::chrono::seconds(1'700'000'500));
    Tables after_first = state();
    SafeMarkOutcome again = add(marked(k_sha));
    EXPECT_FALSE(again.created);
    EXPECT_EQ(again.epoch, first.epoch);
    EXPECT_EQ(changed_tables(after_first, state()), Names{"safe_mark_urls"});
    EXPECT_EQ(safe_mark_for_url_digest(*store, *media_url_digest(k_url)).value()->confirmed_at,
              1'700'000'500u);
}

TEST_F(AddSafeMarkTest, AMarkTakesOverALinkFromAnotherMarkOrFromItsSupersededPast) {
    const auto digest = *media_url_digest(k_url);
    add(marked(std::string(64, 'c')));
    SafeMarkOutcome moved = add(marked(k_sha));
    EXPECT_TRUE(moved.created);
    EXPECT_EQ(moved.epoch, advanced(2));
    EXPECT_EQ(safe_mark_for_url_digest(*store, digest).value()->sha256, k_digest);
    // The link was moved, not copied: the digest still has one row, now pointing at the second
    // mark.
    EXPECT_EQ(rows_of(db::SafeMarkUrls::table).size(), 1u);

    ASSERT_TRUE(supersede_safe_mark_url(*store, digest).value());
    SafeMarkOutcome revived = add(marked(k_sha));
    EXPECT_FALSE(revived.created);
    // Two created marks brought the counter from 1 to 3. Superseding the link and marking again
    // add one more between them, although no new mark is created.
    EXPECT_EQ(revived.epoch.blocks_counter, 4u);
    EXPECT_EQ(safe_mark_for_url_digest(*store, digest).value()->sha256, k_digest);
}

TEST_F(AddSafeMarkTest, APictureWithoutAUsableUrlIsMarkedWithoutALink) {
    for (std::optional<std::string> url :
         {std::optional<std::string>(), std::optional<std::string>("blob:abc")}) {
        // Each pass needs its own hash, or the second add would find the first mark and report
        // created as false.
        SafeMarkOutcome outcome = add(marked(url ? std::string(64, 'b') : k_sha, url));
        EXPECT_TRUE(outcome.created);
    }
    EXPECT_EQ(rows_of(db::SafeMarks::table).size(), 2u);
    EXPECT_TRUE(rows_of(db::SafeMarkUrls::table).empty());
}

TEST_F(AddSafeMarkTest, MarkingAgainLiftsABlockSetSinceAndAdvancesTheGenerations) {
    add(marked(k_sha));
    auto blocked = immediate_transaction(connection(), [&](Connection& c) {
        return add_manual_override(c, {domain::ExactMedia{*domain::sha256_from_hex(k_sha)}}, "event-9", 5);
    });
    ASSERT_TRUE(blocked.has_value() && *blocked);

    SafeMarkOutcome outcome = add(marked(k_sha));
    EXPECT_FALSE(outcome.created);
    // The first mark takes the generations from 1 to 2, and the block followed by the second mark
    // takes them to 3.
    EXPECT_EQ(outcome.epoch, advanced(2));
    EXPECT_TRUE(rows_of(db::ManualOverrides::table).empty());
    // Row 1 is the block being added, so its removal is row 2, stamped with the clock's time and
    // not the block's 5.
    EXPECT_EQ(rows_of(db::PolicyChanges::table).back(),
              (testing::Cells{"2", "remove", "exact_media", k_sha, "", "1700000000", std::nullopt}));
}

TEST_F(AddSafeMarkTest, APictureRecordedWithAnotherSizeIsAConflictAndNothingIsWritten) {
    // Marked without a URL, so a link written by the rejected call below would show up as a
    // difference in state().
    add(marked(k_sha, std::nullopt, 1000));
    Tables before = state();
    auto outcome = add_safe_mark(*store, marked(std::string(64, 'a'), k_url, 1001));
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().code, StoreErrorCode::Conflict);
    EXPECT_EQ(outcome.error().message, "media " + k_sha + " is recorded with 1000 bytes, not 1001");
    EXPECT_EQ(state(), before);
}

TEST_F(AddSafeMarkTest, ConcurrentMarksOfOnePictureCreateOneMark) {
    constexpr int k_threads = 4;
    // A failed call also leaves -1, so one 1 and three 0s prove that all four calls succeeded.
    // Each thread writes only its own element, and the counts are read after every join.
    std::vector<int> created(k_threads, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < k_threads; ++i) {
        threads.emplace_back([&, i] {
            auto outcome = add_safe_mark(*store, marked(k_sha));
            created[i] = outcome.has_value() ? int(outcome->created) : -1;
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(std::count(created.begin(), created.end(), 1), 1);
    EXPECT_EQ(std::count(created.begin(), created.end(), 0), k_threads - 1);
    EXPECT_EQ(rows_of(db::SafeMarks::table).size(), 1u);
}

}  // namespace
}  // namespace tamsel::store
