#pragma once
// A presenter that answers from settable values and records every call: the loop runs on it where
// no application presenter is wired, and tests drive the loop with it. Its view model is "null"
// until set. Notifications, withdrawals and quit requests are read once, like the application's.

#include <optional>
#include <string>
#include <vector>

#include "tamsel/desktop/window/presenter.hpp"

namespace tamsel::desktop {

class RecordingPresenter final : public Presenter {
public:
    void tick() override;
    std::string view_model_json() override;
    TrayModel tray_model() override;
    void page_message(const std::string& text) override;
    void window_focused() override;
    TrayAnswer tray_action(TrayAction action) override;
    bool show_window_at_start() override;
    std::optional<std::string> title_label() override;
    NotificationKind take_notification() override;
    bool take_withdraw() override;
    bool quit_requested() override;

    // The answers.
    std::string view_model = "null";
    TrayModel tray{};
    bool window_at_start = true;
    std::optional<std::string> label{};
    NotificationKind notification = NotificationKind::None;
    bool withdraw = false;
    bool quit = false;

    // What was asked: the operations' names in call order, and the arguments.
    std::vector<std::string> calls{};
    std::vector<std::string> messages{};
    std::vector<TrayAction> actions{};
};

// Open shows the window, quit quits, every other action is handled.
[[nodiscard]] TrayAnswer recorded_tray_answer(TrayAction action);

}  // namespace tamsel::desktop
