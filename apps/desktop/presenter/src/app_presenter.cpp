/*
 * Translates between the event loop and the App: wake-ups, page messages, focus and tray choices
 * go in as refreshes or commands, and documents, tray models and one-time signals come out. It
 * keeps no state besides the App, so each answer reflects the App at the time of the ask.
 */
#include "tamsel/desktop/presenter/app_presenter.hpp"

#include "tamsel/desktop/app/view_model_builder.hpp"
#include "tamsel/i18n/catalog.hpp"
#include "tamsel/views/view_model.hpp"

namespace tamsel::desktop {

std::optional<AppCommand> tray_action_command(TrayAction action) {
    namespace in = views::intents;
    switch (action) {
        case TrayAction::Pause5m:
            return in::Pause{.duration = control::PauseChoice::FiveMinutes};
        case TrayAction::Pause30m:
            return in::Pause{.duration = control::PauseChoice::ThirtyMinutes};
        case TrayAction::Pause1h:
            return in::Pause{.duration = control::PauseChoice::OneHour};
        case TrayAction::PauseUntilResumed:
            return in::Pause{.duration = control::PauseChoice::UntilResumed};
        case TrayAction::Resume:
            return in::Resume{};
        case TrayAction::Fix:
            return in::RunRecovery{};
        case TrayAction::Update:
            return in::InstallUpdate{};
        case TrayAction::Open:
        // Without a command, tray_action leaves the App untouched and only returns its answer to
        // the loop.
        case TrayAction::Quit:
            break;
    }
    return std::nullopt;
}

void AppPresenter::tick() {
    const std::optional<Instant> last = m_app.last_refresh();
    const Instant now = m_app.now();
    // The first tick refreshes at once if there was no refresh before. After one at 1000, a tick
    // at 1499 does nothing and one at 1500 refreshes. Testing for an earlier clock first keeps the
    // subtraction from going below zero.
    if (last && (now < *last || now - *last < k_status_check_ms)) return;
    m_app.refresh_status();
}

std::string AppPresenter::view_model_json() { return views::write_view_model(build_view_model(m_app)); }

TrayModel AppPresenter::tray_model() {
    const std::vector<std::string> names = sorted_browser_names(m_app.summary().connections);
    TrayModel model = status_presentation(m_app.protection_state_now(), names, i18n::embedded_catalog());
    // The handle may be null. An update that is merely available adds no entry; the kind must be
    // Ready.
    if (const auto& handle = m_app.update_handle();
        handle && handle->status().status.kind == update::UpdateStatusKind::Ready)
        model = tray_items_with_update(std::move(model));
    return model;
}

void AppPresenter::page_message(const std::string& text) { m_app.handle_page_message(text); }

void AppPresenter::window_focused() { m_app.handle_intent(commands::WindowFocused{}); }

TrayAnswer AppPresenter::tray_action(TrayAction action) {
    // The command runs before the answer is returned, so for Fix the recovery has been asked for
    // by the time the window is shown.
    if (const std::optional<AppCommand> command = tray_action_command(action)) m_app.handle_intent(*command);
    switch (action) {
        case TrayAction::Open:
        case TrayAction::Fix:
            return TrayAnswer::ShowWindow;
        case TrayAction::Quit:
            return TrayAnswer::Quit;
        default:
            return TrayAnswer::Handled;
    }
}

bool AppPresenter::show_window_at_start() { return m_app.onboarding_open(); }

NotificationKind AppPresenter::take_notification() {
    // Taking clears the App's pending kind, so a caller that drops the result loses that
    // notification.
    switch (m_app.take_fired_kind()) {
        case FiredKind::OnHold:
            return NotificationKind::OnHold;
        case FiredKind::NotProtected:
            return NotificationKind::NotProtected;
        case FiredKind::None:
            break;
    }
    return NotificationKind::None;
}

bool AppPresenter::take_withdraw() { return m_app.take_protection_back(); }

bool AppPresenter::quit_requested() {
    const auto& handle = m_app.update_handle();
    // Without an update handle the answer is false. The take resets the request, so the loop must
    // act on the first true.
    return handle && handle->take_exit_request();
}

}  // namespace tamsel::desktop
