#include "tamsel/desktop/startup/signals.hpp"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <utility>

#include "tamsel/observe/events.hpp"

namespace tamsel::desktop::startup {

namespace {

constexpr long k_wake_ns = 100'000'000;

sigset_t stop_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}

std::string_view signal_word(int signal) {
    switch (signal) {
        case SIGINT:
            return "sigint";
        case SIGTERM:
            return "sigterm";
        default:
            return "sighup";
    }
}

}  // namespace

namespace {

// A stop signal that reached a thread which does not block it: a library may start threads of its
// own before main (the web view's script engine does), and those would be killed by one.
std::atomic<int> g_caught{0};

void catch_stop(int signal) { g_caught.store(signal, std::memory_order_relaxed); }

}  // namespace

void block_stop_signals() {
    const sigset_t signals = stop_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    struct sigaction action {};
    action.sa_handler = catch_stop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

StopSignalWatch::StopSignalWatch(std::function<void()> on_stop)
    : m_thread([on_stop = std::move(on_stop)](const std::stop_token& stop) {
          const sigset_t signals = stop_signals();
          // The wait wakes now and then to see whether the watch has ended.
          const timespec wake{0, k_wake_ns};
          while (!stop.stop_requested()) {
              int signal = sigtimedwait(&signals, nullptr, &wake);
              if (signal <= 0) signal = g_caught.exchange(0, std::memory_order_relaxed);
              if (signal <= 0) continue;
              observe::emit_app_stop_signal(signal_word(signal));
              on_stop();
          }
      }) {}

}  // namespace tamsel::desktop::startup
