/*
 * Checks how installed browsers and the connections of their extension become one ordered list of
 * rows, and how rows become cards and sort keys. In the large table browser_list gets browsers,
 * connections, a Safari probe, the selected id and a pinned card, and its rows are cut down to the
 * compared values and held against the expected ones in order. The later tests mostly feed
 * hand-made rows to the smaller functions. Ages are seconds of silence: 45 still counts as
 * answering, 46 does not.
 */
#include "tamsel/shell/browser_rows.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/connections.hpp"

namespace tamsel::shell {
namespace {

using domain::BrowserFamily;
using testing::connection;
using State = ConnectionState;
using enum BrowserNotice;

// Both answers default to no, so a case that says nothing of Safari expects no notices from it.
struct SafariAnswers {
    bool lacks = false;
    bool unprotected = false;
};

class ScriptedSafari final : public SafariProbe {
public:
    explicit ScriptedSafari(SafariAnswers answers) : m_answers(answers) {}
    bool lacks_site_access() const override { return m_answers.lacks; }
    bool private_windows_unprotected() const override { return m_answers.unprotected; }

private:
    SafariAnswers m_answers;
};

// The part of a BrowserRow that the table compares. The defaults let {"zen"} stand for a row that
// is not connected, has no notices and whose name is not looked at.
struct Shown {
    std::string id;
    State state = State::NotConnected;
    std::vector<BrowserNotice> notices{};
    std::string name{};  // checked when set

