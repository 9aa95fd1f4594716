/*
 * Opens the main window on a headless toolkit and checks what the toolkit recorded: title, sizes,
 * icons, web view settings, navigation answers and focus requests. Most tests build a WindowRig,
 * call open(), hold the returned window in a local and read the WindowRecord or WebViewRecord back
 * from the toolkit. Events the window posts go through the proxy into the rig's loop, where
 * queued() drains them. The script text and failure report tests need no window and call their
 * functions directly.
 */
#include "tamsel/desktop/window/main_window.hpp"

#include <gtest/gtest.h>

#include "tamsel/desktop/window/failure_reports.hpp"
#include "tamsel/desktop/window/headless.hpp"
#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/testing/fake_clock.hpp"

namespace tamsel::desktop {
namespace {

struct WindowRig {
    // Declared before `events`, which is built from it; members are initialised in the order of
    // declaration.
    std::shared_ptr<platform::testing::FakeClock> time = std::make_shared<platform::testing::FakeClock>();
    HeadlessLoop events{time};
    HeadlessToolkit toolkit;

    Result<MainWindow, std::string> open(bool preview = false,
                                         std::optional<std::filesystem::path> folder = std::nullopt) {
        return open_main_window(toolkit, events.proxy(), "Tamsel", preview, folder);
    }
    // The user events queued so far.
    std::vector<UiEvent> queued() {
        std::vector<UiEvent> seen;
        events.send_other_event();  // a marker: everything before it was posted by the window
        for (;;) {
            // Reset for each turn, so it tells of the event just handled. Turns that handle
            // something else go round again.
            bool marker = false;
            (void)events.run_once([&](const LoopEvent& event, ControlFlow& flow) {
                // Every event, the marker too, leaves a deadline 500 ms past the fake clock's
                // present time.
                flow.value = ControlFlow::WaitUntil{time->monotonic_ms() + 500};
                // Only user events are kept; others, such as wake-ups, are passed over without
                // ending the drain.
                if (const auto* user = std::get_if<LoopEvent::User>(&event.value))
                    seen.push_back(user->event);
                marker = std::holds_alternative<LoopEvent::Other>(event.value);
            });
            if (marker) return seen;
        }
    }
};

TEST(RenderScript, ParksTheModelUntilThePageHasStarted) {
    // The model goes into the script twice and unchanged, once per branch. The brace and quotes
    // inside the string "}" show that nothing in it is escaped or cut.
    EXPECT_EQ(
        render_script_text(R"({"a":[1,"}"]})"),
        R"(if (window.tamsel) { window.tamsel.render({"a":[1,"}"]}); } else { window.tamselPending = {"a":[1,"}"]}; })");
    EXPECT_EQ(render_script_text("null"),
              "if (window.tamsel) { window.tamsel.render(null); } else { window.tamselPending = null; }");
}

TEST(OpenMainWindow, SizesAndIconsFollowTheMonitorScale) {
    struct Row {
        double scale;
        std::uint32_t window_icon;
        std::uint32_t taskbar_icon;
    };
    // The expected sizes are 16 and 32 times the scale, held between 16 and 64. At 2.5 that is 40,
    // and 80 cut to 64; at 0.5 it is 8 raised to 16, and 16. A scale that is not a number counts
    // as 1.0.
    const Row rows[] = {{1.0, 16, 32},
                        {1.25, 20, 40},
                        {1.5, 24, 48},
                        {2.5, 40, 64},
                        {5.0, 64, 64},
                        {0.5, 16, 16},
                        {std::numeric_limits<double>::quiet_NaN(), 16, 32}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.scale);
        WindowRig rig;
        // Set before open(), since the icon sizes are chosen while the window is being opened.
        rig.toolkit.set_scale(row.scale);
        auto window = rig.open();
        ASSERT_TRUE(window);
        const WindowRecord& record = *rig.toolkit.open_window();
        EXPECT_EQ(record.title, "Tamsel");
        // The sizes are logical, so they stay the same in every row while the icons change.
        EXPECT_EQ(record.inner_size, (LogicalSize{460, 700}));
        EXPECT_EQ(record.min_inner_size, (LogicalSize{380, 480}));
        EXPECT_EQ(record.window_icon_size, row.window_icon);
        EXPECT_EQ(record.taskbar_icon_size, row.taskbar_icon);
    }
}

