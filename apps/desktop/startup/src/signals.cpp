#include "tamsel/desktop/startup/signals.hpp"

#include <signal.h>

#include <cerrno>
#include <ctime>

#include "tamsel/desktop/app.hpp"
#include "tamsel/desktop/raise_request.hpp"
#include "tamsel/observe/events.hpp"

namespace tamsel::desktop::startup {

namespace {

constexpr long k_wake_ns = 500'000'000;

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

int wait_for_stop(GuiSession& session) {
    const sigset_t signals = stop_signals();
    const timespec wake{0, k_wake_ns};
    for (;;) {
        const int signal = sigtimedwait(&signals, nullptr, &wake);
        if (signal > 0) {
            observe::emit_app_stop_signal(signal_word(signal));
            return k_exit_ok;
        }
        if (session.config) consume_raise_request(*session.config);
        // After a hand-off the updater waits for this program to let go of its lock.
        if (const auto& updates = session.app.update_handle(); updates && updates->take_exit_request())
            return k_exit_ok;
    }
}

}  // namespace tamsel::desktop::startup
