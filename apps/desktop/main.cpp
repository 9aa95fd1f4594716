// tamsel-desktop: the tray application that runs the local service in-process.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tamsel/desktop/startup/gui.hpp"
#include "tamsel/desktop/startup/run.hpp"
#include "tamsel/desktop/startup/signals.hpp"
#include "tamsel/platform/process.hpp"
#include "tamsel/platform/thread_group.hpp"
#include "tamsel/sql/log_bridge.hpp"

int main(int argc, char** argv) {
    namespace startup = tamsel::desktop::startup;
    // Before any thread exists, so that every thread inherits the mask and the environment.
    startup::block_stop_signals();
    startup::prepare_window_environment();
    // Before the first database connection: SQLite takes its log callback only then.
    tamsel::sql::install_log_bridge();
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    startup::RunPorts ports;
    if (auto program = tamsel::platform::current_program_path())
        ports.program_path = std::move(program).value();
    else
        ports.program_path_error = program.error().os_error;
    ports.web_view = startup::desktop_web_view;
    ports.gui = startup::run_event_loop;
    const int code = startup::run(args, std::move(ports));
    // The service's stop cancelled its model download; its background jobs get a bounded wait. One
    // still at work then must not have the static destructors run under it, so the program ends
    // without them. The event records were finished inside run; only the standard streams are left
    // to flush.
    constexpr std::chrono::milliseconds background_stop_limit{10'000};
    (void)tamsel::platform::background_threads().stop(background_stop_limit);
    std::fflush(nullptr);
    std::_Exit(code);
}
