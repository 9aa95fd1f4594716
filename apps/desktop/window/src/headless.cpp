/*
 * Implements the loop, window, web view and message box in memory, so the program and its tests
 * run without a window system. Each window and web view writes into a record that the toolkit also
 * holds, so what happened can be read even after the object is gone. When a channel is set, titles
 * and scripts go out on it too, and its incoming messages reach the web view's callback as if the
 * page had posted them. Events sent to the loop wait in a shared queue until next_event takes
 * them.
 */
#include "tamsel/desktop/window/headless.hpp"

#include <fmt/format.h>

#include <cstdio>

namespace tamsel::desktop {

// Adds to the queue the condition variable that next_event sleeps on, so that the queue's
// wake_loop ends that wait.
struct HeadlessLoop::Shared final : LoopQueue {
    std::condition_variable wake;

    void wake_loop() override { wake.notify_one(); }
};

namespace {

class HeadlessWindow final : public Window {
public:
    HeadlessWindow(std::shared_ptr<WindowRecord> record, std::shared_ptr<WindowChannel> channel)
        : m_record(std::move(record)), m_channel(std::move(channel)) {
        // The peer learns the first title here, since set_title runs only for later changes.
        if (m_channel) m_channel->send_title(m_record->title);
    }
    // The record outlives the window; clearing open is what makes open_window answer null from now
    // on.
    ~HeadlessWindow() override {
        m_record->open = false;
        m_record->visible = false;
        m_record->focused = false;
    }
    HeadlessWindow(const HeadlessWindow&) = delete;
    HeadlessWindow& operator=(const HeadlessWindow&) = delete;

    [[nodiscard]] WindowId id() const override { return m_record->id; }
    void set_title(const std::string& title) override {
        m_record->title = title;
        if (m_channel) m_channel->send_title(title);
    }
    [[nodiscard]] bool is_visible() const override { return m_record->visible; }
    [[nodiscard]] bool is_minimized() const override { return m_record->minimized; }
    [[nodiscard]] bool is_focused() const override { return m_record->focused; }
    void set_minimized(bool minimized) override { m_record->minimized = minimized; }
    // Counts the request and leaves the focused flag alone, so a request does not by itself make
    // the window the one in front.
    void request_focus() override { ++m_record->focus_requests; }

private:
    std::shared_ptr<WindowRecord> m_record;
    std::shared_ptr<WindowChannel> m_channel;
};

}  // namespace

class HeadlessWebView final : public WebView {
public:
    HeadlessWebView(std::shared_ptr<WebViewRecord> record, std::shared_ptr<WindowChannel> channel)
        : m_record(std::move(record)), m_channel(std::move(channel)) {
        // The channel's peer is the page: its messages come with the page's own origin.
        if (m_channel && m_record->m_attributes.on_message) {
            // The receiver holds its own copy of the callback, not this object or its record,
            // because the channel calls it on its own thread.
            m_channel->on_page_message(
                [on_message = m_record->m_attributes.on_message](const std::string& text) {
                    on_message(std::string(k_page_origin), text);
                });
        }
    }
    ~HeadlessWebView() override {
        // Comes before the callbacks are cleared: once the receiver is replaced, the channel hands
        // no more messages to this web view.
        if (m_channel) m_channel->on_page_message({});
        // The callbacks hold the loop's proxies; a closed web view calls nothing any more.
        m_record->m_alive = false;
        m_record->m_attributes.serve = {};
        m_record->m_attributes.on_message = {};
        m_record->m_attributes.on_page_load = {};
        m_record->m_attributes.allow_navigation = {};
        m_record->m_attributes.allow_new_window = {};
    }
    HeadlessWebView(const HeadlessWebView&) = delete;
    HeadlessWebView& operator=(const HeadlessWebView&) = delete;

