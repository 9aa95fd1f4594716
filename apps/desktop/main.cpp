// tamsel-desktop: the tray application that runs the local service in-process.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tamsel/desktop/startup/gui.hpp"
#include "tamsel/desktop/startup/run.hpp"
#include "tamsel/desktop/startup/signals.hpp"
#include "tamsel/platform/process.hpp"
#include "tamsel/sql/log_bridge.hpp"

int main(int argc, char** argv) {
    namespace startup = tamsel::desktop::startup;
    // Before any thread exists, so that every thread inherits the mask.
    startup::block_stop_signals();
    // Before the first database connection: SQLite takes its log callback only then.
    tamsel::sql::install_log_bridge();
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    startup::RunPorts ports;
    if (auto program = tamsel::platform::current_program_path())
        ports.program_path = std::move(program).value();
    else
        ports.program_path_error = program.error().os_error;
    ports.gui = startup::run_event_loop;
    const int code = startup::run(args, std::move(ports));
    // The service's background jobs (a model download among them) run on detached threads and may
    // still be at work: the static destructors must not run under them. The event records were
    // finished inside run; only the standard streams are left to flush.
    std::fflush(nullptr);
    std::_Exit(code);
}
