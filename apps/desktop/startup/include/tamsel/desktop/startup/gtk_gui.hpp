#pragma once
// The GUI run on the GTK layer (only in a build that carries it): the same loop as on the headless
// layer with a GTK window and WebKitGTK view, the tray as a status notifier item whose icon files go
// into the data folder's "tray" folder, and toasts as desktop notifications with the logo in the
// data folder.

#include <functional>
#include <memory>

#include "tamsel/desktop/gtk/gtk_layer.hpp"
#include "tamsel/desktop/startup/run.hpp"

namespace tamsel::desktop::startup {

// What a test sees of the run after each turn.
struct GtkGuiParts {
    gtk::GtkLoop& loop;
    gtk::GtkToolkit& toolkit;
    gtk::StatusNotifierTray* tray;  // none in preview or without a data folder
};

struct GtkGui {
    std::shared_ptr<platform::Clock> clock = platform::system_clock();
    // Called on the loop's thread after every turn that did not end the loop.
    std::function<void(GtkGuiParts&)> after_turn{};
};

inline constexpr std::string_view k_tray_folder_name = "tray";

// Runs the loop until it ends, as run_headless_gui does. The display must be open (open_display).
[[nodiscard]] int run_gtk_gui(GuiSession& session, GtkGui gui);

}  // namespace tamsel::desktop::startup
