#pragma once
// The tray toolkit of a machine without a notification area: it keeps what the tray was asked to
// show (menu texts, ids, enabled flags, tooltip, icon pixels), counts the calls of each operation,
// and takes clicks: a menu click posts the item's action, an icon click posts "open". Tests can
// make creation and each update operation fail.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "tamsel/desktop/tray/tray.hpp"

namespace tamsel::desktop {

class HeadlessTray final : public TrayToolkit {
public:
    enum class Operation : std::uint8_t { Create = 0, SetMenu = 1, SetIcon = 2, SetTooltip = 3 };

    // Receives the action of each click; the event loop posts it as Tray(action).
    explicit HeadlessTray(std::function<void(TrayAction)> on_action = {});

    Result<void, std::string> create(const TrayMenu& menu, const std::string& tooltip,
                                     const icon::RgbaImage& icon) override;
    Result<void, std::string> set_menu(const TrayMenu& menu) override;
    Result<void, std::string> set_icon(const icon::RgbaImage& icon) override;
    Result<void, std::string> set_tooltip(const std::string& tooltip) override;

    // From now on the operation fails with `message` (none: it works again).
    void fail(Operation operation, std::optional<std::string> message);

    [[nodiscard]] std::size_t calls(Operation operation) const;
    [[nodiscard]] std::size_t total_calls() const;
    [[nodiscard]] bool created() const { return m_created; }
    [[nodiscard]] const TrayMenu& menu() const { return m_menu; }
    [[nodiscard]] const std::string& tooltip() const { return m_tooltip; }
    [[nodiscard]] const icon::RgbaImage& icon() const { return m_icon; }

    // A click on the menu item of that id (also inside a submenu). Only an enabled action item of a
    // known id posts; answers whether it did.
    bool click_menu(std::string_view id);
    // A click on the icon opens the window.
    void click_icon();

private:
    std::optional<std::string> enter(Operation operation);

    std::function<void(TrayAction)> m_on_action;
    std::array<std::size_t, 4> m_calls{};
    std::array<std::optional<std::string>, 4> m_failures{};
    bool m_created = false;
    TrayMenu m_menu{};
    std::string m_tooltip{};
    icon::RgbaImage m_icon{};
};

}  // namespace tamsel::desktop
