#pragma once
// A line to the headless window for an outside test, so that a real browser can stand in for the
// web view and a test for the person at the tray. It is off unless TAMSEL_WINDOW_CHANNEL names a
// socket path; the program then listens there on a Unix-domain socket that only its user may open,
// in a folder that is the user's own and closed to everyone else, and serves one peer of the same
// user at a time. Each line is one JSON object.
//   out: {"script":"..."} each script the window's page is given, as it is given;
//        {"title":"..."} the window's title; {"tray":{"tooltip":"...","menu":[...]}} the tray's menu.
//   in:  {"page_message":"..."} a message the page posts; {"tray_choice":"<menu id>"} a click on a
//        menu item.
// Lines sent before a peer connects are kept for it, so that it sees the window from its start.
// A line that is not one of these, or that nothing takes now, is ignored with one event
// ui.message_ignored.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tamsel/core/result.hpp"
#include "tamsel/desktop/tray/tray.hpp"
#include "tamsel/platform/folders.hpp"

namespace tamsel::desktop {

inline constexpr const char* k_window_channel_variable = "TAMSEL_WINDOW_CHANNEL";

class WindowChannel {
public:
    using Receiver = std::function<void(const std::string&)>;

    // Listens at `path`, which must not exist yet.
    [[nodiscard]] static Result<std::shared_ptr<WindowChannel>, std::string> listen(
        const std::filesystem::path& path);
    ~WindowChannel();
    WindowChannel(const WindowChannel&) = delete;
    WindowChannel& operator=(const WindowChannel&) = delete;

    void send_script(std::string_view script);
    void send_title(std::string_view title);
    void send_tray(const TrayMenu& menu, std::string_view tooltip);

    // Where incoming texts go; called on the channel's own thread, never after the receiver was
    // replaced (an empty receiver drops what comes).
    void on_page_message(Receiver receiver);
    void on_tray_choice(Receiver receiver);

    struct State;

private:
    explicit WindowChannel(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

// The channel the environment asks for: none when the variable is not set.
[[nodiscard]] Result<std::shared_ptr<WindowChannel>, std::string> open_window_channel(
    const platform::EnvironmentLookup& environment);

// The tray a channel's peer sees and clicks: each menu and tooltip goes to `inner` and out on the
// channel; a choice of an enabled action item of the menu shown last is handed to `on_action`,
// any other choice is ignored with ui.message_ignored.
class ChannelTray final : public TrayToolkit {
public:
    ChannelTray(std::shared_ptr<TrayToolkit> inner, std::shared_ptr<WindowChannel> channel,
                std::function<void(TrayAction)> on_action);
    ~ChannelTray() override;
    ChannelTray(const ChannelTray&) = delete;
    ChannelTray& operator=(const ChannelTray&) = delete;

    Result<void, std::string> create(const TrayMenu& menu, const std::string& tooltip,
                                     const icon::RgbaImage& icon) override;
    Result<void, std::string> set_menu(const TrayMenu& menu) override;
    Result<void, std::string> set_icon(const icon::RgbaImage& icon) override;
    Result<void, std::string> set_tooltip(const std::string& tooltip) override;

    struct Shown;

private:
    std::shared_ptr<TrayToolkit> m_inner;
    std::shared_ptr<WindowChannel> m_channel;
    std::shared_ptr<Shown> m_shown;
};

}  // namespace tamsel::desktop
