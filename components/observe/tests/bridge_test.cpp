/*
 * Sends library messages through the bridge and checks which of them become records, and what
 * those records hold. The fixture installs a collector that writes into a shared list, a test
 * raises messages, and the list is then read back. Filter rules and the development flag both
 * decide what passes, so start has to run before the first message and TearDown undoes both. The
 * last two tests need no collector and call the target check and the redaction directly.
 */
#include "tamsel/observe/bridge.hpp"

#include <gtest/gtest.h>

#include "tamsel/observe/filter.hpp"
#include "tamsel/observe/scope.hpp"
#include "writer_fixtures.hpp"

namespace tamsel::observe {
namespace {

using testing::InstalledCollector;
using testing::RecordList;

// The list is held by shared pointer and handed to the collector, so the records can still be read
// whatever happens to the collector. The optional lets start replace the collector in the middle
// of a test.
struct BridgeFixture : ::testing::Test {
    std::shared_ptr<RecordList> records = std::make_shared<RecordList>();
    std::optional<InstalledCollector> collector;

    void start(const char* filter, bool development) {
        // The old collector goes before the list is cleared, so nothing from an earlier row is
        // left when the new one begins.
        collector.reset();
        records->clear();
        // The filter text must parse, because the result is dereferenced without a check. The
        // development flag is used here and again for the bridge below, and the two have to agree
        // for a row to mean what it says.
        auto rules = build_directives(resolve_filter(*parse_filter(filter), development));
        // The level limit stands at trace, so a missing message was held back by the rules or the
        // bridge and not by this limit. current_ids supplies the ids of the entered scope, which
        // the test on ids relies on.
        collector.emplace(records, LevelFilter::trace, make_event_filter(std::move(rules)), &current_ids);
        set_bridge_development(development);
    }
    void TearDown() override {
        collector.reset();
        // The flag is not part of the fixture and would otherwise carry over into the next test.
        set_bridge_development(false);
    }
};

TEST_F(BridgeFixture, WhichMessagesPassInEachLayout) {
    struct Row {
        const char* filter;
        bool development;
        const char* target;
        Level level;
        bool kept;
    };
    // In the installed layout a listed library passes from warn upwards, and "deps=trace" does not
    // lower that. A longer name such as "onnxruntimex" does not count as listed. In development a
    // library off the list passes at error, rules can open or close a library, and "app", the word
    // of one of the program's own areas, is refused.
    const Row rows[] = {
        {"", false, "onnxruntime", Level::info, false},
        {"deps=trace", false, "onnxruntime", Level::info, false},
        {"", false, "onnxruntime", Level::warn, true},
        {"", false, "beast::http", Level::error, true},
        {"", false, "sqlite", Level::error, false},
        {"", false, "onnxruntimex", Level::error, false},
        {"", true, "sqlite", Level::error, true},
        {"", true, "sqlite", Level::warn, false},
        {"deps=info", true, "onnxruntime", Level::info, true},
        {"sqlite=off", true, "sqlite", Level::error, false},
        {"", true, "app", Level::error, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.target) + (row.development ? " development" : " installed"));
        // Starting again for each row empties the list, so the count is 0 or 1 for that row alone.
        start(row.filter, row.development);
        bridge_library_event(row.target, row.level, "session created");
        EXPECT_EQ(records->records().size(), row.kept ? 1u : 0u);
    }
}

TEST_F(BridgeFixture, RecordCarriesTheMessageLevelAndLibraryButNoIds) {
    start("", true);
    Ids ids;
    ids.req = "r-1";
    Scope scope = enter_scope(ids);
    // The scope must stay entered while the message is raised. Otherwise there would be no current
    // ids, and the check for empty ids would pass without proving anything.
    auto entered = scope.enter();
    bridge_library_event("curl::dns", Level::error, "lookup failed for /home/alice/.config/x");
    const auto list = records->records();
    ASSERT_EQ(list.size(), 1u);
    const Record& record = list.front();
    EXPECT_EQ(record.event, "dep.log");
    EXPECT_EQ(record.source, Area::dep);
    EXPECT_EQ(record.level, Level::error) << "the message's own level, not the catalogue's";
    // Just the part before "::" becomes the origin, so "curl::dns" is recorded as "curl".
    EXPECT_EQ(record.origin, "curl");
    EXPECT_EQ(record.ids, Ids{});
    const std::string& message = record.fields.at("message").as_text();
    EXPECT_EQ(message.find("alice"), std::string::npos) << message;
    // The message text is also rendered into msg, so the user name has to be gone from both
    // places.
    EXPECT_EQ(record.msg.find("alice"), std::string::npos);
}

TEST_F(BridgeFixture, LongMessagesAreCutAndBinaryWithheld) {
    start("", true);
    // The blanks break the text into short runs. One unbroken run of letters would be withheld as
    // binary instead of being cut.
    std::string words;
    while (words.size() < 5000) words += "word ";
    bridge_library_event("sqlite", Level::error, words);
    bridge_library_event("sqlite", Level::error, "payload data:image/png;base64,AAAA");
    const auto list = records->records();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].trunc, std::vector<std::string>{"message"});
    EXPECT_EQ(list[1].fields.at("message").as_text().find("AAAA"), std::string::npos);
}

