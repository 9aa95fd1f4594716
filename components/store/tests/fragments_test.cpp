/*
 * Pins the exact SQL text and bound parameters that the store's fragment writers produce for
 * inserts, SET lists and counter increments. Most cases turn a record into a Statement through a
 * small helper and hand it to check, which compares the text and the parameters separately.
 * Parameters bind by position, so a value out of order would reach the wrong column even if the
 * text were right. Inserts and SET lists treat absent values differently, and the cases cover
 * both.
 */
#include "store_sql.hpp"
#include "tamsel/store/fragments.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tamsel::store {
namespace {

// One row of a table-driven test: the statement as built, then the text and parameters it must
// have. The name labels failures.
struct ListCase {
    const char* name;
    Statement statement;
    std::string text;
    std::vector<SqlValue> params;
};

// Joins the two halves of an INSERT as a full statement would. Each half is written from its own
// insert_record call, so the result is right only if both calls list the same entries in the same
// order.
template <class R>
Statement columns_then_values(const R& record) {
    Statement s;
    s.sql("(");
    write_insert_columns(s, insert_record(record));
    s.sql(") VALUES (");
    write_insert_values(s, insert_record(record));
    s.sql(")");
    return s;
}

// Renders a record's assignments alone, without UPDATE or WHERE, so a case shows just what the
// record contributes.
template <class R>
Statement set_of(const R& record) {
    Statement s;
    write_set_list(s, set_list(record));
    return s;
}

// Both checks are non-fatal, so one run reports every case that differs, and the trace adds the
// name of the case to each failure.
void check(const std::vector<ListCase>& cases) {
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.statement.text(), c.text);
        EXPECT_EQ(c.statement.params(), c.params);
    }
}

SqlValue t(const char* v) { return SqlValue::text(v); }
SqlValue b(std::int64_t v) { return SqlValue::big_int(v); }
// The 32-bit form, which the cases expect for the flags `enforcing` and `blocked`; the other
// numbers are expected as big_int.
SqlValue i(std::int32_t v) { return SqlValue::integer(v); }

