/*
 * Checks the text report of paired extension sessions, from stored rows to finished lines, error
 * text and exit code. The ConnectionsReport tests pair sessions through the store into a database
 * in a temporary folder, then run the report on that path with a chosen "now". The ReportLines
 * tests skip the database and pass hand-built sessions straight to report_lines, to check how
 * unusual stored text is shown.
 */
#include "tamsel/desktop/app/connections_report.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/testing/fake_clock.hpp"
#include "tamsel/platform/testing/fake_ids.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel/sql/testing/database.hpp"
#include "tamsel/store/store.hpp"

namespace tamsel::desktop {
namespace {

using namespace std::chrono_literals;
using store::BrowserFamily;

// In Unix seconds. The tests pass "now" as an offset from it, so the ages in the expected lines
// are plain differences.
constexpr std::uint64_t k_paired = 1'700'000'000;

// A database in a temporary folder, its sessions paired at k_paired (the store's clock).
struct Database {
    // Must stay above path: members are initialised in the order they are declared, and path is
    // built from this folder.
    platform::testing::TempFolder folder;
    std::filesystem::path path = folder.path() / "tamsel.sqlite3";
    // Shared with each Store that pair opens, so advancing it between two calls gives the sessions
    // different pairing times.
    std::shared_ptr<platform::testing::FakeClock> clock =
        std::make_shared<platform::testing::FakeClock>(std::chrono::seconds(k_paired));
    std::shared_ptr<platform::testing::SequentialIds> ids =
        std::make_shared<platform::testing::SequentialIds>();