TEST_F(BridgeFixture, SqliteCodesMapToLevels) {
    // The filter lets info through. Under the default rules the notice and the schema message
    // would be dropped, and the count of five would fail.
    start("deps=trace", true);
    bridge_sqlite_log(27, "recovered 3 frames");     // SQLITE_NOTICE
    // SQLite keeps the primary code in the low byte: 284 = 256 + 28, and 28 is SQLITE_WARNING.
    // Comparing the whole number would miss such extended codes.
    bridge_sqlite_log(284, "automatic index");       // SQLITE_WARNING_AUTOINDEX
    sqlite_log_callback(nullptr, 11, "database disk image is malformed");
    // A null message still gives a record with its origin and level, so the error is not lost.
    sqlite_log_callback(nullptr, 1, nullptr);
    bridge_sqlite_log(17, "statement aborts at 8: [SELECT 1] database schema has changed");  // prepared again
    const auto list = records->records();
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].level, Level::info);
    EXPECT_EQ(list[1].level, Level::warn);
    EXPECT_EQ(list[2].level, Level::error);
    EXPECT_EQ(list[2].fields.at("message").as_text(), "(11) database disk image is malformed");
    EXPECT_EQ(list[3].origin, "sqlite");
    EXPECT_EQ(list[3].level, Level::error);
    EXPECT_EQ(list[4].level, Level::info);
}

TEST(Bridge, AllowList) {
    for (const char* target : {"onnxruntime", "onnxruntime::session", "beast", "beast::http::parser", "curl"})
        EXPECT_TRUE(allowed_target(target)) << target;
    // A match needs the full name, alone or followed by "::" and something after it. "curl::" with
    // nothing behind it fails, as does the single colon.
    for (const char* target : {"onnxruntimes", "beastly", "curl:", "curl::", "sqlite", "", "ort"})
        EXPECT_FALSE(allowed_target(target)) << target;
}

TEST(Bridge, SecretsNeverPass) {
    const std::string token(64, 'a');
    struct Row {
        std::string text;
        std::string expected;
    };
    // After Authorization or Cookie the rest of the line goes, up to a newline, since a cookie
    // line can hold several values. After a lone "bearer" just the next word goes. A number of six
    // digits is taken for a pairing code, while five or seven digits stay. "cookies" and "bearers"
    // are ordinary words and do not set it off.
    const Row rows[] = {
        {"Authorization: Bearer abc.DEF-123", "Authorization: <redacted>"},
        {"sent bearer abc.DEF-123 to peer", "sent bearer <redacted> to peer"},
        {"header authorization=Basic dXNlcjpwYXNz\nnext line", "header authorization=<redacted>\nnext line"},
        {"Cookie: sid=1; theme=dark", "Cookie: <redacted>"},
        {"set-cookie : a=b", "set-cookie : <redacted>"},
        {"token " + token + " refused", "token <redacted> refused"},
        {"pairing code 042917 expired", "pairing code <redacted> expired"},
        {"port 31803 and 1234567 stay", "port 31803 and 1234567 stay"},
        {"cookies are fine, bearers too", "cookies are fine, bearers too"},
        {"hash abc123 short", "hash abc123 short"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(redact_secrets(row.text), row.expected);
    }
}

}  // namespace
}  // namespace tamsel::observe
