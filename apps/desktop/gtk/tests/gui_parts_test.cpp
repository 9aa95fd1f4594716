// The GTK layer's toasts and tray on their own, against the stand-ins on the private session bus.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tamsel/desktop/gtk/gtk_layer.hpp"
#include "tamsel/desktop/gtk/testing/bus_fakes.hpp"
#include "tamsel/desktop/toasts/toasts.hpp"
#include "tamsel/i18n/catalog.hpp"
#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::desktop::gtk {
namespace {

namespace fs = std::filesystem;
using testing::BusFakes;

// Expected texts come from the embedded catalog that the tests also hand to the code, so a
// reworded message does not break a test.
std::string text(std::string_view key) { return i18n::catalog_text(i18n::embedded_catalog(), key); }

// Runs the main context's pending work until `done` holds or the bound of iterations is spent;
// each iteration waits at most 50 ms for something to do.
template <class Done>
bool pump_until(Done done, int bound = 400) {
    // `done` is asked before each turn, so a condition that already holds costs nothing. With the
    // default bound the loop waits at most about 400 * 50 ms = 20 s; with a condition that is
    // never true, the bound alone sets how long it runs.
    for (int i = 0; i < bound && !done(); ++i) {
        // The iteration below blocks until a source is ready, and this timer provides one after 50
        // ms.
        GSource* timer = g_timeout_source_new(50);
        g_source_set_callback(timer, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(timer, nullptr);
        g_main_context_iteration(nullptr, TRUE);
        // When other work ended the turn, the timer is still attached; without this, old timers
        // would pile up and wake later turns early.
        g_source_destroy(timer);
        g_source_unref(timer);
    }
    return done();
}

// Keeps the records whose event begins with "notify." and joins event and message with a space, so
// a test can compare the whole sequence at once.
std::vector<std::string> notify_events(const observe::CaptureSink& events) {
    std::vector<std::string> out;
    for (const auto& record : events.records())
        if (record.event.starts_with("notify.")) out.push_back(record.event + " " + record.msg);
    return out;
}

// The display is opened once for the suite, while googletest makes a new fixture, and with it a
// new folder object, for each test.
class GuiParts : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(open_display()); }
    platform::testing::TempFolder temp;
};

TEST_F(GuiParts, AToastReachesTheNotificationServiceIsReplacedOpensTheWindowAndIsWithdrawn) {
    BusFakes fakes(BusFakes::Options{.watcher = false, .notifications = true});
    ASSERT_TRUE(fakes.ready()) << fakes.error();
    ASSERT_TRUE(register_notification_identity(text("app.name")));
    int activations = 0;
    const NotificationLook look{.icon_name = "app.example.icon", .desktop_entry = "app.example.entry",
                                .action_label = text("tray.open")};
    Notifier notifier{std::make_unique<DesktopNotifications>(look, [&] { ++activations; }),
                      &i18n::embedded_catalog()};
    observe::CaptureSink events;

    // True gives the "exposed" toast with urgency 2, false the "hold" one with urgency 1, as the
    // checks below tell them apart.
    notify_status(notifier, true);
    notify_status(notifier, false);
    ASSERT_TRUE(pump_until([&] { return fakes.notified().size() == 2; }));
    const auto sent = fakes.notified();
    EXPECT_EQ(sent[0].summary, text("notify.exposed.title"));
    EXPECT_EQ(sent[0].body, text("notify.exposed.body"));
    EXPECT_EQ(sent[0].app_icon, "app.example.icon") << "the theme's icon, by name";
    EXPECT_EQ(sent[0].desktop_entry, "app.example.entry");
    // Actions come as pairs of key and label; "default" is the key for a click on the toast
    // itself.
    EXPECT_EQ(sent[0].actions, (std::vector<std::string>{"default", text("tray.open")}));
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
    // The second toast replaced the first under the same id, so one id was closed, and the second
    // withdrawal added nothing.
    EXPECT_EQ(fakes.closed(), (std::vector<std::uint32_t>{sent[0].id}));
    EXPECT_FALSE(notifier.shown);
    EXPECT_EQ(notify_events(events), (std::vector<std::string>{"notify.toast toast shown kind=not_protected",
                                                               "notify.toast toast shown kind=on_hold"}));
}

