/*
 * Drives the presenter over a fake control and a hand-moved clock, and checks what comes out in
 * the document, the tray and the one-time signals. Tests set the fake's status, build the
 * presenter, move the clock and then tick, because a status change is seen only through a refresh.
 * Exact boundaries are tested from both sides, one millisecond apart where it matters.
 */
#include "tamsel/desktop/presenter/app_presenter.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tamsel/control/fake.hpp"
#include "tamsel/desktop/app/testing/app_harness.hpp"
#include "tamsel/desktop/app/view_model_builder.hpp"
#include "tamsel/observe/testing.hpp"
#include "tamsel/views/intent.hpp"

namespace tamsel::desktop {
namespace {

using namespace std::chrono_literals;
using control::ControlStatus;
using control::Fault;
using control::FaultCause;
using control::FaultReason;
using control::Recovery;

// Holds a harness, a fake control and a presenter that is built on demand, so a test can set the
// fake's status before the App first reads it. The presenter is declared last and is therefore
// destroyed first, while what it was built from still exists. The update handle takes no part
// until a test attaches it to the App.
struct Fixture {
    explicit Fixture(shell::OnboardingState onboarding = k_done) : harness(onboarding) {}
    AppPresenter& make() {
        // A second call would destroy the earlier presenter and leave references to it dangling.
        presenter.emplace(harness.make(fake));
        return *presenter;
    }