    // Opens the store anew for each session and lets go of it on return. The ASSERT lines end just
    // this function when they fail, not the test that called it. The token is derived from the
    // installation id, so different installations get different hashes.
    void pair(std::string installation, BrowserFamily family, std::string name,
              std::optional<std::string> id) {
        auto pool = store::open_store(path.string(), store::StoreOptions{});
        ASSERT_TRUE(pool.has_value());
        const store::Store opened(std::move(*pool), clock, ids);
        store::NewExtensionSession session;
        session.installation_id = installation;
        session.token_sha256 = store::sha256_hex_of_token("token-" + installation);
        session.browser_family = family;
        session.browser_name = std::move(name);
        session.browser_id = std::move(id);
        session.extension_version = "1.4.0";
        session.protocol_version = 1;
        // False for Chromium alone, so that both values appear in the expected lines.
        session.enforcing = family != BrowserFamily::Chromium;
        ASSERT_TRUE(store::pair_extension_session(opened, session).has_value());
    }
    // Changes rows directly, for states that pair does not produce, such as a revoked session.
    void exec(const std::string& sql) {
        auto connection = sql::testing::raw_connection(path.string());
        ASSERT_EQ(sql::testing::exec_raw(*connection, sql), "");
    }
    // The report as the option makes it: Safari left out.
    ConnectionsReportOutput run(std::uint64_t now) { return run_connections_report(path, now); }
};

// Pairs three sessions ten seconds apart and reads them at k_paired + 100. The first is therefore
// 100 seconds old and the second 100 - 10 = 90. The second also has no browser id and is revoked,
// yet it stays in the list.
TEST(ConnectionsReport, ListsTheSessionsInPairingOrder) {
    observe::CaptureSink events;
    Database db;
    db.pair("install-a", BrowserFamily::Firefox, "Zen", "zen");
    db.clock->advance(10s);
    db.pair("install-b", BrowserFamily::Chromium, "Google Chrome", std::nullopt);
    db.clock->advance(10s);
    db.pair("install-c", BrowserFamily::Safari, "Safari", "safari");
    db.exec("UPDATE extension_sessions SET revoked_at = 1700000030 WHERE installation_id = 'install-b'");

    const ConnectionsReportOutput output = db.run(k_paired + 100);
    EXPECT_EQ(output,
              (ConnectionsReportOutput{
                  .lines = {"session 1: chosen browser id: zen; name: Zen; family: Firefox; extension 1.4.0; "
                            "enforcing: true; last heartbeat 100s ago; paired 100s ago; active",
                            "session 2: chosen browser id: none (recorded without a chosen browser: not "
                            "attributed to an installed browser); name: Google Chrome; family: Chromium; "
                            "extension 1.4.0; enforcing: false; last heartbeat 90s ago; paired 90s ago; "
                            "revoked"},
                  .error = std::nullopt,
                  .exit_code = 0}));
    EXPECT_EQ(events.count("app.failed"), 0u);

    // Safari is listed only when asked for; times later than now count as none ago.
    auto with_safari = list_connections_report(db.path, k_paired + 5, true);
    // "Now" is k_paired + 5 here, while the third session was paired at k_paired + 20. The times
    // are unsigned, so a plain subtraction would wrap to a huge age instead of the 0s expected
    // below.
    ASSERT_TRUE(with_safari.has_value());
    ASSERT_EQ(with_safari->size(), 3u);
    EXPECT_EQ((*with_safari)[2],
              "session 3: chosen browser id: safari; name: Safari; family: Safari; extension 1.4.0; "
              "enforcing: true; "
              "last heartbeat 0s ago; paired 0s ago; active");
}

// An empty table and a table whose rows are all left out must read the same to the user, and
// neither is an error: the exit code stays 0.
TEST(ConnectionsReport, NoSessionsToShow) {
    struct Row {
        const char* name;
        std::vector<BrowserFamily> families;
    };
    const Row rows[] = {
        {"an empty table", {}},
        {"only Safari sessions", {BrowserFamily::Safari, BrowserFamily::Safari}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Database db;
        // Opening once makes the file with its schema, even with nothing paired.
        ASSERT_TRUE(store::open_store(db.path.string(), store::StoreOptions{}).has_value());
        // Numbers the installations, so the two Safari rows are separate sessions.
        int n = 0;
        for (const BrowserFamily family : row.families)
            db.pair("install-" + std::to_string(++n), family, "Safari", {});
        EXPECT_EQ(db.run(k_paired),
                  (ConnectionsReportOutput{
                      .lines = {"no extension sessions"}, .error = std::nullopt, .exit_code = 0}));
    }
}

// Both failures give exit code 1, no lines, an error text for the user and a single event. The
// error texts differ by cause, while the event has the same stage and the same cause prefix.
TEST(ConnectionsReport, FailuresExitWithOneAndRaiseTheEvent) {
    struct Row {
        const char* name;
        const char* content;  // null: no file at all
        const char* text_begins;
    };
    const Row rows[] = {
        {"no file", nullptr, "there is no database at "},
        {"a file that is not a database", "this is not a database, it is a text file of some length........",
         "could not open the database: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        observe::CaptureSink events;
        // Creates the folder and works out the path, but no file; the "no file" row depends on
        // that.
        Database db;
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the report opens the file.
        if (row.content) std::ofstream(db.path) << row.content;
        const ConnectionsReportOutput output = db.run(k_paired);
        EXPECT_EQ(output.exit_code, 1);
        EXPECT_TRUE(output.lines.empty());
        ASSERT_TRUE(output.error.has_value());
        // Searching backwards from position 0 can match at the start alone, which makes this a
        // prefix test. The rest of the text is left open because it holds a path or an error
        // detail.
        EXPECT_EQ(output.error->rfind(row.text_begins, 0), 0u) << *output.error;

        ASSERT_EQ(events.count("app.failed"), 1u);
        const auto record = events.last("app.failed");
        EXPECT_EQ(record->fields.at("stage").as_text(), "connections_report");
        EXPECT_TRUE(record->fields.at("cause").as_text().starts_with("connections/unreadable: "));
        // The report never makes a database.
        EXPECT_EQ(std::filesystem::exists(db.path), row.content != nullptr);
    }
}

TEST(ConnectionsReport, TheNoFileTextNamesThePath) {
    Database db;
    EXPECT_EQ(db.run(k_paired).error, "there is no database at " + db.path.string());
}

// Invalid bytes come out as U+FFFD, written in UTF-8 as ef bf bd, and the valid text around them
// is kept.
TEST(ReportLines, StoredTextsThatAreNotUtf8AreShownReplaced) {
    store::ExtensionSession session;
    // The literal is split because a hex escape takes in any hex digits that follow: written in
    // one piece, the "f" of "fox" would become part of the escape. The expected text below is
    // split for the same reason.
    session.browser_name =
        "Fire\xff"
        "fox";
    // c3 opens a two-byte UTF-8 sequence that is cut off here, so it tests an incomplete character
    // where ff tests a byte that UTF-8 does not use.
    session.browser_id = std::string("z\xc3", 2);
    session.extension_version = "1.0";
    session.browser_family = BrowserFamily::Firefox;
    const auto lines = report_lines({session}, 0, false);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "session 1: chosen browser id: z\xef\xbf\xbd; name: Fire\xef\xbf\xbd"
              "fox; family: Firefox; "
              "extension 1.0; enforcing: false; last heartbeat 0s ago; paired 0s ago; active");
}

// Control characters are valid UTF-8, so they need handling of their own. Each one here becomes a
// single U+FFFD, and the printable characters next to them stay.
TEST(ReportLines, StoredControlCharactersCannotBreakOrRestyleTheLine) {
    store::ExtensionSession session;
    // Printed as stored, the line break would make the rest of the name look like a second
    // session.
    session.browser_name = "Evil\nsession 2: chosen browser id: forged";
    // An escape sequence that sets the title of a terminal window. With its first and last bytes
    // replaced, what remains is ordinary text.
    session.browser_id = std::string("\x1b]0;title\x07id");
    session.extension_version = "1.0\r";
    session.browser_family = BrowserFamily::Chromium;
    const auto lines = report_lines({session}, 0, false);
    // One session gives one entry even if a line break were left inside it, so it is the full
    // comparison below that proves the break is gone.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(
        lines[0],
        "session 1: chosen browser id: \xef\xbf\xbd]0;title\xef\xbf\xbdid; name: Evil\xef\xbf\xbdsession 2: "
        "chosen browser id: forged; family: Chromium; extension 1.0\xef\xbf\xbd; enforcing: false; "
        "last heartbeat 0s ago; paired 0s ago; active");
}

}  // namespace
}  // namespace tamsel::desktop
