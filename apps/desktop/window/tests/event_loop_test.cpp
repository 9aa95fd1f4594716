/*
 * Exercises the shell's loop from start to end with headless toolkits, a recording presenter and a
 * clock the tests control. A test changes the presenter or sends events, runs the loop with turn
 * or settle, and compares what the window, the tray and the event sink recorded. Many tests settle
 * once before they count, because the start itself opens the window, creates the tray and renders.
 * HeadlessLoop is also run alone, with a real clock and a second thread, and the menu id mappings
 * are checked directly.
 */
#include "tamsel/desktop/window/event_loop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "loop_rig.hpp"
#include "tamsel/desktop/window/raise_request.hpp"
#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::desktop {
namespace {

using testing::LoopRig;
using testing::RigOptions;

std::size_t count_of(const std::vector<std::string>& calls, std::string_view name) {
    return static_cast<std::size_t>(std::ranges::count(calls, name));
}

// The text inside does not matter, since consume_raise_request looks at the kind of file and not
// at its content.
void write_raise_request(const std::filesystem::path& folder) {
    std::ofstream(folder / k_raise_file_name) << "raise";
}

// The window may stay closed only when a tray was really created and no window was asked for. In a
// preview, without a notification area or after a failed creation, the window is the only way to
// reach the program, so it opens although window_at_start is false.
TEST(ShellLoopStart, OpensTheWindowUnlessTheTrayHoldsTheProgram) {
    struct Row {
        const char* name;
        bool preview;
        bool tray;
        bool tray_fails;
        bool window_at_start;
        bool window;
        bool tray_created;
    };
    const Row rows[] = {
        {"tray, window not asked for", false, true, false, false, false, true},
        {"tray, window asked for", false, true, false, true, true, true},
        {"preview: no tray, window at start", true, true, false, false, true, false},
        {"no notification area", false, false, false, false, true, false},
        {"tray creation failed", false, true, true, false, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        observe::CaptureSink events;
        LoopRig rig({.preview = row.preview, .tray = row.tray, .window_at_start = row.window_at_start});
        // Set before the loop first runs, because the tray is created during the start.
        if (row.tray_fails) rig.tray_toolkit->fail(HeadlessTray::Operation::Create, "no notification area");
        EXPECT_EQ(rig.settle(), std::nullopt);
        EXPECT_EQ(rig.window() != nullptr, row.window);
        EXPECT_EQ(rig.shell.tray.has_value(), row.tray_created);
        EXPECT_EQ(rig.tray_toolkit->created(), row.tray_created);
        EXPECT_EQ(events.count("app.tray_failed"), row.tray_fails ? 1u : 0u);
        if (row.tray_fails) {
            EXPECT_EQ(
                events.last("app.tray_failed")->msg,
                "tray create failed: \"tray/create: could not create the tray icon: no notification area\"");
        }
        if (row.window) {
            // The first render after opening pushes the view model whatever it is.
            ASSERT_EQ(rig.scripts(), 1u);
            EXPECT_EQ(rig.web_view()->scripts()[0], render_script_text("null"));
            EXPECT_EQ(rig.shell.last_view_model, "null");
        }
    }
}

// The clock starts at 0, so the first deadline is 500. An event handled at 120 moves it to 620,
// and the idle wake-up at 620 moves it to 1120.
TEST(ShellLoopStart, EveryEventMovesTheDeadlineHalfASecondOn) {
    LoopRig rig;
    (void)rig.turn();
    EXPECT_EQ(rig.events.flow(), ControlFlow{ControlFlow::WaitUntil{500}});
    rig.time->advance(std::chrono::milliseconds(120));
    // Queued behind the Tray(Open) that the start posted, so it takes a second turn to reach it.
    rig.events.send_other_event();
    (void)rig.turn();  // Tray(Open) posted at start
    (void)rig.turn();  // the other event
    EXPECT_EQ(rig.events.flow(), ControlFlow{ControlFlow::WaitUntil{620}});
    (void)rig.turn();  // nothing queued: the wake-up at the deadline
    // No test code moved the clock from 120 to 620: the turn with an empty queue waited for the
    // deadline.
    EXPECT_EQ(rig.time->monotonic_ms(), 620);
    EXPECT_EQ(rig.events.flow(), ControlFlow{ControlFlow::WaitUntil{1120}});
}

TEST(ShellLoopWakeUp, IdleWakeUpsPushNothing) {
    LoopRig rig;
    rig.settle();
    ASSERT_NE(rig.window(), nullptr);
    const std::size_t scripts = rig.scripts();
    const std::size_t tray_calls = rig.tray_toolkit->total_calls();
    // The tick count below proves that wake-ups really ran, so the unchanged counts are not due to
    // an idle loop.
    for (int i = 0; i < 5; ++i) rig.settle();
    EXPECT_EQ(rig.scripts(), scripts);
    EXPECT_EQ(rig.tray_toolkit->total_calls(), tray_calls);
    EXPECT_GE(count_of(rig.presenter->calls, "tick"), 5u);

    // A changed model is pushed once, at the next wake-up.
    rig.presenter->view_model = R"({"screen":"status"})";
    rig.settle();
    ASSERT_EQ(rig.scripts(), scripts + 1);
    EXPECT_EQ(rig.web_view()->scripts().back(), render_script_text(R"({"screen":"status"})"));
}

// The presenter holds one notification at a time, so each kind is settled before the next is set.
// NotProtected gives an exposed toast and OnHold one that is not.
TEST(ShellLoopWakeUp, ShowsAndWithdrawsToastsAndQuitsWhenAsked) {
    LoopRig rig({.window_at_start = false});
    rig.settle();
    rig.presenter->notification = NotificationKind::NotProtected;
    rig.settle();
    rig.presenter->notification = NotificationKind::OnHold;
    rig.settle();
    ASSERT_EQ(rig.toasts->shown.size(), 2u);
    EXPECT_TRUE(rig.toasts->shown[0].exposed);
    EXPECT_FALSE(rig.toasts->shown[1].exposed);
    rig.presenter->withdraw = true;
    rig.settle();
    EXPECT_EQ(rig.toasts->withdrawn, 1);

    // The wish to quit travels as a posted tray action, which is why the presenter sees
    // TrayAction::Quit although nobody used the tray.
    rig.presenter->quit = true;
    EXPECT_EQ(rig.settle(), 0);
    EXPECT_EQ(rig.shutdowns, 1);
    EXPECT_EQ(rig.presenter->actions, std::vector<TrayAction>{TrayAction::Quit});
}

// A wake-up from the proxy is an event in the queue, so the loop handles it without waiting for
// the deadline. The clock that stands still shows this.
TEST(ShellLoopWakeUp, AWakeUpAskedForRunsAtOnceAndNotOnceTheLoopHasEnded) {
    LoopRig rig({.window_at_start = false});
    rig.settle();
    const auto before = rig.time->monotonic_ms();
    const std::size_t ticks = count_of(rig.presenter->calls, "tick");
    rig.presenter->quit = true;
    EXPECT_TRUE(rig.shell.proxy->wake());
    EXPECT_EQ(rig.turn(), std::nullopt);  // the wake-up: the presenter asks to quit
    EXPECT_EQ(count_of(rig.presenter->calls, "tick"), ticks + 1);
    EXPECT_EQ(rig.turn(), 0);  // the quit it posted
    EXPECT_EQ(rig.time->monotonic_ms(), before) << "no deadline was waited for";
    EXPECT_EQ(rig.presenter->actions, std::vector<TrayAction>{TrayAction::Quit});
    // The queue closed with the exit, so the push behind wake is refused.
    EXPECT_FALSE(rig.shell.proxy->wake());
}

TEST(ShellLoopWakeUp, UpdatesTheTrayOnlyWhenItsModelChanged) {
    LoopRig rig({.window_at_start = false});
    rig.settle();
    const std::size_t calls = rig.tray_toolkit->total_calls();
    rig.settle();
    EXPECT_EQ(rig.tray_toolkit->total_calls(), calls);
    rig.presenter->tray.tooltip_key = "tray.tooltip.paused";
    rig.presenter->tray.status = protocol::ProtectionState::Paused;
    rig.settle();
    EXPECT_GT(rig.tray_toolkit->total_calls(), calls);
    // The shell keeps the model it last showed in the tray, and comparing with it is what spares
    // the calls.
    EXPECT_EQ(rig.shell.tray->kept, rig.presenter->tray);

    observe::CaptureSink events;
    // A failed update is reported under "tray/update" and does not end the loop.
    rig.tray_toolkit->fail(HeadlessTray::Operation::SetTooltip, "gone");
    rig.presenter->tray.tooltip_key = "tray.tooltip.protected";
    rig.settle();
    EXPECT_EQ(events.count("app.tray_failed"), 1u);
    EXPECT_EQ(events.last("app.tray_failed")->msg, "tray update failed: \"tray/update: gone\"");
}

// A request needs two rounds: the wake-up removes the file and posts an event, and that event then
// opens or focuses the window.
TEST(ShellLoopRaiseRequest, ASecondStartOpensOrFocusesTheWindowAtTheNextWakeUp) {
    platform::testing::TempFolder folder;
    observe::CaptureSink events;
    LoopRig rig({.window_at_start = false, .instance_folder = folder.path()});
    rig.settle();
    ASSERT_EQ(rig.window(), nullptr);

    write_raise_request(folder.path());
    rig.settle();  // the wake-up finds the request and posts Tray(Open)
    rig.settle();
    ASSERT_NE(rig.window(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / k_raise_file_name));
    EXPECT_EQ(events.last("app.second_copy")->msg, "another copy was started: showing_window");

    // Both flags are set because focus_window restores only a minimized window and requests focus
    // only for one that lacks it.
    rig.window()->focused = false;
    rig.window()->minimized = true;
    write_raise_request(folder.path());
    rig.settle();
    rig.settle();
    EXPECT_FALSE(rig.window()->minimized);
    EXPECT_EQ(rig.window()->focus_requests, 1u);
    EXPECT_EQ(rig.toolkit->windows().size(), 1u) << "the open window is reused";
    EXPECT_EQ(events.count("app.second_copy"), 2u);
}

// Covers a folder, a link, no entry and a regular file under the agreed name. Only the last
// counts, and it is removed as it is read, so one request shows the window once.
TEST(ShellLoopRaiseRequest, OnlyARegularFileIsARequest) {
    platform::testing::TempFolder folder;
    std::filesystem::create_directory(folder.path() / k_raise_file_name);
    EXPECT_FALSE(consume_raise_request(folder.path()));
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / k_raise_file_name)) << "left alone";
    std::filesystem::remove(folder.path() / k_raise_file_name);

