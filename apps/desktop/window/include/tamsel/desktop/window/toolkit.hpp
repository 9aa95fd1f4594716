#pragma once
// The window toolkit as the event loop sees it: the loop's events and control flow, the proxy through
// which other threads reach the loop (which waits on platform::Clock), and the ports that
// build the main window, its web view and a message box. The headless layer (headless.hpp)
// implements them on a machine without a window system.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/desktop/assets/page_request.hpp"
#include "tamsel/desktop/tray/tray.hpp"
#include "tamsel/icon/render.hpp"
#include "tamsel/platform/clock.hpp"

namespace tamsel::desktop {

// The variants of the loop's user event, in this order.
struct TrayEvent {
    TrayAction action = TrayAction::Open;  // a tray or menu action, or the handler's own open and quit
    bool operator==(const TrayEvent&) const = default;
};
struct PageMessageEvent {
    std::string text;  // the body of one message the page posted
    bool operator==(const PageMessageEvent&) const = default;
};
struct RenderEvent {
    bool operator==(const RenderEvent&) const = default;
};
struct CloseWindowEvent {
    bool operator==(const CloseWindowEvent&) const = default;
};

// The loop's user event, posted from other threads, from callbacks and by the handler itself.
struct UiEvent {
    using Tray = TrayEvent;
    using PageMessage = PageMessageEvent;
    using Render = RenderEvent;
    using CloseWindow = CloseWindowEvent;

    std::variant<Tray, PageMessage, Render, CloseWindow> value{};
    bool operator==(const UiEvent&) const = default;
};

using WindowId = std::uint64_t;

enum class WindowEventKind : std::uint8_t { CloseRequested = 0, Focused = 1, Unfocused = 2, Other = 3 };

struct LoopStarted {};  // the first event of the loop
struct LoopWakeUp {};   // the deadline passed with nothing else to do, or a wake-up was asked for
struct WindowEvent {
    WindowId id = 0;
    WindowEventKind kind = WindowEventKind::Other;
};
struct LoopUserEvent {
    UiEvent event;
};
struct LoopEnded {};       // the loop has stopped; nothing can be posted any more
struct LoopReopen {};      // the system asks the running program to show itself again
struct LoopOtherEvent {};  // device, redraw, suspend and resume events

// What the toolkit hands the loop's handler.
struct LoopEvent {
    using Started = LoopStarted;
    using WakeUp = LoopWakeUp;
    using Window = WindowEvent;
    using User = LoopUserEvent;
    using Ended = LoopEnded;
    using Reopen = LoopReopen;
    using Other = LoopOtherEvent;

    std::variant<Started, WakeUp, Window, User, Ended, Reopen, Other> value;
};

// Milliseconds on the loop clock's monotonic count.
using LoopInstant = std::int64_t;

struct WaitUntilFlow {
    LoopInstant deadline = 0;
    bool operator==(const WaitUntilFlow&) const = default;
};
struct ExitFlow {
    int code = 0;
    bool operator==(const ExitFlow&) const = default;
};

// Set by the handler on every event: wait until an instant, or end the loop with an exit code.
struct ControlFlow {
    using WaitUntil = WaitUntilFlow;
    using Exit = ExitFlow;
    std::variant<WaitUntil, Exit> value{};
    bool operator==(const ControlFlow&) const = default;
};

using LoopHandler = std::function<void(const LoopEvent&, ControlFlow&)>;

// Posts user events into the loop from any thread. Holders share it; it outlives the loop.
class LoopProxy {
public:
    virtual ~LoopProxy() = default;
    // Wakes the loop and queues the event; once the loop has ended, the event comes back.
    [[nodiscard]] virtual std::optional<UiEvent> post(UiEvent event) = 0;
    // Ends the loop's wait now: the handler gets its wake-up at once instead of at the deadline.
    // From any thread; false once the loop has ended.
    virtual bool wake() = 0;
};

// A toolkit icon, made from pixels by the toolkit (which may refuse them).
struct ToolkitIcon {
    icon::RgbaImage image;
};

struct LogicalSize {
    double width = 0;
    double height = 0;
    bool operator==(const LogicalSize&) const = default;
};

struct WindowAttributes {
    std::string title;
    LogicalSize inner_size{};
    LogicalSize min_inner_size{};
    std::optional<ToolkitIcon> window_icon{};
    std::optional<ToolkitIcon> taskbar_icon{};
};

// A top-level window; used on the loop's thread only. Dropping it closes it.
class Window {
public:
    virtual ~Window() = default;
    [[nodiscard]] virtual WindowId id() const = 0;
    virtual void set_title(const std::string& title) = 0;
    [[nodiscard]] virtual bool is_visible() const = 0;
    [[nodiscard]] virtual bool is_minimized() const = 0;
    // Whether this window is the foreground window.
    [[nodiscard]] virtual bool is_focused() const = 0;
    virtual void set_minimized(bool minimized) = 0;
    virtual void request_focus() = 0;
};

enum class PageLoad : std::uint8_t { Started = 0, Finished = 1 };

struct WebViewAttributes {
    std::optional<std::filesystem::path> data_folder{};
    std::string scheme;  // served by `serve` under http://<scheme>.localhost/
    std::function<PageResponse(const PageRequest&)> serve;
    // Each message the page posted, with the origin of the document that posted it.
    std::function<void(const std::string& origin, const std::string& body)> on_message;
    std::function<void(PageLoad, const std::string& url)> on_page_load;
    // Answer whether the web view may go to the URL, or open a new window for it.
    std::function<bool(const std::string& url)> allow_navigation;
    std::function<bool(const std::string& url)> allow_new_window;
    std::string url;
    std::vector<std::string> init_scripts{};  // run at the start of every document
};

// The embedded browser, attached to a window; used on the loop's thread only.
class WebView {
public:
    virtual ~WebView() = default;
    // Runs the script in the page; the error is the web view's text.
    virtual Result<void, std::string> evaluate_script(const std::string& script) = 0;
};

class MessageBox {
public:
    virtual ~MessageBox() = default;
    // An error dialog; returns when the person has closed it.
    virtual void show_error(const std::string& title, const std::string& body) = 0;
};

// Builds what the main window is made of. Failures are the toolkit's error texts.
class WindowToolkit {
public:
    virtual ~WindowToolkit() = default;
    // The DPI of the monitor holding the screen's origin, divided by 96.
    [[nodiscard]] virtual double primary_monitor_scale() const = 0;
    virtual Result<ToolkitIcon, std::string> make_icon(icon::RgbaImage image) = 0;
    virtual Result<std::unique_ptr<Window>, std::string> create_window(
        const WindowAttributes& attributes) = 0;
    virtual Result<std::unique_ptr<WebView>, std::string> create_web_view(Window& window,
                                                                          WebViewAttributes attributes) = 0;
};

}  // namespace tamsel::desktop