// A toast still on screen when the program ends goes with it; one withdrawn before is not asked
// for again.
TEST_F(GuiParts, WhatIsShownAtTheEndIsWithdrawn) {
    BusFakes fakes(BusFakes::Options{.watcher = false, .notifications = true});
    ASSERT_TRUE(fakes.ready()) << fakes.error();
    ASSERT_TRUE(register_notification_identity(text("app.name")));
    {
        // The block ends the notifier's life with its toast still shown; its destruction has to
        // ask for the withdrawal.
        Notifier notifier{std::make_unique<DesktopNotifications>(NotificationLook{}, [] {}),
                          &i18n::embedded_catalog()};
        notify_status(notifier, true);
        ASSERT_TRUE(pump_until([&] { return fakes.notified().size() == 1; }));
    }
    ASSERT_TRUE(pump_until([&] { return !fakes.closed().empty(); }));
    EXPECT_EQ(fakes.closed(), std::vector<std::uint32_t>{fakes.notified().front().id});
    {
        Notifier notifier{std::make_unique<DesktopNotifications>(NotificationLook{}, [] {}),
                          &i18n::embedded_catalog()};
        notify_status(notifier, false);
        ASSERT_TRUE(pump_until([&] { return fakes.notified().size() == 2; }));
        withdraw_toast(notifier);
        ASSERT_TRUE(pump_until([&] { return fakes.closed().size() == 2; }));
    }
    // Runs four turns, at most about 200 ms of waiting, so that a needless third withdrawal would
    // have time to arrive and break the count: one from each notifier makes two.
    pump_until([] { return false; }, 4);
    EXPECT_EQ(fakes.closed().size(), 2u);
}

TEST_F(GuiParts, WithoutANotificationServiceTheToastFailsAndIsRecorded) {
    ASSERT_TRUE(register_notification_identity(text("app.name")));
    Notifier notifier{std::make_unique<DesktopNotifications>(NotificationLook{}, [] {}), &i18n::embedded_catalog()};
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
    StatusNotifierTray tray(temp.path() / "tray", "tamsel-test", [&](TrayAction action) { actions.push_back(action); });
    auto icon = tray_icon_image(protocol::ProtectionState::Paused, 16);
    ASSERT_TRUE(icon);
    const TrayMenu menu{{TrayMenuItem::Kind::Action, "open", "Open", true, {}}};
    ASSERT_TRUE(tray.create(menu, "tip", *icon));
    EXPECT_TRUE(pump_until([&] { return events.count("app.step_failed") > 0; }));
    // The same menu again: the shape is equal and no text differs, so nothing is set on the items.
    ASSERT_TRUE(tray.set_menu(menu));
    ASSERT_TRUE(tray.set_tooltip("another tip"));
    auto other = tray_icon_image(protocol::ProtectionState::Protected, 16);
    ASSERT_TRUE(other);
    const auto first = tray.icon_file();
    ASSERT_TRUE(tray.set_icon(*other));
    // Ten more turns, at most about half a second of waiting, give a repeated report time to show
    // up before the count.
    pump_until([] { return false; }, 10);
    EXPECT_EQ(events.count("app.step_failed"), 1u);
    const auto record = events.last("app.step_failed");
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->msg.starts_with("tray_host failed: \"tray/no_host: ")) << record->msg;
    ASSERT_TRUE(first && tray.icon_file());
    // Another picture has another hash and so another file, and the first one stays on disk.
    EXPECT_NE(*first, *tray.icon_file());
    EXPECT_TRUE(fs::exists(*first));
    EXPECT_TRUE(fs::exists(*tray.icon_file()));
    EXPECT_EQ(tray.icon_file()->parent_path(), temp.path() / "tray");
}

// The menu as a host reads it, with the layout's revision; empty until the answer came.
struct Layout {
    std::uint32_t revision = 0;
    std::vector<testing::MenuRow> rows{};
};