    std::ofstream(folder.path() / "elsewhere") << "raise";
    std::filesystem::create_symlink(folder.path() / "elsewhere", folder.path() / k_raise_file_name);
    // The link leads to a regular file, so a check that followed links would take it for a
    // request.
    EXPECT_FALSE(consume_raise_request(folder.path()));
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "elsewhere"));
    std::filesystem::remove(folder.path() / k_raise_file_name);

    EXPECT_FALSE(consume_raise_request(folder.path()));
    write_raise_request(folder.path());
    EXPECT_TRUE(consume_raise_request(folder.path()));
    EXPECT_FALSE(consume_raise_request(folder.path())) << "read once";
}

TEST(ShellLoopTray, QuitDropsWindowAndTrayAndEndsWithZero) {
    LoopRig rig;
    rig.settle();
    ASSERT_NE(rig.window(), nullptr);
    // An empty result from post means the event was accepted.
    ASSERT_TRUE(rig.shell.proxy->post(UiEvent{UiEvent::Tray{TrayAction::Quit}}) == std::nullopt);
    EXPECT_EQ(rig.settle(), 0);
    EXPECT_EQ(rig.window(), nullptr);
    EXPECT_FALSE(rig.shell.tray.has_value());
    EXPECT_TRUE(rig.shell.last_view_model.empty());
    EXPECT_EQ(rig.shutdowns, 1);
    // run_once returns the stored code without calling the handler, so shutdown cannot run a
    // second time.
    EXPECT_EQ(rig.turn(), 0) << "an ended loop stays ended";
    EXPECT_EQ(rig.shutdowns, 1) << "shutdown runs once";
    EXPECT_EQ(shell_exit_code(rig.shell, 0), 0);
}

