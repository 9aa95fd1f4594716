#pragma once
// The window toolkit of a machine without a window system. The loop is a queue and a condition
// variable with deadline waits on the clock's monotonic time, which tests step (a fixed clock moves
// to each deadline); its proxy gives an event back
// once the loop has ended. Windows and web views record what they were asked (titles, sizes, icons,
// visibility, focus requests, data folder, scripts) and let tests act as the person and the page
// would: requesting pages through the scheme handler, posting messages with their origin,
// finishing loads. The message box records and writes to standard error.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tamsel/desktop/window/loop_queue.hpp"
#include "tamsel/desktop/window/toolkit.hpp"
#include "tamsel/desktop/window/window_channel.hpp"
#include "tamsel/platform/clock.hpp"

namespace tamsel::desktop {

class HeadlessLoop final : public QueuedLoop {
public:
    explicit HeadlessLoop(std::shared_ptr<platform::Clock> clock);

    // Turns until the loop ends; answers its exit code.
    int run(const LoopHandler& handler);

    // What the system would deliver; from any thread, ignored once the loop has ended.
    void send_window_event(WindowId id, WindowEventKind kind);
    void request_reopen();
    void send_other_event();

    // Events queued and not yet handled.
    [[nodiscard]] std::size_t pending() const;

    struct Shared;

private:
    std::optional<LoopEvent> next_event(LoopInstant deadline) override;
    [[nodiscard]] Shared& shared() const;
};

// What a window was asked; kept by the toolkit after the window is gone.
struct WindowRecord {
    WindowId id = 0;
    bool open = true;
    std::string title;
    LogicalSize inner_size{};
    LogicalSize min_inner_size{};
    std::optional<std::uint32_t> window_icon_size{};
    std::optional<std::uint32_t> taskbar_icon_size{};
    bool visible = true;
    bool minimized = false;
    bool focused = false;
    std::size_t focus_requests = 0;
};

// What a web view was asked, and the person's and the page's side of it while it lives.
class WebViewRecord {
public:
    explicit WebViewRecord(WebViewAttributes attributes) : m_attributes(std::move(attributes)) {}

    [[nodiscard]] bool alive() const { return m_alive; }
    [[nodiscard]] const std::optional<std::filesystem::path>& data_folder() const {
        return m_attributes.data_folder;
    }
    [[nodiscard]] const std::string& url() const { return m_attributes.url; }
    [[nodiscard]] const std::string& scheme() const { return m_attributes.scheme; }
    [[nodiscard]] const std::vector<std::string>& init_scripts() const { return m_attributes.init_scripts; }
    [[nodiscard]] const std::vector<std::string>& scripts() const { return m_scripts; }

    // The page asks for a resource of its scheme.
    [[nodiscard]] PageResponse request(const std::string& uri) const;
    // A document of `origin` posts a message.
    void post_message(const std::string& origin, const std::string& body) const;
    void load(PageLoad phase) const;
    // Whether the web view would go there, or open a window for it.
    [[nodiscard]] bool navigate(const std::string& url) const;
    [[nodiscard]] bool open_new_window(const std::string& url) const;

    // From now on scripts fail with `message` (none: they run again).
    void fail_scripts(std::optional<std::string> message) { m_script_failure = std::move(message); }

private:
    friend class HeadlessWebView;
    WebViewAttributes m_attributes;
    bool m_alive = true;
    std::vector<std::string> m_scripts{};
    std::optional<std::string> m_script_failure{};
};

class HeadlessToolkit final : public WindowToolkit {
public:
    [[nodiscard]] double primary_monitor_scale() const override { return m_scale; }
    Result<ToolkitIcon, std::string> make_icon(icon::RgbaImage image) override;
    Result<std::unique_ptr<Window>, std::string> create_window(const WindowAttributes& attributes) override;
    Result<std::unique_ptr<WebView>, std::string> create_web_view(Window& window,
                                                                  WebViewAttributes attributes) override;

    void set_scale(double scale) { m_scale = scale; }
    // From now on windows and web views also speak over `channel` (none: they only record).
    void attach_channel(std::shared_ptr<WindowChannel> channel) { m_channel = std::move(channel); }
    // From now on the step fails with `message` (none: it works again).
    void fail_windows(std::optional<std::string> message) { m_window_failure = std::move(message); }
    void fail_web_views(std::optional<std::string> message) { m_web_view_failure = std::move(message); }
    void fail_icons(std::optional<std::string> message) { m_icon_failure = std::move(message); }

    [[nodiscard]] const std::vector<std::shared_ptr<WindowRecord>>& windows() const { return m_windows; }
    [[nodiscard]] const std::vector<std::shared_ptr<WebViewRecord>>& web_views() const { return m_web_views; }
    // The last window and web view made, while they are open; else null.
    [[nodiscard]] WindowRecord* open_window() const;
    [[nodiscard]] WebViewRecord* open_web_view() const;

private:
    double m_scale = 1.0;
    std::shared_ptr<WindowChannel> m_channel{};
    std::optional<std::string> m_window_failure{};
    std::optional<std::string> m_web_view_failure{};
    std::optional<std::string> m_icon_failure{};
    WindowId m_next_id = 1;
    std::vector<std::shared_ptr<WindowRecord>> m_windows{};
    std::vector<std::shared_ptr<WebViewRecord>> m_web_views{};
};

class HeadlessMessageBox final : public MessageBox {
public:
    struct Shown {
        std::string title;
        std::string body;
        bool operator==(const Shown&) const = default;
    };

    void show_error(const std::string& title, const std::string& body) override;
    [[nodiscard]] const std::vector<Shown>& shown() const { return m_shown; }

private:
    std::vector<Shown> m_shown{};
};

}  // namespace tamsel::desktop
