/*
 * Chooses the window layer, builds the event loop on it and turns that loop until it yields an
 * exit code. run_event_loop makes the choice and calls run_gtk_gui or run_headless_gui; both take
 * the common ShellLoop from shell_loop, add their layer's ports and hand it to turn_until_end.
 * Tray clicks, stop signals and update exit requests do not touch the ShellLoop directly but go
 * through the shared LoopProxy. The session and its presenter are only borrowed and must outlive
 * the run.
 */
#include "tamsel/desktop/startup/gui.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "tamsel/desktop/tray/headless_tray.hpp"
#include "tamsel/desktop/window/event_loop.hpp"
#ifdef TAMSEL_HAS_GTK
#include "tamsel/desktop/startup/gtk_gui.hpp"
#endif
#include "tamsel/desktop/startup/signals.hpp"
#include "tamsel/desktop/toasts/toasts.hpp"
#include "tamsel/desktop/window/main_window.hpp"
#include "tamsel/i18n/catalog.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/observe/fields.hpp"
#include "tamsel/platform/folders.hpp"
#include "tamsel/update/handle.hpp"

namespace tamsel::desktop::startup {

namespace {

constexpr std::string_view k_gui_site = "apps/desktop/startup/gui";

// The loop owns what it drives; the session's presenter outlives the run and is lent to it.
class LentPresenter final : public Presenter {
public:
    explicit LentPresenter(Presenter& presenter) : m_presenter(presenter) {}

