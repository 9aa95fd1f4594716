#pragma once
// The window toolkit of a Linux desktop: the event loop on GLib's main loop, the main window on
// GTK 3 with a WebKitGTK view, the tray as a status notifier item (menu through dbusmenu) and the toasts as
// desktop notifications (org.freedesktop.Notifications). It implements the same ports as the
// headless layer; no GTK header reaches beyond its own sources. Everything here runs on the
// thread that opened the display, except LoopProxy::post.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/desktop/toasts/toasts.hpp"
#include "tamsel/desktop/tray/tray.hpp"
#include "tamsel/desktop/window/loop_queue.hpp"
#include "tamsel/desktop/window/toolkit.hpp"

namespace tamsel::desktop::gtk {

// Connects to the display that DISPLAY or WAYLAND_DISPLAY names; once per process. The error says
// why there is none.
[[nodiscard]] Result<void, std::string> open_display();

// Names the program's windows by the application id (shell/app_identity.hpp): the X11 window
// class and the Wayland app id, which the desktop matches against the installed desktop entry
// (StartupWMClass and its file name) for the icon and the name it shows. Before the first window.
void set_application_id(std::string_view app_id);

// The web view library's version, as "WebKitGTK <major>.<minor>.<micro>".
[[nodiscard]] std::string web_view_version();

// The loop's events wait in a queue; the GLib main context wakes for a post from any thread, for a
// window's signal and for the handler's deadline, and each turn hands the handler one event.
class GtkLoop final : public QueuedLoop {
public:
    explicit GtkLoop(std::shared_ptr<platform::Clock> clock);
    ~GtkLoop();

    // Where the toolkit's windows deliver their events; ignored once the loop has ended.
    void send_window_event(WindowId id, WindowEventKind kind);

    struct Shared;

private:
    std::optional<LoopEvent> next_event(LoopInstant deadline) override;
};

// Pixels of a window's page, rows from the top, four bytes per pixel (straight alpha).
struct Snapshot {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba{};
};

class GtkToolkit final : public WindowToolkit {
public:
    // Windows report their close requests and focus changes to `events`.
    explicit GtkToolkit(std::function<void(WindowId, WindowEventKind)> events);
    ~GtkToolkit() override;
    GtkToolkit(const GtkToolkit&) = delete;
    GtkToolkit& operator=(const GtkToolkit&) = delete;

    [[nodiscard]] double primary_monitor_scale() const override;
    Result<ToolkitIcon, std::string> make_icon(icon::RgbaImage image) override;
    Result<std::unique_ptr<Window>, std::string> create_window(const WindowAttributes& attributes) override;
    Result<std::unique_ptr<WebView>, std::string> create_web_view(Window& window,
                                                                  WebViewAttributes attributes) override;

    // What a test (or a benchmark) looks at through the last web view made, while it is open.
    // Each answers once, on the loop's thread, from inside a later turn's wait; false when no web
    // view is open.
    // The script's value as text (its error's text on failure).
    bool evaluate_for_text(const std::string& script, std::function<void(Result<std::string, std::string>)> done);
    // The web view's visible area as the web view draws it.
    bool snapshot(std::function<void(Result<Snapshot, std::string>)> done);
    // Asks the open window to close, as its title bar's close button does; false without one.
    bool close_open_window();
    // The open window's inner size in logical pixels and its title; none without a window.
    [[nodiscard]] std::optional<LogicalSize> open_window_size() const;
    [[nodiscard]] std::optional<std::string> open_window_title() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

class GtkMessageBox final : public MessageBox {
public:
    void show_error(const std::string& title, const std::string& body) override;
};

// The tray as a status notifier item (org.kde.StatusNotifierItem at /StatusNotifierItem on the
// session bus, one per process). Icons are PNG files written into `icon_folder` (the item names
// them to the host by path). Menu clicks call `on_action` on the loop's thread, and so does a left
// click on the item, with Open. Menu items keep their ids while the menu keeps its shape. Where no
// status notifier host answers, creation still succeeds and app.step_failed "tray_host" is
// recorded once.
class StatusNotifierTray final : public TrayToolkit {
public:
    StatusNotifierTray(std::filesystem::path icon_folder, std::string id, std::function<void(TrayAction)> on_action);
    ~StatusNotifierTray() override;
    StatusNotifierTray(const StatusNotifierTray&) = delete;
    StatusNotifierTray& operator=(const StatusNotifierTray&) = delete;

    Result<void, std::string> create(const TrayMenu& menu, const std::string& tooltip,
                                     const icon::RgbaImage& icon) override;
    Result<void, std::string> set_menu(const TrayMenu& menu) override;
    Result<void, std::string> set_icon(const icon::RgbaImage& icon) override;
    Result<void, std::string> set_tooltip(const std::string& tooltip) override;

    // The file the item shows now; none before creation.
    [[nodiscard]] std::optional<std::filesystem::path> icon_file() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// How our notifications present themselves: the themed icon's name, the desktop entry's id (the
// `desktop-entry` hint; empty for none) and the label of the action that opens the window.
struct NotificationLook {
    std::string icon_name;
    std::string desktop_entry;
    std::string action_label;
};

// Toasts as desktop notifications: one notification of ours at a time, replaced by the next and
// closed on withdrawal and when the backend goes; its default action runs `on_activate`.
class DesktopNotifications final : public ToastBackend {
public:
    DesktopNotifications(NotificationLook look, std::function<void()> on_activate);
    ~DesktopNotifications() override;
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;

    ToastOutcome show(const ToastRequest& request) override;
    void withdraw() override;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// Names the program to the notification service; the error is the library's.
[[nodiscard]] Result<void, std::string> register_notification_identity(const std::string& display_name);

}  // namespace tamsel::desktop::gtk
