#include "tamsel/desktop/startup/signals.hpp"

#include <signal.h>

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

void block_stop_signals() {
    const sigset_t signals = stop_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

StopSignalWatch::StopSignalWatch(std::function<void()> on_stop)
    : m_thread([on_stop = std::move(on_stop)](const std::stop_token& stop) {
          const sigset_t signals = stop_signals();
          // The wait wakes now and then to see whether the watch has ended.
          const timespec wake{0, k_wake_ns};
          while (!stop.stop_requested()) {
              const int signal = sigtimedwait(&signals, nullptr, &wake);
              if (signal <= 0) continue;
              observe::emit_app_stop_signal(signal_word(signal));
              on_stop();
          }
      }) {}

}  // namespace tamsel::desktop::startup
