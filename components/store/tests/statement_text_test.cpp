/*
 * Pins the exact SQL text and the number of bound parameters that the Select, Insert, Update and
 * Delete builders produce. Three tests hand a list of shapes to one shared checker; the others
 * look at single statements for build errors, name quoting, values kept out of the text, printing
 * and reuse. No statement is run against a database here, so a pass speaks for the rendering
 * alone. The comparison is character for character: a builder change that only moves a space or a
 * pair of parentheses fails these tests even if the SQL means the same.
 */
#include "store_sql.hpp"
#include "tamsel/store/schema_names.hpp"
#include "tamsel/sql/sql.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamsel::store {
namespace {

using namespace db;

// One built statement and what it must render to. The tests fill it by position, so reordering the
// fields breaks every list below.
struct Shape {
    const char* name;
    Statement statement;
    std::string text;
    // Counts the bound values, including those that are not conditions: one equality with limit(1)
    // gives 2, because the limit is bound as well.
    std::size_t params;
};

void check(const std::vector<Shape>& shapes) {
    for (const Shape& shape : shapes) {
        // Rows of a list share the same expectations in this loop, so the name is what tells in a
        // failure message which row it came from.
        SCOPED_TRACE(shape.name);
        EXPECT_EQ(shape.statement.text(), shape.text);
        // Only the count is compared; the values and their order are not looked at here.
        EXPECT_EQ(shape.statement.params().size(), shape.params);
    }
}

// Each comparison brings its own parentheses and each && or || wraps both sides in another pair.
// As && groups to the left in C++, a && b && c && d becomes (((a AND b) AND c) AND d), and an OR
// of two ANDs keeps its grouping without relying on SQL precedence.
TEST(StatementText, SelectShapes) {
    // Column-to-column joins and IS NULL bind nothing, so the join row has 2 parameters: the
    // digest and the limit. The row with four conditions has 4 + 1 = 5. Repeated order_by calls
    // append in call order, and a missing direction is written out as ASC.
    check({
        {"one equality with a limit",
         Select({MediaAssets::sha256, MediaAssets::byte_len})
             .from(MediaAssets::table)
             .where(eq(MediaAssets::sha256, SqlValue::text("ab")))
             .limit(1)
             .build(),
         "SELECT `media_assets`.`sha256`, `media_assets`.`byte_len` FROM `media_assets` WHERE "
         "(`media_assets`.`sha256` = ?) LIMIT ?",
         2},
        {"two conditions",
         Select({DnsVerdicts::blocked, DnsVerdicts::checked_at})
             .from(DnsVerdicts::table)
             .where(eq(DnsVerdicts::resolver_key, SqlValue::text("off")) && eq(DnsVerdicts::host, SqlValue::text("h")))
             .build(),
         "SELECT `dns_verdicts`.`blocked`, `dns_verdicts`.`checked_at` FROM `dns_verdicts` WHERE "
         "((`dns_verdicts`.`resolver_key` = ?) AND (`dns_verdicts`.`host` = ?))",
         2},
        {"four conditions nest to the left",
         Select({ImageDecisions::decision_id})
             .from(ImageDecisions::table)
             .where(eq(ImageDecisions::media_sha256, SqlValue::text("m")) &&
                    eq(ImageDecisions::reason, SqlValue::text("r")) &&
                    eq(ImageDecisions::epoch_lineage, SqlValue::text("l")) &&
                    eq(ImageDecisions::epoch_counter, SqlValue::big_int(3)))
             .order_by(ImageDecisions::seq, Order::Desc)
             .limit(1)
             .build(),
         "SELECT `image_decisions`.`decision_id` FROM `image_decisions` WHERE "
         "((((`image_decisions`.`media_sha256` = ?) AND (`image_decisions`.`reason` = ?)) AND "
         "(`image_decisions`.`epoch_lineage` = ?)) AND (`image_decisions`.`epoch_counter` = ?)) "
         "ORDER BY `image_decisions`.`seq` DESC LIMIT ?",
         5},
        {"join with IS NULL",
         Select({SafeMarks::sha256, SafeMarkUrls::confirmed_at})
             .from(SafeMarkUrls::table)
             .inner_join(SafeMarks::table, columns_equal(SafeMarkUrls::mark_id, SafeMarks::mark_id))
             .where(eq(SafeMarkUrls::url_digest, SqlValue::blob(std::vector<std::uint8_t>(32, 7))) &&
                    is_null(SafeMarkUrls::superseded_at))
             .limit(1)
             .build(),
         "SELECT `safe_marks`.`sha256`, `safe_mark_urls`.`confirmed_at` FROM `safe_mark_urls` INNER JOIN "
         "`safe_marks` ON (`safe_mark_urls`.`mark_id` = `safe_marks`.`mark_id`) WHERE "
         "((`safe_mark_urls`.`url_digest` = ?) AND (`safe_mark_urls`.`superseded_at` IS NULL)) LIMIT ?",
         2},
        {"distinct, ge, ascending order",
         Select({SiteTurnOnRequests::site_key})
             .distinct()
             .from(SiteTurnOnRequests::table)
             .where(eq(SiteTurnOnRequests::installation_id, SqlValue::text("i")) &&
                    eq(SiteTurnOnRequests::state, SqlValue::text("pending")) &&
                    ge(SiteTurnOnRequests::requested_at, SqlValue::big_int(0)))
             .order_by(SiteTurnOnRequests::requested_at)
             .order_by(SiteTurnOnRequests::site_key, Order::Asc)
             .build(),
         "SELECT DISTINCT `site_turn_on_requests`.`site_key` FROM `site_turn_on_requests` WHERE "
         "(((`site_turn_on_requests`.`installation_id` = ?) AND (`site_turn_on_requests`.`state` = ?)) AND "
         "(`site_turn_on_requests`.`requested_at` >= ?)) ORDER BY `site_turn_on_requests`.`requested_at` ASC, "
         "`site_turn_on_requests`.`site_key` ASC",
         3},
        {"count with OR of band probes",
         Select::count()
             .from(ManualOverrideBands::table)
             .where((eq(ManualOverrideBands::band, SqlValue::integer(0)) &&
                     eq(ManualOverrideBands::band_value, SqlValue::integer(12))) ||
                    (eq(ManualOverrideBands::band, SqlValue::integer(1)) &&
                     ne(ManualOverrideBands::band_value, SqlValue::integer(200))))
             .build(),
         "SELECT COUNT(*) FROM `manual_override_bands` WHERE "
         "(((`manual_override_bands`.`band` = ?) AND (`manual_override_bands`.`band_value` = ?)) OR "
         "((`manual_override_bands`.`band` = ?) AND (`manual_override_bands`.`band_value` != ?)))",
         4},
    });
}

// Column names stand without their table in the insert list, the conflict target, RETURNING and
// the left side of SET. The right side of an increment is qualified, which in an upsert reads the
// row already stored: a stored revision of 7 becomes 8, whatever value the insert offered.
TEST(StatementText, InsertShapes) {
    // An explicit null still takes a column and a placeholder, whereas an absent optional entry
    // drops its column. With all of them dropped there is no column list left to write, hence
    // DEFAULT VALUES and 0 parameters. The upsert has 3 parameters: two inserted values and the
    // increment's step.
    check({
        {"plain insert with returning",
         Insert(SafeMarks::table)
             .values({entry(SafeMarks::sha256, SqlValue::text("s")), entry(SafeMarks::phash, SqlValue::null()),
                      entry(SafeMarks::set_at, SqlValue::big_int(5))})
             .returning({SafeMarks::mark_id})
             .build(),
         "INSERT INTO `safe_marks` (`sha256`, `phash`, `set_at`) VALUES (?, ?, ?) RETURNING `mark_id`", 3},
        {"upsert with increment",
         Insert(PreferenceState::table)
             .values({entry(PreferenceState::profile_id, SqlValue::text("local-default")),
                      entry(PreferenceState::revision, SqlValue::big_int(1))})
             .on_conflict({PreferenceState::profile_id})
             .do_update({increment(PreferenceState::revision, 1)})
             .build(),
         "INSERT INTO `preference_state` (`profile_id`, `revision`) VALUES (?, ?) ON CONFLICT (`profile_id`) DO "
         "UPDATE SET `revision` = (`preference_state`.`revision` + ?)",
         3},
        {"every value absent",
         Insert(ModelActivations::table)
             .values({optional_entry(ModelActivations::model_id, std::nullopt),
                      optional_entry(ModelActivations::reason, std::nullopt)})
             .build(),
         "INSERT INTO `model_activations` DEFAULT VALUES", 0},
        {"empty update list is DO NOTHING",
         Insert(ContentItemHosts::table)
             .values({entry(ContentItemHosts::content_item_id, SqlValue::text("c")),
                      entry(ContentItemHosts::host, SqlValue::text("h")),
                      entry(ContentItemHosts::role, SqlValue::text("linked"))})
             .on_conflict({ContentItemHosts::content_item_id, ContentItemHosts::host, ContentItemHosts::role})
             .do_update({})
             .build(),
         "INSERT INTO `content_item_hosts` (`content_item_id`, `host`, `role`) VALUES (?, ?, ?) ON CONFLICT "
         "(`content_item_id`, `host`, `role`) DO NOTHING",
         3},
        {"conflict without target",
         Insert(DecisionHosts::table)
             .values({entry(DecisionHosts::decision_id, SqlValue::text("d"))})
             .on_conflict()
             .do_nothing()
             .build(),
         "INSERT INTO `decision_hosts` (`decision_id`) VALUES (?) ON CONFLICT DO NOTHING", 1},
        {"replace", Insert(SafeMarkUrls::table, InsertVerb::Replace).values({entry(SafeMarkUrls::mark_id, SqlValue::big_int(1))}).build(),
         "REPLACE INTO `safe_mark_urls` (`mark_id`) VALUES (?)", 1},
        {"insert or ignore",
         Insert(SiteTurnOnRequests::table, InsertVerb::InsertOrIgnore)
             .values({entry(SiteTurnOnRequests::state, SqlValue::text("pending"))})
             .build(),
         "INSERT OR IGNORE INTO `site_turn_on_requests` (`state`) VALUES (?)", 1},
    });
}

// A missing where() is accepted and yields a statement that touches every row of the table; the
// builders do not demand a filter.
TEST(StatementText, UpdateAndDeleteShapes) {
    // Assigned values and filter values are counted together: one assignment and three conditions
    // give 4. An increment binds its step, so the unfiltered update has 1 parameter.
    check({
        {"update without filter",
         Update(PolicyState::table).set({increment(PolicyState::revision, 1)}).build(),
         "UPDATE `policy_state` SET `revision` = (`policy_state`.`revision` + ?)", 1},
        {"update with filter",
         Update(SiteTurnOnRequests::table)
             .set({assign(SiteTurnOnRequests::state, SqlValue::text("conflict"))})
             .where(eq(SiteTurnOnRequests::installation_id, SqlValue::text("i")) &&
                    eq(SiteTurnOnRequests::site_key, SqlValue::text("k")) &&
                    eq(SiteTurnOnRequests::scope, SqlValue::text("host")))
             .build(),
         "UPDATE `site_turn_on_requests` SET `state` = ? WHERE (((`site_turn_on_requests`.`installation_id` = ?) "
         "AND (`site_turn_on_requests`.`site_key` = ?)) AND (`site_turn_on_requests`.`scope` = ?))",
         4},
        {"delete all", Delete(SiteOverrides::table).build(), "DELETE FROM `site_overrides`", 0},
        {"delete one",
         Delete(ManualOverrideBands::table).where(eq(ManualOverrideBands::override_id, SqlValue::big_int(9))).build(),
         "DELETE FROM `manual_override_bands` WHERE (`manual_override_bands`.`override_id` = ?)", 1},
    });
}

TEST(StatementText, UpdateWithoutAssignmentsCannotBeBuilt) {
    // SQL has no form for an UPDATE with nothing to set, unlike an upsert with an empty update
    // list, which can fall back to DO NOTHING. build() still returns a Statement, and the failure
    // travels inside it as build_error().
    Statement s = Update(PolicyState::table).set({}).build();
    ASSERT_TRUE(s.build_error().has_value());
}

TEST(StatementText, BacktickInsideANameIsDoubled) {
    // A lone backtick would end the quoted name early, so each one inside a name is written twice:
    // we`ird becomes `we``ird`.
    constexpr Column odd{"we`ird", "col`umn"};
    Statement s;
    // Without a form argument the column is written with its table; Bare leaves the table out but
    // quotes and doubles in the same way. The text given to sql() is appended as it stands.
    s.column(odd).sql(", ").column(odd, ColumnForm::Bare);
    EXPECT_EQ(s.text(), "`we``ird`.`col``umn`, `col``umn`");
}

TEST(StatementText, ValuesNeverEnterTheText) {
    // Holds a quote, a closing parenthesis, a comment marker and a question mark, all of which
    // would change the meaning of the statement if they were pasted into its text.
    const std::string hostile = "x'); DROP TABLE media_assets; -- ?";
    Statement s = Select({MediaAssets::sha256}).from(MediaAssets::table).where(eq(MediaAssets::sha256, SqlValue::text(hostile))).build();
    EXPECT_EQ(s.text().find("DROP"), std::string::npos);
    // Must stop the test on failure, since the next line indexes the first parameter.
    ASSERT_EQ(s.params().size(), 1u);
    // The bound bytes equal the input exactly: nothing is escaped or shortened on the way.
    EXPECT_EQ(s.params()[0].bytes, hostile);
}

TEST(StatementText, PrintableFormShowsValuesOnlyInDevelopment) {
    Statement s = Select({ExtensionSessions::session_id})
                      .from(ExtensionSessions::table)
                      .where(eq(ExtensionSessions::token_sha256, SqlValue::text("secret-digest")) &&
                             eq(ExtensionSessions::protocol_version, SqlValue::big_int(42)))
                      .build();
    // The text value and the number must both be absent, while the complete statement text must
    // still be there. No table or column name in this query contains "42", so finding it could
    // only mean that the bound value was shown.
    std::string shown = s.printable(ValueDisplay::TypesOnly);
    EXPECT_EQ(shown.find("secret-digest"), std::string::npos);
    EXPECT_EQ(shown.find("42"), std::string::npos);
    EXPECT_NE(shown.find(s.text()), std::string::npos);
    // The same statement in the other mode must show both values, which also proves that the
    // searches above look for the right strings.
    std::string dev = s.printable(ValueDisplay::Development);
    EXPECT_NE(dev.find("secret-digest"), std::string::npos);
    EXPECT_NE(dev.find("42"), std::string::npos);
}

TEST(StatementText, IdenticalShapesGiveIdenticalText) {
    // Only the host differs between calls. Since it is bound, as the limit is, the text stays the
    // same, which is what lets one prepared statement serve many values.
    auto build = [](std::string_view host) {
        return Select({DnsVerdicts::blocked}).from(DnsVerdicts::table).where(eq(DnsVerdicts::host, SqlValue::text(host))).limit(1).build();
    };
    EXPECT_EQ(build("a.example").text(), build("b.example").text());
    EXPECT_TRUE(build("a").reusable());
}

}  // namespace
}  // namespace tamsel::store
