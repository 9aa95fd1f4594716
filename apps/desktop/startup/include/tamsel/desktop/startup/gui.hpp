#pragma once
// The GUI run: the event loop with the App's presenter (or the preview deck), the tray (none in
// preview), the raise requests of a second copy and the stop signals, turned until the loop ends;
// on the GTK layer where a display is available, else on the headless window layer.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "tamsel/desktop/startup/run.hpp"
#include "tamsel/desktop/window/headless.hpp"
#include "tamsel/desktop/window/window_channel.hpp"

namespace tamsel::desktop::startup {

// What the run is built on; tests keep the toolkit and look at the loop after each turn.
struct HeadlessGui {
    std::shared_ptr<HeadlessToolkit> toolkit = std::make_shared<HeadlessToolkit>();
    std::shared_ptr<platform::Clock> clock = platform::system_clock();
    // Called on the loop's thread after every turn that did not end the loop.
    std::function<void(HeadlessLoop&)> after_turn{};
    // The outside line to the window and the tray, when the environment asks for one.
    std::shared_ptr<WindowChannel> channel{};
};

// Runs the loop until it ends: by a quit, by the update engine's exit request, by closing the
// preview's window, or by a stop signal (SIGINT, SIGTERM, SIGHUP; app.stop_signal), which must be
// blocked on every thread. Gives the program's exit code. Needs the session's presenter.
[[nodiscard]] int run_headless_gui(GuiSession& session, HeadlessGui gui);

enum class WindowLayer : std::uint8_t { Headless = 0, Gtk = 1 };

// "gtk" or "headless" here forces that layer.
inline constexpr const char* k_window_layer_variable = "TAMSEL_WINDOW_LAYER";

struct LayerChoice {
    WindowLayer layer = WindowLayer::Headless;
    bool forced = false;  // the environment asked for it by name
};

// TAMSEL_WINDOW_LAYER when it names a layer; else headless when TAMSEL_WINDOW_CHANNEL asks for the
// test channel; else GTK when DISPLAY or WAYLAND_DISPLAY names a display; else headless.
[[nodiscard]] LayerChoice choose_window_layer(const platform::EnvironmentLookup& environment);

// Whether this build carries the GTK layer.
[[nodiscard]] bool gtk_layer_built();

// Settles what the web view's own processes inherit; called once before any thread starts. Their
// GL driver keeps no shader cache in the home's .cache folder.
void prepare_window_environment();

// The web view of the layer the environment chooses: WebKitGTK's version, or the headless one.
[[nodiscard]] WebViewRuntime desktop_web_view();

// The run on the layer the environment chooses, on the real clock. On the headless layer with the
// window channel that TAMSEL_WINDOW_CHANNEL asks for; a channel asked for that cannot be opened, or
// a GTK layer asked for by name that cannot open its display, ends the run with 1 and the reason on
// standard error. A display chosen but not opened falls back to the headless layer after
// app.step_failed "window_layer".
[[nodiscard]] int run_event_loop(GuiSession& session);

}  // namespace tamsel::desktop::startup
