// The GTK layer's toasts and tray on their own, against the stand-ins on the private session bus.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "bus_fakes.hpp"
#include "tamsel/desktop/gtk_layer.hpp"
#include "tamsel/desktop/startup/gui.hpp"
#include "tamsel/desktop/toasts.hpp"
#include "tamsel/i18n/catalog.hpp"
#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::desktop::gtk {
namespace {

namespace fs = std::filesystem;
using testing::BusFakes;

std::string text(std::string_view key) { return i18n::catalog_text(i18n::embedded_catalog(), key); }

// Runs the main context's pending work until `done` holds or the bound of iterations is spent;
// each iteration waits at most 50 ms for something to do.
template <class Done>
bool pump_until(Done done, int bound = 400) {
    for (int i = 0; i < bound && !done(); ++i) {
        GSource* timer = g_timeout_source_new(50);
        g_source_set_callback(timer, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(timer, nullptr);
        g_main_context_iteration(nullptr, TRUE);
        g_source_destroy(timer);
        g_source_unref(timer);
    }
    return done();
}

std::vector<std::string> notify_events(const observe::CaptureSink& events) {
    std::vector<std::string> out;
    for (const auto& record : events.records())
        if (record.event.starts_with("notify.")) out.push_back(record.event + " " + record.msg);
    return out;
}

class GuiParts : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(open_display()); }
    platform::testing::TempFolder temp;
};

TEST_F(GuiParts, AToastReachesTheNotificationServiceIsReplacedOpensTheWindowAndIsWithdrawn) {
    BusFakes fakes(BusFakes::Options{.watcher = false, .notifications = true});
    ASSERT_TRUE(fakes.ready()) << fakes.error();
    ASSERT_TRUE(register_notification_identity(text("app.name")));
    const fs::path logo = temp.path() / "toast-icon.png";
    std::ofstream(logo) << "png";
    int activations = 0;
    Notifier notifier{std::make_unique<DesktopNotifications>(logo, [&] { ++activations; }),
                      &i18n::embedded_catalog()};
    observe::CaptureSink events;

    notify_status(notifier, true);
    notify_status(notifier, false);
    ASSERT_TRUE(pump_until([&] { return fakes.notified().size() == 2; }));
    const auto sent = fakes.notified();
    EXPECT_EQ(sent[0].summary, text("notify.exposed.title"));
    EXPECT_EQ(sent[0].body, text("notify.exposed.body"));
    EXPECT_EQ(sent[0].app_icon, logo.string());
    EXPECT_EQ(sent[0].app_name, text("app.name"));
    EXPECT_EQ(sent[0].urgency, 2);
    EXPECT_EQ(sent[0].replaces, 0u);
    EXPECT_EQ(sent[1].summary, text("notify.hold.title"));
    EXPECT_EQ(sent[1].body, text("notify.hold.body"));
    EXPECT_EQ(sent[1].urgency, 1);
    EXPECT_EQ(sent[1].replaces, sent[0].id) << "a new toast takes the place of the shown one";
    EXPECT_NE(std::find(sent[1].actions.begin(), sent[1].actions.end(), "default"), sent[1].actions.end());
    EXPECT_TRUE(notifier.shown);

    fakes.invoke_default_action(sent[1].id);
    EXPECT_TRUE(pump_until([&] { return activations == 1; })) << "a click on the toast asks for the window";

    withdraw_toast(notifier);
    withdraw_toast(notifier);  // nothing shown any more: nothing asked
    ASSERT_TRUE(pump_until([&] { return !fakes.closed().empty(); }));
    EXPECT_EQ(fakes.closed(), (std::vector<std::uint32_t>{sent[0].id}));
    EXPECT_FALSE(notifier.shown);
    EXPECT_EQ(notify_events(events), (std::vector<std::string>{"notify.toast toast shown kind=not_protected",
                                                               "notify.toast toast shown kind=on_hold"}));
}

TEST_F(GuiParts, WithoutANotificationServiceTheToastFailsAndIsRecorded) {
    ASSERT_TRUE(register_notification_identity(text("app.name")));
    Notifier notifier{std::make_unique<DesktopNotifications>(std::nullopt, [] {}), &i18n::embedded_catalog()};
    observe::CaptureSink events;
    notify_status(notifier, true);
    EXPECT_FALSE(notifier.shown);
    withdraw_toast(notifier);
    const auto recorded = notify_events(events);
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_TRUE(recorded[0].starts_with("notify.failed toast show failed: \"toast/show_failed: ")) << recorded[0];
    EXPECT_EQ(recorded[1], "notify.failed toast dispatch failed: toast/not_shown");
}

TEST_F(GuiParts, WithoutAStatusNotifierHostTheTraySaysSoOnceAndKeepsWorking) {
    observe::CaptureSink events;
    std::vector<TrayAction> actions;
    AppIndicatorTray tray(temp.path() / "tray", "tamsel-test", [&](TrayAction action) { actions.push_back(action); });
    auto icon = tray_icon_image(protocol::ProtectionState::Paused, 16);
    ASSERT_TRUE(icon);
    const TrayMenu menu{{TrayMenuItem::Kind::Action, "open", "Open", true, {}}};
    ASSERT_TRUE(tray.create(menu, "tip", *icon));
    EXPECT_TRUE(pump_until([&] { return events.count("app.step_failed") > 0; }));
    ASSERT_TRUE(tray.set_menu(menu));
    ASSERT_TRUE(tray.set_tooltip("another tip"));
    auto other = tray_icon_image(protocol::ProtectionState::Protected, 16);
    ASSERT_TRUE(other);
    const auto first = tray.icon_file();
    ASSERT_TRUE(tray.set_icon(*other));
    pump_until([] { return false; }, 10);
    EXPECT_EQ(events.count("app.step_failed"), 1u);
    const auto record = events.last("app.step_failed");
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->msg.starts_with("tray_host failed: \"tray/no_host: ")) << record->msg;
    ASSERT_TRUE(first && tray.icon_file());
    EXPECT_NE(*first, *tray.icon_file());
    EXPECT_TRUE(fs::exists(*first));
    EXPECT_TRUE(fs::exists(*tray.icon_file()));
    EXPECT_EQ(tray.icon_file()->parent_path(), temp.path() / "tray");
}

}  // namespace
}  // namespace tamsel::desktop::gtk
