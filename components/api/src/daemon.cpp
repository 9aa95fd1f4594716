/*
 * Assembles the service from its configuration and a set of replaceable ports. build_daemon goes
 * from the outside in: descriptor limit, DNS, data directory, store, sessions, settings, control,
 * bodies, routes and finally the personalization trainer. Later steps take what earlier ones made,
 * mostly through the shared DaemonParts, so the order carries meaning. DNS, directory and store
 * failures end the start with a DaemonStartError, whereas a failed descriptor raise is only
 * logged.
 */
#include "tamsel/api/daemon.hpp"

#include <fmt/format.h>

#include <mutex>
#include <system_error>

#include "tamsel/api/controlled_bodies.hpp"
#include "tamsel/api/routes.hpp"
#include "tamsel/api/service_control.hpp"
#include "tamsel/api/sessions.hpp"
#include "tamsel/api/settings.hpp"
#include "tamsel/dns-filter/filter.hpp"
#include "tamsel/inference/host_client.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/observe/fields.hpp"
#include "tamsel/observe/scrub.hpp"
#include "tamsel/platform/process.hpp"
#include "tamsel/platform/thread_group.hpp"

namespace tamsel::api {

namespace {

constexpr std::chrono::seconds k_busy_timeout{5};
constexpr std::uint32_t k_pool_size = 4;
constexpr std::uint32_t k_min_idle = 1;

// Once per process, however often the service is started: its connections, the store and the model
// host all take descriptors, and the server sizes its connection cap by the limit.
void raise_descriptor_limit_once() {
    static std::once_flag raised;
    // A failure is logged and the lambda returns normally, so call_once counts it as done and a
    // later start in the same process does not try again.
    std::call_once(raised, [] {
        const auto before = platform::raise_descriptor_limit();
        if (!before) {
            observe::emit_app_step_failed("descriptor_limit",
                                          observe::cause_from_io_error(before.error().error_code()));
            return;
        }
        // The limit is read anew for the second value, so the event shows what is in force now
        // beside what was there before.
        observe::emit_app_descriptor_limit(before->soft, platform::descriptor_limits().soft);
    });
}

}  // namespace

std::string to_string(const DaemonStartError& error) {
    switch (error.kind) {
        case DaemonStartError::Kind::Store:
            // The store's text is passed on without a prefix, unlike the other two kinds, whose
            // messages hold only the underlying cause.
            return error.message;
        case DaemonStartError::Kind::CreateDataDir:
            return fmt::format("could not create the data directory: {}", error.message);
        case DaemonStartError::Kind::DnsTransport:
            return fmt::format("could not start the DNS transport: {}", error.message);
    }
    return error.message;
}

// Chooses where the models run. An explicit in-process setting or helper path wins, and that path
// is not checked here; otherwise a helper is looked for from the program's own path. When that
// path is unknown or no helper is found, the models run in-process, so this function has no
// failure result.
InferencePlacement settle_inference(const DaemonConfig& config,
                                    const std::optional<std::filesystem::path>& program_path) {
    const auto helper = [&](std::filesystem::path path) -> InferencePlacement {
        observe::emit_daemon_inference_helper(
            observe::path_under_root(observe::RootKind::exe, path.parent_path(), path));
        // The path is moved only now, after the event above has read it.
        HelperPlacement placement{std::move(path), {}};
        // A helper is a separate program, so the library path has to travel on its command line;
        // the in-process placement carries the same setting as a value.
        if (config.ort_dylib) placement.arguments = {"--dylib", config.ort_dylib->string()};
        return placement;
    };
    const auto in_process = [&]() -> InferencePlacement {
        observe::emit_daemon_inference_in_process();
        return InProcessPlacement{config.ort_dylib};
    };
    if (std::holds_alternative<InferenceInProcess>(config.inference_host)) return in_process();
    if (const auto* path = std::get_if<InferencePath>(&config.inference_host)) return helper(path->path);
    if (!program_path) {
        observe::emit_daemon_helper_path_unknown(
            observe::cause_from_io_error(std::make_error_code(std::errc::no_such_file_or_directory)));
        return in_process();
    }
    if (auto beside = inference::inference_host_path(*program_path)) return helper(std::move(*beside));
    return in_process();
}

Result<Daemon, DaemonStartError> build_daemon(const DaemonConfig& config, const DaemonPorts& ports) {
    raise_descriptor_limit_once();
    Daemon daemon;
    if (ports.start_dns) {
        auto started = ports.start_dns();
        if (!started) return fail(DaemonStartError{DaemonStartError::Kind::DnsTransport, started.error()});
        // The stopper runs when the daemon goes, or right away when a later step fails.
        daemon.dns = std::shared_ptr<void>(nullptr, [stop = std::move(started).value()](void*) {
            // Calling an empty std::function throws, and an exception must not leave a shared_ptr
            // deleter.
            if (stop) stop();
        });
    }
    std::shared_ptr<dns_filter::DnsTransport> transport;
    if (ports.dns_transport) {
        auto made = ports.dns_transport();
        if (!made) return fail(DaemonStartError{DaemonStartError::Kind::DnsTransport, made.error()});
        transport = std::move(made).value();
    }

    std::error_code created;
    // The directory has to exist before the store opens its database inside it. One that is
    // already there is no error, so repeated starts pass through.
    std::filesystem::create_directories(config.data_dir, created);
    if (created) return fail(DaemonStartError{DaemonStartError::Kind::CreateDataDir, created.message()});

    const std::filesystem::path database = database_path(config.data_dir);
    store::StoreOptions options;
    options.busy_timeout = k_busy_timeout;
    options.max_size = k_pool_size;
    options.min_idle = k_min_idle;
    options.journal_mode = store::JournalMode::Wal;
    // The data folder is shown under the configuration folder when it lies there, and stands as
    // "{config}" itself when it lies elsewhere: it is the program's own folder either way.
    std::filesystem::path shown_root = ports.config_dir.value_or(config.data_dir);
    if (observe::path_under_root(observe::RootKind::config, shown_root, database).display ==
        observe::k_outside)
        shown_root = config.data_dir;
    options.shown_root = shown_root;
    auto pool = store::open_store(database.string(), options);
    if (!pool)
        return fail(DaemonStartError{DaemonStartError::Kind::Store, store::to_string(pool.error())});

    // One clock is shared by the store, sessions, DNS filter, control and trainer, so a clock
    // given through the ports governs all of them together.
    std::shared_ptr<platform::Clock> clock = ports.clock ? ports.clock : platform::system_clock();
    auto ids = platform::random_id_source();
    daemon.store = std::make_shared<store::Store>(std::move(pool).value(), clock, ids);
    daemon.faults = std::make_shared<decision::StoreFaults>(
        observe::path_under_root(observe::RootKind::config, shown_root, database));
    daemon.placement = settle_inference(config, ports.program_path);

    DaemonParts parts{config,          daemon.store, daemon.faults, clock, ids, config.data_dir / "models",
                      daemon.placement};

    // Pairing, the bearer check and the heartbeats share these with the control side.
    auto random = platform::system_random();
    parts.sessions = std::make_shared<SessionServices>(SessionServices{
        daemon.store, daemon.faults, clock, random, std::make_shared<PairingCodes>(clock, random)});

    // The service's own choices, read once: the resolver goes to the DNS filter as it is made.
    const std::filesystem::path settings_file = config.data_dir / k_settings_file_name;
    // The same settings object supplies the resolver here and the control's initial state below,
    // so both begin with one choice.
    const protocol::Settings settings = load_settings(settings_file);
    ServiceControlPorts control_ports;
    control_ports.clock = clock;
    control_ports.store = daemon.store;
    control_ports.faults = daemon.faults;
    control_ports.settings_file = settings_file;
    // The DNS filter exists only when a transport was supplied. Otherwise daemon.dns_filter and
    // parts.dns_filter stay unset, and the control gets a resolver port that merely remembers the
    // choice.
    if (transport) {
        daemon.dns_filter =
            std::make_shared<dns_filter::DnsFilter>(transport, *daemon.store, clock, settings.resolver);
        parts.dns_filter = daemon.dns_filter;
        control_ports.resolver = filter_resolver(daemon.dns_filter, clock);
    } else {
        control_ports.resolver = held_resolver(settings.resolver);
    }
    wire_sessions(control_ports, parts.sessions);
    // These two hooks run before the control exists, so they see parts without its control set;
    // make_bodies, called further down, does get it.
    if (ports.make_models) control_ports.models = ports.make_models(parts);
    if (ports.wire_control) ports.wire_control(parts, control_ports);

    // The state starts without bodies to break a circle: the bodies need the control, and the
    // control's ports need the state for the bound port.
    daemon.handle.state = make_service_state(nullptr, config.concurrency, config.queue, clock);
    // The weak pointer avoids an ownership cycle, since the state owns the bodies, they own the
    // control, and the control keeps this function. A strong one would keep all of them alive for
    // good. The port reads 0 once the state is gone. Being set after wire_control, this function
    // replaces any that the hook put there.
    control_ports.bound_port = [state = std::weak_ptr<ServiceState>(daemon.handle.state)]() -> std::uint16_t {
        const auto held = state.lock();
        return held ? held->bound_port.load() : 0;
    };
    daemon.control = std::make_shared<ServiceControl>(std::move(control_ports), settings);
    parts.control = daemon.control;

    // A null result is allowed, because controlled_bodies supplies fallbacks for absent inner
    // bodies.
    std::shared_ptr<ServiceBodies> bodies = ports.make_bodies ? ports.make_bodies(parts) : nullptr;
    daemon.handle.state->bodies = controlled_bodies(std::move(bodies), daemon.control);
    daemon.handle.state->allow_safari = config.allow_safari;
    daemon.handle.state->guard_reserved = config.guard_reserved;
    daemon.handle.state->sessions = parts.sessions;
    // The service's own handlers, unless the ports bring one of the same name.
    daemon.handle.routes = service_routes();
    // insert_or_assign overwrites an existing name, where a plain insert would keep the service's
    // own handler.
    for (const auto& [name, handler] : ports.routes) daemon.handle.routes.insert_or_assign(name, handler);

    // The trainer meets the decisions only through the store; it trains only while protection runs.
    std::shared_ptr<platform::SystemProbe> probe =
        ports.system_probe ? ports.system_probe(clock) : platform::system_probe(clock);
    daemon.personalization = personalization::personalization_new(
        *daemon.store, clock, std::move(probe), [control = daemon.control] { return control->is_paused(); },
        ports.personalization);
    return daemon;
}

}  // namespace tamsel::api