TEST(InsertRecords, PresentEntriesOnlyInColumnOrder) {
    // An absent optional value drops its column, its placeholder and its parameter together, and
    // no NULL is written, so the table's own default can apply. The first media asset has no
    // format, width or height and lists three columns with three parameters; the second has them
    // and lists six of each. Present columns keep their order around the gap: `first_seen_at`
    // stays last in both.
    check({
        {"media asset without facts",
         columns_then_values(MediaAssetInsert{.sha256 = "h", .byte_len = 10, .first_seen_at = 5}),
         "(`sha256`, `byte_len`, `first_seen_at`) VALUES (?, ?, ?)", {t("h"), b(10), b(5)}},
        {"media asset with facts",
         columns_then_values(MediaAssetInsert{"h", 10, "png", 3, 4, 5}),
         "(`sha256`, `byte_len`, `format`, `width`, `height`, `first_seen_at`) VALUES (?, ?, ?, ?, ?, ?)",
         {t("h"), b(10), t("png"), b(3), b(4), b(5)}},
        {"decision without content item or epoch",
         columns_then_values(ImageDecisionInsert{.decision_id = "d", .media_sha256 = "m", .verdict = "allow",
                                                 .reason = "marqo_clearly_sfw", .media_url = "u", .page_url = "p",
                                                 .decision_json = "{}", .decided_at = 9}),
         "(`decision_id`, `media_sha256`, `verdict`, `reason`, `media_url`, `page_url`, `decision_json`, "
         "`decided_at`) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
         {t("d"), t("m"), t("allow"), t("marqo_clearly_sfw"), t("u"), t("p"), t("{}"), b(9)}},
        {"feedback event leaves defaulted documents out",
         columns_then_values(FeedbackEventInsert{.event_id = "e", .profile_id = "local-default",
                                                 .idempotency_key = "k", .kind = "fine", .media_sha256 = "m",
                                                 .media_url = "u", .page_url = "p", .features_json = "[]",
                                                 .created_at = 1}),
         "(`event_id`, `profile_id`, `idempotency_key`, `kind`, `media_sha256`, `media_url`, `page_url`, "
         "`features_json`, `created_at`) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
         {t("e"), t("local-default"), t("k"), t("fine"), t("m"), t("u"), t("p"), t("[]"), b(1)}},
        {"session without a browser id",
         columns_then_values(ExtensionSessionInsert{.session_id = "s", .token_sha256 = "t", .installation_id = "i",
                                                    .browser_family = "firefox", .browser_name = "Firefox",
                                                    .extension_version = "1.0", .protocol_version = 1,
                                                    .capabilities_json = "[]", .paired_at = 5,
                                                    .last_heartbeat_at = 5, .enforcing = 1}),
         "(`session_id`, `token_sha256`, `installation_id`, `browser_family`, `browser_name`, `extension_version`, "
         "`protocol_version`, `capabilities_json`, `paired_at`, `last_heartbeat_at`, `enforcing`) VALUES (?, ?, ?, "
         "?, ?, ?, ?, ?, ?, ?, ?)",
         {t("s"), t("t"), t("i"), t("firefox"), t("Firefox"), t("1.0"), b(1), t("[]"), b(5), b(5), i(1)}},
        {"host without a DNS answer",
         columns_then_values(DecisionHostInsert{.decision_id = "d", .host = "h", .role = "linked"}),
         "(`decision_id`, `host`, `role`) VALUES (?, ?, ?)", {t("d"), t("h"), t("linked")}},
        {"turn-on request",
         columns_then_values(TurnOnRequestInsert{"i", "k", "host", 6, "pending"}),
         "(`installation_id`, `site_key`, `scope`, `requested_at`, `state`) VALUES (?, ?, ?, ?, ?)",
         {t("i"), t("k"), t("host"), b(6), t("pending")}},
    });
}

TEST(InsertRecords, EveryRecordListsAsManyValuesAsColumns) {
    // The records are default-constructed, so their optional values are absent. What is compared
    // is the shortest list each type can give, where leaving a column out of one half but not the
    // other would show up.
    std::vector<InsertRecord> records = {
        insert_record(MediaAssetInsert{}),       insert_record(UrlObservationInsert{}),
        insert_record(ExtensionSessionInsert{}), insert_record(ImageDecisionInsert{}),
        insert_record(FeedbackEventInsert{}),    insert_record(TurnOnRequestInsert{}),
        insert_record(SiteOffEventInsert{}),     insert_record(DecisionReuseInsert{}),
        insert_record(SiteRevisionInsert{}),     insert_record(ContentItemHostInsert{}),
        insert_record(DnsVerdictInsert{}),       insert_record(ContentItemInsert{}),
        insert_record(DecisionHostInsert{}),     insert_record(SiteOverrideInsert{}),
    };
    // The halves go into separate statements so that names and placeholders can be counted apart.
    for (const InsertRecord& record : records) {
        Statement columns;
        write_insert_columns(columns, record);
        Statement values;
        write_insert_values(values, record);
        // Each column name is wrapped in two backticks, so half their number is the number of
        // columns: `host` and `role` alone would give four backticks and two columns.
        auto identifiers = std::count(columns.text().begin(), columns.text().end(), '`') / 2;
        auto marks = std::count(values.text().begin(), values.text().end(), '?');
        EXPECT_EQ(identifiers, marks) << columns.text();
        // Besides matching the columns, each placeholder needs a bound value; one too few or too
        // many would shift or break the binding.
        EXPECT_EQ(static_cast<std::size_t>(marks), values.params().size()) << columns.text();
        // Column names are written into the text and never bound, so this half must leave the
        // parameter list empty.
        EXPECT_TRUE(columns.params().empty());
    }
}

