#pragma once
// The local service inside the desktop program: configured from the environment, built and
// started in-process, held by the control handle, and stopped at the end. A start that fails
// never ends the program: its failure becomes the status of the start-failure backend, which starts
// the service again when the person asks to try again.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tamsel/api/config.hpp"
#include "tamsel/api/daemon.hpp"
#include "tamsel/api/server.hpp"
#include "tamsel/control/handle.hpp"
#include "tamsel/control/status.hpp"
#include "tamsel/core/words.hpp"
#include "tamsel/platform/folders.hpp"

namespace tamsel::desktop::startup {

enum class StartFailureKind : std::uint8_t {
    ConfigInvalid = 0,    // the environment does not configure a service
    BuildFailed = 1,      // the service could not be built, the store aside
    StoreOpenFailed = 2,  // the store could not be opened
    PortUnavailable = 3,  // the address is in use, or binding it is not permitted
    ServerFailed = 4,     // the server could not start for another reason
};

struct StartFailure {
    StartFailureKind kind = StartFailureKind::BuildFailed;
    std::string text{};  // as shown and recorded: "the daemon configuration is not valid: ..."

    bool operator==(const StartFailure&) const = default;
};

[[nodiscard]] StartFailure start_failure(const api::ConfigError& error);
[[nodiscard]] StartFailure start_failure(const api::DaemonStartError& error);
[[nodiscard]] StartFailure start_failure(const api::HttpStartError& error);

// The fault the status shows for a failure (manual recovery: the person can retry).
[[nodiscard]] control::Fault start_failure_fault(StartFailureKind kind);

// Emits app.daemon_start_failed and gives the fault to show.
control::Fault report_start_failure(const StartFailure& failure);

// The ONNX Runtime library: TAMSEL_ORT_DYLIB when it is set, not empty and names a file, else
// libonnxruntime.so.1 beside the program or in the installation's lib/tamsel when it is there;
// none otherwise.
[[nodiscard]] std::optional<std::filesystem::path> runtime_library(
    const platform::EnvironmentLookup& environment, const std::filesystem::path& program_dir);

// Each start reads the configuration again, builds the service over `ports`, starts its HTTP thread
// (returning once the server listens) and its background work. Called under the handle's lock.
class LocalServiceStarter final : public control::ServiceStarter {
public:
    // `environment` is the one the service reads (service_environment).
    LocalServiceStarter(platform::EnvironmentLookup environment, std::filesystem::path program_dir,
                        api::DaemonPorts ports);

    Result<control::RunningService, control::Fault> start() override;

    // The address the running server was bound to at the last start that succeeded.
    [[nodiscard]] std::optional<api::SocketAddress> bound_address() const;

private:
    platform::EnvironmentLookup m_environment;
    std::filesystem::path m_program_dir;
    api::DaemonPorts m_ports;
    mutable std::mutex m_mutex;
    std::optional<api::SocketAddress> m_bound;
};

// Stops and joins the server and the service's background work when the service runs; the handle
// then shows the stopped service's fault.
void stop_service(control::ControlHandle& handle);

}  // namespace tamsel::desktop::startup