    Result<void, std::string> evaluate_script(const std::string& script) override {
        // Recorded and sent before the failure check, so a script that is set to fail still shows
        // up as an attempt.
        m_record->m_scripts.push_back(script);
        if (m_channel) m_channel->send_script(script);
        if (m_record->m_script_failure) return fail(*m_record->m_script_failure);
        return {};
    }

private:
    std::shared_ptr<WebViewRecord> m_record;
    std::shared_ptr<WindowChannel> m_channel;
};

HeadlessLoop::HeadlessLoop(std::shared_ptr<platform::Clock> clock)
    : QueuedLoop(std::move(clock), std::make_shared<Shared>()) {}

// The queue this loop was made with.
HeadlessLoop::Shared& HeadlessLoop::shared() const { return static_cast<Shared&>(queue()); }

// An event already queued is returned even when the deadline has passed: with a deadline of 100
// and the clock at 150, a waiting event still comes out. No value means the deadline came with the
// queue empty.
std::optional<LoopEvent> HeadlessLoop::next_event(LoopInstant deadline) {
    Shared& shared = this->shared();
    std::unique_lock lock(shared.mutex);
    // Checked again after each wait, because a condition variable may wake without cause or before
    // the deadline.
    while (shared.queue.empty() && clock()->monotonic_ms() < deadline) {
        // Waits through the loop's clock, so the wait and the check above go by the same time. The
        // lock is released while waiting, which lets other threads push.
        clock()->wait_until(shared.wake, lock, deadline);
    }
    if (shared.queue.empty()) return std::nullopt;
    LoopEvent next = std::move(shared.queue.front());
    shared.queue.pop_front();
    return next;
}

int HeadlessLoop::run(const LoopHandler& handler) {
    for (;;) {
        // No code means the loop goes on; the first code ends it and becomes the result.
        if (const auto code = run_once(handler)) return *code;
    }
}

void HeadlessLoop::send_window_event(WindowId id, WindowEventKind kind) {
    (void)queue().push(LoopEvent{LoopEvent::Window{id, kind}});
}

void HeadlessLoop::request_reopen() { (void)queue().push(LoopEvent{LoopEvent::Reopen{}}); }

void HeadlessLoop::send_other_event() { (void)queue().push(LoopEvent{LoopEvent::Other{}}); }

// A snapshot: another thread may push as soon as the lock is released.
std::size_t HeadlessLoop::pending() const {
    std::lock_guard lock(queue().mutex);
    return queue().queue.size();
}

// Status 0, which is no HTTP status, tells a closed web view or a missing server from a real
// answer.
PageResponse WebViewRecord::request(const std::string& uri) const {
    if (!m_alive || !m_attributes.serve) return PageResponse{.status = 0};
    return m_attributes.serve(PageRequest{uri});
}

void WebViewRecord::post_message(const std::string& origin, const std::string& body) const {
    if (m_alive && m_attributes.on_message) m_attributes.on_message(origin, body);
}

void WebViewRecord::load(PageLoad phase) const {
    if (m_alive && m_attributes.on_page_load) m_attributes.on_page_load(phase, m_attributes.url);
}

// Refuses when the web view is closed or has no callback, so a URL passes only on an explicit yes.
bool WebViewRecord::navigate(const std::string& url) const {
    return m_alive && m_attributes.allow_navigation && m_attributes.allow_navigation(url);
}

bool WebViewRecord::open_new_window(const std::string& url) const {
    return m_alive && m_attributes.allow_new_window && m_attributes.allow_new_window(url);
}

Result<ToolkitIcon, std::string> HeadlessToolkit::make_icon(icon::RgbaImage image) {
    if (m_icon_failure) return fail(*m_icon_failure);
    // RGBA takes four bytes a pixel, so a 32 pixel icon must have 32 x 32 x 4 = 4096 bytes. Size 0
    // needs its own check, since an empty image would pass the sum with 0 = 0.
    if (image.size == 0 || image.pixels.size() != std::size_t{image.size} * image.size * 4) {
        return fail(fmt::format("the icon's {} bytes are not {} by {} pixels", image.pixels.size(),
                                image.size, image.size));
    }
    return ToolkitIcon{std::move(image)};
}

Result<std::unique_ptr<Window>, std::string> HeadlessToolkit::create_window(
    const WindowAttributes& attributes) {
    // Tested before an id is taken or a record kept, so a failed attempt leaves no trace in the
    // list of windows.
    if (m_window_failure) return fail(*m_window_failure);
    auto record = std::make_shared<WindowRecord>();
    record->id = m_next_id++;
    record->title = attributes.title;
    record->inner_size = attributes.inner_size;
    record->min_inner_size = attributes.min_inner_size;
    if (attributes.window_icon) record->window_icon_size = attributes.window_icon->image.size;
    if (attributes.taskbar_icon) record->taskbar_icon_size = attributes.taskbar_icon->image.size;
    record->focused = true;  // a new window comes up in front
    // The list keeps its own share of the record; the window gets the other one below.
    m_windows.push_back(record);
    return std::unique_ptr<Window>(std::make_unique<HeadlessWindow>(std::move(record), m_channel));
}

Result<std::unique_ptr<WebView>, std::string> HeadlessToolkit::create_web_view(Window&,
                                                                               WebViewAttributes attributes) {
    if (m_web_view_failure) return fail(*m_web_view_failure);
    auto record = std::make_shared<WebViewRecord>(std::move(attributes));
    m_web_views.push_back(record);
    return std::unique_ptr<WebView>(std::make_unique<HeadlessWebView>(std::move(record), m_channel));
}

// Looks at the newest window only: once that is closed the answer is null, even if an older one
// were still open. The pointer is borrowed from the toolkit's list.
WindowRecord* HeadlessToolkit::open_window() const {
    return !m_windows.empty() && m_windows.back()->open ? m_windows.back().get() : nullptr;
}

WebViewRecord* HeadlessToolkit::open_web_view() const {
    return !m_web_views.empty() && m_web_views.back()->alive() ? m_web_views.back().get() : nullptr;
}

// Returns at once, as there is no person to close a dialog; the text is kept and also written to
// stderr.
void HeadlessMessageBox::show_error(const std::string& title, const std::string& body) {
    m_shown.push_back({title, body});
    std::fputs(fmt::format("{}: {}\n", title, body).c_str(), stderr);
}

}  // namespace tamsel::desktop