// The actions are all queued before the loop runs, and each still gets a render of its own: three
// events, three scripts. Open reuses the window that is already there.
TEST(ShellLoopTray, EveryActionRendersAnOpenWindowAgain) {
    LoopRig rig;
    rig.settle();
    const std::size_t scripts = rig.scripts();
    for (const TrayAction action : {TrayAction::Pause5m, TrayAction::Resume, TrayAction::Open}) {
        ASSERT_FALSE(rig.shell.proxy->post(UiEvent{UiEvent::Tray{action}}));
    }
    rig.settle();
    EXPECT_EQ(rig.scripts(), scripts + 3) << "unconditionally, changed or not";
    EXPECT_EQ(rig.toolkit->windows().size(), 1u);
}

// A resume (or a pause) in the tray or in the window shows in the tray when the command returns,
// not at the next wake-up seconds later.
TEST(ShellLoopTray, TheTrayShowsTheNewStateAsSoonAsTheCommandReturns) {
    for (const bool from_tray : {true, false}) {
        SCOPED_TRACE(from_tray ? "tray" : "page");
        // The page case needs an open window to post from, while the tray case runs without one.
        LoopRig rig({.window_at_start = !from_tray});
        rig.presenter->tray.tooltip_key = "tray.tooltip.paused";
        rig.presenter->tray.status = protocol::ProtectionState::Paused;
        rig.settle();
        ASSERT_TRUE(rig.shell.tray.has_value());
        ASSERT_EQ(rig.shell.tray->kept, rig.presenter->tray);

        // What the presenter shows once the service has resumed.
        rig.presenter->tray.tooltip_key = "tray.tooltip.protected";
        rig.presenter->tray.status = protocol::ProtectionState::Protected;
        if (from_tray) {
            ASSERT_FALSE(rig.shell.proxy->post(UiEvent{UiEvent::Tray{TrayAction::Resume}}));
        } else {
            // The origin has to be the page's own, or on_message drops the text before it reaches
            // the loop.
            rig.web_view()->post_message("http://tamsel.localhost", R"({"intent":"resume"})");
        }
        const auto before = rig.time->monotonic_ms();
        // A single turn, so the tray must already be updated while the command itself is handled.
        rig.turn();
        EXPECT_EQ(rig.time->monotonic_ms(), before) << "no wake-up ran";
        EXPECT_EQ(count_of(rig.presenter->calls, from_tray ? "tray_action" : "page_message"), 1u);
        EXPECT_EQ(rig.shell.tray->kept, rig.presenter->tray);
    }
}