TEST(OpenMainWindow, ARefusedIconLeavesTheDefaultAndIsReported) {
    // The sink has to exist before open(), or the reports written during it would not be captured.
    observe::CaptureSink events;
    WindowRig rig;
    rig.toolkit.fail_icons("bad pixels");
    const auto window = rig.open();
    // A refused icon is no reason to fail: the window still opens, with both icon sizes left
    // unset.
    ASSERT_TRUE(window);
    EXPECT_EQ(rig.toolkit.open_window()->window_icon_size, std::nullopt);
    EXPECT_EQ(rig.toolkit.open_window()->taskbar_icon_size, std::nullopt);
    const auto records = events.records();
    std::vector<std::string> messages;
    for (const auto& record : records) {
        // Picked out by event name, so other records written while opening do not matter. The
        // order does: the window icon is reported before the taskbar icon.
        if (record.event == "app.step_failed") messages.push_back(record.msg);
    }
    EXPECT_EQ(messages, (std::vector<std::string>{"window_icon failed: \"icon/rejected: bad pixels\"",
                                                  "taskbar_icon failed: \"icon/rejected: bad pixels\""}));
}

TEST(OpenMainWindow, TheWebViewIsBuiltToShowTheProgramsOwnPage) {
    for (const bool preview : {false, true}) {
        SCOPED_TRACE(preview ? "preview" : "tray");
        WindowRig rig;
        auto window = rig.open(preview, std::filesystem::path("/config/webview"));
        ASSERT_TRUE(window);
        const WebViewRecord& view = *rig.toolkit.open_web_view();
        EXPECT_EQ(view.url(), "http://tamsel.localhost/");
        EXPECT_EQ(view.scheme(), "tamsel");
        EXPECT_EQ(view.data_folder(), std::filesystem::path("/config/webview"));
        // The preview bar is the only difference between the two modes here; without preview, no
        // script is injected at all.
        EXPECT_EQ(view.init_scripts(), preview ? std::vector<std::string>{std::string(preview_bar_script())}
                                               : std::vector<std::string>{});
        const PageResponse page = view.request("http://tamsel.localhost/");
        EXPECT_EQ(page.status, 200);
        EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
        // An unknown path is answered with 404 and does not fall back to the page.
        EXPECT_EQ(view.request("http://tamsel.localhost/nothing").status, 404);
    }
}

TEST(OpenMainWindow, TheWebViewKeepsToItsOwnPage) {
    struct Row {
        const char* url;
        bool allowed;
    };
    const Row rows[] = {
        {"http://tamsel.localhost/", true},
        {"http://tamsel.localhost/index.html?x=1", true},
        {"http://tamsel.localhost", false},
        {"http://tamsel.localhost.example.com/", false},
        {"http://tamsel.localhost@example.com/", false},
        {"https://tamsel.localhost/", false},
        {"https://example.com/", false},
        {"about:blank", false},
        {"javascript:alert(1)", false},
    };
    WindowRig rig;
    auto window = rig.open();
    ASSERT_TRUE(window);
    const WebViewRecord& view = *rig.toolkit.open_web_view();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(view.navigate(row.url), row.allowed);
        // New windows are refused for every row, even for addresses the view itself may go to.
        EXPECT_FALSE(view.open_new_window(row.url));
    }
}

