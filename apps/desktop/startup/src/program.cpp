#include "tamsel/desktop/startup/program.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tamsel/desktop/startup/gui.hpp"
#include "tamsel/desktop/startup/signals.hpp"
#include "tamsel/inference/runtime.hpp"
#include "tamsel/platform/folders.hpp"
#include "tamsel/platform/process.hpp"
#include "tamsel/platform/thread_group.hpp"
#include "tamsel/sql/log_bridge.hpp"

namespace tamsel::desktop::startup {

void program_main(int argc, char** argv, const SourcesAfterSetup& sources_after_setup) {
    platform::configure_process_heap();
    platform::keep_new_files_private();
    // Before any thread exists, so that every thread inherits the mask and the environment.
    block_stop_signals();
    prepare_window_environment();
    // Inherited by the inference host too.
    inference::keep_runtime_telemetry_off();
    // Before the first database connection: SQLite takes its log callback only then.
    sql::install_log_bridge();
    RunPorts ports;
    if (sources_after_setup) {
        std::optional<service::ServiceSources> sources = sources_after_setup();
        if (!sources) {
            std::fflush(nullptr);
            std::_Exit(k_exit_usage);
        }
        ports.sources = std::move(*sources);
    }
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (auto program = platform::current_program_path())
        ports.program_path = std::move(program).value();
    else
        ports.program_path_error = program.error().os_error;
    ports.web_view = desktop_web_view;
    ports.gui = run_event_loop;
    const int code = run(args, std::move(ports));
    // The service's stop cancelled its model download; its background jobs get a bounded wait. One
    // still at work then must not have the static destructors run under it, so the program ends
    // without them. The event records were finished inside run; only the standard streams are left
    // to flush.
    constexpr std::chrono::milliseconds background_stop_limit{10'000};
    (void)platform::background_threads().stop(background_stop_limit);
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace tamsel::desktop::startup