// The loop ends with 0 in both cases, and only start_failed makes shell_exit_code turn that into
// 1. A failed window is reported under the same web_view name as a failed web view.
TEST(ShellLoopTray, AWindowThatCannotBeBuiltFailsTheStart) {
    for (const bool web_view_fails : {false, true}) {
        SCOPED_TRACE(web_view_fails ? "web view" : "window");
        observe::CaptureSink events;
        LoopRig rig;
        if (web_view_fails) {
            rig.toolkit->fail_web_views("no runtime");
        } else {
            rig.toolkit->fail_windows("no runtime");
        }
        EXPECT_EQ(rig.settle(), 0);
        EXPECT_TRUE(rig.shell.start_failed);
        EXPECT_EQ(shell_exit_code(rig.shell, 0), 1);
        EXPECT_EQ(rig.window(), nullptr);
        ASSERT_EQ(events.count("app.failed"), 1u);
        EXPECT_EQ(events.last("app.failed")->msg, "web_view failed: \"web_view/create_failed: no runtime\"");
        // The expected texts come from the catalog, so new wording does not break the test.
        const auto& catalog = i18n::embedded_catalog();
        ASSERT_EQ(rig.message_box->shown().size(), 1u);
        EXPECT_EQ(rig.message_box->shown()[0], (HeadlessMessageBox::Shown{catalog.at("error.webview.title"),
                                                                          catalog.at("error.webview.body")}));
        EXPECT_EQ(rig.shutdowns, 1);
    }
}

// A preview has no tray to live on in, so closing its window ends the loop with 0. Otherwise the
// program stays in the tray and there is no exit code yet.
TEST(ShellLoopWindow, ClosingEndsOnlyAPreview) {
    for (const bool preview : {false, true}) {
        SCOPED_TRACE(preview ? "preview" : "tray");
        LoopRig rig({.preview = preview});
        rig.settle();
        ASSERT_NE(rig.window(), nullptr);
        rig.events.send_window_event(rig.window()->id, WindowEventKind::CloseRequested);
        const auto code = rig.settle();
        EXPECT_EQ(rig.window(), nullptr);
        // Emptied so that the next window gets its first render even if the model has not changed.
        EXPECT_TRUE(rig.shell.last_view_model.empty());
        EXPECT_EQ(code, preview ? std::optional<int>(0) : std::nullopt);
    }
}

