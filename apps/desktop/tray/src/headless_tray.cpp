/*
 * Records in memory what a tray would show, so code that drives a tray can run without a
 * notification area. The four toolkit operations first pass through enter, which counts the call
 * and may refuse it; the kept menu, tooltip and icon are written after that, so a refused call
 * leaves the earlier ones in place. Clicks are looked up in the kept menu and handed to the
 * callback.
 */
#include "tamsel/desktop/tray/headless_tray.hpp"

#include <numeric>

namespace tamsel::desktop {
namespace {

// Depth first in menu order. A disabled item is found as well, so the caller has to check the
// flag.
const TrayMenuItem* find_item(const TrayMenu& menu, std::string_view id) {
    for (const auto& item : menu) {
        if (item.kind == TrayMenuItem::Kind::Action && item.id == id) {
            return &item;
        }
        if (item.kind == TrayMenuItem::Kind::Submenu) {
            if (const auto* child = find_item(item.children, id)) {
                return child;
            }
        }
    }
    return nullptr;
}

}  // namespace

HeadlessTray::HeadlessTray(std::function<void(TrayAction)> on_action) : m_on_action(std::move(on_action)) {}

// The count goes up before the outcome is known, so refused calls count too. A failure set through
// fail wins over the missing-tray error.
std::optional<std::string> HeadlessTray::enter(Operation operation) {
    const auto index = static_cast<std::size_t>(operation);
    ++m_calls[index];
    if (m_failures[index]) {
        return m_failures[index];
    }
    if (operation != Operation::Create && !m_created) {
        return std::string("the tray icon does not exist");
    }
    return std::nullopt;
}

Result<void, std::string> HeadlessTray::create(const TrayMenu& menu, const std::string& tooltip,
                                               const icon::RgbaImage& icon) {
    if (auto failure = enter(Operation::Create)) {
        // Qualified because the member fail hides the free function here.
        return tamsel::fail(std::move(*failure));
    }
    m_created = true;
    m_menu = menu;
    m_tooltip = tooltip;
    m_icon = icon;
    return {};
}

Result<void, std::string> HeadlessTray::set_menu(const TrayMenu& menu) {
    if (auto failure = enter(Operation::SetMenu)) {
        return tamsel::fail(std::move(*failure));
    }
    m_menu = menu;
    return {};
}

Result<void, std::string> HeadlessTray::set_icon(const icon::RgbaImage& icon) {
    if (auto failure = enter(Operation::SetIcon)) {
        return tamsel::fail(std::move(*failure));
    }
    m_icon = icon;
    return {};
}

Result<void, std::string> HeadlessTray::set_tooltip(const std::string& tooltip) {
    if (auto failure = enter(Operation::SetTooltip)) {
        return tamsel::fail(std::move(*failure));
    }
    m_tooltip = tooltip;
    return {};
}

// The message stays in force for later calls until it is replaced or cleared.
void HeadlessTray::fail(Operation operation, std::optional<std::string> message) {
    m_failures[static_cast<std::size_t>(operation)] = std::move(message);
}

std::size_t HeadlessTray::calls(Operation operation) const {
    return m_calls[static_cast<std::size_t>(operation)];
}

std::size_t HeadlessTray::total_calls() const {
    return std::accumulate(m_calls.begin(), m_calls.end(), std::size_t{0});
}

bool HeadlessTray::click_menu(std::string_view id) {
    const auto* item = m_created ? find_item(m_menu, id) : nullptr;
    const auto action = tray_action_from_id(id);
    if (item == nullptr || !item->enabled || !action) {
        return false;
    }
    // The click is answered with true even when no callback was given.
    if (m_on_action) {
        m_on_action(*action);
    }
    return true;
}

void HeadlessTray::click_icon() {
    if (m_created && m_on_action) {
        m_on_action(TrayAction::Open);
    }
}

}  // namespace tamsel::desktop
