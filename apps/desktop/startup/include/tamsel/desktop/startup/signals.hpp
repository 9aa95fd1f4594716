#pragma once
// The stop requests of the system (SIGINT, SIGTERM, SIGHUP): blocked on every thread from the start
// of main, so that no thread is killed by one, and taken in order by the waiting run.

#include "tamsel/desktop/startup/run.hpp"

namespace tamsel::desktop::startup {

// Blocks the stop signals on the calling thread and so on every thread it starts afterwards.
void block_stop_signals();

// Waits for a stop signal (emitting app.stop_signal) and takes a raise request at every wake-up,
// each 500 ms; the run headless of a window. Also ends when the update engine asks the program to
// quit for the updater. Gives 0.
int wait_for_stop(GuiSession& session);

}  // namespace tamsel::desktop::startup