TEST(ShellLoopWindow, ReopeningRendersTheUnchangedModelAgain) {
    LoopRig rig;
    rig.presenter->view_model = R"({"same":true})";
    rig.settle();
    ASSERT_FALSE(rig.shell.proxy->post(UiEvent{UiEvent::CloseWindow{}}));
    rig.settle();
    ASSERT_EQ(rig.window(), nullptr);
    ASSERT_FALSE(rig.shell.proxy->post(UiEvent{UiEvent::Tray{TrayAction::Open}}));
    rig.settle();
    ASSERT_NE(rig.window(), nullptr);
    // The toolkit's list still counts the closed window, so 2 means that a new one was created.
    EXPECT_EQ(rig.toolkit->windows().size(), 2u);
    ASSERT_EQ(rig.scripts(), 1u);
    EXPECT_EQ(rig.web_view()->scripts()[0], render_script_text(R"({"same":true})"));

    // The page of a new window loads and asks for the model once more.
    rig.web_view()->load(PageLoad::Started);
    // Only Finished posts a render, so the two loads add one script to the first: 2 in all.
    rig.web_view()->load(PageLoad::Finished);
    rig.settle();
    EXPECT_EQ(rig.scripts(), 2u);
}

// The first three events take one turn each, and only the focus of the shell's own window reaches
// the presenter. Another window's id is ignored for focus and for closing alike.
TEST(ShellLoopWindow, FocusRendersOnlyAChangedModel) {
    LoopRig rig;
    rig.settle();
    const WindowId id = rig.window()->id;
    const std::size_t scripts = rig.scripts();
    rig.events.send_window_event(id, WindowEventKind::Focused);
    rig.events.send_window_event(id + 7, WindowEventKind::Focused);  // not ours
    rig.events.send_window_event(id, WindowEventKind::Unfocused);
    rig.turn();
    rig.turn();
    rig.turn();
    EXPECT_EQ(count_of(rig.presenter->calls, "window_focused"), 1u);
    EXPECT_EQ(rig.scripts(), scripts);
    // Focus compares the model with the last one pushed, so a script follows only now.
    rig.presenter->view_model = R"({"tab":"browsers"})";
    rig.events.send_window_event(id, WindowEventKind::Focused);
    rig.turn();
    EXPECT_EQ(rig.scripts(), scripts + 1);
    rig.events.send_window_event(id + 7, WindowEventKind::CloseRequested);
    rig.turn();
    EXPECT_NE(rig.window(), nullptr);
}

TEST(ShellLoopPage, AMessageReachesThePresenterUnchangedAndRendersWithTheTitleLabel) {
    LoopRig rig;
    rig.settle();
    // Ends in a control character and a byte that is not valid UTF-8, so parsing or converting the
    // text on the way would show.
    const std::string text = "{\"intent\":\"pause\",\"duration\":\"5m\"}\x01\xff";
    rig.web_view()->post_message("http://tamsel.localhost", text);
    // The message is only queued so far, so the turn that handles it renders this model.
    rig.presenter->view_model = R"({"paused":true})";
    rig.turn();
    EXPECT_EQ(rig.presenter->messages, std::vector<std::string>{text});
    EXPECT_EQ(rig.web_view()->scripts().back(), render_script_text(R"({"paused":true})"));
    EXPECT_EQ(rig.window()->title, "Tamsel") << "no label, no suffix";

    rig.presenter->label = "status-protected";
    rig.web_view()->post_message("http://tamsel.localhost", "preview:next");
    rig.turn();
    EXPECT_EQ(rig.window()->title, "Tamsel - status-protected");
    const std::size_t scripts = rig.scripts();
    // The same message with the same model, so this render cannot come from a change.
    rig.web_view()->post_message("http://tamsel.localhost", "preview:next");
    rig.turn();
    EXPECT_EQ(rig.scripts(), scripts + 1) << "rendered even though unchanged";
}

// The text is kept as pushed although the script failed. Were it not, every wake-up would try
// again and report the failure again.
TEST(ShellLoopPage, AFailedRenderKeepsTheText) {
    observe::CaptureSink events;
    LoopRig rig;
    rig.settle();
    rig.web_view()->fail_scripts("page gone");
    rig.presenter->view_model = R"({"n":2})";
    rig.settle();
    EXPECT_EQ(rig.shell.last_view_model, R"({"n":2})");
    ASSERT_EQ(events.count("ui.update_failed"), 1u);
    EXPECT_EQ(events.last("ui.update_failed")->msg,
              "could not update the page: \"webview/script_failed: page gone\"");
    rig.settle();
    EXPECT_EQ(events.count("ui.update_failed"), 1u) << "an unchanged model is not pushed again";
}

// The window was not opened at the start, so it can only come from the reopen request, which is
// recorded as a second copy like a raise request.
TEST(ShellLoopReopen, ReopenShowsTheWindow) {
    observe::CaptureSink events;
    LoopRig rig({.window_at_start = false});
    rig.settle();
    rig.events.request_reopen();
    rig.settle();
    EXPECT_NE(rig.window(), nullptr);
    EXPECT_EQ(events.last("app.second_copy")->msg, "another copy was started: reopen");
}

