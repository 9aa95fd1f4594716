#include "tamsel/service/run_service.hpp"

#include <fmt/format.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "tamsel/api/config.hpp"
#include "tamsel/api/daemon.hpp"
#include "tamsel/api/heartbeat_ports.hpp"
#include "tamsel/api/model_manager.hpp"
#include "tamsel/api/server.hpp"
#include "tamsel/api/service_bodies.hpp"
#include "tamsel/api/service_control.hpp"
#include "tamsel/api/service_workers.hpp"
#include "tamsel/context/text_signal.hpp"
#include "tamsel/control/records.hpp"
#include "tamsel/decision/bodies.hpp"
#include "tamsel/decision/model_ports.hpp"
#include "tamsel/decision/service.hpp"
#include "tamsel/dns-filter/transport.hpp"
#include "tamsel/inference/host_client.hpp"
#include "tamsel/inference/local_sources.hpp"
#include "tamsel/inference/manifest_source.hpp"
#include "tamsel/inference/model_files.hpp"
#include "tamsel/inference/model_store.hpp"
#include "tamsel/inference/model_tasks.hpp"
#include "tamsel/inference/residency.hpp"
#include "tamsel/inference/runtime.hpp"
#include "tamsel/inference/scoring.hpp"
#include "tamsel/inference/session_backend.hpp"
#include "tamsel/inference/supervisor.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/observe/init.hpp"
#include "tamsel/platform/clock.hpp"
#include "tamsel/platform/folders.hpp"
#include "tamsel/platform/process.hpp"
#include "tamsel/platform/thread_group.hpp"
#include "tamsel/protocol/pairing.hpp"
#include "tamsel/service/folder_moves.hpp"
#include "tamsel/sql/log_bridge.hpp"

