#pragma once
// What the event loop drives: the component that turns the application state into the page's view
// model and the tray's model, and that takes the person's clicks. The loop never looks inside it.
// Every operation is called on the loop's thread only; the loop owns the presenter.

#include <cstdint>
#include <optional>
#include <string>

#include "tamsel/desktop/tray/tray.hpp"

namespace tamsel::desktop {

// What a tray or menu action asks of the loop.
enum class TrayAnswer : std::uint8_t { Handled = 0, ShowWindow = 1, Quit = 2 };

// Which toast the presenter wants shown.
enum class NotificationKind : std::uint8_t { OnHold = 0, NotProtected = 1, None = 2 };

class Presenter {
public:
    virtual ~Presenter() = default;

    // Periodic work, once per wake-up of the loop.
    virtual void tick() = 0;
    // The current view model as JSON text.
    virtual std::string view_model_json() = 0;
    virtual TrayModel tray_model() = 0;
    // One message from the page, unchanged.
    virtual void page_message(const std::string& text) = 0;
    virtual void window_focused() = 0;
    virtual TrayAnswer tray_action(TrayAction action) = 0;
    virtual bool show_window_at_start() = 0;
    // A suffix for the window title.
    virtual std::optional<std::string> title_label() = 0;
    // Read-once: None after the first read until a new cause.
    virtual NotificationKind take_notification() = 0;
    // Read-once: whether the shown toast is to be withdrawn.
    virtual bool take_withdraw() = 0;
    // Whether the program is to quit now.
    virtual bool quit_requested() = 0;
};

}  // namespace tamsel::desktop
