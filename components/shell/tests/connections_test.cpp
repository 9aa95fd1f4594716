/*
 * Checks how a connection reported by the browser extension is matched to an installed browser,
 * and the records, labels, lists and states made from connections. The tests share one list of
 * three browsers and override only those values of a connection that matter to them. The match
 * made by connection_owner shows again in the attribution records, the summary text and the list
 * of one browser's connections. Two limits recur: more than 45 s of silence means disconnected,
 * and a tag has at most 24 characters.
 */
#include "tamsel/shell/connections.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/connections.hpp"

namespace tamsel::shell {
namespace {

using domain::BrowserFamily;
using testing::connection;

// One Gecko browser, two Chromium ones and no Safari: one, several and none of a family, which is
// what matching without an id turns on.
const std::vector<DetectedBrowser> k_browsers{
    {"zen", "Zen Browser", "/opt/zen/zen", BrowserEngine::Gecko},
    {"chrome", "Google Chrome", "/opt/chrome/chrome", BrowserEngine::Chromium},
    {"msedge", "Microsoft Edge", "/opt/edge/msedge", BrowserEngine::Chromium},
};

struct OwnerRow {
    const char* name;
    Connection connection;
    const char* owner;  // "" for none
};

TEST(Attribution, TheChosenIdOfItsFamilyOrTheOnlyBrowserOfItsFamily) {
    // A chosen id settles the matter. If it is not listed, is of another family or differs in case
    // there is no owner and no falling back, so "firefox" does not go to zen although zen is the
    // only Gecko browser.
    const OwnerRow rows[] = {
        {"chosen id", connection({.browser_id = "msedge", .family = BrowserFamily::Chromium}), "msedge"},
        {"chosen id of another family", connection({.browser_id = "zen", .family = BrowserFamily::Chromium}),
         ""},
        {"chosen id not listed", connection({.browser_id = "firefox"}), ""},
        {"chosen id in other case", connection({.browser_id = "Zen"}), ""},
        {"no id, the only Gecko browser", connection({.browser_name = "Zen"}), "zen"},
        {"no id, two Chromium browsers", connection({.family = BrowserFamily::Chromium}), ""},
        {"no id, no Safari", connection({.family = BrowserFamily::Safari}), ""},
    };
    for (const OwnerRow& row : rows) {
        SCOPED_TRACE(row.name);
        const DetectedBrowser* owner = connection_owner(row.connection, k_browsers);
        // A null owner stands for none. The common type of the two branches is std::string, so
        // contents are compared rather than pointers.
        EXPECT_EQ(owner == nullptr ? "" : owner->id, row.owner);
    }
}

TEST(AttributeConnections, OneRecordPerConnection) {
    const std::vector<Connection> connections{
        connection({.browser_id = "chrome", .family = BrowserFamily::Chromium, .age = 7}),
        connection({.family = BrowserFamily::Chromium, .age = 99}),
        connection({.age = 0}),
    };
    // The values are the chosen id, the owner, the family, the silence in seconds and the number
    // of installed browsers. The second record could belong to two browsers, so it has no owner,
    // and its 99 s do not leave it out.
    EXPECT_EQ(attribute_connections(connections, k_browsers),
              (std::vector<ConnectionAttribution>{{"chrome", "chrome", "chromium", 7, 3},
                                                  {"none", "none", "chromium", 99, 3},
                                                  {"none", "zen", "firefox", 0, 3}}));
    EXPECT_EQ(attribute_connections(connections, {}).back(),
              (ConnectionAttribution{"none", "none", "firefox", 0, 0}));
}

TEST(ConnectionsSummary, LabelsEachConnectionWithItsOwner) {
    EXPECT_EQ(connections_summary({}, k_browsers), "no extension connections");
    const std::vector<Connection> connections{
        connection({.browser_id = "zen", .browser_name = "Zen"}),
        connection({.browser_name = "Chrome", .family = BrowserFamily::Chromium}),
        connection({.browser_id = "a\"b\\c", .browser_name = "Safari", .family = BrowserFamily::Safari}),
    };
    // The chosen id is quoted, with its own quote and backslash escaped, and the reported name is
    // not; this literal then escapes those backslashes once more.
    EXPECT_EQ(connections_summary(connections, k_browsers),
              "[chosen id Some(\"zen\"), reported name Zen, Firefox -> installed browser zen] "
              "[chosen id None, reported name Chrome, Chromium -> no installed browser] "
              "[chosen id Some(\"a\\\"b\\\\c\"), reported name Safari, Safari -> no installed browser]");
}

struct TagRow {
    std::string id;
    const char* tag;
};

TEST(BrowserTag, KeepsLettersAndDigitsWithSingleSeparators) {
    const TagRow rows[] = {
        {"other-cub-5e6f7a8b", "other"},
        {"other-", "other"},
        {"other", "other"},
        {"Zen Browser", "zen-browser"},
        {"--x--y--", "x-y"},
        {"firefox-developer-edition", "firefox-developer-editio"},
        {"abcdefghijklmnopqrstuvwxyzabcd", "abcdefghijklmnopqrstuvwx"},
        {"abcdefghijklmnopqrstuvw xyz", "abcdefghijklmnopqrstuvw"},
        {"Chrome_Beta/2", "chrome-beta-2"},
        {"a\tb", "ab"},
        {"\xC3\xA9t\xC3\xA9", "t"},
        {"\xC4\xB0stanbul", "istanbul"},
        {"\xD0\x96\xD0\x96", "unknown"},
        {"", "unknown"},
        {" -- ", "unknown"},
    };
    for (const TagRow& row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(browser_tag(row.id), row.tag);
    }
}

TEST(ConnectionLists, FilterByFamilyOwnerAndAge) {
    const std::vector<Connection> connections{
        connection({.browser_name = "Chrome A", .family = BrowserFamily::Chromium, .age = 45}),
        connection({.browser_name = "Chrome B", .family = BrowserFamily::Chromium, .age = 46}),
        connection({.browser_name = "Safari", .family = BrowserFamily::Safari}),
        connection({.browser_id = "chrome", .browser_name = "Chrome C", .family = BrowserFamily::Chromium}),
    };
    EXPECT_EQ(retain_connections_unless_safari(connections, SafariListing::Hidden).size(), 3u);
    EXPECT_EQ(retain_connections_unless_safari(connections, SafariListing::Shown), connections);
    // Without ids the two Chromium records could be either browser's: they are neither's.
    EXPECT_EQ(collect_matching_refs(connections, k_browsers, "chrome"),
              (std::vector<const Connection*>{&connections[3]}));
    EXPECT_TRUE(collect_matching_refs(connections, k_browsers, "msedge").empty());
    // Chrome B has been silent for 46 s and is left out; the others keep their order.
    EXPECT_EQ(collect_row_names(connections), (std::vector<std::string>{"Chrome A", "Safari", "Chrome C"}));
}

TEST(ConnectionState, DisconnectedAfterTheGracePeriodElseByEnforcing) {
    EXPECT_EQ(connection_state(connection({.age = 45, .enforcing = true})), ConnectionState::Connected);
    EXPECT_EQ(connection_state(connection({.age = 45, .enforcing = false})), ConnectionState::ConnectedIdle);
    // Silence is what counts here: the connection reports that it enforces and is disconnected all
    // the same.
    EXPECT_EQ(connection_state(connection({.age = 46, .enforcing = true})), ConnectionState::Disconnected);
}

TEST(EngineOf, EachFamilyHasItsEngine) {
    EXPECT_EQ(engine_of(BrowserFamily::Firefox), BrowserEngine::Gecko);
    EXPECT_EQ(engine_of(BrowserFamily::Chromium), BrowserEngine::Chromium);
    EXPECT_EQ(engine_of(BrowserFamily::Safari), BrowserEngine::Safari);
}

}  // namespace
}  // namespace tamsel::shell
