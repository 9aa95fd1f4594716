/*
 * Drives a whole App with page messages as JSON text and checks the effects in its view state, the
 * saved settings, the fake control service, the launcher and the captured events. A message is
 * parsed to an intent, the intent becomes a numbered command, and the App carries it out; a text
 * that fails to parse is only logged as ignored. Time comes from the harness clock, so tests move
 * it by hand instead of waiting.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tamsel/control/fake.hpp"
#include "tamsel/desktop/app/testing/app_harness.hpp"
#include "tamsel/observe/testing.hpp"

namespace tamsel::desktop {
namespace {

using shell::Step;

// Members are initialised in the order they are declared: `app` is built from `harness` and
// `fake`, so it has to stay last. It is then also destroyed first, while both still exist.
struct Fixture {
    Harness harness{k_done};
    std::shared_ptr<control::FakeControl> fake = std::make_shared<control::FakeControl>();
    App app = harness.make(fake);
};

TEST(PageMessages, RefusedMessagesAreIgnoredAndChangeNothing) {
    const char* refused[] = {
        "not json",
        "[]",
        R"({"intent":"dance"})",
        R"({"intent":"show_tab"})",
        R"({"intent":"show_tab","tab":"nowhere"})",
        R"({"intent":"turn_on_site","site":"domain:example.com"})",
        R"({"intent":"pause","duration":"forever"})",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        observe::CaptureSink events;
        Fixture f;
        // The counts are read after the App is made, so whatever its start-up does is not blamed
        // on the message. The message must leave both unchanged.
        const auto calls = f.fake->calls();
        const auto saved = f.harness.settings->saves();
        f.app.handle_page_message(text);
        // Exactly one event for each refused text. The sink is new in every round, so counts do
        // not add up over the rows.
        EXPECT_EQ(events.count("ui.message_ignored"), 1u);
        EXPECT_EQ(f.fake->calls(), calls);
        EXPECT_EQ(f.harness.settings->saves(), saved);
        EXPECT_EQ(f.app.tab(), views::MainTab::Status);
        EXPECT_FALSE(f.app.sites_expanded());
    }
}

TEST(PageMessages, EachCommandHasItsEffect) {
    struct Row {
        const char* text;
        std::function<void(Fixture&)> check;
    };
    // The browser id "nowhere" shows the difference between a refused and a fruitless message: it
    // is well formed, so it is not logged as ignored, but no target comes of it. The pause of
    // "30m" arrives at the service as 1800 seconds.
    const Row rows[] = {
        {R"({"intent":"show_tab","tab":"browsers"})",
         [](Fixture& f) { EXPECT_EQ(f.app.tab(), views::MainTab::Browsers); }},
        {R"({"intent":"toggle_sites_expanded"})", [](Fixture& f) { EXPECT_TRUE(f.app.sites_expanded()); }},
        {R"({"intent":"choose_update_mode","mode":"off"})",
         [](Fixture& f) {
             EXPECT_EQ(f.app.update_mode(), shell::UpdateMode::Off);
             EXPECT_EQ(f.harness.saved().updates.mode, shell::UpdateMode::Off);
         }},
        {R"({"intent":"pause","duration":"30m"})",
         [](Fixture& f) { EXPECT_EQ(f.fake->status(), control::ControlStatus::paused(1800)); }},
        {R"({"intent":"connect_browser","browser_id":"firefox"})",
         [](Fixture& f) {
             ASSERT_TRUE(f.app.target().has_value());
             EXPECT_EQ(f.app.target()->id, "firefox");
             EXPECT_EQ(f.app.card_id(), "firefox");
         }},
        {R"({"intent":"connect_browser","browser_id":"nowhere"})",
         [](Fixture& f) { EXPECT_FALSE(f.app.target().has_value()); }},
        {R"({"intent":"open_download_page"})",
         [](Fixture& f) {
             // The whole call list is compared, so a second launch or another program would fail
             // as well.
             const std::vector<shell::LaunchCall> expected{
                 shell::OpenInBrowserCall{"/usr/bin/firefox", std::string(k_download_page_url)}};
             EXPECT_EQ(f.harness.launcher->calls(), expected);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        observe::CaptureSink events;
        Fixture f;
        f.app.handle_page_message(row.text);
        EXPECT_EQ(events.count("ui.message_ignored"), 0u);
        row.check(f);
    }
}

TEST(PageMessages, TheUpdateIntentsReachTheUpdateHandle) {
    observe::CaptureSink events;
    Fixture f;
    // Without a handle both intents change only the saved mode.
    f.app.handle_page_message(R"({"intent":"install_update"})");
    // The mode saved here, before there is a handle, is the one the handle must report once it is
    // attached below.
    f.app.handle_page_message(R"({"intent":"choose_update_mode","mode":"ask"})");
    EXPECT_EQ(f.harness.saved().updates.mode, shell::UpdateMode::Ask);

    auto handle = std::make_shared<update::PreviewUpdateHandle>();
    f.app.with_update_handle(handle);
    EXPECT_EQ(handle->status().mode, shell::UpdateMode::Ask);
    f.app.handle_page_message(R"({"intent":"choose_update_mode","mode":"off"})");
    EXPECT_EQ(handle->status().mode, shell::UpdateMode::Off);
    EXPECT_EQ(f.harness.saved().updates.mode, shell::UpdateMode::Off);
    // The install request sent before the handle was attached is not kept for later, and changing
    // the mode does not ask for an install. Only the next message brings the count to 1.
    EXPECT_EQ(handle->install_requests(), 0u);
    f.app.handle_page_message(R"({"intent":"install_update"})");
    EXPECT_EQ(handle->install_requests(), 1u);
    EXPECT_EQ(events.count("ui.message_ignored"), 0u);
}

// The number is the position of the command in the AppCommand variant. Adding or moving an
// alternative in the middle shifts every later number, so this table has to change along with the
// variant.
TEST(AppCommands, EachIntentGivesTheCommandOfItsNumberWithItsFields) {
    namespace in = views::intents;
    struct Row {
        const char* text;
        std::size_t number;
        AppCommand command;
    };
    const Row rows[] = {
        {R"({"intent":"continue"})", 0, in::Continue{}},
        {R"({"intent":"finish"})", 2, in::Finish{}},
        {R"({"intent":"choose_undecided_images","choice":"hide"})", 4,
         in::ChooseUndecidedImages{.choice = views::UndecidedImagesChoice::Hide}},
        {R"({"intent":"pause","duration":"until_resumed"})", 5,
         in::Pause{.duration = control::PauseChoice::UntilResumed}},
        {R"({"intent":"run_recovery"})", 8, in::RunRecovery{}},
        {R"({"intent":"choose_launch_at_startup","enabled":true})", 11,
         in::ChooseLaunchAtStartup{.enabled = true}},
        {R"({"intent":"show_tab","tab":"settings"})", 12, in::ShowTab{.tab = views::MainTab::Settings}},
        {R"({"intent":"rescan_browsers"})", 13, in::RescanBrowsers{}},
        {R"({"intent":"connect_browser","browser_id":"firefox"})", 15,
         in::ConnectBrowser{.browser_id = "firefox"}},
        {R"({"intent":"choose_other_engine","engine":"gecko"})", 20,
         in::ChooseOtherEngine{.engine = shell::BrowserEngine::Gecko}},
        {R"({"intent":"cancel_site_turn_on","row":"host:a.example"})", 24,
         in::CancelSiteTurnOn{.row = "host:a.example"}},
        {R"({"intent":"install_update"})", 27, in::InstallUpdate{}},
        {R"({"intent":"page_error","kind":"unhandled_rejection","message":"boom"})", 29,
         in::PageError{.kind = views::PageErrorKind::UnhandledRejection, .message = "boom"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        auto intent = views::Intent::from_json(row.text);
        // ASSERT ends the test here if parsing failed, because the next line dereferences the
        // result and moves from it.
        ASSERT_TRUE(intent);
        const AppCommand command = command_for_intent(std::move(*intent));
        EXPECT_EQ(command.index(), row.number);
        EXPECT_EQ(command, row.command);
    }
    // The window-focused command sits among the page intents at 14 but is built directly rather
    // than from JSON. With 30 alternatives the last number is 29, which is that of the page error
    // above.
    EXPECT_EQ(AppCommand(commands::WindowFocused{}).index(), 14u);
    EXPECT_EQ(std::variant_size_v<AppCommand>, 30u);
}

// The age counts from the second scan: at 1 second focus does nothing, at 2 seconds it scans
// again. The limit thus lies above 1 second and no higher than 2. The "nothing new" mark serves as
// the evidence, since the scan on focus clears it.
TEST(AppCommands, TheWindowComingToTheFrontRescansOnlyWhenStale) {
    Fixture f;
    f.app.rescan_browsers_command();
    f.harness.clock->advance(3'000ms);
    f.app.rescan_browsers_command();
    ASSERT_TRUE(f.app.nothing_new_until().has_value());
    f.harness.clock->advance(1'000ms);
    f.app.handle_intent(commands::WindowFocused{});
    EXPECT_TRUE(f.app.nothing_new_until().has_value());  // scanned 1 s ago: kept
    f.harness.clock->advance(1'000ms);
    f.app.handle_intent(commands::WindowFocused{});
    EXPECT_EQ(f.app.nothing_new_until(), std::nullopt);  // rescanned
}

TEST(PageMessages, PageErrorsAndCopiedDetailsAreLogged) {
    observe::CaptureSink events;
    Fixture f;
    f.app.handle_page_message(R"({"intent":"page_error","kind":"unhandled_rejection","message":"boom"})");
    ASSERT_EQ(events.count("ui.error"), 1u);
    // The kind from the page becomes the code of the event.
    EXPECT_EQ(events.last("ui.error")->fields.at("code").as_text(), "unhandled_rejection");
    f.app.handle_page_message(R"({"intent":"copy_details"})");
    EXPECT_EQ(events.count("app.details_copied"), 1u);
}

TEST(OtherBrowserFlow, ChoosesAnEngineAndAsksForACode) {
    observe::CaptureSink events;
    Fixture f;
    // Not shown while the browsers view is not visible.
    f.app.handle_page_message(R"({"intent":"show_other_browser"})");
    EXPECT_EQ(f.app.other_flow(), OtherFlowPhase::Closed);

    // The browsers tab has to be open first, as the same message was without effect a moment ago.
    // From there the flow goes from Closed to Choosing to Connecting, and the last move needs an
    // engine.
    f.app.handle_page_message(R"({"intent":"show_tab","tab":"browsers"})");
    f.app.handle_page_message(R"({"intent":"show_other_browser"})");
    EXPECT_EQ(f.app.other_flow(), OtherFlowPhase::Choosing);
    f.app.handle_page_message(R"({"intent":"continue_other_browser"})");
    EXPECT_EQ(f.app.other_flow(), OtherFlowPhase::Choosing);  // no engine yet
    f.app.handle_page_message(R"({"intent":"choose_other_engine","engine":"gecko"})");
    f.app.handle_page_message(R"({"intent":"continue_other_browser"})");
    EXPECT_EQ(f.app.other_flow(), OtherFlowPhase::Connecting);
    ASSERT_TRUE(f.app.target().has_value());
    EXPECT_EQ(f.app.target()->id, "other-gecko");
    EXPECT_EQ(f.app.target()->pairing.state, PairingState::Waiting);
    // Continue was sent twice, but the first one had no engine and so did not ask the service for
    // anything.
    EXPECT_EQ(f.fake->browsers_asked().size(), 1u);
    EXPECT_TRUE(f.app.pairing_connect_url().has_value());
    EXPECT_TRUE(f.harness.launcher->calls().empty());  // the page is opened by hand

    // Leaving the browsers view closes the flow.
    f.app.handle_page_message(R"({"intent":"show_tab","tab":"status"})");
    // Closing the flow also drops its target, so no pairing is left without a view that shows it.
    EXPECT_EQ(f.app.other_flow(), OtherFlowPhase::Closed);
    EXPECT_FALSE(f.app.target().has_value());
}

// The App picks the target while it is being made, with no message sent. The refresh after closing
// matters because a status refresh runs again and again, and must not bring the closed target
// back.
TEST(ConnectTarget, TheBrowserStepPicksTheDefaultBrowserByItself) {
    Harness harness(k_browser_step);
    App app = harness.make(std::make_shared<control::FakeControl>());
    ASSERT_TRUE(app.target().has_value());
    EXPECT_EQ(app.target()->id, "firefox");
    // Closing it is the person's choice: it is not picked again.
    app.handle_page_message(R"({"intent":"close_connect"})");
    EXPECT_FALSE(app.target().has_value());
    app.refresh_status();
    EXPECT_FALSE(app.target().has_value());
}

}  // namespace
}  // namespace tamsel::desktop
