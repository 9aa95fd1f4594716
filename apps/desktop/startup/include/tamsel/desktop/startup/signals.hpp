#pragma once
// The stop requests of the system (SIGINT, SIGTERM, SIGHUP): blocked on every thread from the start
// of main, so that no thread is killed by one, and taken in order by a thread of their own.

#include <functional>
#include <thread>

namespace tamsel::desktop::startup {

// Blocks the stop signals on the calling thread and so on every thread it starts afterwards; one
// that still reaches a thread started before (by a library) is kept for the watch below.
void block_stop_signals();

// A thread that takes the stop signals while it lives: each one is emitted as app.stop_signal and
// handed to `on_stop`, on that thread. Its end stops and joins the thread.
class StopSignalWatch {
public:
    explicit StopSignalWatch(std::function<void()> on_stop);
    ~StopSignalWatch() = default;
    StopSignalWatch(const StopSignalWatch&) = delete;
    StopSignalWatch& operator=(const StopSignalWatch&) = delete;

private:
    std::jthread m_thread;
};

}  // namespace tamsel::desktop::startup
