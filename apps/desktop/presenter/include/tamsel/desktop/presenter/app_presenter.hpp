#pragma once
// The App as the event loop's presenter: the loop's wake-ups refresh the status at most every
// 500 ms, its page messages, window focus and tray choices become the App's commands, and the
// window's document and the tray's model are made afresh from the App on every ask.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "tamsel/desktop/app/app.hpp"
#include "tamsel/desktop/app/app_command.hpp"
#include "tamsel/desktop/app/protection.hpp"
#include "tamsel/desktop/tray/tray.hpp"
#include "tamsel/desktop/window/presenter.hpp"
#include "tamsel/i18n/catalog.hpp"

namespace tamsel::desktop {

// The App's command for a tray action: pausing, resuming, the recovery for fix and installing the
// update. Open and quit are the event loop's own and have none.
[[nodiscard]] std::optional<AppCommand> tray_action_command(TrayAction action);

// The tray's model of the App's shown protection.
[[nodiscard]] inline TrayModel status_presentation(const ProtectionView& view,
                                                   std::span<const std::string> browsers,
                                                   const i18n::Catalog& catalog) {
    return status_presentation(view.kind, view.remaining_secs, view.fault, browsers, catalog);
}

// The shortest time between two status refreshes of the wake-ups.
inline constexpr Instant k_status_check_ms = 500;

class AppPresenter final : public Presenter {
public:
    explicit AppPresenter(App app) : m_app(std::move(app)) {}

    // Refreshes unless the last refresh is less than 500 ms ago (or the clock reads earlier).
    void tick() override;
    std::string view_model_json() override;
    // With the update entry beside "open" while an installer is ready.
    TrayModel tray_model() override;
    void page_message(const std::string& text) override;
    // Rescans the browsers when the last scan is 2 seconds old.
    void window_focused() override;
    // Open and fix show the window, quit ends the loop; the others are handled here.
    TrayAnswer tray_action(TrayAction action) override;
    // While onboarding is open.
    bool show_window_at_start() override;
    std::optional<std::string> title_label() override { return std::nullopt; }
    NotificationKind take_notification() override;
    bool take_withdraw() override;
    // Once after the update engine handed over to the updater.
    bool quit_requested() override;

    [[nodiscard]] App& app() { return m_app; }
    [[nodiscard]] const App& app() const { return m_app; }

private:
    App m_app;
};

}  // namespace tamsel::desktop
