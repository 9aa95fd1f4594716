// tamsel-desktop: the tray application that runs the local service in-process.

#include <string>
#include <vector>

#include "tamsel/desktop/startup/run.hpp"
#include "tamsel/desktop/startup/signals.hpp"

int main(int argc, char** argv) {
    namespace startup = tamsel::desktop::startup;
    // Before any thread exists, so that every thread inherits the mask.
    startup::block_stop_signals();
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    startup::RunPorts ports;
    ports.program_path = startup::own_program_path();
    ports.gui = startup::wait_for_stop;
    return startup::run(args, std::move(ports));
}
