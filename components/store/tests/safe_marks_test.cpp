/*
 * Tests the single operations on safe marks and their URL links: confirming, superseding, adding a
 * link, removing the marks of a hidden image and lifting blocks. The fixture's mark() writes rows
 * straight into the tables, so these tests do not depend on add_safe_mark, and block() sets up
 * manual overrides. Functions that take a Connection run inside immediate_transaction, while the
 * others take the store itself. Calls that should do nothing are mostly checked by comparing full
 * state() snapshots.
 */
#include "tamsel/store/safe_marks.hpp"

#include <gtest/gtest.h>

#include "tamsel/domain/testing/digests.hpp"
#include "tamsel/store/epoch.hpp"
#include "tamsel/store/overrides.hpp"
#include "store_sql.hpp"
#include "tamsel/sql/transaction.hpp"
#include "tamsel/store/url_forms.hpp"
#include "taught_state_fixture.hpp"

namespace tamsel::store {
namespace {

using domain::Sha256Digest;
using testing::Cells;
using testing::Rows;
using testing::Tables;
using Names = std::set<std::string>;

const std::string k_sha = std::string(64, 'a');
const std::string k_other_sha = std::string(64, 'c');
const Sha256Digest k_digest = domain::testing::hex_digest(k_sha);
const Sha256Digest k_other_digest = domain::testing::hex_digest(k_other_sha);

Sha256Digest digest_of(std::string_view text) { return domain::sha256_of(text); }

class SafeMarksTest : public testing::TaughtStateTest {
protected:
    // A mark made directly in the tables, with its links; returns its id.
    std::int64_t mark(const std::string& sha256, std::vector<Sha256Digest> links = {},
                      std::optional<std::int64_t> superseded_at = std::nullopt) {
        run(Insert(db::SafeMarks::table)
                .values({entry(db::SafeMarks::sha256, SqlValue::text(sha256)),
                         entry(db::SafeMarks::set_at, SqlValue::big_int(1))})
                .build());
        // The row count serves as the new id because rows are numbered from 1. That holds only
        // while no mark has been deleted earlier in the test, so make all marks before removing
        // any.
        const auto id = static_cast<std::int64_t>(rows_of(db::SafeMarks::table).size());
        for (const Sha256Digest& link : links) {
            // The one superseded_at value applies to every link of this call, and null leaves them
            // live. The confirmation time of 1 is far from the clock times the tests set, so a
            // later confirmation is easy to tell apart.
            run(Insert(db::SafeMarkUrls::table)
                    .values(
                        {entry(db::SafeMarkUrls::url_digest, SqlValue::blob(link.bytes)),
                         entry(db::SafeMarkUrls::mark_id, SqlValue::big_int(id)),
                         entry(db::SafeMarkUrls::confirmed_at, SqlValue::big_int(1)),
                         entry(db::SafeMarkUrls::superseded_at, SqlValue::nullable_big_int(superseded_at))})
                    .build());
        }
        return id;
    }

    // A failed read yields 0, which cannot pass for the 2 that the tests expect after one change.
    std::uint64_t marks_counter() {
        auto epoch = read_decision_epoch(*store);
        EXPECT_TRUE(epoch.has_value());
        return epoch.has_value() ? epoch->marks_counter : 0;
    }

    // ASSERT_TRUE requires a function returning void and leaves only this helper, not the calling
    // test. The inner bool must be true as well, so the override has to be newly added.
    void block(const OverrideSubject& subject) {
        auto added = immediate_transaction(
            connection(), [&](Connection& c) { return add_manual_override(c, subject, "event-1", 10); });
        ASSERT_TRUE(added.has_value() && *added);
    }
};

TEST_F(SafeMarksTest, ALiveLinkIsConfirmedAndReadButNotOnceSuperseded) {
    const Sha256Digest url = digest_of("https://img.example/a.jpg");
    mark(k_sha, {url});
    clock->set_unix_time(std::chrono::seconds(5000));

    EXPECT_EQ(confirm_safe_mark_url(*store, k_digest, url).value(), true);
    EXPECT_EQ(safe_mark_for_url_digest(*store, url).value(), (UrlMark{k_digest, 5000}));
    // A digest read from capitals names the same mark.
    EXPECT_EQ(media_has_safe_mark(*store, domain::testing::hex_digest(std::string(64, 'A'))).value(), true);
    EXPECT_EQ(media_has_safe_mark(*store, k_other_digest).value(), false);

    EXPECT_EQ(supersede_safe_mark_url(*store, url).value(), true);
    // Ending a live link advances the counter from 1 to 2. The repeated call below finds no live
    // link, returns false and must leave even the counter alone.
    EXPECT_EQ(marks_counter(), 2u);
    EXPECT_EQ(safe_mark_for_url_digest(*store, url).value(), std::nullopt);
    EXPECT_EQ(confirm_safe_mark_url(*store, k_digest, url).value(), false);

    Tables before = state();
    EXPECT_EQ(supersede_safe_mark_url(*store, url).value(), false);
    EXPECT_EQ(state(), before);
}

TEST_F(SafeMarksTest, LinksAreAddedOnlyForAMarkedPictureAndAFreeDigest) {
    const Sha256Digest superseded = digest_of("old");
    const Sha256Digest free = digest_of("new");
    mark(k_sha, {superseded}, 3);
    Tables before = state();

    EXPECT_EQ(add_safe_mark_url(*store, k_other_digest, free).value(), false);
    EXPECT_EQ(confirm_safe_mark_url(*store, k_other_digest, free).value(), false);
    // A superseded link still occupies its digest, so this call refuses it even for the same
    // picture. Compare add_safe_mark, which does bring such a link back.
    EXPECT_EQ(add_safe_mark_url(*store, k_digest, superseded).value(), false);
    EXPECT_EQ(state(), before);

    clock->set_unix_time(std::chrono::seconds(7000));
    EXPECT_EQ(add_safe_mark_url(*store, k_digest, free).value(), true);
    // Adding a link leaves the decision epoch untouched, unlike superseding one.
    EXPECT_EQ(changed_tables(before, state()), Names{"safe_mark_urls"});
    EXPECT_EQ(safe_mark_for_url_digest(*store, free).value(), (UrlMark{k_digest, 7000}));
}

TEST_F(SafeMarksTest, StoredMarkHashThatIsNotADigestIsCorrupt) {
    ASSERT_TRUE(connection().execute_script("PRAGMA ignore_check_constraints = ON").has_value());
    const Sha256Digest url = digest_of("u");
    mark(std::string(64, 'x'), {url});
    auto read = safe_mark_for_url_digest(*store, url);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), StoreError::corrupt("stored mark hash is invalid"));
}