namespace {

using namespace tamsel;

std::optional<std::filesystem::path> own_path() {
    auto path = platform::current_program_path();
    if (!path) return std::nullopt;
    return std::move(path).value();
}

std::filesystem::path log_root(const platform::EnvironmentLookup& environment,
                               const api::DaemonConfig& config) {
    if (auto dir = environment("TAMSEL_CONFIG_DIR"); dir && !dir->empty()) return *dir;
    if (auto dir = platform::default_log_dir(environment)) return *dir;
    return config.data_dir;
}

// The models of this service, in this process or in the inference host: made with the model
// manager, then read by the decision bodies.
struct ServiceModels {
    std::shared_ptr<inference::ModelStore> store;
    std::shared_ptr<inference::ModelHost> host;
    std::shared_ptr<inference::ModelTasks> tasks;
};

std::shared_ptr<inference::SessionBackend> in_process(const api::InProcessPlacement& placement) {
    inference::RuntimeOptions runtime;
    if (placement.dylib) runtime.library = placement.dylib->string();
    return inference::in_process_backend(std::move(runtime));
}

ServiceModels service_models(const api::DaemonParts& parts, const service::ServiceSources& sources,
                             const inference::LocalSources& local) {
    ServiceModels models;
    models.store = std::make_shared<inference::ModelStore>(parts.models_dir, sources.download_client());
    models.store->local = local;
    std::shared_ptr<inference::SessionBackend> backend;
    std::shared_ptr<inference::HelperSupervisor> supervisor;
    if (const auto* helper = std::get_if<api::HelperPlacement>(&parts.placement)) {
        // The host starts when the first session is opened, and again after it failed.
        auto client = std::make_shared<inference::HostClient>(inference::HostClientConfig{
            helper->path, helper->arguments, parts.clock, sources.host_timeouts});
        supervisor = inference::HelperSupervisor::create(
            client, sources.restart_policy(parts.config.helper_quiet_secs));
        backend = inference::helper_backend(std::move(client));
    } else {
        backend = in_process(std::get<api::InProcessPlacement>(parts.placement));
    }
    models.host = inference::residency_manager_new(inference::store_model_files(models.store),
                                                   std::move(backend), inference::execution_plan(),
                                                   sources.manifests);
    models.tasks =
        std::make_shared<inference::ModelTasks>(models.host, inference::store_model_acquirer(models.store),
                                                inference::thread_job_spawner(), parts.clock);
    if (supervisor) models.tasks->attach_supervisor(std::move(supervisor));
    return models;
}

// The decision bodies over the store, the DNS filter and the models of this service.
// The decision service, once the bodies are built; the control side reads the epoch through it.
struct DecisionHolder {
    std::shared_ptr<decision::DecisionService> service;
};

std::optional<control::DecisionEpoch> decision_epoch(const DecisionHolder& holder) {
    if (!holder.service) return std::nullopt;
    const auto epoch = decision::read_epoch_or_none(*holder.service);
    if (!epoch) return std::nullopt;
    return control::DecisionEpoch{epoch->lineage, epoch->counter,   epoch->scrutiny,
                                  epoch->blocks,  epoch->undecided, epoch->marks};
}

std::shared_ptr<api::ServiceBodies> decision_bodies(const api::DaemonParts& parts,
                                                    const ServiceModels& models,
                                                    const platform::EnvironmentLookup& environment,
                                                    const inference::ManifestSource& manifests,
                                                    DecisionHolder& holder) {
    if (!models.host || !parts.dns_filter) return nullptr;
    const auto runner = inference::image_model_runner(models.host);
    const auto limits = decision::decision_decode_limits();
    auto text = context::text_signal_evaluator_with_mode(
        context::text_signal_evaluator_new(std::make_shared<inference::LazyTextEmbedder>(
            inference::store_model_files(models.store), manifests.text(), models.host)),
        static_cast<domain::TextMode>(parts.config.text_mode));
    decision::DecisionServiceParts service;
    service.store = parts.store;
    service.faults = parts.faults;
    service.clock = parts.clock;
    service.dns = parts.dns_filter;
    service.models = std::make_shared<decision::TaskModelStatus>(models.tasks);
    service.image_models = std::make_shared<decision::ScorerImageModels>(
        std::make_shared<const inference::MarqoScorer>(runner, limits),
        std::make_shared<const inference::NudenetScorer>(runner, limits));
    service.lineage = decision::LineageParts{
        .marqo = decision::manifest_lineage_form(manifests.image(inference::ImageModel::Marqo)),
        .nudenet = decision::manifest_lineage_form(manifests.image(inference::ImageModel::NudeNet)),
        .minilm = decision::manifest_lineage_form(manifests.text()),
        .text = text->fingerprint(),
    };
    service.text = std::move(text);
    // The decisions keep their own copy of the undecided-images choice, told every change of it.
    service.show_undecided_images = parts.control->show_undecided_images();
    holder.service = decision::build_service_state(std::move(service), environment);
    parts.control->set_show_undecided_listener(
        [decisions = std::weak_ptr<decision::DecisionService>(holder.service)](bool shown) {
            if (const auto held = decisions.lock()) held->set_show_undecided_images(shown);
        });
    // The heartbeat, the activity bookkeeping and the classify statistics belong to the control side;
    // the heartbeat's epoch and site state come from the decisions.
    api::HeartbeatDecisionPorts heartbeat;
    heartbeat.read_epoch_or_none = [decisions = holder.service] {
        return decision::read_epoch_or_none(*decisions);
    };
    heartbeat.sites = [decisions = holder.service](std::string_view installation) {
        return decision::site_state(*decisions, installation);
    };
    return std::make_shared<api::DecisionBodies>(
        holder.service, api::control_body_hooks(parts.control, parts.sessions, std::move(heartbeat)));
}

}  // namespace