TEST(HeadlessLoopThreads, PostsFromAnotherThreadArriveInOrderAndTheLoopEndsOnQuit) {
    HeadlessLoop events(platform::system_clock());
    std::vector<std::string> seen;
    const auto proxy = events.proxy();
    std::thread poster([&proxy] {
        for (int i = 0; i < 100; ++i) (void)proxy->post(UiEvent{UiEvent::PageMessage{std::to_string(i)}});
        (void)proxy->post(UiEvent{UiEvent::Tray{TrayAction::Quit}});
    });
    // The handler sets the next deadline for each event and overrides it with an exit when
    // something other than a page message arrives. Quit is posted last, so the 100 messages come
    // before it.
    const int code = events.run([&](const LoopEvent& event, ControlFlow& flow) {
        flow.value = ControlFlow::WaitUntil{events.clock()->monotonic_ms() + k_wake_interval_ms};
        const auto* user = std::get_if<LoopEvent::User>(&event.value);
        if (!user) return;
        if (const auto* message = std::get_if<UiEvent::PageMessage>(&user->event.value)) {
            seen.push_back(message->text);
        } else {
            // A code other than 0 shows that the result comes from the handler and is not a
            // default.
            flow.value = ControlFlow::Exit{3};
        }
    });
    poster.join();
    EXPECT_EQ(code, 3);
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], std::to_string(i));
    EXPECT_TRUE(events.ended());
    EXPECT_TRUE(proxy->post(UiEvent{UiEvent::Render{}}).has_value()) << "the event comes back";
}

TEST(WindowMenuCommand, MapsTheTwoKnownIds) {
    EXPECT_EQ(window_menu_command("app-menu:quit"), WindowMenuCommand::Quit);
    EXPECT_EQ(window_menu_command("app-menu:close-window"), WindowMenuCommand::CloseWindow);
    // The ids are compared whole, so a trailing space is enough to make one unknown.
    EXPECT_EQ(window_menu_command("app-menu:quit "), WindowMenuCommand::Other);
    EXPECT_EQ(window_menu_command(""), WindowMenuCommand::Other);
}

// A quit from the menu becomes the same event as a quit from the tray, so both end the loop in the
// same way. Ids that are not known give no event.
TEST(WindowMenuEvent, MapsTheTwoMenuIds) {
    EXPECT_EQ(window_menu_event("app-menu:quit"), UiEvent{UiEvent::Tray{TrayAction::Quit}});
    EXPECT_EQ(window_menu_event("app-menu:close-window"), UiEvent{UiEvent::CloseWindow{}});
    EXPECT_EQ(window_menu_event("app-menu:close"), std::nullopt);
    EXPECT_EQ(window_menu_event("quit"), std::nullopt);
}

TEST(ShellLoopEnd, PostsAfterTheEndComeBackAndAreReportedSparingly) {
    LoopRig rig;
    rig.settle();
    WebViewRecord* page = rig.web_view();
    ASSERT_NE(page, nullptr);
    // The web view outlives the loop here, as a toolkit's callbacks may.
    auto kept = std::make_unique<MainWindow>(std::move(*rig.shell.window));
    rig.shell.window.reset();
    ASSERT_FALSE(rig.shell.proxy->post(UiEvent{UiEvent::Tray{TrayAction::Quit}}));
    EXPECT_EQ(rig.settle(), 0);

    const auto back = post_ui_event(*rig.shell.proxy, UiEvent{UiEvent::Render{}});
    ASSERT_FALSE(back);
    // The error carries the event that could not be posted.
    EXPECT_EQ(back.error(), UiEvent{UiEvent::Render{}});

    // Created after the direct post above, so it records only what the page's messages cause.
    observe::CaptureSink events;
    // The messages pass the origin check and then fail to post, since the queue is closed. 200 of
    // them give reports 1 to 5, 100 and 200, which makes 7.
    for (int i = 0; i < 200; ++i) page->post_message("http://tamsel.localhost", "{}");
    EXPECT_EQ(events.count("observe.swallowed"), 7u) << "the first five, the 100th and the 200th";
    const auto swallowed = events.last("observe.swallowed");
    EXPECT_NE(swallowed->msg.find("loop_closed"), std::string::npos);
    EXPECT_TRUE(rig.presenter->messages.empty());
}

}  // namespace
}  // namespace tamsel::desktop