    Harness harness;
    std::shared_ptr<control::FakeControl> fake = std::make_shared<control::FakeControl>();
    std::shared_ptr<update::PreviewUpdateHandle> handle = std::make_shared<update::PreviewUpdateHandle>();
    std::optional<AppPresenter> presenter;
};

// Builds each command by two routes, from the tray action and from the page's JSON, and compares
// them, so the tray and the page cannot drift apart in what they ask of the App.
TEST(TrayAction, CommandsAreThoseOfThePageIntentsOfTheSameMeaning) {
    struct Row {
        TrayAction action;
        const char* intent;  // none for the loop's own actions
    };
    const Row rows[] = {
        {TrayAction::Pause5m, R"({"intent":"pause","duration":"5m"})"},
        {TrayAction::Pause30m, R"({"intent":"pause","duration":"30m"})"},
        {TrayAction::Pause1h, R"({"intent":"pause","duration":"1h"})"},
        {TrayAction::PauseUntilResumed, R"({"intent":"pause","duration":"until_resumed"})"},
        {TrayAction::Resume, R"({"intent":"resume"})"},
        {TrayAction::Fix, R"({"intent":"run_recovery"})"},
        {TrayAction::Update, R"({"intent":"install_update"})"},
        {TrayAction::Open, nullptr},
        {TrayAction::Quit, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(tray_action_name(row.action));
        const std::optional<AppCommand> command = tray_action_command(row.action);
        if (row.intent == nullptr) {
            EXPECT_EQ(command, std::nullopt);
            continue;
        }
        auto intent = views::Intent::from_json(row.intent);
        // Stops the test on JSON that does not parse, since the next line dereferences the intent.
        ASSERT_TRUE(intent);
        EXPECT_EQ(command, command_for_intent(std::move(*intent)));
    }
}

TEST(AppPresenter, TicksRefreshAtMostEvery500Milliseconds) {
    Fixture f;
    AppPresenter& p = f.make();
    // Relies on the App having refreshed once while it was being made; otherwise there would be no
    // value to dereference.
    const Instant refreshed = *p.app().last_refresh();
    f.harness.clock->advance(300ms);
    p.tick();
    EXPECT_EQ(p.app().last_refresh(), refreshed);
    // Brings the total to exactly 500 ms, which already counts as due.
    f.harness.clock->advance(200ms);
    p.tick();
    EXPECT_EQ(p.app().last_refresh(), refreshed + 500);

    // A clock that reads earlier than the last check: no refresh until it is 500 ms past it again.
    f.harness.clock->rewind(1'000ms);
    p.tick();
    EXPECT_EQ(p.app().last_refresh(), refreshed + 500);
    // With R as the first refresh, the last one was at R+500 and the rewind put the clock at
    // R-500. This moves it to R+999, 499 ms after the last refresh, so the tick is still skipped;
    // one more millisecond reaches R+1000 and refreshes.
    f.harness.clock->advance(1'499ms);
    p.tick();
    EXPECT_EQ(p.app().last_refresh(), refreshed + 500);
    f.harness.clock->advance(1ms);
    p.tick();
    EXPECT_EQ(p.app().last_refresh(), refreshed + 1'000);
}

TEST(AppPresenter, TheStatusOfATickReachesTheDocumentAndTheTray) {
    Fixture f;
    AppPresenter& p = f.make();
    f.fake->set_status(ControlStatus::paused(std::nullopt));
    // A shorter step would make the tick skip its refresh, and the new status would not be seen.
    f.harness.clock->advance(500ms);
    p.tick();
    // Checks that the presenter passes on the App's own document unchanged; the search below then
    // shows that this document carries the new status.
    EXPECT_EQ(p.view_model_json(), views::write_view_model(build_view_model(p.app())));
    EXPECT_NE(p.view_model_json().find(R"("kind":"paused")"), std::string::npos);
    EXPECT_EQ(p.tray_model().status, protocol::ProtectionState::Paused);
}

TEST(AppPresenter, WindowFocusRescansOnlyWhenTheScanIsTwoSecondsOld) {
    Fixture f;
    AppPresenter& p = f.make();
    const Instant scanned = p.app().last_scan();
    f.harness.clock->advance(1'000ms);
    p.window_focused();
    // Now 1999 ms after the scan. The focus at 1000 ms did not move last_scan, so the age still
    // counts from the original scan and the next millisecond makes it due.
    f.harness.clock->advance(999ms);
    p.window_focused();
    EXPECT_EQ(p.app().last_scan(), scanned);
    f.harness.clock->advance(1ms);
    p.window_focused();
    EXPECT_EQ(p.app().last_scan(), scanned + 2'000);
}

// Each row pairs an action with the answer for the loop and a check of its effect on the fakes, so
// an action that answers correctly but does nothing still fails.
TEST(AppPresenter, TrayActions) {
    struct Row {
        const char* name;
        TrayAction action;
        TrayAnswer answer;
        std::function<void(Fixture&)> check;
    };
    const Row rows[] = {
        {"pause", TrayAction::Pause1h, TrayAnswer::Handled,
         [](Fixture& f) { EXPECT_EQ(f.fake->status(), ControlStatus::paused(3600)); }},
        {"pause until resumed", TrayAction::PauseUntilResumed, TrayAnswer::Handled,
         [](Fixture& f) { EXPECT_EQ(f.fake->status(), ControlStatus::paused(std::nullopt)); }},
        {"resume", TrayAction::Resume, TrayAnswer::Handled,
         [](Fixture& f) { EXPECT_EQ(f.fake->status(), ControlStatus::protected_()); }},
        {"fix runs the recovery and shows the window", TrayAction::Fix, TrayAnswer::ShowWindow,
         [](Fixture& f) {
             // Compares the whole list, so a second or different call would fail as well.
             EXPECT_EQ(f.fake->calls(),
                       std::vector<std::string>{std::string(control::k_restart_protection_call)});
         }},
        {"open", TrayAction::Open, TrayAnswer::ShowWindow,
         [](Fixture& f) { EXPECT_TRUE(f.fake->calls().empty()); }},
        {"update asks the engine to install", TrayAction::Update, TrayAnswer::Handled,
         [](Fixture& f) { EXPECT_EQ(f.handle->install_requests(), 1u); }},
        {"quit runs nothing", TrayAction::Quit, TrayAnswer::Quit,
         [](Fixture& f) {
             EXPECT_TRUE(f.fake->calls().empty());
             // The same fault that the loop below sets at the start, which shows that quitting
             // changed nothing.
             EXPECT_EQ(f.fake->status(),
                       ControlStatus::on_hold(Fault{FaultReason::ComponentStopped,
                                                    FaultCause::HelperCrashLoop, Recovery::manual()}));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Fresh for each row, so recorded calls and status do not carry over. Starting on hold
        // makes both pausing and resuming a visible change.
        Fixture f;
        f.fake->set_status(ControlStatus::on_hold(
            Fault{FaultReason::ComponentStopped, FaultCause::HelperCrashLoop, Recovery::manual()}));
        AppPresenter& p = f.make();
        // Needed for the update row, which counts the install requests on this handle.
        p.app().with_update_handle(f.handle);
        EXPECT_EQ(p.tray_action(row.action), row.answer);
        row.check(f);
    }
}

TEST(AppPresenter, NotificationAndWithdrawAreReadOnce) {
    Fixture f;
    f.fake->set_status(ControlStatus::not_protected(
        Fault{FaultReason::NoBrowser, FaultCause::NoPairedBrowser, Recovery::manual()}));
    AppPresenter& p = f.make();
    // Shortens the delay so that the one-second step below is enough to raise the alarm. Before
    // that step there must be no notification, although protection is already missing.
    p.app().with_hold_alarm_delay(1);
    EXPECT_EQ(p.take_notification(), NotificationKind::None);
    f.harness.clock->advance(1s);
    p.tick();
    EXPECT_EQ(p.take_notification(), NotificationKind::NotProtected);
    // The second read finds nothing, because the first one took the notification.
    EXPECT_EQ(p.take_notification(), NotificationKind::None);
    EXPECT_FALSE(p.take_withdraw());

    f.fake->set_status(ControlStatus::protected_());
    // Each step is 500 ms, so neither tick is skipped and the App sees the restored protection in
    // two refreshes before the withdrawal is read.
    for (int i = 0; i < 2; ++i) {
        f.harness.clock->advance(500ms);
        p.tick();
    }
    EXPECT_TRUE(p.take_withdraw());
    EXPECT_FALSE(p.take_withdraw());
    // Recovery only withdraws the earlier notification and must not raise a new one.
    EXPECT_EQ(p.take_notification(), NotificationKind::None);
}

// Covers the three stages in turn: no handle, a handle without a request, and a request that is
// reported once.
TEST(AppPresenter, QuitIsRequestedOnceAfterTheEngineHandedOver) {
    Fixture f;
    AppPresenter& p = f.make();
    EXPECT_FALSE(p.quit_requested());
    auto shared = std::make_shared<update::UpdateShared>(update::UpdateMode::Automatic);
    p.app().with_update_handle(std::make_shared<update::EngineUpdateHandle>(shared));
    EXPECT_FALSE(p.quit_requested());
    {
        // The flag belongs to state shared with the update engine and is set under its mutex. The
        // block ends before the presenter is asked, so this thread no longer holds the lock when
        // the handle reads the flag.
        const std::lock_guard lock(shared->mutex);
        shared->exit_requested = true;
    }
    EXPECT_TRUE(p.quit_requested());
    EXPECT_FALSE(p.quit_requested());
}

TEST(AppPresenter, TheTrayOffersTheUpdateBesideOpenWhileAnInstallerIsReady) {
    Fixture f;
    AppPresenter& p = f.make();
    const auto has_update = [&] {
        const auto entries = p.tray_model().entries;
        // Comparing i + 1 with the size keeps the look at the next entry in range and runs no pass
        // for an empty list. An update entry in last place would not be found, which suits the
        // test, as "open" has to follow it.
        for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
            // Gives null for an entry that is not an item, so other kinds of entry are passed
            // over.
            const auto* item = std::get_if<MenuEntry::Item>(&entries[i].value);
            const auto* next = std::get_if<MenuEntry::Item>(&entries[i + 1].value);
            if (item && item->id == "update") {
                EXPECT_EQ(item->label_key, "settings.updates.restart");
                EXPECT_TRUE(next && next->id == "open");
                return true;
            }
        }
        return false;
    };
    EXPECT_FALSE(has_update());
    auto handle = std::make_shared<update::PreviewUpdateHandle>(
        update::UpdateSnapshot{update::UpdateStatus::available("0.2.0"), update::UpdateMode::Ask});
    p.app().with_update_handle(handle);
    EXPECT_FALSE(has_update());
    // The presenter reads the handle on every ask, so changing the status is enough, with no tick
    // in between.
    handle->set_status(update::UpdateStatus::ready("0.2.0"));
    EXPECT_TRUE(has_update());
    // Compares the whole model, so the update entry must be the only difference from the plain
    // one. The browser list is empty because no browser is connected in this fixture.
    EXPECT_EQ(p.tray_model(), tray_items_with_update(status_presentation(p.app().protection_state_now(), {},
                                                                         i18n::embedded_catalog())));
}

TEST(AppPresenter, PageMessagesAndTheWindowAtStart) {
    // Created before the presenters, so that events raised while they work are captured.
    observe::CaptureSink events;
    Fixture onboarding(k_browser_step);
    EXPECT_TRUE(onboarding.make().show_window_at_start());
    Fixture done;
    AppPresenter& p = done.make();
    EXPECT_FALSE(p.show_window_at_start());
    EXPECT_EQ(p.title_label(), std::nullopt);
    p.page_message(R"({"intent":"show_tab","tab":"settings"})");
    EXPECT_EQ(p.app().tab(), views::MainTab::Settings);
    p.page_message("not a message");
    // Exactly one event: the malformed text was ignored without failing, and the valid message
    // before it was not counted as ignored.
    EXPECT_EQ(events.count("ui.message_ignored"), 1u);
}

}  // namespace
}  // namespace tamsel::desktop