namespace tamsel::service {

namespace {

// How long a stop waits for the background jobs (a cancelled download ends within one buffer).
constexpr std::chrono::milliseconds k_background_stop_limit{10'000};

sigset_t service_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    return signals;
}

}  // namespace

api::DaemonPorts service_ports(const ServiceSources& sources, platform::EnvironmentLookup environment,
                               std::optional<std::filesystem::path> program_path) {
    api::DaemonPorts ports;
    ports.program_path = std::move(program_path);
    ports.dns_transport =
        [resolvers = sources.resolvers]() -> Result<std::shared_ptr<dns_filter::DnsTransport>, std::string> {
        auto transport = dns_filter::make_doh_transport(resolvers);
        if (!transport) return fail(transport.error().message);
        return std::move(transport).value();
    };
    // The models run where the build placed them: in the inference host or in this process.
    auto models = std::make_shared<ServiceModels>();
    // Relative folders are taken against the working folder of the start.
    std::error_code no_folder;
    const std::filesystem::path working_folder = std::filesystem::current_path(no_folder);
    ports.make_models = [models, sources,
                         local = environment ? inference::local_sources_from(sources.models_from, environment,
                                                                             working_folder)
                                             : inference::LocalSources{}](
                            const api::DaemonParts& parts) -> std::shared_ptr<api::ModelManagerPort> {
        *models = service_models(parts, sources, local);
        return api::model_tasks_manager(models->tasks, models->host);
    };
    // Both are set while the daemon is built, before any request or control call can come.
    auto decisions = std::make_shared<DecisionHolder>();
    ports.wire_control = [decisions](const api::DaemonParts&, api::ServiceControlPorts& control_ports) {
        control_ports.decision_epoch = [decisions] { return decision_epoch(*decisions); };
    };
    ports.make_bodies = [models, environment = std::move(environment), decisions,
                         manifests = sources.manifests](const api::DaemonParts& parts) {
        return decision_bodies(parts, *models, environment, *manifests, *decisions);
    };
    return ports;
}

void block_service_signals() {
    const sigset_t signals = service_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

int run_service(const ServiceSources& sources) {
    platform::configure_process_heap();
    platform::keep_new_files_private();
    // Every thread started from here on inherits the mask, so the signals reach only sigwait.
    block_service_signals();
    // Before any thread, and inherited by the inference host.
    inference::keep_runtime_telemetry_off();
    const sigset_t stop_signals = service_signals();

    const platform::EnvironmentLookup environment = platform::process_environment();
    // As the desktop program's start does, and before the records start (the earlier logs move into
    // the log folder) and the store opens: whichever program runs first finds the user's store.
    const std::vector<platform::FolderMove> moved = platform::move_earlier_layout(environment);
    const auto program = own_path();
    const auto config =
        api::config_from_env(environment, program ? program->parent_path() : std::filesystem::path());
    if (!config) {
        std::fprintf(stderr, "tamsel-service: %s\n", api::to_string(config.error()).c_str());
        return 2;
    }

    observe::ObserveConfig logging;
    logging.root = log_root(environment, *config);
    logging.filter = environment("TAMSEL_LOG");
    logging.version = "0.1.0";
    logging.terminal = true;
    logging.process = observe::ProcessKind::daemon_bin;
    auto guard = observe::init_observe(logging);
    if (!guard) std::fprintf(stderr, "tamsel-service: logging is off: %s\n", guard.error().message.c_str());
    report_folder_moves(moved);

    // Before the first database connection: SQLite takes its log callback only then.
    sql::install_log_bridge();
    api::DaemonPorts ports = service_ports(sources, environment, program);
    ports.config_dir = logging.root;
    auto daemon = api::build_daemon(*config, ports);
    if (!daemon) {
        std::fprintf(stderr, "tamsel-service: %s\n", api::to_string(daemon.error()).c_str());
        return 1;
    }
    auto http = api::spawn_http_thread(daemon->handle, config->bind);
    if (!http) {
        std::fprintf(stderr, "tamsel-service: %s\n", api::to_string(http.error()).c_str());
        return 1;
    }
    // The first load (what is installed is loaded, what is missing is downloaded), then the trainer.
    const std::shared_ptr<api::ServiceControl> control = daemon->control;
    api::DaemonWorkers workers =
        api::start_daemon_workers([control] { control->load_models(); }, daemon->personalization);
    observe::emit_app_daemon_listening(http->address.port);
    std::fprintf(stderr, "tamsel-service: listening on %s\n", api::to_string(http->address).c_str());

    for (;;) {
        int signal = 0;
        sigwait(&stop_signals, &signal);
        if (signal != SIGUSR1) break;
        const auto code = daemon->control->issue_pairing_code();
        // The placeholder is registered nowhere: typing it in could never pair.
        if (code == protocol::pairing_code_placeholder())
            std::fprintf(stderr, "tamsel-service: no pairing code could be drawn; try again\n");
        else
            std::fprintf(stderr, "tamsel-service: pairing code %.*s\n", static_cast<int>(code.text().size()),
                         code.text().data());
    }
    api::stop_http_thread(*http);
    api::signal_daemon_shutdown(workers, *platform::system_clock(),
                                [control](std::int64_t) { control->flush_statistics(); });
    control->stop_models();
    if (!platform::background_threads().stop(k_background_stop_limit)) {
        // A job still at work would run on while the libraries' static state is torn down: the
        // records are finished and the process ends without its finalisers.
        if (guard) (*guard).reset();
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}

}  // namespace tamsel::service
