#pragma once
// The local service program: builds the daemon from the environment (TAMSEL_BIND, TAMSEL_DATA_DIR,
// TAMSEL_CONFIG_DIR and the other service variables), serves until SIGINT or SIGTERM, then stops
// the server and writes out the statistics windows. On the per-user default folders its start first
// moves an earlier version's folders, as the desktop program's does. SIGUSR1 asks for a pairing
// code, printed on the terminal for the user to type into the browser add-on. The desktop program
// builds the same service from the same ports (service_ports) and holds it itself.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "tamsel/api/daemon.hpp"
#include "tamsel/dns-filter/providers.hpp"
#include "tamsel/inference/download.hpp"
#include "tamsel/inference/host_client.hpp"
#include "tamsel/inference/manifest_source.hpp"
#include "tamsel/platform/folders.hpp"

namespace tamsel::service {

// Where the service takes its models and its resolvers from. The defaults are the product's: the
// built-in model pins, taken from the person's folders or the hub's cache when a copy there has
// the pinned size and SHA-256, else fetched from the model hub (at HF_ENDPOINT when set, trusting
// the CAs the hub's own clients would; not at all under HF_HUB_OFFLINE), and the real
// family-safe resolvers.
struct ServiceSources {
    std::shared_ptr<const inference::ManifestSource> manifests = inference::builtin_manifest_source();
    std::function<inference::DownloadClient()> download_client = [] {
        return inference::download_client_from(platform::process_environment());
    };
    std::vector<dns_filter::Provider> resolvers = dns_filter::provider_table();
    // Folders given on the command line (--models-from DIR), searched for the pinned model files
    // before those of TAMSEL_MODELS_FROM, then the model hub's own cache, before any download.
    std::vector<std::filesystem::path> models_from;
    // How long the inference host may take to answer, and how its supervisor relaunches it (given
    // the configured quiet period); tests shorten both.
    inference::HostTimeouts host_timeouts{};
    std::function<inference::RestartPolicy(std::uint64_t quiet_s)> restart_policy =
        inference::daemon_restart_policy;
};

// What build_daemon needs beyond the configuration: the DNS transport over the resolvers, the models
// (in the inference host or in this process, as the placement says), the decision bodies over them
// and the decision epoch. `program_path` is the
// running program's own path. Each build the ports serve makes its own models.
[[nodiscard]] api::DaemonPorts service_ports(const ServiceSources& sources,
                                             platform::EnvironmentLookup environment,
                                             std::optional<std::filesystem::path> program_path);

// Blocks SIGINT, SIGTERM and SIGUSR1 on the calling thread, and so on every thread it starts
// afterwards; run_service takes them with sigwait. A program that starts threads of its own before
// run_service calls this first.
void block_service_signals();

// Exit codes: 0 after a signal, 1 when the service cannot start, 2 for a configuration error.
[[nodiscard]] int run_service(const ServiceSources& sources);

}  // namespace tamsel::service
