#pragma once
// The GUI run on the headless window layer: the event loop with the App's presenter (or the preview
// deck), the tray (none in preview), the raise requests of a second copy and the stop signals, turned
// until the loop ends.

#include <functional>
#include <memory>

#include "tamsel/desktop/headless.hpp"
#include "tamsel/desktop/startup/run.hpp"
#include "tamsel/desktop/window_channel.hpp"

namespace tamsel::desktop::startup {

// What the run is built on; tests keep the toolkit and look at the loop after each turn.
struct HeadlessGui {
    std::shared_ptr<HeadlessToolkit> toolkit = std::make_shared<HeadlessToolkit>();
    std::shared_ptr<LoopClock> clock = system_loop_clock();
    // Called on the loop's thread after every turn that did not end the loop.
    std::function<void(HeadlessLoop&)> after_turn{};
    // The outside line to the window and the tray, when the environment asks for one.
    std::shared_ptr<WindowChannel> channel{};
};

// Runs the loop until it ends: by a quit, by the update engine's exit request, by closing the
// preview's window, or by a stop signal (SIGINT, SIGTERM, SIGHUP; app.stop_signal), which must be
// blocked on every thread. Gives the program's exit code. Needs the session's presenter.
[[nodiscard]] int run_headless_gui(GuiSession& session, HeadlessGui gui);

// The run above on the real clock, with the window channel that TAMSEL_WINDOW_CHANNEL asks for; a
// channel asked for that cannot be opened ends the run with 1 and the reason on standard error.
[[nodiscard]] int run_event_loop(GuiSession& session);

}  // namespace tamsel::desktop::startup
