/*
 * Answers the support modes, which print to the output port and return an exit code without
 * opening a window. The self-check, startup and browser modes build the system services from the
 * run's context; the connections mode reads the database in the data folder instead. Failures are
 * recorded as events as well as shown. run_parsed calls at most one of these modes in a run, after
 * it has settled the folders and tried to start the event records.
 */
#include "one_shot.hpp"

#include <fmt/format.h>
#include <fmt/std.h>

#include "tamsel/api/config.hpp"
#include "tamsel/desktop/app/connections_report.hpp"
#include "tamsel/desktop/startup/wiring.hpp"
#include "tamsel/inference/runtime.hpp"
#include "tamsel/observe/events.hpp"

namespace tamsel::desktop::startup {

namespace {

constexpr std::string_view k_no_registry = "no per-user folder holds the registration";

void print_line(const RunContext& context, std::string_view line) {
    fmt::print(context.ports.out, "{}\n", line);
}

// Puts the same text in the event records and on the output, so the two can be matched. The ok
// flag only marks the record; self_check works out its exit code separately.
void check_line(const RunContext& context, bool ok, const std::string& line) {
    observe::emit_app_self_check(ok, line);
    print_line(context, line);
}

}  // namespace

int self_check(RunContext& context) {
    // program_dir is empty when the program's own path is unknown; the message then names the
    // library's place in general terms.
    const auto library = runtime_library(context.ports.environment, context.program_dir);
    // What to set says where the library may come from: the variable, or the installation's folder.
    check_line(context, library.has_value(),
               library ? fmt::format("self-check: onnx runtime library: {}", library->string())
                       : fmt::format("self-check: onnx runtime library: MISSING (set TAMSEL_ORT_DYLIB to the "
                                     "library's absolute path, or install libonnxruntime.so.1 as {})",
                                     context.program_dir.empty()
                                         ? std::string("lib/tamsel/libonnxruntime.so.1 of the installation")
                                         : inference::installed_runtime_library(context.program_dir).string()));
    // The models run in this process or in the host it starts, which inherits the environment.
    const bool telemetry_off = inference::runtime_telemetry_off();
    check_line(context, telemetry_off,
               telemetry_off ? std::string("self-check: onnx runtime telemetry: off")
                             : fmt::format("self-check: onnx runtime telemetry: ON ({} is not 1)",
                                           inference::kRuntimeTelemetryVariable));
    const WebViewRuntime web_view = context.ports.web_view();
    check_line(context, web_view.version.has_value(),
               web_view.version ? fmt::format("self-check: web view runtime: {}", *web_view.version)
                                : fmt::format("self-check: web view runtime: MISSING ({})", web_view.error));
    check_line(
        context, true,
        fmt::format("self-check: log mode: {}", observe::development_run() ? "development" : "installed"));
    const SystemServices services = system_services(context);
    // A null startup means there is no registration to read. It is reported like a failed read,
    // with a reason of its own.
    if (services.startup) {
        auto state = services.startup->read();
        check_line(context, state.has_value(),
                   state ? fmt::format("self-check: start with the computer: {} {}",
                                       services.startup_value_name, shell::state_text(*state))
                         : fmt::format("self-check: start with the computer: UNREADABLE ({})",
                                       shell::to_string(state.error())));
    } else {
        check_line(context, false,
                   fmt::format("self-check: start with the computer: UNREADABLE ({})", k_no_registry));
    }
    // An unreadable registration is printed but does not fail the check: with the library and the
    // web view found and telemetry off, the result is still k_exit_ok.
    return library && telemetry_off && web_view.version ? k_exit_ok : k_exit_failure;
}

int list_connections(RunContext& context) {
    if (!context.folders.data) {
        constexpr std::string_view text = "no per-user data directory is available";
        observe::emit_app_failed("connections_report",
                                 observe::cause_from_display("connections", "unreadable", std::string(text)));
        // message prints nothing while messages_to_stderr is off, so the event above may be the
        // only trace of this failure.
        context.message(text);
        return k_exit_failure;
    }
    const std::int64_t now_ms = context.ports.clock->unix_ms();
    // Whole seconds, rounded down: 1999 ms gives 1. A clock at or before the epoch gives 0, where
    // casting a negative value would wrap to a huge number.
    const auto now = static_cast<std::uint64_t>(now_ms > 0 ? now_ms / 1000 : 0);
    const ConnectionsReportOutput output =
        run_connections_report(api::database_path(*context.folders.data), now);
    // Lines already collected are printed even when the report also carries an error.
    for (const std::string& line : output.lines) print_line(context, line);
    if (output.error) context.message(*output.error);
    return output.exit_code;
}

// Makes the requested change, if there is one, and then reads the registration back, so the
// printed state is the one now stored and not merely the one asked for.
int startup_mode(RunContext& context) {
    const SystemServices services = system_services(context);
    const std::string& name = services.startup_value_name;
    const StartupAction action = context.options.startup;
    // Gives back the exit code as well as reporting, so each failing step can end the mode in one
    // return statement.
    const auto failed = [&](std::string_view operation, const std::string& error) {
        observe::emit_app_startup_failed(operation,
                                         observe::cause_from_display("registry", operation, error));
        print_line(context, fmt::format("startup: {} FAILED ({})", name, error));
        return k_exit_failure;
    };
    // No operation has run yet, so this failure is filed under Read, the step that every action
    // ends with.
    if (!services.startup)
        return failed(core::word(shell::StartupOperation::Read), std::string(k_no_registry));
    if (action == StartupAction::Enable || action == StartupAction::Disable) {
        auto changed =
            action == StartupAction::Enable ? services.startup->enable() : services.startup->disable();
        if (!changed)
            return failed(core::word(changed.error().operation), shell::to_string(changed.error()));
    }
    auto state = services.startup->read();
    if (!state) return failed(core::word(state.error().operation), shell::to_string(state.error()));
    print_line(context, fmt::format("startup: {} {}", name, shell::state_text(*state)));
    return k_exit_ok;
}

int list_browsers(RunContext& context) {
    const SystemServices services = system_services(context);
    const std::vector<shell::DetectedBrowser> browsers = services.browsers->installed_browsers();
    // Finding no browser is a valid answer and still gives k_exit_ok.
    if (browsers.empty()) print_line(context, "no browsers found");
    for (const auto& browser : browsers) {
        print_line(context,
                   fmt::format("{}: {} ({}) {}", browser.id, browser.name, core::word(browser.engine),
                               browser.program ? browser.program->string() : std::string()));
    }
    return k_exit_ok;
}

}  // namespace tamsel::desktop::startup