TEST_F(SafeMarksTest, HidingRemovesTheMarksFoundByBytesAndByUrlOnce) {
    const std::string media = "https://img.example/a.jpg?size=2";
    const Sha256Digest url = *media_url_digest(media);
    // This mark matches both by its bytes and by its first link, yet it is to be removed once. Its
    // other link matches neither and must go with it, leaving one of the three links.
    mark(k_sha, {url, digest_of("elsewhere")});
    mark(k_other_sha, {digest_of("third")});
    Tables before = state();

    auto removed = immediate_transaction(connection(), [&](Connection& c) {
        return remove_safe_marks_of_hidden_image(c, k_digest, media);
    });
    ASSERT_TRUE(removed.has_value());
    EXPECT_TRUE(*removed);
    EXPECT_EQ(rows_of(db::SafeMarks::table).size(), 1u);
    EXPECT_EQ(rows_of(db::SafeMarkUrls::table).size(), 1u);
    // One mark and two links disappear, but the counter moves by a single step.
    EXPECT_EQ(marks_counter(), 2u);
    EXPECT_EQ(changed_tables(before, state()), (Names{"decision_epoch", "safe_mark_urls", "safe_marks"}));

    Tables after = state();
    auto none = immediate_transaction(connection(), [&](Connection& c) {
        // Neither the digest nor the text matches a mark, and text that is not a URL gives a plain
        // false instead of an error.
        return remove_safe_marks_of_hidden_image(c, domain::testing::repeated_digest('b'), "not a url");
    });
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(*none);
    EXPECT_EQ(state(), after);
}

TEST_F(SafeMarksTest, AMarkLiftsBlocksByBytesUrlAndPageButNotByItemOrLikeness) {
    const std::string media = "https://img.example/a.jpg";
    block({domain::ExactMedia{*domain::sha256_from_hex(k_sha)}});
    block({domain::MediaUrl{media}});
    block({domain::ImageOnPage{media, "https://site/one"}});
    block({domain::ImageOnPage{media, "https://site/two"}});
    block({domain::ContentItem{"post-1"}});
    // The same perceptual hash as the mark below, so this block stays even when the likeness is
    // exact.
    block({domain::NearDuplicate{{0x1234}}});

    // The blocks name the address without a query, so lifting them shows that ?w=10 does not
    // prevent a match.
    SafeMarkInput input{k_digest, domain::PerceptualHash{0x1234}, media + "?w=10", 1000};
    auto lifted = immediate_transaction(
        connection(), [&](Connection& c) { return lift_block_overrides_for_mark(c, input, 20); });
    ASSERT_TRUE(lifted.has_value());
    EXPECT_TRUE(*lifted);

    Rows left = rows_of(db::ManualOverrides::table);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0][1], "content_item");
    EXPECT_EQ(left[1][1], "near_duplicate");
    Rows changes = rows_of(db::PolicyChanges::table);
    // Six additions fill indexes 0 to 5. The four lifted blocks, one by bytes, one by URL and two
    // by page, follow at 6 to 9 with the time 20 passed to the call.
    ASSERT_EQ(changes.size(), 10u);
    for (std::size_t i = 6; i < 10; ++i) {
        EXPECT_EQ(changes[i][1], "remove");
        EXPECT_EQ(changes[i][5], "20");
        EXPECT_EQ(changes[i][6], std::nullopt);
    }

    auto again = immediate_transaction(
        connection(), [&](Connection& c) { return lift_block_overrides_for_mark(c, input, 30); });
    ASSERT_TRUE(again.has_value());
    // With only the item and likeness blocks left, a second call has nothing to lift and reports
    // false.
    EXPECT_FALSE(*again);
}

}  // namespace
}  // namespace tamsel::store