TEST(SetLists, TextsAndParameterOrder) {
    // Unlike an insert, a SET list keeps its absent values and binds NULL for them. An update with
    // only the format "gif" still assigns width and height, which clears whatever the row held;
    // skipping them would leave old sizes beside a new format. The session upsert does the same
    // with `browser_id` and `revoked_at`, so an earlier revocation does not outlast the update.
    // The counters are added to and not replaced: with 4 stored in `hits` and 1 bound, the row
    // ends at 5.
    check({
        {"dns verdicts", set_of(DnsVerdictUpdate{1, 7}),
         "`blocked` = ?, `checked_at` = ?", {i(1), b(7)}},
        {"decision reuse", set_of(DecisionReuseUpdate{1, 50}),
         "`hits` = (`decision_reuse`.`hits` + ?), `last_reused_at` = ?", {b(1), b(50)}},
        {"url observations", set_of(UrlObservationUpdate{50, 1}),
         "`last_observed_at` = ?, `observation_count` = (`url_observations`.`observation_count` + ?)", {b(50), b(1)}},
        {"site revision", set_of(SiteRevisionUpdate{3, 4}),
         "`revision` = ?, `received_at` = ?", {b(3), b(4)}},
        {"media assets always sets all three",
         set_of(MediaAssetUpdate{.format = "gif"}),
         "`format` = ?, `width` = ?, `height` = ?", {t("gif"), SqlValue::null(), SqlValue::null()}},
        {"heartbeat",
         set_of(SessionHeartbeatUpdate{"2.0", 1, "chromium", "[]", 0, 99}),
         "`extension_version` = ?, `protocol_version` = ?, `browser_family` = ?, `capabilities_json` = ?, "
         "`enforcing` = ?, `last_heartbeat_at` = ?",
         {t("2.0"), b(1), t("chromium"), t("[]"), i(0), b(99)}},
        {"session upsert writes NULL over absent values",
         set_of(ExtensionSessionUpdate{.token_sha256 = "t", .browser_family = "safari", .browser_name = "Safari",
                                       .extension_version = "1", .protocol_version = 1, .capabilities_json = "[]",
                                       .paired_at = 2, .last_heartbeat_at = 3, .enforcing = 1}),
         "`token_sha256` = ?, `browser_family` = ?, `browser_name` = ?, `browser_id` = ?, `extension_version` = ?, "
         "`protocol_version` = ?, `capabilities_json` = ?, `paired_at` = ?, `last_heartbeat_at` = ?, `enforcing` = ?, "
         "`revoked_at` = ?",
         {t("t"), t("safari"), t("Safari"), SqlValue::null(), t("1"), b(1), t("[]"), b(2), b(3), i(1),
          SqlValue::null()}},
    });
}

TEST(Increments, RightSidesOfCounterAssignments) {
    Statement s;
    // Only the right side of the assignment is written. The column carries its table's name, so it
    // refers to the stored row, and the amount is bound rather than placed in the text.
    write_plus(s, db::PolicyState::revision, 1);
    // The spaces only keep the three fragments apart in the shared statement.
    s.sql(" ");
    write_plus(s, db::DecisionEpoch::marks_counter, 2);
    s.sql(" ");
    // A decrease uses the same text with a negative parameter: the sign travels in the bound -3
    // and the operator stays a plus.
    write_plus(s, db::UrlObservations::observation_count, -3);
    EXPECT_EQ(s.text(),
              "(`policy_state`.`revision` + ?) (`decision_epoch`.`marks_counter` + ?) "
              "(`url_observations`.`observation_count` + ?)");
    // The three fragments share one statement, so their amounts must line up in the order they
    // were written.
    EXPECT_EQ(s.params(), (std::vector<SqlValue>{b(1), b(2), b(-3)}));
}

}  // namespace
}  // namespace tamsel::store