TEST(OpenMainWindow, OnlyThePagesOwnMessagesAndFinishedLoadsReachTheLoop) {
    WindowRig rig;
    auto window = rig.open();
    ASSERT_TRUE(window);
    const WebViewRecord& view = *rig.toolkit.open_web_view();
    // Only this message has the page's exact origin. Another port makes another origin, and "null"
    // is what browsers give for a document with an opaque one.
    view.post_message("http://tamsel.localhost", R"({"intent":"resume"})");
    view.post_message("https://example.com", R"({"intent":"pause","duration":"until_resumed"})");
    view.post_message("http://tamsel.localhost:8080", R"({"intent":"pause","duration":"1h"})");
    view.post_message("null", R"({"intent":"pause","duration":"1h"})");
    // A started load posts nothing; the finished one asks for a render. Four messages and two
    // loads therefore leave two events, in the order they were posted.
    view.load(PageLoad::Started);
    view.load(PageLoad::Finished);
    EXPECT_EQ(rig.queued(), (std::vector<UiEvent>{UiEvent{UiEvent::PageMessage{R"({"intent":"resume"})"}},
                                                  UiEvent{UiEvent::Render{}}}));
}

TEST(OpenMainWindow, AWebViewThatCannotBeBuiltTakesTheWindowWithIt) {
    WindowRig rig;
    rig.toolkit.fail_web_views("no runtime");
    const auto window = rig.open();
    ASSERT_FALSE(window);
    EXPECT_EQ(window.error(), "no runtime");
    // The toolkit keeps the record of a closed window, so the list shows that one was created
    // first and then closed when the web view failed.
    ASSERT_EQ(rig.toolkit.windows().size(), 1u);
    EXPECT_FALSE(rig.toolkit.windows()[0]->open);
}

TEST(FocusWindow, RestoresThenAsksForTheFocusOnlyWhenItHelps) {
    struct Row {
        const char* name;
        bool visible;
        bool minimized;
        bool focused;
        std::size_t requests;
    };
    // A request is expected only for a window that is visible and not yet focused. The minimised
    // one is restored first and then asks once.
    const Row rows[] = {
        {"in the background", true, false, false, 1},
        {"minimised", true, true, false, 1},
        {"already in front", true, false, true, 0},
        {"hidden", false, false, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WindowRig rig;
        auto window = rig.open();
        ASSERT_TRUE(window);
        WindowRecord& record = *rig.toolkit.open_window();
        // The states are written straight into the record after opening, so each row starts from
        // exactly the state it names.
        record.visible = row.visible;
        record.minimized = row.minimized;
        record.focused = row.focused;
        focus_window(window.value());
        EXPECT_FALSE(record.minimized);
        EXPECT_EQ(record.focus_requests, row.requests);
    }
}

TEST(FailureReports, PassGoodValuesAndReportFailuresOnce) {
    observe::CaptureSink events;
    EXPECT_TRUE(icon_or_report(icon::render_rgba(true, true, 16), "window_icon"));
    EXPECT_TRUE(icon_accepted_or_report(ToolkitIcon{}, "window_icon"));
    EXPECT_TRUE(report_script_failure(Result<void, std::string>{}));
    // Good values write no record, so the counts below start from zero.
    EXPECT_TRUE(events.records().empty());

    // A size of 0 makes the rendering itself fail, which gives a real error to report.
    EXPECT_FALSE(icon_or_report(icon::render_rgba(true, true, 0), "taskbar_icon"));
    ASSERT_EQ(events.count("app.step_failed"), 1u);
    // Only the start is compared, because the rest is the renderer's own error text.
    EXPECT_TRUE(
        events.last("app.step_failed")->msg.starts_with("taskbar_icon failed: \"icon/render_failed: "));
    EXPECT_FALSE(report_script_failure(fail(std::string("no page"))));
    EXPECT_EQ(events.last("ui.update_failed")->msg,
              "could not update the page: \"webview/script_failed: no page\"");
}

}  // namespace
}  // namespace tamsel::desktop
