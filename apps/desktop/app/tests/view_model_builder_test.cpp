/*
 * Checks how the app's state becomes the view model, the document of text keys, parameters and
 * flags that the screens are drawn from. The section builders, such as build_status_section and
 * build_connect_card, are called directly with made-up input, mostly from tables. Where the App
 * has to gather that input itself, a Built prepares a fake backend, a harness and a clock, creates
 * the App and calls build_view_model. Expected values are mostly catalog keys, so a change of
 * wording leaves these tests alone while a change of key breaks them.
 */
#include "tamsel/desktop/app/view_model_builder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/connections.hpp"
#include "tamsel/control/fake.hpp"
#include "tamsel/desktop/app/testing/app_harness.hpp"
#include "tamsel/i18n/catalog.hpp"
#include "tamsel/observe/testing.hpp"

namespace tamsel::desktop {
namespace {

using namespace std::chrono_literals;
using control::ControlStatus;
using control::Fault;
using control::FaultCause;
using control::FaultReason;
using control::Recovery;
using shell::BrowserEngine;
using shell::ConnectionState;
using shell::Step;
using update::UpdateMode;
using update::UpdateStatus;
using views::ConnectPhase;
using OptText = std::optional<std::string>;

control::Connection connection(std::string name, std::optional<std::string> id = std::nullopt,
                               domain::BrowserFamily family = domain::BrowserFamily::Firefox) {
    // Built before name is moved into the call below, which leaves it unspecified. Two connections
    // with the same name therefore share an installation.
    std::string installation = "install-" + name;
    return shell::testing::connection({.browser_id = std::move(id),
                                       .browser_name = std::move(name),
                                       .family = family,
                                       .age = 3,
                                       .installation = std::move(installation)});
}

// An App over the demonstration backend in a given state, on a clock the test advances.
struct Built {
    // Declared before the App so that it is destroyed after it; members go in reverse order.
    Harness harness;
    std::shared_ptr<control::FakeControl> fake = std::make_shared<control::FakeControl>();
    std::optional<App> app;