    // Each call passes straight through. A Presenter method added with a default body needs its
    // forward here too, or the loop would get that default instead of the session's answer.
    void tick() override { m_presenter.tick(); }
    std::string view_model_json() override { return m_presenter.view_model_json(); }
    TrayModel tray_model() override { return m_presenter.tray_model(); }
    void page_message(const std::string& text) override { m_presenter.page_message(text); }
    void window_focused() override { m_presenter.window_focused(); }
    TrayAnswer tray_action(TrayAction action) override { return m_presenter.tray_action(action); }
    bool show_window_at_start() override { return m_presenter.show_window_at_start(); }
    std::optional<std::string> title_label() override { return m_presenter.title_label(); }
    NotificationKind take_notification() override { return m_presenter.take_notification(); }
    bool take_withdraw() override { return m_presenter.take_withdraw(); }
    bool quit_requested() override { return m_presenter.quit_requested(); }

private:
    // A reference, so the end of the loop destroys this wrapper and not the presenter.
    Presenter& m_presenter;
};

// The line comes from the caller, so a report of a closed loop tells which source posted: the
// tray, a toast or a stop signal.
void post_tray(LoopProxy& proxy, TrayAction action, std::uint32_t line) {
    if (!post_ui_event(proxy, UiEvent{UiEvent::Tray{action}})) report_loop_closed(k_gui_site, line);
}

// What every layer's loop is built with; the toolkit's own ports come after.
ShellLoop shell_loop(GuiSession& session, const i18n::Catalog& catalog, std::shared_ptr<LoopProxy> proxy,
                     std::shared_ptr<platform::Clock> clock) {
    // The loop keeps the address of the catalog, which must therefore outlive it.
    ShellLoop loop;
    loop.preview = session.preview;
    loop.catalog = &catalog;
    loop.presenter = std::make_unique<LentPresenter>(*session.presenter);
    loop.proxy = std::move(proxy);
    // In preview the folder stays unset, so this loop is given no place to find raise requests.
    if (!session.preview) loop.instance_folder = session.config;
    // Without a registered identity the toasts are kept in the event records only.
    loop.notifier = Notifier{std::make_unique<LoggedToasts>(), &catalog};
    loop.app_name = i18n::catalog_text(catalog, "app.name");
    // Placed below the configuration folder, not below session.data; without a configuration
    // folder the field keeps its default.
    if (session.config) loop.web_data_folder = *session.config / k_web_data_folder_name;
    // Both callers build their events object on this same clock, so the two sides agree on the
    // time.
    loop.ports.clock = std::move(clock);
    loop.ports.errors_to_stderr = session.messages_to_stderr;
    return loop;
}

// Turns the loop until it ends; a stop signal quits as the tray's quit would.
template <class Events, class AfterTurn>
int turn_until_end(Events& events, ShellLoop& loop, const std::shared_ptr<LoopProxy>& proxy,
                   const AfterTurn& after_turn) {
    // The callback runs on the watch's own thread, so it only posts through the proxy and leaves
    // `loop` alone. The watch lives across all turns, and its thread is joined before this
    // function returns.
    const StopSignalWatch stops([proxy] { post_tray(*proxy, TrayAction::Quit, __LINE__); });
    const std::function<void(const LoopEvent&, ControlFlow&)> handler = [&loop](const LoopEvent& event,
                                                                                ControlFlow& flow) {
        run_event_handler(loop, event, flow);
    };
    for (;;) {
        // An empty result means the loop goes on; a value is the exit code and returns at once,
        // without a last after_turn.
        if (const std::optional<int> ended = events.run_once(handler)) return *ended;
        after_turn();
    }
}

// Tells the loop of the update engine's exit requests while the loop runs.
class ExitRequestWake {
public:
    ExitRequestWake(std::shared_ptr<update::UpdateHandle> handle, std::shared_ptr<LoopProxy> proxy)
        : m_handle(std::move(handle)) {
        // A null handle, as in preview, makes the whole object do nothing. The callback holds its
        // own share of the proxy and only wakes the loop; the decision to quit is taken in the
        // loop's own turn.
        if (m_handle) m_handle->on_exit_request([proxy = std::move(proxy)] { (void)proxy->wake(); });
    }
    ~ExitRequestWake() {
        // Puts an empty callback in place, so that an exit request after the turns have ended no
        // longer wakes this loop.
        if (m_handle) m_handle->on_exit_request({});
    }
    // A copy's end would clear the callback while the first object still counts on it.
    ExitRequestWake(const ExitRequestWake&) = delete;
    ExitRequestWake& operator=(const ExitRequestWake&) = delete;

private:
    // Shared, so the handle is still there when the destructor clears the callback.
    std::shared_ptr<update::UpdateHandle> m_handle;
};

}  // namespace

int run_headless_gui(GuiSession& session, HeadlessGui gui) {
    const i18n::Catalog& catalog = i18n::embedded_catalog();
    // Declared before the ShellLoop and so destroyed after it: the ports and the presenter wrapper
    // go first.
    HeadlessLoop events(gui.clock);
    std::shared_ptr<LoopProxy> proxy = events.proxy();

    ShellLoop loop = shell_loop(session, catalog, proxy, gui.clock);
    // The channel is attached before the loop gets the toolkit, so it is in place from the first
    // turn.
    if (gui.channel) gui.toolkit->attach_channel(gui.channel);
    loop.ports.toolkit = gui.toolkit;
    loop.ports.message_box = std::make_shared<HeadlessMessageBox>();
    if (!session.preview) {
        // Each click on the tray's menu or icon becomes the loop's Tray(action).
        auto tray = std::make_shared<HeadlessTray>(
            [proxy](TrayAction action) { post_tray(*proxy, action, __LINE__); });
        // With a channel the headless tray is wrapped, not replaced. Both callbacks post the same
        // event, so the loop handles an action alike whichever of them it came through.
        if (gui.channel) {
            loop.ports.tray = std::make_shared<ChannelTray>(
                std::move(tray), gui.channel,
                [proxy](TrayAction action) { post_tray(*proxy, action, __LINE__); });
        } else {
            loop.ports.tray = std::move(tray);
        }
    }

    // Kept outside the block below, whose end clears the update callback before the final exit
    // code is worked out.
    int code = 0;
    {
        // An update's hand-off wakes the loop, whose wake-up then quits for the updater.
        const ExitRequestWake exit_wake(session.preview ? nullptr : session.app.update_handle(), proxy);
        code = turn_until_end(events, loop, proxy, [&] {
            if (gui.after_turn) gui.after_turn(events);
        });
    }
    // The turns' result is not final yet: shell_exit_code settles the program's code from it and
    // the loop's state.
    return shell_exit_code(loop, code);
}

#ifdef TAMSEL_HAS_GTK
// Follows the steps of run_headless_gui; the toolkit, the tray and the toasts differ.
int run_gtk_gui(GuiSession& session, GtkGui gui) {
    const i18n::Catalog& catalog = i18n::embedded_catalog();
    gtk::GtkLoop events(gui.clock);
    std::shared_ptr<LoopProxy> proxy = events.proxy();

    ShellLoop loop = shell_loop(session, catalog, proxy, gui.clock);
    // The toolkit's callback holds `events` by reference. That is sound because `events` is
    // declared first and so outlives this pointer and the loop's share of it.
    auto toolkit = std::make_shared<gtk::GtkToolkit>(
        [&events](WindowId id, WindowEventKind kind) { events.send_window_event(id, kind); });
    loop.ports.toolkit = toolkit;
    loop.ports.message_box = std::make_shared<gtk::GtkMessageBox>();
    // Stays null when the condition below fails; `parts` then carries a null tray for after_turn
    // to check.
    std::shared_ptr<gtk::StatusNotifierTray> tray;
    // The tray's icon files and the toast logo both need the data folder. Without one the loop has
    // no tray and keeps the LoggedToasts backend from shell_loop.
    if (!session.preview && session.data) {
        tray = std::make_shared<gtk::StatusNotifierTray>(
            *session.data / k_tray_folder_name, std::string(session.identity.app_id),
            [proxy](TrayAction action) { post_tray(*proxy, action, __LINE__); });
        loop.ports.tray = tray;
        // A click on the toast opens the window, as on the tray.
        gtk::NotificationLook look{.icon_name = std::string(shell::icon_name(session.identity)),
                                   .desktop_entry = std::string(session.identity.app_id),
                                   .action_label = i18n::catalog_text(catalog, "tray.open")};
        // Takes the place of the LoggedToasts backend. The first callable registers the identity
        // by its display name and ignores the path it is given; the second builds the backend with
        // its own copy of `look`. A click only posts Open through the proxy, as a tray click does.
        loop.notifier.backend = register_toasts(
            *session.data,
            ToastIdentity{std::string(session.identity.user_model_id),
                          i18n::catalog_text(catalog, session.identity.display_name_key)},
            [proxy] { post_tray(*proxy, TrayAction::Open, __LINE__); },
            [](const ToastIdentity& identity, const std::optional<std::filesystem::path>&) {
                return gtk::register_notification_identity(identity.display_name);
            },
            [look](const std::string&, std::function<void()> on_activate) -> std::unique_ptr<ToastBackend> {
                return std::make_unique<gtk::DesktopNotifications>(look, std::move(on_activate));
            });
    }

    // Holds references and a raw pointer to locals of this function, so after_turn must not keep
    // them beyond the run.
    GtkGuiParts parts{events, *toolkit, tray.get()};
    int code = 0;
    {
        // An update's hand-off wakes the loop, whose wake-up then quits for the updater.
        const ExitRequestWake exit_wake(session.preview ? nullptr : session.app.update_handle(), proxy);
        code = turn_until_end(events, loop, proxy, [&] {
            if (gui.after_turn) gui.after_turn(parts);
        });
    }
    return shell_exit_code(loop, code);
}
#endif

// Looks at the environment only, not at whether the build has the GTK layer or the display can be
// opened; run_event_loop deals with both.
LayerChoice choose_window_layer(const platform::EnvironmentLookup& environment) {
    const auto named = [&](const char* name) {
        const auto value = environment(name);
        return value && !value->empty();
    };
    // The match is exact, and another word forces nothing: "GTK" with DISPLAY=":0" and no channel
    // still gives the GTK layer, but with `forced` false, so a failure may fall back.
    if (const auto forced = environment(k_window_layer_variable)) {
        if (*forced == "gtk") return LayerChoice{WindowLayer::Gtk, true};
        if (*forced == "headless") return LayerChoice{WindowLayer::Headless, true};
    }
    // Asked before the display variables, so that a test with a channel stays headless on a
    // desktop that has a display.
    if (named(k_window_channel_variable)) return LayerChoice{WindowLayer::Headless, false};
    if (named("DISPLAY") || named("WAYLAND_DISPLAY")) return LayerChoice{WindowLayer::Gtk, false};
    return LayerChoice{WindowLayer::Headless, false};
}

bool gtk_layer_built() {
#ifdef TAMSEL_HAS_GTK
    return true;
#else
    return false;
#endif
}

// The final 0 leaves a value that is already set as it is. Without the GTK layer nothing is
// changed.
void prepare_window_environment() {
#ifdef TAMSEL_HAS_GTK
    ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
#endif
}

// Makes the same choice as run_event_loop while the environment stays unchanged, but does not try
// the display: it can report WebKitGTK's version for a run that then falls back to headless.
WebViewRuntime desktop_web_view() {
#ifdef TAMSEL_HAS_GTK
    if (choose_window_layer(platform::process_environment()).layer == WindowLayer::Gtk)
        return WebViewRuntime{gtk::web_view_version(), {}};
#endif
    return headless_web_view();
}

int run_event_loop(GuiSession& session) {
    const platform::EnvironmentLookup environment = platform::process_environment();
    const LayerChoice choice = choose_window_layer(environment);
    if (choice.layer == WindowLayer::Gtk) {
#ifdef TAMSEL_HAS_GTK
        auto opened = gtk::open_display();
        if (opened) {
            // Set before run_gtk_gui, so that the id is in place when the windows are made.
            gtk::set_application_id(session.identity.app_id);
            return run_gtk_gui(session, GtkGui{});
        }
        if (choice.forced) {
            std::fprintf(stderr, "tamsel-desktop: the GTK layer cannot start: %s\n", opened.error().c_str());
            return 1;
        }
        observe::emit_app_step_failed("window_layer",
                                      observe::cause_from_display("display", "open_failed", opened.error()));
#else
        // A GTK layer that was only inferred from a display variable passes on to the headless run
        // without a message.
        if (choice.forced) {
            std::fputs("tamsel-desktop: this build has no GTK layer\n", stderr);
            return 1;
        }
#endif
    }
    // Reached by a headless choice or by falling back from GTK. In the second case no channel was
    // asked for, since choose_window_layer would have picked headless.
    HeadlessGui gui;
    auto channel = open_window_channel(environment);
    if (!channel) {
        std::fprintf(stderr, "tamsel-desktop: the window channel cannot be opened: %s\n",
                     channel.error().c_str());
        return 1;
    }
    // May be null when no channel was asked for; run_headless_gui then uses the plain headless
    // tray.
    gui.channel = std::move(channel).value();
    return run_headless_gui(session, std::move(gui));
}

}  // namespace tamsel::desktop::startup