Layout layout_of(const BusFakes::Item& item) {
    // Asks from the root, 0, to full depth, -1, with an empty list of property names, which means
    // all of them.
    testing::BusCall call(item.service, "/StatusNotifierItem/Menu", "com.canonical.dbusmenu", "GetLayout",
                          g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    // The tray under test answers from this same main context, so the reply has to be pumped for;
    // a blocking call here would wait for itself. An error gives an empty layout.
    if (!pump_until([&] { return call.done(); }) || call.reply() == nullptr) return {};
    Layout layout;
    g_variant_get_child(call.reply(), 0, "u", &layout.revision);
    layout.rows = testing::menu_rows(call.reply());
    return layout;
}

std::optional<testing::MenuRow> row_labelled(const std::vector<testing::MenuRow>& rows, const std::string& label) {
    for (const auto& row : rows)
        if (row.label == label) return row;
    return std::nullopt;
}

// 20 s of a pause as the loop shows them, one update a second: the countdown's label changes on
// its item, nothing is laid out or registered again, and the ids read at the start still work.
TEST_F(GuiParts, WhilePausedTheMenuCountsDownInPlaceAndAnIdReadAtTheStartStillResumes) {
    BusFakes fakes(BusFakes::Options{.watcher = true, .notifications = false});
    ASSERT_TRUE(fakes.ready()) << fakes.error();
    std::vector<TrayAction> actions;
    StatusNotifierTray toolkit(temp.path() / "tray", "tamsel-test",
                               [&](TrayAction action) { actions.push_back(action); });
    const i18n::Catalog& catalog = i18n::embedded_catalog();
    // The remaining seconds become the countdown label: 300 reads "5:00", and 280, twenty updates
    // later, "4:40".
    const auto paused = [&](std::uint64_t remaining) {
        return status_presentation(protocol::ProtectionState::Paused, remaining, std::nullopt, {}, catalog);
    };
    auto tray = create_tray(toolkit, catalog, paused(300), 1.0);
    ASSERT_TRUE(tray) << tray.error();
    ASSERT_TRUE(pump_until([&] { return !fakes.items().empty(); }));
    const BusFakes::Item item = fakes.items().front();

    // The menu is exported once the menu library has its own hold of the bus, a turn or so later.
    Layout first;
    for (int tries = 0; tries < 100 && first.rows.empty(); ++tries) {
        first = layout_of(item);
        if (first.rows.empty()) pump_until([] { return false; }, 1);
    }
    const auto& start = first.rows;
    const auto resume = row_labelled(start, text("tray.resume"));
    ASSERT_TRUE(resume);
    ASSERT_FALSE(start.empty());
    EXPECT_NE(start.front().label.find("5:00"), std::string::npos) << start.front().label;

    for (std::uint64_t second = 1; second <= 20; ++second) {
        ASSERT_TRUE(update_tray(*tray, catalog, paused(300 - second)));
        pump_until([] { return false; }, 1);
    }
    const Layout second = layout_of(item);
    const auto& later = second.rows;
    ASSERT_EQ(later.size(), start.size());
    EXPECT_NE(later.front().label.find("4:40"), std::string::npos) << later.front().label;
    // Equal ids at equal places show that refresh kept the items; a rebuild would have given them
    // new ones.
    for (std::size_t at = 0; at < start.size(); ++at) EXPECT_EQ(later[at].id, start[at].id) << start[at].label;
    EXPECT_EQ(second.revision, first.revision) << "a new label is no new layout";
    EXPECT_EQ(fakes.items().size(), 1u) << "the item registers once";

    // The click names the id read before the twenty updates, as a host with an old copy of the
    // menu would.
    testing::BusCall click(item.service, "/StatusNotifierItem/Menu", "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", resume->id, "clicked", g_variant_new_int32(0), 0u));
    ASSERT_TRUE(pump_until([&] { return click.done() && !actions.empty(); })) << click.error();
    EXPECT_EQ(actions, std::vector<TrayAction>{TrayAction::Resume});

    // A left click on the item asks for the window.
    testing::BusCall activate(item.service, item.path, "org.kde.StatusNotifierItem", "Activate",
                              g_variant_new("(ii)", 5, 5));
    // The list now holds Resume and Open; the coordinates 5, 5 play no part, since on_item_call
    // does not read them.
    ASSERT_TRUE(pump_until([&] { return activate.done() && actions.size() == 2; })) << activate.error();
    EXPECT_EQ(actions.back(), TrayAction::Open);

    // Protected again: the same items, their flags turned.
    ASSERT_TRUE(update_tray(*tray, catalog,
                            status_presentation(protocol::ProtectionState::Protected, std::nullopt, std::nullopt, {},
                                                catalog)));
    const auto protected_rows = layout_of(item).rows;
    const auto resumed = row_labelled(protected_rows, text("tray.resume"));
    ASSERT_TRUE(resumed);
    EXPECT_FALSE(resumed->enabled);
    // The same id shows that going from paused to protected turned the flags in place and built
    // nothing anew.
    EXPECT_EQ(resumed->id, resume->id);
    const auto pause = row_labelled(protected_rows, text("tray.pause.5m"));
    ASSERT_TRUE(pause);
    EXPECT_TRUE(pause->enabled);
}

}  // namespace
}  // namespace tamsel::desktop::gtk
