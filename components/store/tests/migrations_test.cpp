/*
 * Runs the embedded migrations on real temporary files and checks the schema, seed rows and
 * constraints they leave, mostly through raw SQL. Most tests bring a file to the current schema
 * with open_ok and inspect it on a second connection. The rebuild test stops at an older version
 * with migrate_up_to, adds rows and then lets the normal path finish. That works because both
 * paths record versions in __schema_migrations, which decides what is still pending. Adding a
 * migration means updating the expected lists and the count of 20 here.
 */
#include "store_sql.hpp"
#include "migrated_file.hpp"
#include "tamsel/store/migrations.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel/sql/pool.hpp"
#include "tamsel/store/schema_names.hpp"
#include "tamsel/sql/testing/database.hpp"

namespace tamsel::store {
namespace {

using platform::testing::TempFolder;
using sql::testing::count_of;
using store::testing::migrate_file;
using sql::testing::raw_connection;

// Returns the first column of each row as text, which is why callers join several columns into one
// string with ||. A failing query marks the test as failed and gives an empty list, so the caller
// goes on running.
std::vector<std::string> names_of(Connection& c, SqlText query) {
    Statement s;
    s.sql(query);
    auto names = c.collect<std::string>(s, [](const Row& row) { return row.text(0); });
    EXPECT_TRUE(names.has_value());
    return names.has_value() ? *names : std::vector<std::string>{};
}

Statement count_rows(Table table) { return Select::count().from(table).build(); }

// A fatal assertion leaves only this helper, not the test that called it. After a failed migration
// the caller still runs on, and its later failures may be mere consequences of this one.
void open_ok(const std::string& path) {
    auto migrated = migrate_file(path);
    ASSERT_TRUE(migrated.has_value()) << to_string(migrated.error());
}

// Opens a connection with the store's settings and applies the migrations up to and including `last`.
void migrate_up_to(const std::string& path, int last) {
    auto c = raw_connection(path);
    ASSERT_TRUE(apply_pragmas(*c, Pragmas{}).has_value());
    for (const Migration& m : embedded_migrations()) {
        // Stopping at the first higher version relies on the migrations being listed in ascending
        // order. The zero-padded version reads as a plain number: with `last` at 12,
        // "00000000000013" becomes 13 and ends the loop.
        if (std::stoi(migration_version(m.name)) > last) break;
        // The script and the record of its version share one transaction, so a file never holds
        // one without the other.
        ASSERT_TRUE(c->execute_script("BEGIN IMMEDIATE").has_value());
        auto ran = c->execute_script(m.forward);
        ASSERT_TRUE(ran.has_value()) << m.name << ": " << ran.error().message;
        // This runs on every pass, hence IF NOT EXISTS. The helper has to make the table itself
        // because it bypasses run_pending_migrations.
        ASSERT_TRUE(c->execute_script(R"sql(
CREATE TABLE IF NOT EXISTS __schema_migrations (
    version VARCHAR(50) PRIMARY KEY NOT NULL,
    run_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP
);)sql")
                        .has_value());
        // Without this record a later open_ok would take the migration as pending and run it again
        // over existing tables. The run_on column is left to its default.
        Statement record =
            Insert(sql::SchemaMigrations::table)
                .values({entry(sql::SchemaMigrations::version, SqlValue::text(migration_version(m.name)))})
                .build();
        ASSERT_TRUE(c->execute(record).has_value());
        ASSERT_TRUE(c->execute_script("COMMIT").has_value());
    }
}

// The version is the part of the name before the first underscore, with hyphens removed:
// "2024-01-02_x_y" gives "2024-01-02" and then "20240102".
TEST(Migrations, VersionsAreTheNameHeadWithoutHyphens) {
    EXPECT_EQ(migration_version("00000000000013_clean_after_full_cascade"), "00000000000013");
    EXPECT_EQ(migration_version("2024-01-02_x_y"), "20240102");
    auto versions = embedded_migration_versions();
    ASSERT_EQ(versions.size(), 20u);
    EXPECT_EQ(versions.front(), "00000000000001");
    EXPECT_EQ(versions.back(), "00000000000020");
    // Versions are compared as text, so the zero padding matters: unpadded, "9" would sort after
    // "10".
    EXPECT_LT(std::string("00000000000009"), std::string("00000000000010"));
    // Each embedded migration must run inside a transaction; the kill test at the end of the file
    // depends on that for migration 13.
    for (const Migration& m : embedded_migrations()) EXPECT_TRUE(m.in_transaction) << m.name;
}

TEST(Migrations, NewFileReachesTheFullSchema) {
    TempFolder dir;
    std::string path = dir.file("tamsel.sqlite3");
    open_ok(path);
    auto c = raw_connection(path);

    // The two excluded tables are bookkeeping: one records the migrations, the other is SQLite's
    // own store for AUTOINCREMENT. The list is exact, so an added or forgotten table fails here.
    auto tables = names_of(*c,
                           "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT IN "
                           "('__schema_migrations', 'sqlite_sequence') ORDER BY name");
    EXPECT_EQ(tables, (std::vector<std::string>{"classifications",
                                                "content_item_hosts",
                                                "content_items",
                                                "decision_epoch",
                                                "decision_hosts",
                                                "decision_reuse",
                                                "dns_verdicts",
                                                "extension_sessions",
                                                "feedback_events",
                                                "image_decisions",
                                                "manual_override_bands",
                                                "manual_overrides",
                                                "media_assets",
                                                "model_activations",
                                                "policy_changes",
                                                "policy_state",
                                                "preference_feature_counters",
                                                "preference_models",
                                                "preference_state",
                                                "profiles",
                                                "safe_mark_urls",
                                                "safe_marks",
                                                "site_off_events",
                                                "site_override_revisions",
                                                "site_overrides",
                                                "site_turn_on_requests",
                                                "training_datasets",
                                                "url_observations"}));
    // The sqlite_autoindex_ entries are made by SQLite itself for PRIMARY KEY and UNIQUE
    // constraints, so only indexes created by name are compared.
    auto indexes = names_of(*c,
                            "SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE "
                            "'sqlite_autoindex_%' ORDER BY name");
    EXPECT_EQ(indexes,
              (std::vector<std::string>{"classifications_by_media", "feedback_events_by_profile",
                                        "image_decisions_by_media", "manual_override_bands_by_override",
                                        "model_activations_by_profile", "safe_mark_urls_by_mark",
                                        "site_off_events_at", "url_observations_by_media_url"}));
    // These triggers hold the append-only and immutability rules. Their names alone are checked
    // here; FinalSchemaRules tries some of their effects.
    auto triggers = names_of(*c, "SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name");
    EXPECT_EQ(triggers,
              (std::vector<std::string>{
                  "feedback_events_are_append_only_delete", "feedback_events_only_a_block_gains_a_reason",
                  "image_decisions_are_immutable", "model_activations_are_append_only_delete",
                  "model_activations_are_append_only_update", "policy_changes_are_append_only_delete",
                  "policy_changes_are_append_only_update", "preference_models_are_immutable_delete",
                  "preference_models_are_immutable_update", "training_datasets_are_immutable_delete",
                  "training_datasets_are_immutable_update"}));

    // From here on the rows that the migrations themselves insert are checked. A new file must
    // already hold one profile and one policy state at revision 0.
    EXPECT_EQ(names_of(*c, "SELECT profile_id FROM profiles"), (std::vector<std::string>{"local-default"}));
    EXPECT_EQ(names_of(*c, "SELECT singleton || ':' || revision FROM policy_state"),
              (std::vector<std::string>{"1:0"}));
    // The columns are joined in the order written, so the last three numbers say undecided_counter
    // 1, undecided_shown 0 and marks_counter 1. The lineage is left out because it differs from
    // file to file.
    EXPECT_EQ(
        names_of(*c,
                 "SELECT counter || ':' || regime || ':' || blocks_counter || ':' || undecided_counter || "
                 "':' || undecided_shown || ':' || marks_counter FROM decision_epoch"),
        (std::vector<std::string>{"1::1:1:0:1"}));
    // One record per migration is expected, and the next check compares the versions themselves in
    // order.
    EXPECT_EQ(count_of(*c, count_rows(sql::SchemaMigrations::table)), 20);
    EXPECT_EQ(names_of(*c, "SELECT version FROM __schema_migrations ORDER BY version"),
              embedded_migration_versions());

    // The final column order of the tables that later migrations extended.
    EXPECT_EQ(names_of(*c, "SELECT name FROM pragma_table_info('decision_epoch') ORDER BY cid"),
              (std::vector<std::string>{"singleton", "lineage", "counter", "regime", "blocks_counter",
                                        "undecided_counter", "undecided_shown", "marks_counter"}));
    EXPECT_EQ(
        names_of(*c, "SELECT name FROM pragma_table_info('image_decisions') ORDER BY cid"),
        (std::vector<std::string>{"seq", "decision_id", "media_sha256", "verdict", "reason", "media_url",
                                  "page_url", "content_item_id", "decision_json", "decided_at",
                                  "epoch_lineage", "epoch_counter", "epoch_scrutiny", "context_key"}));
    EXPECT_EQ(names_of(*c, "SELECT name FROM pragma_table_info('extension_sessions') ORDER BY cid").back(),
              "browser_id");
}

// The lineage is made while the file is migrated, so two files built the same way must still
// differ. The set holds two entries only if the two values are distinct.
TEST(Migrations, EveryFileGetsItsOwnLineage) {
    TempFolder dir;
    std::set<std::string> lineages;
    for (const char* name : {"a.sqlite3", "b.sqlite3"}) {
        open_ok(dir.file(name));
        auto c = raw_connection(dir.file(name));
        auto lineage = names_of(*c, "SELECT lineage FROM decision_epoch");
        ASSERT_EQ(lineage.size(), 1u);
        // The value must be exactly 32 lowercase hexadecimal digits; find_first_not_of gives npos
        // when no other character occurs.
        ASSERT_EQ(lineage[0].size(), 32u);
        EXPECT_EQ(lineage[0].find_first_not_of("0123456789abcdef"), std::string::npos);
        lineages.insert(lineage[0]);
    }
    EXPECT_EQ(lineages.size(), 2u);
}

// run_pending_migrations returns the versions it applied, so a second run on a current file must
// succeed with an empty list.
TEST(Migrations, ReopeningRunsNothing) {
    TempFolder dir;
    std::string path = dir.file("tamsel.sqlite3");
    open_ok(path);
    auto c = raw_connection(path);
    ASSERT_TRUE(apply_pragmas(*c, Pragmas{}).has_value());
    auto applied = run_pending_migrations(*c);
    ASSERT_TRUE(applied.has_value());
    EXPECT_TRUE(applied->empty());
}

// A file from before migration 13, holding decisions, hosts, a content item and a gap in seq.
TEST(Migrations, RebuildOfMigration13KeepsEveryRowAndHost) {
    TempFolder dir;
    std::string path = dir.file("tamsel.sqlite3");
    // Version 12 is the last one before the rebuild, so the rows below are written under the old
    // form of image_decisions.
    migrate_up_to(path, 12);
    {
        auto c = raw_connection(path);
        // Rows 3 and 7 leave gaps in seq, and row 9 is inserted and deleted so that the highest
        // seq ever used exceeds the highest one present. The hosts cover dns_blocked as NULL, 1
        // and 0, and only d3 has a content item, so that a rebuild that mixes up NULL and a value
        // would show.
        ASSERT_TRUE(c->execute_script(R"sql(
INSERT INTO media_assets (sha256, byte_len, first_seen_at) VALUES
    ('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', 10, 1);
INSERT INTO content_items (content_item_id, page_url, first_seen_at, last_seen_at) VALUES ('post-1', 'https://p/', 1, 1);
INSERT INTO image_decisions (seq, decision_id, media_sha256, verdict, reason, media_url, page_url, content_item_id,
                             decision_json, decided_at) VALUES
    (3, 'd3', 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', 'allow', 'marqo_clearly_sfw',
     'https://m/1', 'https://p/', 'post-1', '{}', 100),
    (7, 'd7', 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', 'block', 'manual_block',
     'https://m/2', 'https://p/', NULL, '{}', 200),
    (9, 'd9', 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', 'block', 'dns_blocked_domain',
     'https://m/3', 'https://p/', NULL, '{}', 300);
DELETE FROM image_decisions WHERE seq = 9;
INSERT INTO decision_hosts (decision_id, host, role, dns_blocked) VALUES
    ('d3', 'cdn.example', 'contextual', NULL), ('d7', 'ads.example', 'linked', 1), ('d7', 'x.example', 'linked', 0);
)sql")
                        .has_value());
        // The first form of the check refuses what migration 13 admits.
        EXPECT_FALSE(c->execute_script(R"sql(
INSERT INTO image_decisions (decision_id, media_sha256, verdict, reason, media_url, page_url, decision_json, decided_at)
VALUES ('dx', 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', 'allow', 'clean_after_full_cascade',
        'u', 'p', '{}', 1);)sql")
                         .has_value());
    }
    // The normal path now applies only what is pending, starting with migration 13.
    open_ok(path);
    auto c = raw_connection(path);
    // The last four columns do not exist in the old rows, so they must come out as NULL, which
    // ifnull spells as "null". For d3 that gives "3:d3:post-1:100:" followed by "null" four times.
    // The seq values 3 and 7 must be kept, not renumbered.
    EXPECT_EQ(
        names_of(*c,
                 "SELECT seq || ':' || decision_id || ':' || ifnull(content_item_id, '-') || ':' || "
                 "decided_at || ':' || ifnull(epoch_lineage, 'null') || ifnull(epoch_counter, 'null') || "
                 "ifnull(epoch_scrutiny, 'null') || ifnull(context_key, 'null') FROM image_decisions "
                 "ORDER BY seq"),
        (std::vector<std::string>{"3:d3:post-1:100:nullnullnullnull", "7:d7:-:200:nullnullnullnull"}));
    // Hosts are tied to their decision by decision_id, so all three must survive the rebuild of
    // both tables. A NULL dns_blocked shows as "-" and stays distinct from 0.
    EXPECT_EQ(names_of(*c,
                       "SELECT decision_id || ':' || host || ':' || role || ':' || ifnull(dns_blocked, '-') "
                       "FROM decision_hosts ORDER BY decision_id, host"),
              (std::vector<std::string>{"d3:cdn.example:contextual:-", "d7:ads.example:linked:1",
                                        "d7:x.example:linked:0"}));
    // No seq is handed out twice, even the one of the deleted row.
    ASSERT_TRUE(c->execute_script(R"sql(
INSERT INTO image_decisions (decision_id, media_sha256, verdict, reason, media_url, page_url, decision_json, decided_at)
VALUES ('d10', 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', 'allow', 'clean_after_full_cascade',
        'u', 'p', '{}', 1);)sql")
                    .has_value());
    // The expected seq is 10: one past the deleted 9, not one past the surviving 7. A rebuild that
    // copied the rows but not the AUTOINCREMENT counter would hand out 8. The insert also shows
    // that the new check admits the reason that was refused at version 12.
    EXPECT_EQ(names_of(*c, "SELECT seq FROM image_decisions WHERE decision_id = 'd10'"),
              (std::vector<std::string>{"10"}));
    // The rebuilt hosts table still refers to the rebuilt decisions.
    auto orphan = c->execute_script(
        "INSERT INTO decision_hosts (decision_id, host, role) VALUES ('nope', 'h', 'linked');");
    // The refusal needs foreign keys to be enforced on this raw connection; SQLite otherwise
    // accepts a host whose decision does not exist.
    ASSERT_FALSE(orphan.has_value());
    EXPECT_NE(orphan.error().message.find("FOREIGN KEY"), std::string::npos);
    // A rebuild's leftover table would be found here. In LIKE the underscore stands for any one
    // character, so the pattern is slightly wider than names ending in "_old".
    EXPECT_TRUE(names_of(*c, "SELECT name FROM sqlite_master WHERE name LIKE '%_old'").empty());
}

struct RuleCase {
    const char* name;
    const char* sql;
    const char* refusal;  // nullptr: accepted
};

// Runs a list of statements against one migrated file and compares each with the refusal it should
// meet. The statements share the database and run in order, so a case may depend on rows that
// earlier ones left; reordering them can change the results.
TEST(Migrations, FinalSchemaRules) {
    TempFolder dir;
    std::string path = dir.file("tamsel.sqlite3");
    open_ok(path);
    auto c = raw_connection(path);
    // The block b1 and the fine f1 are the targets of the feedback cases. The override and the
    // mark are the first rows of their tables, so their children can refer to them as id 1.
    ASSERT_TRUE(c->execute_script(R"sql(
INSERT INTO media_assets (sha256, byte_len, first_seen_at) VALUES
    ('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', 10, 1);
INSERT INTO feedback_events (event_id, profile_id, idempotency_key, kind, media_sha256, media_url, page_url,
                             features_json, created_at)
VALUES ('b1', 'local-default', 'k1', 'block', 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', 'u', 'p',
        '[]', 1),
       ('f1', 'local-default', 'k2', 'fine', 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', 'u', 'p',
        '[]', 1);
INSERT INTO manual_overrides (subject_kind, subject_value, set_at) VALUES ('near_duplicate', '0123456789abcdef', 1);
INSERT INTO manual_override_bands (override_id, band, band_value) VALUES (1, 0, 239), (1, 1, 205);
INSERT INTO safe_marks (sha256, set_at) VALUES ('bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb', 1);
INSERT INTO safe_mark_urls (url_digest, mark_id, confirmed_at) VALUES (randomblob(32), 1, 1);
)sql")
                    .has_value());

    // The SQL quotes are part of the string, so the statements below insert it without adding any.
    const char* hash = "'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'";
    // The doubled braces are fmt's escape and come out as '{}' in the statement.
    std::string allow_clean = fmt::format(
        "INSERT INTO image_decisions (decision_id, media_sha256, verdict, reason, media_url, page_url, "
        "decision_json, "
        "decided_at) VALUES ('d1', {}, 'allow', 'clean_after_full_cascade', 'u', 'p', '{{}}', 1)",
        hash);
    // This differs from the accepted statement above only in its id and reason, so the refusal
    // must come from the reason.
    std::string allow_marked = fmt::format(
        "INSERT INTO image_decisions (decision_id, media_sha256, verdict, reason, media_url, page_url, "
        "decision_json, "
        "decided_at) VALUES ('d2', {}, 'allow', 'user_marked_safe', 'u', 'p', '{{}}', 1)",
        hash);
    std::string block_undecided = fmt::format(
        "INSERT INTO image_decisions (decision_id, media_sha256, verdict, reason, media_url, page_url, "
        "decision_json, "
        "decided_at) VALUES ('d3', {}, 'block', 'undecided', 'u', 'p', '{{}}', 1)",
        hash);
    // An undo has to name the event it undoes, and this one leaves undoes_event_id out. The next
    // statement breaks the opposite rule: a block that names one.
    std::string undo_without_target = fmt::format(
        "INSERT INTO feedback_events (event_id, profile_id, idempotency_key, kind, media_sha256, media_url, "
        "page_url, "
        "features_json, created_at) VALUES ('u1', 'local-default', 'k3', 'undo', {}, 'u', 'p', '[]', 1)",
        hash);
    std::string block_with_target = fmt::format(
        "INSERT INTO feedback_events (event_id, profile_id, idempotency_key, kind, media_sha256, media_url, "
        "page_url, "
        "features_json, undoes_event_id, created_at) VALUES ('u2', 'local-default', 'k4', 'block', {}, 'u', "
        "'p', "
        "'[]', 'f1', 1)",
        hash);
    std::string undo_once = fmt::format(
        "INSERT INTO feedback_events (event_id, profile_id, idempotency_key, kind, media_sha256, media_url, "
        "page_url, "
        "features_json, undoes_event_id, created_at) VALUES ('u3', 'local-default', 'k5', 'undo', {}, 'u', "
        "'p', "
        "'[]', 'b1', 1)",
        hash);
    // Only the event id and the idempotency key differ from undo_once, and both are new. The
    // UNIQUE failure therefore comes from undoing b1 a second time.
    std::string undo_twice = fmt::format(
        "INSERT INTO feedback_events (event_id, profile_id, idempotency_key, kind, media_sha256, media_url, "
        "page_url, "
        "features_json, undoes_event_id, created_at) VALUES ('u4', 'local-default', 'k6', 'undo', {}, 'u', "
        "'p', "
        "'[]', 'b1', 1)",
        hash);

    // The trigger's message for each forbidden update: clearing a reason, giving one to an event
    // that is not a block, or changing another column along with it.
    const char* gains = "feedback_events is append-only (only a block may gain a reason)";
    // A nullptr means the statement must succeed. Some accepted cases prepare later ones: row
    // triggers fire only for rows that exist, so the refused updates of image_decisions and
    // policy_changes need the rows inserted before them. A block's reason may be replaced by
    // another but not cleared. A near-duplicate value is refused in uppercase and with 15 digits.
    // A page is accepted for image_on_page but refused for media_url.
    std::vector<std::pair<std::string, const char*>> cases = {
        {allow_clean, nullptr},
        {allow_marked, "CHECK constraint failed"},
        {block_undecided, "CHECK constraint failed"},
        {"UPDATE image_decisions SET decided_at = 2", "image_decisions rows are immutable"},
        {"UPDATE feedback_events SET reason = 'pornography' WHERE event_id = 'b1'", nullptr},
        {"UPDATE feedback_events SET reason = 'sexualized_behavior' WHERE event_id = 'b1'", nullptr},
        {"UPDATE feedback_events SET reason = NULL WHERE event_id = 'b1'", gains},
        {"UPDATE feedback_events SET reason = 'pornography' WHERE event_id = 'f1'", gains},
        {"UPDATE feedback_events SET reason = 'pornography', media_url = 'v' WHERE event_id = 'b1'", gains},
        {"UPDATE feedback_events SET reason = 'pornography', trace_json = '{}' WHERE event_id = 'b1'", gains},
        {"DELETE FROM feedback_events WHERE event_id = 'f1'", "feedback_events is append-only"},
        {undo_without_target, "CHECK constraint failed"},
        {block_with_target, "CHECK constraint failed"},
        {undo_once, nullptr},
        {undo_twice, "UNIQUE constraint failed"},
        {"INSERT INTO manual_overrides (subject_kind, subject_value, set_at) VALUES ('near_duplicate', "
         "'0123456789ABCDEF', 1)",
         "CHECK constraint failed"},
        {"INSERT INTO manual_overrides (subject_kind, subject_value, set_at) VALUES ('near_duplicate', "
         "'0123456789abcde', 1)",
         "CHECK constraint failed"},
        {"INSERT INTO manual_overrides (subject_kind, subject_value, subject_page, set_at) VALUES "
         "('media_url', "
         "'https://m', 'https://p', 1)",
         "CHECK constraint failed"},
        {"INSERT INTO manual_overrides (subject_kind, subject_value, subject_page, set_at) VALUES "
         "('image_on_page', "
         "'https://m', 'https://p', 1)",
         nullptr},
        {"INSERT INTO policy_changes (revision, kind, subject_kind, subject_value, changed_at) VALUES (1, "
         "'block', "
         "'media_url', 'm', 1)",
         nullptr},
        {"UPDATE policy_changes SET changed_at = 2", "policy_changes is append-only"},
        {"DELETE FROM policy_changes", "policy_changes is append-only"},
        {"DELETE FROM manual_overrides WHERE override_id = 1", nullptr},
        {"DELETE FROM safe_marks WHERE mark_id = 1", nullptr},
    };
    for (const auto& [sql, refusal] : cases) {
        SCOPED_TRACE(sql);
        // exec_raw gives an empty string on success and the database's message on failure.
        std::string ran = sql::testing::exec_raw(*c, sql);
        if (refusal == nullptr) {
            EXPECT_TRUE(ran.empty()) << ran;
        } else {
            // Only a part of the message is matched, since SQLite adds the failing constraint or
            // column after its fixed text.
            EXPECT_NE(ran.find(refusal), std::string::npos) << ran;
        }
    }
    // Cascades: the bands went with their override, the URL rows with their mark.
    EXPECT_EQ(count_of(*c, count_rows(db::ManualOverrideBands::table)), 0);
    EXPECT_EQ(count_of(*c, count_rows(db::SafeMarkUrls::table)), 0);
}

// The reverse scripts are never run by the program; they must still undo exactly what they claim.
TEST(Migrations, ReverseScriptsUndoTheSchemaInOppositeOrder) {
    TempFolder dir;
    std::string path = dir.file("tamsel.sqlite3");
    open_ok(path);
    auto c = raw_connection(path);
    auto migrations = embedded_migrations();
    // Later migrations build on what earlier ones made, so the scripts must run from the newest to
    // the oldest.
    for (auto it = migrations.rbegin(); it != migrations.rend(); ++it) {
        SCOPED_TRACE(it->name);
        // Each reverse script commits by itself, so every one must leave a database that the next
        // older script can work on.
        ASSERT_TRUE(c->execute_script("BEGIN IMMEDIATE").has_value());
        auto undone = c->execute_script(it->reverse);
        ASSERT_TRUE(undone.has_value()) << undone.error().message;
        ASSERT_TRUE(c->execute_script("COMMIT").has_value());
    }
    // sqlite_master also lists indexes, triggers and views, so a leftover of those kinds fails the
    // test as well. The version table stays out of the comparison, because the forward scripts are
    // not what creates it in this file's own helper.
    EXPECT_EQ(names_of(*c,
                       "SELECT name FROM sqlite_master WHERE name NOT IN ('__schema_migrations', "
                       "'sqlite_sequence') AND name NOT LIKE 'sqlite_autoindex_%'"),
              std::vector<std::string>{});
}

// A process killed while a migration's transaction is open leaves the file at the last committed
// migration; the next open completes the rest.
TEST(Migrations, KilledDuringAMigrationTheNextOpenCompletesIt) {
    TempFolder dir;
    std::string path = dir.file("tamsel.sqlite3");
    // A separate process is needed for a real kill: no destructor runs and no rollback is sent, so
    // recovery is left to what is on disk.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child must leave through _exit or the signal. Returning or using a test assertion would
    // let a second copy of the test program carry on with the remaining tests.
    if (child == 0) {
        auto opened = Connection::open(path);
        if (!opened.has_value()) _exit(3);
        auto c = std::move(opened).value();
        if (!apply_pragmas(*c, Pragmas{}).has_value()) _exit(4);
        sql::detail::MigrationHooks hooks;
        // The hook runs once the forward script of migration 13 is done but before its transaction
        // commits, which is why version 12 is the last one expected below. SIGKILL cannot be
        // caught, so nothing after it runs in the child.
        hooks.after_forward_script = [](const Migration& m) {
            if (migration_version(m.name) == "00000000000013") raise(SIGKILL);
        };
        (void)sql::detail::run_pending_migrations(*c, embedded_migrations(), hooks);
        // Reached only if the kill did not happen. The codes 3, 4 and 5 tell which step the child
        // got to; the message below prints the raw wait status, in which exit code 3 appears as
        // 768 on Linux.
        _exit(5);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended with " << status;
    ASSERT_EQ(WTERMSIG(status), SIGKILL);
    {
        // Opening and reading the file makes SQLite discard the unfinished transaction. Twelve
        // versions remain, and the table that the rebuild sets aside is gone with the rest of
        // migration 13.
        auto c = raw_connection(path);
        auto applied = applied_migration_versions(*c);
        ASSERT_TRUE(applied.has_value());
        ASSERT_EQ(applied->size(), 12u);
        EXPECT_EQ(applied->back(), "00000000000012");
        EXPECT_TRUE(
            names_of(*c, "SELECT name FROM sqlite_master WHERE name = 'image_decisions_old'").empty());
    }
    // The second open has eight migrations left, 13 to 20, and must bring the count to 20.
    open_ok(path);
    auto c = raw_connection(path);
    EXPECT_EQ(count_of(*c, count_rows(sql::SchemaMigrations::table)), 20);
    // The seeded epoch row must still be single: a migration that was repeated or half kept could
    // have added or lost one.
    EXPECT_EQ(count_of(*c, count_rows(db::DecisionEpoch::table)), 1);
}

}  // namespace
}  // namespace tamsel::store
