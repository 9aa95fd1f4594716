/*
 * A presenter that notes each call by name in `calls` and answers from fields a test sets
 * beforehand. What it is handed is kept too, page texts in `messages` and tray choices in
 * `actions`. The notification, withdraw and quit answers are used up by reading them, while the
 * others stay until the test changes them.
 */
#include "tamsel/desktop/window/testing/recording_presenter.hpp"

#include <utility>

namespace tamsel::desktop {

// Every action but Open and Quit falls to the default and counts as handled.
TrayAnswer recorded_tray_answer(TrayAction action) {
    switch (action) {
        case TrayAction::Open:
            return TrayAnswer::ShowWindow;
        case TrayAction::Quit:
            return TrayAnswer::Quit;
        default:
            return TrayAnswer::Handled;
    }
}

void RecordingPresenter::tick() { calls.emplace_back("tick"); }

std::string RecordingPresenter::view_model_json() {
    calls.emplace_back("view_model_json");
    return view_model;
}

TrayModel RecordingPresenter::tray_model() {
    calls.emplace_back("tray_model");
    return tray;
}

void RecordingPresenter::page_message(const std::string& text) {
    calls.emplace_back("page_message");
    messages.push_back(text);
}

void RecordingPresenter::window_focused() { calls.emplace_back("window_focused"); }

TrayAnswer RecordingPresenter::tray_action(TrayAction action) {
    calls.emplace_back("tray_action");
    actions.push_back(action);
    return recorded_tray_answer(action);
}

bool RecordingPresenter::show_window_at_start() {
    calls.emplace_back("show_window_at_start");
    return window_at_start;
}

std::optional<std::string> RecordingPresenter::title_label() {
    calls.emplace_back("title_label");
    return label;
}

NotificationKind RecordingPresenter::take_notification() {
    calls.emplace_back("take_notification");
    // With a kind set, the first call returns it and the next returns None, so one notification is
    // not taken twice.
    return std::exchange(notification, NotificationKind::None);
}

bool RecordingPresenter::take_withdraw() {
    calls.emplace_back("take_withdraw");
    return std::exchange(withdraw, false);
}

bool RecordingPresenter::quit_requested() {
    calls.emplace_back("quit_requested");
    return std::exchange(quit, false);
}

}  // namespace tamsel::desktop