    // Onboarding is completed unless a test says otherwise, so the default is an App on its main
    // screen.
    explicit Built(shell::OnboardingState onboarding = k_done) : harness(onboarding) {}
    // Tests set up the fake and the harness before this call, so that the App starts from that
    // state. A second call would replace the App and leave earlier references dangling.
    App& make() {
        app.emplace(harness.make(fake));
        return *app;
    }
    // Needs make() first, because it dereferences the optional App without a check. Nothing is
    // cached here, so each call reflects the App and the clock as they are now.
    views::ViewModel build() { return build_view_model(*app); }
};

// The words used in place of a browser name when none is known, read from the catalog so that
// tests do not repeat the text.
std::string generic_browser() {
    return i18n::catalog_text(i18n::embedded_catalog(), "status.browser.generic");
}

TEST(StatusSection, BeforeAnyStatusReadsGettingReady) {
    // A default ProtectionView has no fault, so every part that describes a hold must be absent
    // and not merely empty.
    const views::StatusInfo info = build_status_section(ProtectionView{}, {}, std::nullopt, std::nullopt);
    EXPECT_EQ(info.kind, views::StatusKind::GettingReady);
    EXPECT_EQ(info.tone, views::Tone::Info);
    EXPECT_EQ(info.title_key, "status.getting_ready");
    EXPECT_EQ(info.detail_key, "status.getting_ready.detail");
    EXPECT_EQ(info.primary, std::nullopt);
    EXPECT_EQ(info.reason_code, std::nullopt);
    EXPECT_EQ(info.details_text, std::nullopt);
    EXPECT_EQ(info.remaining_secs, std::nullopt);
}

TEST(StatusSection, SettledKindsHaveTheirToneAndNoHoldKeys) {
    struct Row {
        ShownKind kind;
        views::Tone tone;
        const char* title;
        const char* detail;
    };
    // Paused carries no remaining time in this table, so it takes the "until resumed" text and not
    // the countdown.
    const Row rows[] = {
        {ShownKind::Protected, views::Tone::Success, "status.protected", "status.protected.detail"},
        {ShownKind::GettingReady, views::Tone::Info, "status.getting_ready", "status.getting_ready.detail"},
        {ShownKind::Paused, views::Tone::Info, "status.paused", "status.paused.until_resumed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        const views::StatusInfo info =
            build_status_section(ProtectionView{.kind = row.kind}, {}, std::nullopt, std::nullopt);
        EXPECT_EQ(info.tone, row.tone);
        // status_copy_keys gives the same title and detail without building the whole section; the
        // two must not drift apart from this table.
        EXPECT_EQ(status_copy_keys(ProtectionView{.kind = row.kind}),
                  (StatusCopyKeys{row.title, row.detail}));
        EXPECT_EQ(info.primary, std::nullopt);
        EXPECT_EQ(info.reason_code, std::nullopt);
        // The browser parameter is filled even where the text may not use it, with the generic
        // words when the list of names is empty.
        EXPECT_EQ(info.detail_params, (views::Params{{"browser", generic_browser()}}));
    }
}

// Every fault reason under each recovery, on hold and not protected.
TEST(StatusSection, HoldsByReasonAndRecovery) {
    // A row holds what depends on the reason and cause. What depends on the recovery or the kind
    // is worked out inside the loops, so that the rules stand there once and not in every row.
    struct Row {
        FaultReason reason;
        FaultCause cause;
        const char* detail_automatic;
        // Used for manual recovery and for none alike.
        const char* detail_otherwise;
        const char* action_id;  // null: the reason has no recovery action
        const char* action_label;
        const char* auto_when_manual;  // null: none
    };
    // FaultReason::Other is listed twice because its cause matters: StartupTimedOut has a text of
    // its own, while StartFailed gets the general one. ComponentStopped has its own text only
    // while recovery is automatic, and so has ResolverUnreachable.
    const Row rows[] = {
        {FaultReason::SetupNotFinished, FaultCause::ModelNotInstalled, "status.hold.setup_not_finished",
         "status.hold.setup_not_finished", "finish_setup", "status.action.finish_setup", nullptr},
        {FaultReason::DownloadFailed, FaultCause::DownloadFailed, "status.hold.download_failed",
         "status.hold.download_failed_manual", "download_again", "status.action.download_again",
         "status.auto.stopped"},
        {FaultReason::DownloadUnreachable, FaultCause::DownloadUnreachable,
         "status.hold.download_unreachable", "status.hold.download_unreachable_manual", "download_again",
         "status.action.download_again", "status.auto.stopped"},
        {FaultReason::FilesDamaged, FaultCause::FileVerificationFailed, "status.hold.files_damaged_auto",
         "status.hold.files_damaged", "download_again", "status.action.download_again", nullptr},
        {FaultReason::RuntimeUnusable, FaultCause::RuntimeLoadFailed, "status.hold.runtime_unusable",
         "status.hold.runtime_unusable", nullptr, nullptr, nullptr},
        {FaultReason::ComponentStopped, FaultCause::HelperCrashLoop, "status.hold.component_stopped",
         "status.hold.other", "restart_protection", "status.action.restart", nullptr},
        {FaultReason::ConnectionBusy, FaultCause::PortUnavailable, "status.hold.connection_busy",
         "status.hold.connection_busy", "try_again", "status.action.try_again", nullptr},
        {FaultReason::DataUnavailable, FaultCause::DatabaseOpenFailed, "status.hold.data_unavailable",
         "status.hold.data_unavailable", nullptr, nullptr, nullptr},
        {FaultReason::ResolverUnreachable, FaultCause::ResolverUnreachable,
         "status.hold.resolver_unreachable", "status.hold.other", nullptr, nullptr, nullptr},
        {FaultReason::Other, FaultCause::StartFailed, "status.hold.other", "status.hold.other",
         "restart_protection", "status.action.restart", nullptr},
        {FaultReason::Other, FaultCause::StartupTimedOut, "status.hold.startup_slow",
         "status.hold.startup_slow", "restart_protection", "status.action.restart", nullptr},
        {FaultReason::NoBrowser, FaultCause::NoPairedBrowser, "status.exposed.no_browser",
         "status.exposed.no_browser", "connect_browser", "status.action.connect", nullptr},
        {FaultReason::BrowserNotResponding, FaultCause::BrowserSilent,
         "status.exposed.browser_not_responding", "status.exposed.browser_not_responding", "connect_browser",
         "status.action.connect", nullptr},
    };
    const std::vector<std::string> names{"Firefox", "Google Chrome"};
    for (const Row& row : rows) {
        // Thirteen rows, three recoveries and two kinds make 78 combinations. The automatic one
        // carries a next attempt and an attempt number, as a real retry would.
        for (const Recovery& recovery : {Recovery::automatic(30, 2), Recovery::manual(), Recovery::none()}) {
            for (const ShownKind kind : {ShownKind::OnHold, ShownKind::NotProtected}) {
                // An unreachable resolver is the exception in the rules below: on hold it gets no
                // lead, no note about hidden pictures and no line about trying again.
                const bool resolver = row.reason == FaultReason::ResolverUnreachable;
                const bool automatic = recovery.kind() == Recovery::Kind::Automatic;
                const bool on_hold = kind == ShownKind::OnHold;
                SCOPED_TRACE(std::string(core::word(row.reason)) + " / " +
                             std::string(core::word(row.cause)) + " / " +
                             std::string(core::word(recovery.kind())) + (on_hold ? " / hold" : " / off"));
                // The combinations are built without regard to which ones occur together in
                // practice, so the section must cope with any mix of reason, recovery and kind.
                const ProtectionView state{.kind = kind, .fault = Fault{row.reason, row.cause, recovery}};
                const views::StatusInfo info =
                    build_status_section(state, names, std::nullopt, "the details");

                EXPECT_EQ(info.tone, on_hold ? views::Tone::Warning : views::Tone::Error);
                EXPECT_EQ(info.title_key, on_hold ? "status.hold.title" : "status.exposed.title");
                EXPECT_EQ(info.detail_key, automatic ? row.detail_automatic : row.detail_otherwise);
                OptText lead;
                // The two leads have different exceptions: on hold it is the resolver that goes
                // without, while not protected it is a missing browser. An unreachable resolver
                // that is not protected does get the lead.
                if (on_hold && !resolver) lead = "status.hold.lead";
                if (!on_hold && row.reason != FaultReason::NoBrowser) lead = "status.exposed.lead";
                EXPECT_EQ(info.lead_key, lead);
                EXPECT_EQ(info.note_key,
                          on_hold && !resolver ? OptText("status.hold.pictures_hidden_note") : std::nullopt);
                OptText auto_key;
                // Automatic recovery announces that it is trying. Manual recovery speaks only for
                // the two download reasons, to say that the attempts have stopped, and no recovery
                // says nothing at all.
                if (automatic && !resolver) auto_key = "status.auto.trying";
                if (recovery.kind() == Recovery::Kind::Manual && row.auto_when_manual)
                    auto_key = row.auto_when_manual;
                EXPECT_EQ(info.auto_key, auto_key);
                EXPECT_EQ(info.reason_code, std::string(core::word(row.reason)));
                std::optional<views::StatusAction> primary;
                // An action is offered for automatic recovery too, so the user need not wait for
                // the next attempt. With no recovery it disappears even where the reason has one.
                if (row.action_id && recovery.kind() != Recovery::Kind::None)
                    primary = views::StatusAction{
                        row.action_id, row.action_label, {{"browser", "Firefox, Google Chrome"}}};
                EXPECT_EQ(info.primary, primary);
                EXPECT_EQ(info.details_text, "the details");
            }
        }
    }
}

TEST(StatusSection, WithoutNamesTheConnectActionNamesNoBrowser) {
    // The empty recovery at the end is the default one. It still yields an action below, so it
    // does not count as Recovery::none().
    const ProtectionView state{.kind = ShownKind::NotProtected,
                               .fault = Fault{FaultReason::NoBrowser, FaultCause::NoPairedBrowser, {}}};
    const views::StatusInfo info = build_status_section(state, {}, std::nullopt, std::nullopt);
    const std::string generic = generic_browser();
    // Makes sure the catalog really has a text here; a key returned as its own text would let the
    // comparisons below pass without meaning anything.
    EXPECT_NE(generic, "status.browser.generic");
    EXPECT_EQ(info.lead_key, std::nullopt);
    EXPECT_EQ(info.detail_key, "status.exposed.no_browser");
    ASSERT_TRUE(info.primary.has_value());
    // Another label key is chosen and not just another parameter: for FaultReason::NoBrowser with
    // known names it is status.action.connect, as in the table above.
    EXPECT_EQ(info.primary->label_key, "status.action.connect_a_browser");
    EXPECT_EQ(info.primary->label_params, (views::Params{{"browser", generic}}));
    EXPECT_EQ(info.detail_params, (views::Params{{"browser", generic}}));
}

TEST(StatusSection, NoticeKeys) {
    const auto notice_key = [](std::optional<NoticeKind> notice) {
        // The protection state is a plain default, which shows that a notice does not depend on a
        // hold being present.
        return build_status_section(ProtectionView{}, {}, notice, std::nullopt).notice_key;
    };
    EXPECT_EQ(notice_key(std::nullopt), std::nullopt);
    EXPECT_EQ(notice_key(NoticeKind::StillFailing), "status.notice.still_failing");
    EXPECT_EQ(notice_key(NoticeKind::FolderFailed), "status.notice.folder_failed");
}

TEST(ViewModelBuilder, NamesAreSortedAndListedOnce) {
    Built built;
    // Firefox comes twice and before Chromium, so the expected "Chromium, Firefox" needs both the
    // sorting and the removal of duplicates.
    built.fake->set_connections(
        {connection("Firefox", "firefox"), connection("Chromium"), connection("Firefox", "firefox")});
    built.make();
    EXPECT_EQ(built.build().status.detail_params, (views::Params{{"browser", "Chromium, Firefox"}}));
}

// The two values serve the same pause but round in opposite directions: the text rounds up, so
// that it reaches 0:00 only when the time has run out, and the number of seconds rounds down.
TEST(ViewModelBuilder, PauseTimesRoundUpAndRemainingSecondsDown) {
    struct Row {
        const char* name;
        std::optional<std::uint64_t> limit;
        std::chrono::milliseconds later;
        OptText time;
        std::optional<std::uint64_t> remaining;
        const char* detail;
    };
    // Of 1800 s, 800 ms later 1,799.2 s are left, shown as "30:00" with 1799 whole seconds. Hours
    // appear in the text only once there is one: 3600 s is "1:00:00", while 59 s is "0:59". Past
    // the end, 61 s into a 60 s pause, both stop at zero and the pause still counts as paused
    // until a new status says otherwise.
    const Row rows[] = {
        {"1,799.2 s left", 1800, 800ms, "30:00", 1799, "status.paused.remaining"},
        {"an hour left", 3600, 0ms, "1:00:00", 3600, "status.paused.remaining"},
        {"59 s left", 60, 1000ms, "0:59", 59, "status.paused.remaining"},
        {"run out", 60, 61'000ms, "0:00", 0, "status.paused.remaining"},
        {"until resumed", std::nullopt, 5000ms, std::nullopt, std::nullopt, "status.paused.until_resumed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Built built;
        built.fake->set_status(ControlStatus::paused(row.limit));
        built.make();
        // The clock moves only after make(), so this is the time that has passed since the App
        // took the status.
        built.harness.clock->advance(row.later);
        const views::ViewModel model = built.build();
        EXPECT_EQ(model.status.kind, views::StatusKind::Paused);
        EXPECT_EQ(model.status.detail_key, row.detail);
        const auto time = model.status.detail_params.find("time");
        // Until resumed there must be no time parameter at all; an empty string would not equal
        // nullopt here and would fail.
        EXPECT_EQ(time == model.status.detail_params.end() ? OptText() : OptText(time->second), row.time);
        EXPECT_EQ(model.status.remaining_secs, row.remaining);
        EXPECT_TRUE(model.pause.paused);
        EXPECT_TRUE(model.pause.resume_enabled);
        // During a pause the durations stay listed but cannot be chosen; only resuming is
        // possible.
        for (const auto& option : model.pause.options) EXPECT_FALSE(option.enabled);
    }
}

TEST(ViewModelBuilder, PauseCardOffersTheFourDurationsWhileNotPaused) {
    const views::PauseView pause = build_pause_section(ProtectionView{.kind = ShownKind::Protected});
    // The first and last false say that nothing is paused and that resuming is not possible; the
    // true on each option is the reverse of the paused case above. Comparing whole vectors also
    // fixes the order of the durations.
    EXPECT_EQ(pause,
              (views::PauseView{false,
                                "tray.pause",
                                {{views::PauseDuration::FiveMinutes, "tray.pause.5m", true},
                                 {views::PauseDuration::ThirtyMinutes, "tray.pause.30m", true},
                                 {views::PauseDuration::OneHour, "tray.pause.1h", true},
                                 {views::PauseDuration::UntilResumed, "tray.pause.until_resumed", true}},
                                "tray.resume",
                                false}));
}

TEST(ViewModelBuilder, OptionFamilies) {
    using views::MainTab;
    using views::ResolverChoice;
    using views::UndecidedImagesChoice;
    // In each family exactly one entry is marked, the one equal to the argument, and the others
    // stay in the list. The comparison covers order as well, so inserting or moving an entry must
    // be matched here.
    EXPECT_EQ(undecided_image_options(UndecidedImagesChoice::Hide),
              (std::vector<views::ImagesOption>{
                  {UndecidedImagesChoice::Show, "images.show.name", "images.show.description", false},
                  {UndecidedImagesChoice::Hide, "images.hide.name", "images.hide.description", true}}));
    // Off is an entry like the others, so turning the resolver off is a choice in the list and not
    // a separate switch.
    EXPECT_EQ(resolver_options(ResolverChoice::CloudflareFamily),
              (std::vector<views::ResolverView>{
                  {ResolverChoice::AdguardFamily, "resolver.adguard-family.name",
                   "resolver.adguard-family.description", false},
                  {ResolverChoice::CleanbrowsingFamily, "resolver.cleanbrowsing-family.name",
                   "resolver.cleanbrowsing-family.description", false},
                  {ResolverChoice::OpendnsFamilyshield, "resolver.opendns-familyshield.name",
                   "resolver.opendns-familyshield.description", false},
                  {ResolverChoice::CloudflareFamily, "resolver.cloudflare-family.name",
                   "resolver.cloudflare-family.description", true},
                  {ResolverChoice::Off, "resolver.off.name", "resolver.off.description", false}}));
    EXPECT_EQ(
        update_mode_options(UpdateMode::Automatic),
        (std::vector<views::UpdateModeOption>{
            {UpdateMode::Automatic, "settings.updates.mode.automatic",
             "settings.updates.mode.automatic.description", true},
            {UpdateMode::Ask, "settings.updates.mode.ask", "settings.updates.mode.ask.description", false},
            {UpdateMode::Off, "settings.updates.mode.off", "settings.updates.mode.off.description", false}}));
    EXPECT_EQ(tab_views(MainTab::Settings),
              (std::vector<views::TabView>{{MainTab::Status, "nav.status", false},
                                           {MainTab::Browsers, "nav.browsers", false},
                                           {MainTab::Settings, "nav.settings", true}}));
}

TEST(ViewModelBuilder, StartupCopyAndItsAbsence) {
    EXPECT_EQ(startup_copy_keys(platform::Os::Windows),
              (views::StartupCopy{"startup.name", "startup.description", "settings.startup.body",
                                  "startup.problem"}));
    EXPECT_EQ(startup_copy_keys(platform::Os::Macos),
              (views::StartupCopy{"startup.name.mac", "startup.description.mac", "settings.startup.body.mac",
                                  "startup.problem.mac"}));
    EXPECT_EQ(startup_copy_keys(platform::Os::Linux),
              (views::StartupCopy{"startup.name.linux", "startup.description.linux",
                                  "settings.startup.body.linux", "startup.problem.linux"}));
    // Onboarding and Settings on this system name neither Windows nor its sign-in.
    const views::StartupCopy here = startup_copy_keys(platform::k_this_os);
    for (const std::string& key : {here.name_key, here.description_key, here.body_key, here.problem_key}) {
        const auto text = i18n::catalog_get(i18n::embedded_catalog(), key);
        // Has to stop the test, since the next line dereferences the text.
        ASSERT_TRUE(text.has_value()) << key;
        EXPECT_EQ(text->find("Windows"), std::string_view::npos) << key << ": " << *text;
    }
    Built shown;
    shown.make();
    // Compares the whole section: shown as on, with no problem, for an App whose registration can
    // be read.
    EXPECT_EQ(shown.build().startup,
              (views::StartupView{true, false, startup_copy_keys(platform::k_this_os)}));

    Built unreadable;
    // Set before make() so that the App meets the failure while starting. The flags then swap:
    // shown as off, with a problem.
    unreadable.harness.startup->set_read_fails(true);
    unreadable.make();
    EXPECT_EQ(unreadable.build().startup,
              (views::StartupView{false, true, startup_copy_keys(platform::k_this_os)}));
}

// The mode is considered before the status. Off gives the warning whatever the status is, so even
// an update that is ready is not offered; Automatic and Ask give the same line for the same
// status.
TEST(ViewModelBuilder, UpdateLineByModeAndStatus) {
    using views::UpdateActionIntent;
    struct Row {
        UpdateStatus status;
        UpdateMode mode;
        std::optional<views::UpdateLine> line;
    };
    const views::UpdateLine off{"settings.updates.off_warning", std::nullopt};
    const views::UpdateLine available{
        "settings.updates.available",
        views::UpdateAction{"settings.updates.install", UpdateActionIntent::InstallUpdate}};
    // Available and ready differ in their text and label but send the same intent, so the receiver
    // has to tell from its own state whether to download or restart.
    const views::UpdateLine ready{
        "settings.updates.ready",
        views::UpdateAction{"settings.updates.restart", UpdateActionIntent::InstallUpdate}};
    const views::UpdateLine manual{
        "settings.updates.manual",
        views::UpdateAction{"settings.updates.download_page", UpdateActionIntent::OpenDownloadPage}};
    // Every status is paired with every mode, twelve rows in all. Without an update the line is
    // absent except for the Off warning.
    const Row rows[] = {
        {UpdateStatus::none(), UpdateMode::Automatic, std::nullopt},
        {UpdateStatus::none(), UpdateMode::Ask, std::nullopt},
        {UpdateStatus::none(), UpdateMode::Off, off},
        {UpdateStatus::available("0.2.0"), UpdateMode::Ask, available},
        {UpdateStatus::available("0.2.0"), UpdateMode::Automatic, available},
        {UpdateStatus::available("0.2.0"), UpdateMode::Off, off},
        {UpdateStatus::ready("0.2.0"), UpdateMode::Automatic, ready},
        {UpdateStatus::ready("0.2.0"), UpdateMode::Ask, ready},
        {UpdateStatus::ready("0.2.0"), UpdateMode::Off, off},
        {UpdateStatus::manual(), UpdateMode::Automatic, manual},
        {UpdateStatus::manual(), UpdateMode::Ask, manual},
        {UpdateStatus::manual(), UpdateMode::Off, off},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(core::word(row.status.kind)) + " / " + std::string(core::word(row.mode)));
        const views::UpdatesView view = build_updates_section(row.status, row.mode);
        EXPECT_EQ(view.line, row.line);
        // The list of modes depends on the mode alone, never on the status.
        EXPECT_EQ(view.modes, update_mode_options(row.mode));
    }
}

TEST(ViewModelBuilder, UpdatesSectionNeedsAHandleAndShowsTheAppsOwnMode) {
    Built built;
    built.make();
    // Without a handle the whole section is absent, not empty.
    EXPECT_EQ(built.build().updates, std::nullopt);
    // Three modes are in play so that they can be told apart: the snapshot starts with Ask, the
    // handle is later set to Off, and the App itself holds Automatic.
    auto handle = std::make_shared<update::PreviewUpdateHandle>(
        update::UpdateSnapshot{UpdateStatus::ready("0.2.0"), UpdateMode::Ask});
    built.app->with_update_handle(handle);
    // The scripted handle keeps the mode the App gives it; a scene may change it afterwards.
    handle->set_mode(UpdateMode::Off);
    const auto updates = built.build().updates;
    ASSERT_TRUE(updates.has_value());
    // The status comes from the handle and the mode from the App. Ask or Off in the result would
    // mean that the handle's mode had leaked through.
    EXPECT_EQ(*updates, build_updates_section(UpdateStatus::ready("0.2.0"), UpdateMode::Automatic));
}

TEST(ViewModelBuilder, ModelsLineByState) {
    using Kind = views::ModelsState;
    struct Row {
        ModelsState state;
        bool unreachable;
        views::ModelsView view;
    };
    // The unreachable flag changes only the text key of a failed state; the other rows pass false.
    const Row rows[] = {
        {ModelsState::NotStarted, false, {Kind::NotStarted, std::nullopt, "models.not_started", {}, false}},
        {ModelsState::Downloading,
         false,
         {Kind::Downloading, 42, "models.downloading", {{"percent", "42"}}, false}},
        {ModelsState::Ready, false, {Kind::Ready, 100, "models.ready", {}, false}},
        {ModelsState::Failed, false, {Kind::Failed, std::nullopt, "models.failed", {}, true}},
        {ModelsState::Failed, true, {Kind::Failed, std::nullopt, "models.failed_unreachable", {}, true}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.view.text_key);
        // The same 42 is passed for every state, which shows where it is used: downloading reports
        // it, ready says 100 regardless, and not started and failed give no percentage.
        EXPECT_EQ(build_models_section(row.state, 42, row.unreachable), row.view);
    }

    // Through the App: failed models while on hold because the host cannot be reached.
    Built built;
    // The failed model alone would give the general text. The more exact one comes from the reason
    // of the hold set below, so the App has to combine two sources.
    built.fake->set_models({{.id = "marqo-nsfw-384", .state = control::ModelPhase::Failed, .flag = true}});
    built.fake->set_status(ControlStatus::on_hold(
        Fault{FaultReason::DownloadUnreachable, FaultCause::DownloadUnreachable, Recovery::manual()}));
    built.make();
    EXPECT_EQ(built.build().models.text_key, "models.failed_unreachable");
}

// Each row is viewed twice, as the page first appears and again after a Continue, because a
// refusal may bring up an explanation that was not there before.
TEST(ViewModelBuilder, OnboardingPages) {
    struct Row {
        const char* name;
        shell::OnboardingState onboarding;
        ControlStatus status;
        bool browser_connected;
        // The fake is touched only when this is false; otherwise its default models are taken as
        // ready.
        bool models_ready;
        Step step;
        bool can_continue;
        // The reason shown before the user has tried to continue; empty also where the page simply
        // waits without explaining.
        OptText blocked;
        OptText blocked_after_continue;  // after a Continue, when it is refused
    };
    const shell::OnboardingState choices_made{.undecided_images_chosen = true, .resolver_chosen = true};
    // Copies the base state and changes only the step, so rows cannot affect each other. With
    // chosen false it starts from an empty state, as on a first run.
    auto at = [&](Step step, bool chosen = true) {
        shell::OnboardingState state = chosen ? choices_made : shell::OnboardingState{};
        state.step = step;
        return state;
    };
    const ControlStatus on = ControlStatus::protected_();
    const ControlStatus off = ControlStatus::not_protected(Fault{});
    // Leaving the images or resolver page without a choice is allowed: no row there is blocked and
    // Continue moves on. The models page is the subtle one. While only the models hold it, it
    // cannot continue but gives no reason until a Continue is refused, then
    // onboarding.blocked.models; protection that is off or still starting is named at once.
    const Row rows[] = {
        {"welcome, nothing chosen", at(Step::Welcome, false), on, false, true, Step::Welcome, true, {}, {}},
        {"images, no choice", at(Step::Images, false), on, false, true, Step::Images, true, {}, {}},
        {"resolver, no choice",
         {.step = Step::Resolver, .undecided_images_chosen = true},
         on,
         false,
         true,
         Step::Resolver,
         true,
         {},
         {}},
        {"browser, none connected", at(Step::Browser), on, false, true, Step::Browser, false,
         "onboarding.blocked.browser", "onboarding.blocked.browser"},
        {"browser, one connected", at(Step::Browser), on, true, true, Step::Browser, true, {}, {}},
        {"models, only the models hold it",
         at(Step::Models),
         on,
         true,
         false,
         Step::Models,
         false,
         {},
         "onboarding.blocked.models"},
        {"models, protection off", at(Step::Models), off, true, true, Step::Models, false,
         "onboarding.blocked.protection", "onboarding.blocked.protection"},
        {"models, getting ready", at(Step::Models), ControlStatus::getting_ready(), true, true, Step::Models,
         false, "onboarding.blocked.starting", "onboarding.blocked.starting"},
        {"ready", at(Step::Ready), on, true, true, Step::Ready, true, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Built built(row.onboarding);
        // All conditions are in place before make(), since the first build must already show
        // whether the page is blocked.
        built.fake->set_status(row.status);
        if (row.browser_connected) built.fake->set_connections({connection("Firefox", "firefox")});
        if (!row.models_ready)
            built.fake->set_models({{.id = "marqo-nsfw-384",
                                     .state = control::ModelPhase::Downloading,
                                     .percent = 10,
                                     .flag = true}});
        built.make();
        const views::ViewModel model = built.build();
        // A pointer form of get, so that landing on the main screen gives null and ends the test
        // instead of throwing.
        const auto* view = std::get_if<views::OnboardingView>(&model.screen);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->step, row.step);
        // The position comes from the numeric value of the step and counts from 1, so the order of
        // the enumerators is part of the contract: reordering them changes the page numbers.
        const auto index = static_cast<std::size_t>(row.step);
        EXPECT_EQ(view->position, index + 1);
        EXPECT_EQ(view->total, 6);
        // The title key is put together from the step's word, so renaming that word also needs new
        // catalog entries.
        EXPECT_EQ(view->title_key, "onboarding." + std::string(core::word(row.step)) + ".title");
        EXPECT_EQ(view->can_go_back, row.step != Step::Welcome);
        EXPECT_EQ(view->is_last, row.step == Step::Ready);
        EXPECT_EQ(view->can_continue, row.can_continue);
        EXPECT_EQ(view->blocked_key, row.blocked);

        if (row.step == Step::Ready) continue;  // Continue on the last page is no refusal
        built.app->handle_intent(views::intents::Continue{});
        const views::ViewModel next = built.build();
        const auto* after = std::get_if<views::OnboardingView>(&next.screen);
        ASSERT_NE(after, nullptr);
        // The second view is checked by outcome: a refused Continue stays on the page and says
        // why, an accepted one must leave it. Which page comes next is not checked here.
        if (row.blocked_after_continue) {
            EXPECT_EQ(after->step, row.step);
            EXPECT_EQ(after->blocked_key, row.blocked_after_continue);
        } else {
            EXPECT_NE(after->step, row.step);
        }
    }
}

TEST(ViewModelBuilder, CompletedOnboardingShowsTheTabs) {
    Built built;
    built.make();
    built.app->handle_intent(views::intents::ShowTab{views::MainTab::Browsers});
    // The open tab is held by the App and set by the intent, so the build shows Browsers marked
    // and not the tab it started with.
    EXPECT_EQ(built.build().screen,
              views::ScreenView(views::MainScreen{tab_views(views::MainTab::Browsers)}));
    EXPECT_EQ(built.build().browsers_lead, std::nullopt);
    EXPECT_EQ(built.build().browsers_split, std::nullopt);
}

// Onboarding has not begun in any of these cases, so it would normally be shown. A service fault
// that its pages cannot solve takes precedence and opens the status tab instead, where the reason
// and its action can be seen.
TEST(ViewModelBuilder, AServiceThatDidNotStartShowsItsProblemInsteadOfOnboarding) {
    const struct {
        const char* name;
        control::Fault fault;
        bool onboarding;
    } cases[] = {
        {"the port taken",
         {FaultReason::ConnectionBusy, FaultCause::PortUnavailable, Recovery::manual()}, false},
        {"the store not opened",
         {FaultReason::DataUnavailable, FaultCause::DatabaseOpenFailed, Recovery::manual()}, false},
        {"the configuration not valid", {FaultReason::Other, FaultCause::ConfigInvalid, Recovery::manual()}, false},
        {"models still to set up: onboarding does that",
         {FaultReason::SetupNotFinished, FaultCause::ModelNotInstalled, Recovery::manual()}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty onboarding state is needed here; a completed one would show the main screen in
        // every case and prove nothing.
        Built built(shell::OnboardingState{});
        built.fake->set_status(ControlStatus::on_hold(c.fault));
        built.make();
        const views::ViewModel model = built.build();
        EXPECT_EQ(std::holds_alternative<views::OnboardingView>(model.screen), c.onboarding);
        // The checks below apply only where the problem replaced onboarding; missing models are
        // handled by its own pages.
        if (c.onboarding) continue;
        EXPECT_EQ(model.screen, views::ScreenView(views::MainScreen{tab_views(views::MainTab::Status)}));
        EXPECT_EQ(model.status.kind, views::StatusKind::OnHold);
        // The reason has to reach the status section as well, or the user would see the main
        // screen without learning why.
        EXPECT_EQ(model.status.reason_code, std::string(core::word(c.fault.reason)));
    }
}

// The id doubles as the name, which the lead and split checks do not look at.
shell::BrowserRow row(std::string id, ConnectionState state = ConnectionState::NotConnected) {
    return shell::BrowserRow{.id = id, .name = id, .state = state};
}

// The lead is the index of the one row to put forward, and the split is how many rows stand apart
// at the top. They follow separate rules, so either can be present without the other.
TEST(ViewModelBuilder, LeadAndSplit) {
    struct Row {
        const char* name;
        std::vector<shell::BrowserRow> rows;
        std::optional<std::string> default_id;
        std::optional<std::size_t> lead;
        std::optional<std::uint8_t> split;
    };
    // A lead needs an obvious candidate, the default browser or the only row, and gives way as
    // soon as some row is connected or the default one is disconnected. The split is 1 only when
    // the default is first, other rows follow, and it either leads or is connected itself. With
    // "b" as default in second place the lead is 1 and there is no split; with "a" connected there
    // is no lead but the split stays.
    const Row rows[] = {
        {"default first, nothing connected", {row("a"), row("b")}, "a", 0, 1},
        {"default second", {row("a"), row("b")}, "b", 1, std::nullopt},
        {"no default, one row", {row("a")}, std::nullopt, 0, std::nullopt},
        {"default as the only row", {row("a")}, "a", 0, std::nullopt},
        {"no default, two rows", {row("a"), row("b")}, std::nullopt, std::nullopt, std::nullopt},
        {"default first and connected",
         {row("a", ConnectionState::Connected), row("b")},
         "a",
         std::nullopt,
         1},
        {"default first, another connected",
         {row("a"), row("b", ConnectionState::ConnectedIdle)},
         "a",
         std::nullopt,
         std::nullopt},
        {"default first and disconnected",
         {row("a", ConnectionState::Disconnected), row("b")},
         "a",
         std::nullopt,
         std::nullopt},
        {"no rows", {}, "a", std::nullopt, std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Computed first because browsers_split takes it as input.
        const auto lead = lead_browser(r.rows, r.default_id);
        EXPECT_EQ(lead, r.lead);
        EXPECT_EQ(browsers_split(r.rows, r.default_id, lead), r.split);
    }
}

TEST(ViewModelBuilder, BrowserStepBodyLeadAndCards) {
    struct Row {
        const char* name;
        std::vector<shell::DetectedBrowser> browsers;
        std::vector<control::Connection> connections;
        const char* body;
        views::Params params;
        OptText lead;
        std::optional<std::uint8_t> split;
    };
    // The body text follows the connection before the lead: with Firefox connected it names that
    // browser and nothing leads any more. A lone Chrome leads without being the default, so it
    // gets the general body with no parameters. A split of 1 needs the default browser at the top,
    // although k_browsers[0] is Chrome.
    const Row rows[] = {
        {"the default browser leads",
         k_browsers,
         {},
         "onboarding.browser.body.default",
         {{"browser", "Firefox"}},
         "firefox",
         1},
        {"a single browser that is not the default",
         {k_browsers[0]},
         {},
         "onboarding.browser.body",
         {},
         "chrome",
         std::nullopt},
        {"the default browser connected",
         k_browsers,
         {connection("Firefox", "firefox")},
         "onboarding.browser.body.connected",
         {{"browser", "Firefox"}},
         std::nullopt,
         1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Built built(k_browser_step);
        // The browsers have to be in the harness before make(), which is when the App is created
        // from it.
        built.harness.browsers = r.browsers;
        built.fake->set_connections(r.connections);
        built.make();
        const views::ViewModel model = built.build();
        const auto* view = std::get_if<views::OnboardingView>(&model.screen);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->body_key, r.body);
        EXPECT_EQ(view->body_params, r.params);
        // In the view model the lead is a browser id, while lead_browser returns an index into the
        // rows.
        EXPECT_EQ(model.browsers_lead, r.lead);
        EXPECT_EQ(model.browsers_split, r.split);
        // Every detected browser must have a card, connected or not, and only Firefox may be
        // marked as the default.
        ASSERT_EQ(model.browsers.size(), r.browsers.size());
        for (const views::BrowserView& card : model.browsers)
            EXPECT_EQ(card.is_default, card.id == "firefox");
    }
}

TEST(ViewModelBuilder, ConnectCard) {
    // Stores are looked up by engine, so the three sets cover a store for both, for neither, and
    // for the other engine only.
    const shell::StoreLinks both{"https://chrome.example/ext", "https://firefox.example/addon/tamsel"};
    const shell::StoreLinks none{};
    const shell::StoreLinks chromium_only{"https://chrome.example/ext", std::nullopt};
    struct Row {
        const char* name;
        std::string id;
        BrowserEngine engine;
        shell::StoreLinks links;
        PairingState pairing;
        views::ConnectError error;
        std::vector<std::string> steps;
        OptText store_button;
        // True where the store for this engine has no link. Safari is not unavailable despite
        // having no store button, because its steps do not use one of these stores.
        bool unavailable;
        ConnectPhase phase;
        OptText phase_key;
        OptText error_key;
        // Follows the phase: possible while idle or expired, and not while a code is waiting or
        // once connected, whatever the store situation or error.
        bool can_pair;
        OptText note = std::nullopt;
    };
    const std::vector<std::string> chrome_steps{"connect.store.step.1", "connect.store.step.2",
                                                "connect.store.step.3"};
    const std::vector<std::string> firefox_steps{
        "connect.store.step.firefox.1", "connect.store.step.firefox.2", "connect.store.step.firefox.3"};
    using E = views::ConnectError;
    // Steps and button are decided apart. With only a Chromium store, Firefox keeps its steps but
    // loses the button; with no store at all the steps go too. The expired text names the engine
    // while its store exists and is general otherwise. Edge uses the Chromium steps with an extra
    // note, picked by its id, since the engine is the same as Chrome's. An error is shown beside
    // any phase: expired with LaunchFailed gives both keys.
    const Row rows[] = {
        {"chromium, stores, idle",
         "chrome",
         BrowserEngine::Chromium,
         both,
         PairingState::Idle,
         E::None,
         chrome_steps,
         "connect.store.button",
         false,
         ConnectPhase::Instructions,
         {},
         {},
         true},
        {"gecko, stores, waiting",
         "firefox",
         BrowserEngine::Gecko,
         both,
         PairingState::Waiting,
         E::None,
         firefox_steps,
         "connect.store.button.firefox",
         false,
         ConnectPhase::Waiting,
         "connect.waiting",
         {},
         false},
        {"edge, expired",
         "msedge",
         BrowserEngine::Chromium,
         both,
         PairingState::Expired,
         E::None,
         chrome_steps,
         "connect.store.button",
         false,
         ConnectPhase::Expired,
         "connect.expired.chromium",
         {},
         true,
         "connect.store.note.edge"},
        {"gecko, expired", "firefox", BrowserEngine::Gecko, both, PairingState::Expired, E::LaunchFailed,
         firefox_steps, "connect.store.button.firefox", false, ConnectPhase::Expired,
         "connect.expired.firefox", "connect.error.launch", true},
        {"gecko, only a chromium store",
         "firefox",
         BrowserEngine::Gecko,
         chromium_only,
         PairingState::Connected,
         E::None,
         firefox_steps,
         {},
         true,
         ConnectPhase::Connected,
         "connect.done",
         {},
         false},
        {"chromium, no stores, expired",
         "chrome",
         BrowserEngine::Chromium,
         none,
         PairingState::Expired,
         E::NoProgram,
         {},
         {},
         true,
         ConnectPhase::Expired,
         "connect.expired",
         "connect.error.no_program",
         true},
        {"chromium, no stores, no service",
         "chrome",
         BrowserEngine::Chromium,
         none,
         PairingState::Idle,
         E::NoLocalService,
         {},
         {},
         true,
         ConnectPhase::Instructions,
         {},
         "connect.error.no_daemon",
         true},
        {"safari admitted",
         "safari",
         BrowserEngine::Safari,
         both,
         PairingState::Waiting,
         E::None,
         {"connect.steps.safari.1", "connect.steps.safari.2"},
         {},
         false,
         ConnectPhase::Waiting,
         "connect.waiting",
         {},
         false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The code is the same in every row and the state is set directly, without begin(), which
        // would reset both state and error to those of a new code.
        const std::optional<ConnectTarget> target =
            ConnectTarget{.id = r.id,
                          .name = r.id + " name",
                          .engine = r.engine,
                          .pairing = PendingPairing{.code = "123456", .state = r.pairing, .error = r.error}};
        const auto card =
            build_connect_card({.target = target, .safari_connect = true, .store_links = r.links});
        ASSERT_TRUE(card.has_value());
        EXPECT_EQ(card->browser_id, r.id);
        EXPECT_EQ(card->browser_name, r.id + " name");
        EXPECT_EQ(card->steps, r.steps);
        EXPECT_EQ(card->note_key, r.note);
        EXPECT_EQ(card->store_button_key, r.store_button);
        EXPECT_EQ(card->unavailable, r.unavailable);
        // None of these ids is the other-gecko entry, which is the one marked as untested in the
        // next test.
        EXPECT_FALSE(card->untested);
        EXPECT_EQ(card->phase, r.phase);
        EXPECT_EQ(card->phase_key, r.phase_key);
        EXPECT_EQ(card->error_key, r.error_key);
        EXPECT_EQ(card->can_pair, r.can_pair);
    }
}

TEST(ViewModelBuilder, ConnectCardAbsence) {
    const shell::StoreLinks links{};
    const std::optional<ConnectTarget> none;
    // No target means no card, so the screen can tell "nothing chosen" from a card in its first
    // phase.
    EXPECT_EQ(build_connect_card({.target = none, .store_links = links}), std::nullopt);
    const std::optional<ConnectTarget> safari =
        ConnectTarget{.id = "safari", .engine = BrowserEngine::Safari};
    EXPECT_EQ(build_connect_card({.target = safari, .safari_connect = false, .store_links = links}),
              std::nullopt);
    const std::optional<ConnectTarget> other = ConnectTarget{.id = "other-gecko"};
    // Passing false here removes the card, while the call below leaves the member at its default
    // and gets one. That default therefore matters to every caller that omits it.
    EXPECT_EQ(build_connect_card({.target = other, .other_flow_closed = false, .store_links = links}),
              std::nullopt);
    const auto card = build_connect_card({.target = other, .store_links = links});
    ASSERT_TRUE(card.has_value());
    EXPECT_TRUE(card->untested);
}

TEST(ViewModelBuilder, ConnectCardThroughTheApp) {
    Built built;
    built.make();
    // The card appears only after a browser has been chosen, not merely because browsers are
    // present.
    EXPECT_EQ(built.build().connect, std::nullopt);
    built.app->handle_intent(views::intents::ShowTab{views::MainTab::Browsers});
    built.app->handle_intent(views::intents::ConnectBrowser{"chrome"});
    const views::ViewModel model = built.build();
    ASSERT_TRUE(model.connect.has_value());
    EXPECT_EQ(model.connect->browser_id, "chrome");
    // Choosing a browser does not start a code yet; the phase stays at the instructions until
    // pairing begins.
    EXPECT_EQ(model.connect->phase, ConnectPhase::Instructions);
    // Compared with the App's own store links instead of a fixed value, so the test holds whether
    // or not a Chromium link is set.
    EXPECT_EQ(model.connect->unavailable, !built.app->services().store_links.chromium);
    // Exactly the chosen card is selected; all the others must say so explicitly.
    for (const views::BrowserView& card : model.browsers) EXPECT_EQ(card.selected, card.id == "chrome");
}

TEST(ViewModelBuilder, NoticesLastTheirTime) {
    // The first argument is the time until which the notice lasts and the second is now. The end
    // is exclusive: until 11 it shows at 10, until 10 it no longer does.
    EXPECT_EQ(rescan_key(std::nullopt, 10), std::nullopt);
    EXPECT_EQ(rescan_key(11, 10), "browsers.rescan.nothing_new");
    EXPECT_EQ(rescan_key(10, 10), std::nullopt);

    Built built;
    built.make();
    // Nothing in the harness has changed since make(), so the rescan has nothing to add and says
    // so.
    built.app->handle_intent(views::intents::RescanBrowsers{});
    EXPECT_EQ(built.build().rescan_key, "browsers.rescan.nothing_new");
    built.harness.clock->advance(8s);
    EXPECT_EQ(built.build().rescan_key, std::nullopt);

    // Opening the log folder without one shows its notice for 8 seconds.
    built.app->handle_intent(views::intents::OpenLogFolder{});
    // This notice travels in the status section, not beside the rescan key, but lasts equally
    // long.
    EXPECT_EQ(built.build().status.notice_key, "status.notice.folder_failed");
    built.harness.clock->advance(7'999ms);
    EXPECT_EQ(built.build().status.notice_key, "status.notice.folder_failed");
    // Together with the 7'999 ms before, this is exactly 8 s, the first moment at which the notice
    // is gone.
    built.harness.clock->advance(1ms);
    EXPECT_EQ(built.build().status.notice_key, std::nullopt);
}

TEST(ViewModelBuilder, SitesNoteCountsTheGroups) {
    Built built;
    built.make();
    // Without history both the list and its note are absent, so no empty list is drawn.
    EXPECT_EQ(built.build().sites, std::nullopt);
    EXPECT_EQ(built.build().sites_note, std::nullopt);
    const control::SiteRow first{
        .installation_id = "i1", .browser = "Firefox", .site_key = "example.com", .at = 10};
    // The same site reported by a second installation and browser; it must join the first group
    // instead of forming its own.
    control::SiteRow same_site = first;
    same_site.installation_id = "i2";
    same_site.browser = "Chromium";
    control::SiteRow other_site = first;
    other_site.site_key = "example.org";
    built.fake->set_site_history({first, same_site, other_site}, {});
    // The App already exists, so the changed history reaches it only through a refresh.
    built.app->refresh_status();
    const views::ViewModel model = built.build();
    ASSERT_TRUE(model.sites.has_value());
    // Three rows make two groups, example.com with two browsers and example.org with one; the note
    // counts groups and not rows.
    EXPECT_EQ(model.sites_note, views::SitesNote{2});
}

// Building must not change the App: no notice is used up, no list reordered, and nothing varies
// between two calls at the same time. The state is filled with a retrying hold, connections, an
// update and an open connect card, so that many sections take part.
TEST(ViewModelBuilder, TwoBuildsOfAnUnchangedAppAreTheSameDocument) {
    observe::CaptureSink events;
    Built built(k_browser_step);
    built.fake->set_status(ControlStatus::on_hold(
        Fault{FaultReason::DownloadFailed, FaultCause::DownloadFailed, Recovery::automatic(40, 2)}));
    built.fake->set_connections({connection("Firefox", "firefox"), connection("Chromium")});
    built.make();
    built.app->with_update_handle(std::make_shared<update::PreviewUpdateHandle>(
        update::UpdateSnapshot{UpdateStatus::available("0.2.0"), UpdateMode::Ask}));
    built.app->handle_intent(views::intents::ConnectBrowser{"chrome"});
    // Compared as written text, which also covers the order in which fields and entries are
    // output. The clock is not moved between the builds, since a moving countdown could make them
    // differ.
    const std::string first = views::write_view_model(built.build());
    EXPECT_EQ(views::write_view_model(built.build()), first);
    // Confirms that the details are present as a string and not null, so that the equality above
    // really included them.
    EXPECT_NE(first.find("\"details_text\":\""), std::string::npos);
}

}  // namespace
}  // namespace tamsel::desktop
