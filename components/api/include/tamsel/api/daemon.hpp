#pragma once
// Building the service state for one start of the local service: the data folder, the store, the
// shared clock and ids, the inference placement, then what the rest of the service brings
// through ports (the DNS transport, the models, the preference model, the bodies). Also the
// store-fault bookkeeping and the background-job spawner that the whole service uses.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tamsel/api/config.hpp"
#include "tamsel/api/flow.hpp"
#include "tamsel/api/server.hpp"
#include "tamsel/core/result.hpp"
#include "tamsel/decision/store_faults.hpp"
#include "tamsel/observe/path_value.hpp"
#include "tamsel/personalization/service.hpp"
#include "tamsel/platform/clock.hpp"
#include "tamsel/platform/ids.hpp"
#include "tamsel/platform/system_probe.hpp"
#include "tamsel/store/store.hpp"

namespace tamsel::dns_filter {
class DnsTransport;
class DnsFilter;
}  // namespace tamsel::dns_filter

namespace tamsel::api {

class ModelManagerPort;
class ServiceControl;
struct ServiceControlPorts;

struct DaemonStartError {
    enum class Kind : std::uint8_t { Store = 0, CreateDataDir = 1, DnsTransport = 2 };
    Kind kind = Kind::Store;
    std::string message{};  // the underlying error's text

    friend bool operator==(const DaemonStartError&, const DaemonStartError&) = default;
};
// The store error's own text, "could not create the data directory: {}",
// "could not start the DNS transport: {}".
[[nodiscard]] std::string to_string(const DaemonStartError& error);

// Where inference runs, as the build settled it.
struct HelperPlacement {
    std::filesystem::path path{};
    std::vector<std::string> arguments{};  // "--dylib" and the library when one is configured
    friend bool operator==(const HelperPlacement&, const HelperPlacement&) = default;
};
struct InProcessPlacement {
    std::optional<std::filesystem::path> dylib{};
    friend bool operator==(const InProcessPlacement&, const InProcessPlacement&) = default;
};
using InferencePlacement = std::variant<HelperPlacement, InProcessPlacement>;

// `program_path` is the running program's own path, or none when it cannot be read.
[[nodiscard]] InferencePlacement settle_inference(const DaemonConfig& config,
                                                  const std::optional<std::filesystem::path>& program_path);

// What the build hands the ports.
struct DaemonParts {
    const DaemonConfig& config;
    std::shared_ptr<store::Store> store;
    std::shared_ptr<decision::StoreFaults> faults;
    std::shared_ptr<platform::Clock> clock;
    std::shared_ptr<platform::IdSource> ids;
    std::filesystem::path models_dir;
    InferencePlacement placement;
    // Filled in as the build goes: the DNS filter and the sessions before the model manager is made,
    // the control side before the bodies.
    std::shared_ptr<dns_filter::DnsFilter> dns_filter{};
    std::shared_ptr<SessionServices> sessions{};
    std::shared_ptr<ServiceControl> control{};
};

// What the rest of the service provides: the DNS transport, the models, the preference model, the bodies.
struct DaemonPorts {
    // Starts the DNS transport; its error text fails the build. Released again by the returned
    // stopper when a later step fails (and when the daemon goes).
    std::function<Result<std::function<void()>, std::string>()> start_dns;
    // The transport the DNS filter asks; without one the service runs without a DNS filter.
    std::function<Result<std::shared_ptr<dns_filter::DnsTransport>, std::string>()> dns_transport;
    // The models, the preference model, the settings and the bodies over them.
    std::function<std::shared_ptr<ServiceBodies>(const DaemonParts&)> make_bodies;
    // The model manager the control operations and the protection state drive.
    std::function<std::shared_ptr<ModelManagerPort>(const DaemonParts&)> make_models;
    // Fills in the pairing and connection ports of the control side.
    std::function<void(const DaemonParts&, ServiceControlPorts&)> wire_control;
    // Handlers that take the place of the service's own routes of the same name.
    RouteHandlers routes{};
    std::optional<std::filesystem::path> program_path{};
    // The service clock that the store, the control side and the trainer share; none: the system's.
    std::shared_ptr<platform::Clock> clock{};
    // What the preference trainer asks of the machine (the user's idle time, the CPU load), made
    // over the service clock; none: the system's probe.
    std::function<std::shared_ptr<platform::SystemProbe>(std::shared_ptr<platform::Clock>)> system_probe{};
    // The trainer's schedule, budget and gates.
    personalization::PersonalizationConfig personalization{};
    // The configuration folder: the records show the database under it as "{config}/...". None:
    // under the data folder.
    std::optional<std::filesystem::path> config_dir{};
};

struct Daemon {
    ServiceHandle handle{};
    std::shared_ptr<store::Store> store{};
    std::shared_ptr<decision::StoreFaults> faults{};
    InferencePlacement placement{};
    std::shared_ptr<dns_filter::DnsFilter> dns_filter{};  // none without a DNS transport
    std::shared_ptr<ServiceControl> control{};            // the control operations of this service
    // The preference trainer, built once here; its worker starts with the service's background work.
    std::shared_ptr<personalization::PersonalizationService> personalization{};
    std::shared_ptr<void> dns{};                          // runs the DNS stopper when the last copy goes
};

[[nodiscard]] Result<Daemon, DaemonStartError> build_daemon(const DaemonConfig& config,
                                                            const DaemonPorts& ports);

}  // namespace tamsel::api
