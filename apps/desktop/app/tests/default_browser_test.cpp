/*
 * Checks how the detected list turns the system's default-browser answer into a kind and id, and
 * how that result is logged. Resolution takes the answer and the list and gives a value that the
 * table compares whole. Logging also takes an optional owned by the caller, which carries what was
 * last logged from one call to the next.
 */
#include "tamsel/desktop/app/default_browser.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tamsel/observe/testing.hpp"

namespace tamsel::desktop {
namespace {

using shell::DefaultBrowser;
using shell::DefaultBrowserKind;
using shell::DetectedBrowser;

const std::vector<DetectedBrowser> k_browsers{
    {.id = "firefox", .name = "Firefox", .program = "/usr/bin/firefox"},
    {.id = "other-mybrowser",
     .name = "My Browser",
     .program = "/opt/my/browser",
     .engine = shell::BrowserEngine::Chromium},
};

TEST(ResolveDefaultBrowser, KindsByAnswerAndList) {
    struct Row {
        const char* name;
        DefaultBrowser answer;
        std::vector<DetectedBrowser> browsers;
        DefaultBrowserResolution expected;
    };
    // The kind and the id must both hold: "chrome" is Listed but absent from k_browsers, and
    // NoDefault carries "firefox", which is present, yet both give "unknown" with no id.
    const Row rows[] = {
        {"listed and in the list",
         {DefaultBrowserKind::Listed, "firefox"},
         k_browsers,
         {"listed", "firefox"}},
        {"unlisted and in the list",
         {DefaultBrowserKind::Unlisted, "other-mybrowser"},
         k_browsers,
         {"unlisted", "other-mybrowser"}},
        {"an id not in the list",
         {DefaultBrowserKind::Listed, "chrome"},
         k_browsers,
         {"unknown", std::nullopt}},
        {"no default", {DefaultBrowserKind::NoDefault, "firefox"}, k_browsers, {"unknown", std::nullopt}},
        {"an empty list", {DefaultBrowserKind::NoDefault}, {}, {"unknown", std::nullopt}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(resolve_default_browser(row.answer, row.browsers), row.expected);
    }
}

// The same `logged` goes through every call, as it is the only memory of the previous event. The
// sink is made first so that it catches the first one.
TEST(NoteDefaultBrowser, LogsOncePerChange) {
    observe::CaptureSink events;
    std::optional<LoggedDefault> logged;
    const DefaultBrowserResolution unknown{"unknown", std::nullopt};
    note_default_browser(unknown, logged);
    note_default_browser(unknown, logged);
    ASSERT_EQ(events.count("app.default_browser"), 1u);
    EXPECT_EQ(events.last("app.default_browser")->fields.at("kind").as_text(), "unknown");
    // A resolution without an id is still logged with a browser field, as the text "unknown".
    EXPECT_EQ(events.last("app.default_browser")->fields.at("browser").as_text(), "unknown");

    note_default_browser({"listed", "firefox"}, logged);
    note_default_browser({"listed", "firefox"}, logged);
    ASSERT_EQ(events.count("app.default_browser"), 2u);
    EXPECT_EQ(events.last("app.default_browser")->fields.at("browser").as_text(), "firefox");
    // Going back to an earlier value counts as a change, since the comparison is with the last
    // logged value and not with all those seen.
    note_default_browser(unknown, logged);
    EXPECT_EQ(events.count("app.default_browser"), 3u);
}

}  // namespace
}  // namespace tamsel::desktop
