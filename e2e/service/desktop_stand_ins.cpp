// tamsel-desktop as the end-to-end tests run it over the stand-in models, the loopback model server
// and the loopback resolver (stand_in_world.hpp): the same program, so that its models can be
// downloaded and loaded here, and the inference host beside it started.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "stand_in_world.hpp"
#include "tamsel/desktop/startup/gui.hpp"
#include "tamsel/desktop/startup/run.hpp"
#include "tamsel/desktop/startup/signals.hpp"
#include "tamsel/platform/process.hpp"

int main(int argc, char** argv) {
    namespace startup = tamsel::desktop::startup;
    // Before the servers' threads start, so that every thread inherits the mask.
    startup::block_stop_signals();
    tamsel::e2e::StandInWorld world;
    if (!world.ready()) return 2;
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    startup::RunPorts ports;
    if (auto program = tamsel::platform::current_program_path())
        ports.program_path = std::move(program).value();
    else
        ports.program_path_error = program.error().os_error;
    ports.gui = startup::run_event_loop;
    ports.sources = world.sources();
    const int code = startup::run(args, std::move(ports));
    std::fflush(nullptr);
    std::_Exit(code);
}