    bool operator==(const Shown&) const = default;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Shown. It
// prints how many notices there are, not which, so two rows that differ only in the kind of notice
// print alike.
void PrintTo(const Shown& shown, std::ostream* out) {
    *out << shown.id << "/" << core::word(shown.state) << "/" << shown.notices.size() << "/" << shown.name;
}

// Designated initializers must follow the order of these fields; the defaults let a case leave out
// what it does not need.
struct ListRow {
    const char* name;
    std::vector<DetectedBrowser> browsers{};
    // Several connections of one browser make one row with the best state among them. AddedTwice
    // needs two different installations that both answer: one installation reported twice, or a
    // second one silent for 46 s, does not raise it. For an unlisted id the first connection gives
    // the name even when it is silent, so "Cub One", 50 s old, names the row that "Cub Three"
    // makes Connected.
    std::vector<Connection> connections{};
    std::optional<std::string> selected{};
    // A pinned card is placed by the state it was pinned with, not its present one:
    // PinnedConnect{"zen", false} keeps a connected zen behind brave, and true keeps a zen without
    // a connection in front. The state shown in the row is still the present one.
    std::optional<PinnedConnect> pinned{};
    // Missing site access changes the state of a connected Safari to SiteAccessMissing; one that
    // is not connected or has gone silent keeps its state and just gets the notice.
    SafariAnswers safari{};
    std::vector<Shown> expected{};
};

const DetectedBrowser k_zen{"zen", "Zen Browser", "/opt/zen/zen", BrowserEngine::Gecko};
const DetectedBrowser k_chrome{"chrome", "Chrome", "/opt/chrome/chrome", BrowserEngine::Chromium};
// The lower-case name tells two orders apart: by bytes "Chrome" comes before "brave", without
// regard to case it comes after.
const DetectedBrowser k_brave{"brave", "brave", "/opt/brave/brave", BrowserEngine::Chromium};
const DetectedBrowser k_safari{"safari", "Safari", std::nullopt, BrowserEngine::Safari};

// Works on a copy, so the constant stays as it is. The display name is kept, which gives the table
// browsers of equal name that the id has to order.
DetectedBrowser renamed(DetectedBrowser browser, std::string id, std::string program) {
    browser.id = std::move(id);
    browser.program = std::move(program);
    return browser;
}

// Browsers are merged when their ids are equal or their programs are the same path: /opt//zen/zen
// is /opt/zen/zen, but /opt/ZEN/zen is another program. A connection that belongs to no listed
// browser gets a row of its own while it answers: not-listed- and the chosen id, or, without an
// id, unattributed- and a tag of the reported name, so "Zen Browser" gives
// unattributed-zen-browser. Once silent it has no row, whereas a listed browser keeps its row and
// turns Disconnected.
TEST(BrowserList, RowsFromBrowsersAndTheirConnections) {
    // Connected rows come first, then the selected one, then names without regard to case, then
    // ids. Connected and ConnectedIdle rank alike, so an idle Chrome stands before a connected Zen
    // Browser by its name.
    const ListRow rows[] = {
        {.name = "one browser, same id twice",
         .browsers = {k_zen, renamed(k_zen, "zen", "/opt/other/zen")},
         .expected = {{"zen"}}},
        {.name = "programs differing by a doubled separator",
         .browsers = {k_zen, renamed(k_zen, "zen-copy", "/opt//zen/zen")},
         .expected = {{"zen"}}},
        {.name = "programs differing in letter case",
         .browsers = {k_zen, renamed(k_zen, "zen-copy", "/opt/ZEN/zen")},
         .expected = {{"zen"}, {"zen-copy"}}},
        {.name = "no chosen id, the one browser of the family",
         .browsers = {k_zen, k_chrome},
         .connections = {connection({.browser_name = "Zen Browser"})},
         .expected = {{"zen", State::Connected}, {"chrome"}}},
        {.name = "no chosen id, two browsers of the family",
         .browsers = {k_zen, renamed(k_zen, "zen-beta", "/opt/zen-beta/zen")},
         .connections = {connection({.browser_name = "Zen Browser", .enforcing = false})},
         .expected = {{"unattributed-zen-browser", State::ConnectedIdle, {}, "Zen Browser"},
                      {"zen"},
                      {"zen-beta"}}},
        {.name = "chosen other-gecko, not in the list",
         .browsers = {k_chrome},
         .connections = {connection({.browser_id = "other-gecko", .browser_name = "Cub"})},
         .expected = {{"not-listed-other-gecko", State::Connected, {}, "Other browser"}, {"chrome"}}},
        {.name = "chosen id and an empty list",
         .connections = {connection({.browser_id = "zen", .browser_name = "Zen"})},
         .expected = {{"not-listed-zen", State::Connected, {}, "Zen"}}},
        {.name = "an unlisted connection silent for 46 s has no row",
         .browsers = {k_chrome},
         .connections = {connection({.browser_id = "cub", .age = 46})},
         .expected = {{"chrome"}}},
        {.name = "a listed browser whose only connection is 46 s silent",
         .browsers = {k_zen},
         .connections = {connection({.age = 46})},
         .expected = {{"zen", State::Disconnected}}},
        {.name = "45 s still answers",
         .browsers = {k_zen, k_chrome},
         .connections = {connection({.age = 45}),
                         connection({.family = BrowserFamily::Chromium, .age = 45, .enforcing = false})},
         .expected = {{"chrome", State::ConnectedIdle}, {"zen", State::Connected}}},
        {.name = "added twice",
         .browsers = {k_zen},
         .connections = {connection({.installation = "a"}),
                         connection({.enforcing = false, .installation = "b"})},
         .expected = {{"zen", State::Connected, {AddedTwice}}}},
        {.name = "the same installation twice",
         .browsers = {k_zen},
         .connections = {connection({.installation = "a"}), connection({.installation = "a"})},
         .expected = {{"zen", State::Connected}}},
        {.name = "a stale second installation",
         .browsers = {k_zen},
         .connections = {connection({.installation = "a"}), connection({.age = 46, .installation = "b"})},
         .expected = {{"zen", State::Connected}}},
        {.name = "unlisted connections of one id make one row, best state, first name, by id",
         .browsers = {k_chrome},
         .connections =
             {connection({.browser_id = "cub", .browser_name = "Cub One", .age = 50}),
              connection({.browser_id = "cub", .browser_name = "Cub Two", .enforcing = false}),
              connection(
                  {.browser_id = "cub", .browser_name = "Cub Three", .enforcing = true, .installation = "x"}),
              connection({.browser_id = "arc", .browser_name = "Arc", .enforcing = false})},
         .expected = {{"not-listed-arc", State::ConnectedIdle, {}, "Arc"},
                      {"not-listed-cub", State::Connected, {}, "Cub One"},
                      {"chrome"}}},
        {.name = "connected Safari without site access",
         .browsers = {k_safari, k_zen},
         .connections = {connection({.family = BrowserFamily::Safari})},
         .safari = {.lacks = true},
         .expected = {{"safari", State::SiteAccessMissing, {SafariSiteAccess}}, {"zen"}}},
        {.name = "Safari not connected, both questions yes",
         .browsers = {k_safari},
         .safari = {.lacks = true, .unprotected = true},
         .expected = {{"safari", State::NotConnected, {SafariSiteAccess, PrivateWindows}}}},
        {.name = "Safari disconnected keeps its state",
         .browsers = {k_safari},
         .connections = {connection({.family = BrowserFamily::Safari, .age = 60})},
         .safari = {.lacks = true},
         .expected = {{"safari", State::Disconnected, {SafariSiteAccess}}}},
        {.name = "connected first whatever the names",
         .browsers = {k_brave, k_zen},
         .connections = {connection({})},
         .expected = {{"zen", State::Connected}, {"brave"}}},
        {.name = "names without case: brave before Chrome",
         .browsers = {k_chrome, k_brave},
         .expected = {{"brave"}, {"chrome"}}},
        {.name = "the selected one first among the not connected",
         .browsers = {k_chrome, k_brave, k_zen},
         .selected = "chrome",
         .expected = {{"chrome"}, {"brave"}, {"zen"}}},
        {.name = "a pinned card keeps its place",
         .browsers = {k_brave, k_zen},
         .connections = {connection({})},
         .pinned = PinnedConnect{"zen", false},
         .expected = {{"brave"}, {"zen", State::Connected}}},
        {.name = "a pinned card that was connected",
         .browsers = {k_brave, k_zen},
         .pinned = PinnedConnect{"zen", true},
         .expected = {{"zen"}, {"brave"}}},
        {.name = "equal names order by id",
         .browsers = {renamed(k_zen, "zen-b", "/b"), renamed(k_zen, "zen-a", "/a")},
         .expected = {{"zen-a"}, {"zen-b"}}},
    };
    for (const ListRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<BrowserRow> list = browser_list(
            row.browsers, row.connections, ScriptedSafari(row.safari),
            row.selected ? std::optional<std::string_view>(*row.selected) : std::nullopt, row.pinned);
        std::vector<Shown> shown;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const BrowserRow& got = list[i];
            // The bounds test comes first because the list may be longer than expected. Surplus
            // rows get an empty name and still fail below on the number of rows.
            const bool name_checked = i < row.expected.size() && !row.expected[i].name.empty();
            shown.push_back({got.id, got.state, got.notices, name_checked ? got.name : std::string()});
            // With nothing selected the right side is false before the empty optional is read.
            EXPECT_EQ(got.selected, row.selected && got.id == *row.selected) << got.id;
        }
        EXPECT_EQ(shown, row.expected);
    }
}

TEST(BrowserList, UnlistedRowsHaveNoProgramAndListedOnesKeepTheirs) {
    // The cub connection has no detected browser behind it, so its row has no program and takes
    // its engine from the family. It comes first as the connected one; zen has no connection.
    const std::vector<BrowserRow> list =
        browser_list({k_zen}, {connection({.browser_id = "cub", .family = BrowserFamily::Chromium})},
                     NoSafari{}, std::nullopt, std::nullopt);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, "not-listed-cub");
    EXPECT_EQ(list[0].program, std::nullopt);
    EXPECT_EQ(list[0].engine, BrowserEngine::Chromium);
    EXPECT_EQ(list[1].program, k_zen.program);
    EXPECT_EQ(list[1].engine, BrowserEngine::Gecko);
}

// Unlike browser_list, which drops an unlisted browser once it is silent, this keeps a row for it
// and marks it with left_list. The shortest silence among its connections decides: 600 s and 10 s
// give 10 and still listed, 600 s and 300 s give 300 and gone.
TEST(UnlistedConnectionRows, LeftTheListWhenEveryConnectionIsSilent) {
    struct Case {
        const char* name;
        std::vector<control::Connection> connections;
        std::vector<UnlistedConnectionRow> rows;
    };
    const Case cases[] = {
        {"a listed browser's silent connection is no unlisted row",
         {connection({.browser_id = "zen", .browser_name = "Zen Browser", .age = 900})},
         {}},
        {"answering within the grace period",
         {connection({.browser_id = "cub", .family = BrowserFamily::Chromium, .age = 45})},
         {{.id = "not-listed-cub", .left_list = false, .silent_secs = 45}}},
        {"silent past it",
         {connection({.browser_id = "cub", .family = BrowserFamily::Chromium, .age = 46})},
         {{.id = "not-listed-cub", .left_list = true, .silent_secs = 46}}},
        {"one answering installation keeps it listed; the latest heartbeat counts",
         {connection({.browser_id = "cub", .age = 600}),
          connection({.browser_id = "cub", .age = 10, .installation = "install-2"})},
         {{.id = "not-listed-cub", .left_list = false, .silent_secs = 10}}},
        {"two silent installations, and a browser without an id",
         {connection({.browser_id = "cub", .age = 600}),
          connection({.browser_id = "cub", .age = 300, .installation = "install-2"}),
          connection({.browser_name = "Old Cub", .family = BrowserFamily::Chromium, .age = 50})},
         {{.id = "not-listed-cub", .left_list = true, .silent_secs = 300},
          {.id = "unattributed-old-cub", .left_list = true, .silent_secs = 50}}},
    };
    // zen is the one detected browser, so a Chromium connection without an id finds no owner, and
    // its name "Old Cub" becomes unattributed-old-cub.
    for (const Case& c : cases) EXPECT_EQ(unlisted_connection_rows({k_zen}, c.connections), c.rows) << c.name;
}

BrowserRow row_of(std::string id, State state = State::NotConnected,
                  std::vector<BrowserNotice> notices = {}) {
    // id is copied, not moved, because the name is still built from it.
    return BrowserRow{.id = id, .name = id + " name", .notices = std::move(notices), .state = state};
}

TEST(BrowserCards, OneCardPerRowInRowOrder) {
    const std::vector<BrowserCard> cards = collect_browser_cards(
        {row_of("zen", State::Connected, {AddedTwice}), row_of("chrome"), row_of("other-"), row_of("other"),
         row_of("brave", State::SiteAccessMissing, {SafariSiteAccess, PrivateWindows})},
        "chrome");
    ASSERT_EQ(cards.size(), 5u);
    EXPECT_EQ(cards[0], (BrowserCard{.id = "zen",
                                     .name = "zen name",
                                     .state_key = "browser.state.connected",
                                     .notice_keys = {"browser.notice.added_twice"},
                                     .can_connect = false,
                                     .selected = false,
                                     .is_other = false,
                                     .state = State::Connected}));
    EXPECT_TRUE(cards[1].selected);
    // chrome is not connected but already selected, and its card offers no connecting; the
    // unselected "other-" card in the same state does.
    EXPECT_FALSE(cards[1].can_connect);
    EXPECT_EQ(cards[1].state_key, "browser.state.not_connected");
    // The dash decides: "other-" counts as another browser, plain "other" does not.
    EXPECT_TRUE(cards[2].is_other);
    EXPECT_TRUE(cards[2].can_connect);
    EXPECT_FALSE(cards[3].is_other);
    EXPECT_EQ(cards[4].notice_keys, (std::vector<std::string_view>{"browser.notice.safari_site_access",
                                                                   "browser.notice.private_windows"}));
    EXPECT_EQ(cards[4].state_key, "browser.state.site_access_missing");
    EXPECT_TRUE(cards[4].can_connect);
    EXPECT_FALSE(collect_browser_cards({row_of("zen")}, std::nullopt)[0].selected);
}

TEST(BrowserRows, RetainExtendAndTake) {
    auto ids = [](const std::vector<BrowserRow>& rows) {
        std::vector<std::string> out;
        for (const BrowserRow& row : rows) out.push_back(row.id);
        return out;
    };
    // Of rows with the same id the first stays, with its own state, and the later ones are
    // dropped.
    EXPECT_EQ(ids(retain_connection_rows({row_of("a", State::Connected), row_of("b"), row_of("a")})),
              (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(retain_connection_rows({row_of("a", State::Connected), row_of("a")})[0].state,
              State::Connected);

    // Only y is added behind the given row: an empty input makes no row, and neither does x, whose
    // last value is true.
    const std::vector<BrowserRow> extended = extend_connection_rows(
        {row_of("a")},
        {std::nullopt, ConnectionRowInput{"x", "X", State::ConnectedIdle, BrowserEngine::Chromium, true},
         ConnectionRowInput{"y", "Y", State::Connected, BrowserEngine::Safari, false}});
    ASSERT_EQ(extended.size(), 2u);
    EXPECT_EQ(
        extended[1],
        (BrowserRow{.id = "y", .name = "Y", .engine = BrowserEngine::Safari, .state = State::Connected}));

    // Two rows are called b, and the first of them, the connected one, is taken.
    EXPECT_EQ(take_row_by_id({row_of("a"), row_of("b", State::Connected), row_of("b")}, "b"),
              row_of("b", State::Connected));
    EXPECT_EQ(take_row_by_id({row_of("a")}, "z"), std::nullopt);
}

TEST(BrowserSortKeys, OneRecordPerRowInRowOrder) {
    // The capital letter shows what is folded: the name is lower-cased for comparing, while the id
    // keeps its letters.
    BrowserRow selected = row_of("Brave");
    selected.selected = true;
    selected.order = 3;
    const std::vector<BrowserSortKey> keys =
        collect_row_texts({row_of("zen", State::Connected), selected}, std::nullopt);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], (BrowserSortKey{false, true, "zen name", "zen", 0, 0}));
    EXPECT_EQ(keys[1], (BrowserSortKey{true, false, "brave name", "Brave", 4, 3}));
}

}  // namespace
}  // namespace tamsel::shell
