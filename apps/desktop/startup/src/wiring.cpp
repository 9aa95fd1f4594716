/*
 * Builds the local service and translates what can go wrong on the way. Each stage's error becomes
 * a StartFailure, which is reported as an event and returned as a fault that needs manual
 * recovery. A start runs in a fixed order: configuration, runtime library, daemon, server,
 * workers. The result pairs the service's control with a stop closure, and both share ownership of
 * what was started, so it outlives the starter's call.
 */
#include "tamsel/desktop/startup/wiring.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "tamsel/api/service_control.hpp"
#include "tamsel/api/service_workers.hpp"
#include "tamsel/inference/runtime.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/platform/clock.hpp"

namespace tamsel::desktop::startup {

namespace fs = std::filesystem;
using control::FaultCause;
using control::FaultReason;

StartFailure start_failure(const api::ConfigError& error) {
    return StartFailure{StartFailureKind::ConfigInvalid,
                        fmt::format("the daemon configuration is not valid: {}", api::to_string(error))};
}

StartFailure start_failure(const api::DaemonStartError& error) {
    const auto kind = error.kind == api::DaemonStartError::Kind::Store ? StartFailureKind::StoreOpenFailed
                                                                       : StartFailureKind::BuildFailed;
    return StartFailure{kind, fmt::format("the daemon could not be built: {}", api::to_string(error))};
}

StartFailure start_failure(const api::HttpStartError& error) {
    // os_error counts only for an Io error. EACCES and EPERM join EADDRINUSE because a refused
    // bind, such as a low port without the privilege, also leaves the port unusable.
    const bool busy = error.kind == api::HttpStartError::Kind::Io &&
                      (error.os_error == EADDRINUSE || error.os_error == EACCES || error.os_error == EPERM);
    return StartFailure{busy ? StartFailureKind::PortUnavailable : StartFailureKind::ServerFailed,
                        fmt::format("the daemon's server could not start: {}", api::to_string(error))};
}

control::Fault start_failure_fault(StartFailureKind kind) {
    const auto fault = [](FaultReason reason, FaultCause cause) {
        return control::Fault{.reason = reason, .cause = cause, .recovery = control::Recovery::manual()};
    };
    // There is no default, so a compiler that warns about unhandled enumerators can point here
    // when a kind is added. The two kinds without a cause of their own leave the switch for the
    // general StartFailed.
    switch (kind) {
        case StartFailureKind::ConfigInvalid:
            return fault(FaultReason::Other, FaultCause::ConfigInvalid);
        case StartFailureKind::StoreOpenFailed:
            return fault(FaultReason::DataUnavailable, FaultCause::DatabaseOpenFailed);
        case StartFailureKind::PortUnavailable:
            return fault(FaultReason::ConnectionBusy, FaultCause::PortUnavailable);
        case StartFailureKind::BuildFailed:
        case StartFailureKind::ServerFailed:
            break;
    }
    return fault(FaultReason::Other, FaultCause::StartFailed);
}

// Returns the same fault it reports, so start() can report and fail in one expression.
control::Fault report_start_failure(const StartFailure& failure) {
    const control::Fault fault = start_failure_fault(failure.kind);
    observe::emit_app_daemon_start_failed(
        core::word(fault.reason), core::word(fault.cause),
        observe::cause_from_display("daemon", "start_failed", failure.text));
    return fault;
}

std::optional<fs::path> runtime_library(const platform::EnvironmentLookup& environment,
                                        const fs::path& program_dir) {
    // Passing an error code keeps is_regular_file from throwing on an unreadable path; the code
    // itself is not looked at, and such a path counts as no file.
    std::error_code failed;
    // A variable that is unset, empty or names no regular file does not end the search: the
    // program's folder is tried next.
    if (auto named = environment("TAMSEL_ORT_DYLIB"); named && !named->empty()) {
        if (fs::is_regular_file(*named, failed)) return fs::path(*named);
    }
    if (program_dir.empty()) return std::nullopt;
    // The first match wins, so a library directly beside the program goes before the installed
    // place.
    for (const fs::path& candidate :
         {program_dir / inference::kRuntimeLibraryFile, inference::installed_runtime_library(program_dir)}) {
        if (fs::is_regular_file(candidate, failed)) return candidate;
    }
    return std::nullopt;
}

LocalServiceStarter::LocalServiceStarter(platform::EnvironmentLookup environment, fs::path program_dir,
                                         api::DaemonPorts ports)
    : m_environment(std::move(environment)),
      m_program_dir(std::move(program_dir)),
      m_ports(std::move(ports)) {}

std::optional<api::SocketAddress> LocalServiceStarter::bound_address() const {
    std::lock_guard lock(m_mutex);
    return m_bound;
}

namespace {

// What the running service holds until it is stopped.
struct Running {
    // Members are destroyed from the last to the first: workers, then the server, then the daemon
    // whose handle the server was given.
    api::Daemon daemon;
    api::HttpThread http;
    api::DaemonWorkers workers;
};

}  // namespace

Result<control::RunningService, control::Fault> LocalServiceStarter::start() {
    auto config = api::config_from_env(m_environment, m_program_dir);
    if (!config) return fail(report_start_failure(start_failure(config.error())));
    // The library is looked up as the self-check does; a set variable naming no file is no library.
    config->ort_dylib = runtime_library(m_environment, m_program_dir);
    auto daemon = api::build_daemon(*config, m_ports);
    if (!daemon) return fail(report_start_failure(start_failure(daemon.error())));
    // The handle has to be used here, before the daemon is moved into Running below.
    auto http = api::spawn_http_thread(daemon->handle, config->bind);
    if (!http) return fail(report_start_failure(start_failure(http.error())));

    // The workers start out empty and are filled in once the daemon has its final place.
    auto running = std::make_shared<Running>(Running{std::move(daemon).value(), std::move(http).value(), {}});
    // The job captures the control alone; capturing `running` would keep the daemon and the server
    // alive for as long as the job exists.
    const std::shared_ptr<api::ServiceControl> service = running->daemon.control;
    running->workers =
        api::start_daemon_workers([service] { service->load_models(); }, running->daemon.personalization);
    observe::emit_app_daemon_listening(running->http.address.port);
    {
        // The address comes from the started server, not from the configuration. A failed start
        // returns earlier and leaves the previous value in place.
        std::lock_guard lock(m_mutex);
        m_bound = running->http.address;
    }
    auto stop = [running] {
        // The server goes first, so requests have ended before the workers shut down and the
        // statistics are flushed. An unsuccessful stop of its thread is reported, and the rest of
        // the shutdown still runs.
        if (!api::stop_http_thread(running->http)) observe::emit_app_daemon_thread_ended();
        const std::shared_ptr<api::ServiceControl> service = running->daemon.control;
        api::signal_daemon_shutdown(running->workers, *platform::system_clock(),
                                    [service](std::int64_t) { service->flush_statistics(); });
        // Its job ends within a buffer; the program waits for the background jobs before it ends.
        service->stop_models();
        observe::emit_app_daemon_stopped();
    };
    return control::RunningService{service, std::move(stop)};
}

void stop_service(control::ControlHandle& handle) { handle.stop(); }

}  // namespace tamsel::desktop::startup
