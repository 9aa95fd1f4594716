/*
 * Carries a run from the command line to its exit code. run deals with help, usage errors and the
 * folders' environment, then hands over to run_parsed, which fills the RunContext, starts the
 * event records and picks a support mode or normal_road. normal_road checks the web view, sends a
 * preview to its own deck, looks for a running copy, applies a requested reset, and then builds
 * the services, the backend and the presenter around the event loop. The RunContext is passed
 * along by reference, and the order matters: records need the folders, and a reset has to wait for
 * the instance check.
 */
#include "tamsel/desktop/startup/run.hpp"

#include <fmt/format.h>

#include <stdlib.h>

#include <algorithm>
#include <string_view>
#include <vector>
#include <system_error>
#include <utility>

#include "one_shot.hpp"
#include "run_context.hpp"
#include "tamsel/control/fake.hpp"
#include "tamsel/control/handle.hpp"
#include "tamsel/core/utf8.hpp"
#include "tamsel/desktop/presenter/app_presenter.hpp"
#include "tamsel/desktop/preview/deck.hpp"
#include "tamsel/desktop/preview/scenes.hpp"
#include "tamsel/desktop/startup/gui.hpp"
#include "tamsel/desktop/startup/instance.hpp"
#include "tamsel/desktop/startup/options.hpp"
#include "tamsel/desktop/startup/status_file.hpp"
#include "tamsel/desktop/startup/wiring.hpp"
#include "tamsel/desktop/window/raise_request.hpp"
#include "tamsel/i18n/catalog.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/observe/init.hpp"
#include "tamsel/observe/scrub.hpp"
#include "tamsel/platform/folders.hpp"
#include "tamsel/platform/instance_lock.hpp"
#include "tamsel/platform/registry.hpp"
#include "tamsel/platform/this_platform.hpp"
#include "tamsel/service/folder_moves.hpp"
#include "tamsel/shell/browser_rows.hpp"
#include "tamsel/shell/desktop_discovery.hpp"
#include "tamsel/shell/discovery.hpp"
#include "tamsel/shell/launcher.hpp"
#include "tamsel/shell/ports.hpp"
#include "tamsel/shell/settings_store.hpp"
#include "tamsel/shell/startup.hpp"
#include "tamsel/update/cycle.hpp"
#include "tamsel/update/install_layout.hpp"
#include "tamsel/update/release.hpp"
#include "web_view_report.hpp"

namespace tamsel::desktop::startup {

namespace fs = std::filesystem;

// Reports a version, so normal_road's web view check passes without asking the system for a
// runtime.
WebViewRuntime headless_web_view() { return WebViewRuntime{std::string("headless"), {}}; }

// Prints only while messages_to_stderr is set; run_parsed clears it when the records use the
// development layout.
void RunContext::message(std::string_view text) const {
    if (messages_to_stderr) fmt::print(ports.err, "{}\n", text);
}

SystemServices system_services(const RunContext& context) {
    SystemServices services;
    // The registry stand-in belongs to the run's configuration folder; what the desktop itself
    // keeps (its desktop entries, mimeapps.list, autostart) is read where the desktop keeps it.
    if (context.folders.config)
        services.registry =
            std::make_shared<platform::Registry>(platform::registry_folder(*context.folders.config));
    // Without the desktop's folders (no home) there is nothing to find and no registration to make:
    // the registry's walk and Run key stand for nothing on this platform.
    std::optional<shell::XdgFolders> desktop = shell::xdg_folders(context.ports.environment);
    // A moved-from optional still holds a value, so the test of desktop gives the same answer
    // whichever argument is evaluated first.
    update::InstallLayout layout = update::resolve_install_layout(
        context.program_dir, desktop ? services.registry : nullptr, std::move(desktop));
    services.browsers = std::move(layout.browsers);
    services.default_browser = std::move(layout.default_browser);
    services.startup = std::move(layout.startup);
    services.startup_value_name = std::move(layout.startup_value_name);
    services.launcher = std::move(layout.launcher);
    return services;
}

namespace {

// An unset TAMSEL_LOG, or one that is not valid UTF-8, gives no filter; an empty one is passed on
// as it is.
std::optional<std::string> log_filter(const platform::EnvironmentLookup& environment) {
    auto filter = environment("TAMSEL_LOG");
    if (!filter || !core::is_valid_utf8(*filter)) return std::nullopt;
    return filter;
}

// folders.logs must be set, since it is dereferenced here; run_parsed tests it before the call.
// When the records cannot be started the result is null and the run goes on without them, so code
// that uses context.guard has to test it first.
std::shared_ptr<observe::ObserveGuard> start_records(const RunContext& context, bool dev_log) {
    observe::ObserveConfig config;
    config.root = *context.folders.logs;
    config.filter = log_filter(context.ports.environment);
    config.clock = context.ports.clock;
    config.version = std::string(update::current_version_text());
    config.marker = context.kind == RunKind::Development;
    config.terminal = true;
    config.dev_log = dev_log;
    config.process = observe::ProcessKind::desktop;
    auto guard = observe::init_observe(std::move(config));
    if (!guard) return nullptr;
    return std::move(guard).value();
}

// The session points to the presenter, which therefore has to live until the event loop returns.
int run_gui(RunContext& context, App& app, bool preview, Presenter& presenter) {
    GuiSession session{app,        context.folders.config,    identity(context.kind), preview,
                       &presenter, context.messages_to_stderr, context.folders.data};
    if (!context.ports.gui) return run_event_loop(session);
    return context.ports.gui(session);
}

// The scripted scenes, opened at the one the command line names (the first when it names none).
int preview_road(RunContext& context) {
    // options.preview must be set; normal_road comes here only when it is.
    const std::optional<std::string>& scene = context.options.preview->scene;
    preview::PreviewDeck deck(
        preview::preview_scenes_from(scene ? std::optional<std::string_view>(*scene) : std::nullopt));
    // The deck is the presenter as well as the source of the App, and stays in this frame until
    // the loop returns.
    return run_gui(context, *deck.current().app, true, deck);
}

enum class InstanceOutcome : std::uint8_t { OnlyCopy = 0, HandedOver = 1, Failed = 2 };

// The lock travels with the outcome because holding it is what marks this copy as the running one.
struct InstanceCheck {
    InstanceOutcome outcome = InstanceOutcome::OnlyCopy;
    std::optional<platform::InstanceLock> lock{};
};

// Takes the instance lock or, when another copy holds it, asks that copy to show its window. The
// lock's name comes from instance_name, so copies started with different TAMSEL_CONFIG_DIR values
// do not compete.
InstanceCheck single_instance(RunContext& context) {
    auto attempt =
        platform::acquire_instance_lock(instance_name(context.ports.environment), context.ports.environment);
    if (!attempt) {
        observe::emit_app_instance_check_failed(
            observe::cause_from_display("instance", "lock_unavailable", attempt.error().message));
        // The default value is OnlyCopy without a lock: when the lock cannot even be tried, the
        // program starts anyway.
        return {};
    }
    if (attempt->state == platform::LockState::Acquired)
        return InstanceCheck{InstanceOutcome::OnlyCopy, std::move(attempt->lock)};
    // The running copy owns the shared log files once this copy's own last record is out.
    const auto hand_over = [&context](InstanceOutcome outcome) {
        if (context.guard) context.guard->hand_over();
        return InstanceCheck{outcome, std::nullopt};
    };
    // The request is a file in the configuration folder, so without that folder the running copy
    // cannot be told, and this counts as a failure.
    if (!context.folders.config) {
        observe::emit_app_second_copy("exiting");
        return hand_over(InstanceOutcome::Failed);
    }
    auto written = write_raise_request(*context.folders.config);
    if (!written) {
        observe::emit_app_failed(
            "raise_request",
            observe::cause_from_display("instance", "raise_request_failed", written.error().message));
        context.message(
            fmt::format("another copy is already running, and it could not be asked to show its window: {}",
                        written.error().message));
        return hand_over(InstanceOutcome::Failed);
    }
    observe::emit_app_second_copy("asked_it_to_show_its_window");
    return hand_over(InstanceOutcome::HandedOver);
}

// The real service, or for a demonstration the demonstration backend.
struct Backend {
    std::shared_ptr<control::ControlBackend> control;
    std::shared_ptr<control::ControlHandle> handle;  // the real service only
    std::shared_ptr<LocalServiceStarter> starter;
};

// For the real service, control and handle are the same object. A demonstration leaves handle and
// starter null, and normal_road tests both before using them.
Backend build_backend(RunContext& context) {
    if (context.options.fake_daemon) return Backend{control::build_fake_daemon(), nullptr, nullptr};
    auto environment = service_environment(context.ports.environment, context.folders);
    service::ServiceSources sources = context.ports.sources;
    // The command line's folders come before any the program was started with.
    sources.models_from.insert(sources.models_from.begin(), context.options.models_from.begin(),
                               context.options.models_from.end());
    auto ports = service::service_ports(sources, environment, context.ports.program_path);
    ports.config_dir = context.folders.config;
    // The starter is shared: the handle starts the service through it, and normal_road later asks
    // it for the bound address. The ports are moved in, so they have to be complete by now.
    auto starter = std::make_shared<LocalServiceStarter>(environment, context.program_dir, std::move(ports));
    auto handle = control::ControlHandle::start(starter);
    return Backend{handle, handle, starter};
}

// A failure is only recorded; the start goes on with the registration as it was.
void reset_startup_registration(shell::StartupRegistration& startup) {
    auto disabled = startup.disable();
    if (!disabled)
        observe::emit_app_startup_failed(
            core::word(disabled.error().operation),
            observe::cause_from_display("registry", "reset", shell::to_string(disabled.error())));
}

// Every early return below comes before the backend is built, so those paths have no service to
// stop.
int normal_road(RunContext& context) {
    (void)i18n::embedded_catalog();
    // Checked ahead of the preview and the instance lock, since the scenes and the normal window
    // both go through run_gui. Without a web view this copy leaves the lock alone.
    const WebViewRuntime web_view = context.ports.web_view();
    if (!web_view.version) {
        report_missing_web_view(web_view.error, context.messages_to_stderr);
        return k_exit_failure;
    }
    if (context.options.preview) return preview_road(context);

    // Kept in a local for the rest of the function. It is declared before the backend, the status
    // thread and the presenter, so it is destroyed after them and the lock is not released while
    // they are still shutting down.
    const InstanceCheck instance = single_instance(context);
    if (instance.outcome == InstanceOutcome::HandedOver) return k_exit_ok;
    if (instance.outcome == InstanceOutcome::Failed) return k_exit_failure;

    if (!context.folders.config) {
        constexpr std::string_view text = "could not find a place to keep settings";
        observe::emit_app_failed("config",
                                 observe::cause_from_display("config", "no_user_dir", std::string(text)));
        context.message(text);
        return k_exit_failure;
    }
    const fs::path& config = *context.folders.config;
    const bool reset = context.options.reset != ResetLevel::None;
    // Comes after the instance check, so a copy that found another one running has already left
    // and does not clear the folder that one uses. It also comes before anything built below can
    // use the folder.
    if (reset) {
        constexpr std::string_view text = "could not reset the saved state";
        if (!context.folders.data) {
            observe::emit_app_failed("reset",
                                     observe::cause_from_display("reset", "no_data_dir", std::string(text)));
            context.message(text);
            return k_exit_failure;
        }
        // A failed removal ends the run, so the program does not start on a state that may be only
        // partly cleared.
        auto outcome = reset_data_folder(*context.folders.data, context.options.reset);
        if (!outcome) {
            observe::emit_app_failed(
                "reset", observe::cause_from_display(
                             "reset", "remove_failed",
                             fmt::format("{}: {}", outcome.error().entry, outcome.error().message)));
            context.message(text);
            return k_exit_failure;
        }
    }
    // Done after the instance check, so a second copy does not take a request meant for the
    // running one. This copy is about to open its window anyway, so an earlier request needs no
    // answer.
    consume_raise_request(config);

    SystemServices system = system_services(context);
    Backend backend = build_backend(context);
    std::shared_ptr<shell::StartupRegistration> startup = system.startup;
    std::shared_ptr<shell::Launcher> launcher = system.launcher;
    // LogOnlyStartup stands in for a demonstration and for a system without a registration. The
    // reset below dereferences startup, so this has to come first.
    if (context.options.fake_daemon || !startup) startup = std::make_shared<shell::LogOnlyStartup>();
    if (context.options.fake_daemon) launcher = std::make_shared<shell::RecordingLauncher>();
    if (reset && !context.options.fake_daemon) reset_startup_registration(*startup);

    auto settings = std::make_shared<shell::FileSettingsStore>(config / "settings.toml");
    std::unique_ptr<StatusFileThread> status_file;
    // Only the development layout gets a status file. The callback holds its own shared reference
    // to the guard, so the guard lives for as long as the snapshots may write through it.
    if (context.guard && context.guard->layout().development) {
        auto guard = context.guard;
        auto snapshots = std::make_shared<StatusSnapshots>(
            backend.control, context.ports.clock,
            [guard](const observe::FieldSet& fields) { return observe::write_state_json(*guard, fields); });
        status_file = std::make_unique<StatusFileThread>(std::move(snapshots));
        status_file->start();
    }

    // The update engine, in the mode the settings hold. A demonstration run leaves the installation
    // as it is. Its handle goes to the App, whose end stops the engine's thread.
    std::shared_ptr<update::UpdateHandle> updates;
    // Without a data folder no engine is started, and with_update_handle below is given a null
    // handle.
    if (context.folders.data)
        updates = update::start_update_engine(*context.folders.data, !context.options.fake_daemon,
                                              shell::settings_update_mode(config),
                                              instance_name(context.ports.environment), startup);

    AppServices services;
    services.browsers = system.browsers;
    services.launcher = launcher;
    services.startup = startup;
    services.default_browser = system.default_browser;
    // connect_address keeps its default in a demonstration, which has no starter, and when the
    // service has no bound address at this point.
    if (backend.starter) {
        if (auto bound = backend.starter->bound_address()) services.connect_address = bound->ip;
    }
    int code = k_exit_ok;
    {
        // services is moved into the App here, so its fields have to be filled in above.
        AppPresenter presenter(App(backend.control, context.ports.clock, settings,
                                   std::make_shared<shell::NoSafari>(), std::move(services)));
        App& app = presenter.app();
        // Without event records the App is given the configuration folder instead.
        app.with_log_folder(context.guard ? context.guard->layout().base : config);
        if (context.guard)
            app.with_details_texts([] { return local_time_text(); }, platform::system_text(),
                                   log_path_text(context.guard->layout().text_log,
                                                 context.ports.environment("HOME").value_or(std::string())));
        app.with_update_handle(std::move(updates));
        const Identity id = identity(context.kind);
        observe::emit_notify_identity(id.user_model_id, context.kind == RunKind::Development);
        code = run_gui(context, app, false, presenter);
        // Stopped while the App, which shares backend.control, still exists. The closing brace
        // then destroys the presenter with its App, and only after that is the status thread
        // stopped.
        if (backend.handle) stop_service(*backend.handle);
    }
    if (status_file) status_file->stop();
    return code;
}

}  // namespace

namespace {

// The scenes `--preview` can open on, in the deck's order.
std::vector<std::string_view> preview_scene_ids() {
    // Serves both the check of a scene and the list printed for an unknown one, so the two cannot
    // disagree.
    return preview::collect_scene_ids(preview::k_scene_ids, false);
}

// A scene the preview does not have is a mistake on the command line, not a wish for the first one.
std::optional<std::string> unknown_scene(const Options& options) {
    // --preview without a scene is valid and has nothing to check.
    if (!options.preview || !options.preview->scene) return std::nullopt;
    const std::string& scene = *options.preview->scene;
    const std::vector<std::string_view> known = preview_scene_ids();
    if (std::ranges::find(known, scene) != known.end()) return std::nullopt;
    return fmt::format("unknown preview scene `{}`", scene);
}

// Has to name the same options as the choice in run_parsed: for these modes run neither makes a
// demonstration folder nor moves an earlier folder layout.
bool one_shot(const Options& options) {
    return options.self_check || options.list_connections || options.startup != StartupAction::None ||
           options.list_browsers;
}

// A demonstration writes its settings, registrations and logs into a fresh private folder of its
// own in the temporary folder (TMPDIR), unless TAMSEL_CONFIG_DIR already names one; the folder goes
// when the run ends.
std::optional<fs::path> demonstration_folder(const Options& options,
                                             const platform::EnvironmentLookup& environment) {
    // A support mode wins over --preview and --fake-daemon in run_parsed, so it gets no
    // demonstration folder even when given together with them.
    if (!(options.preview || options.fake_daemon) || one_shot(options) || !default_folders(environment))
        return std::nullopt;
    const auto variable = environment("TMPDIR");
    // An empty or relative TMPDIR is passed over, as it would make the place depend on the working
    // directory.
    const fs::path temporary = variable && fs::path(*variable).is_absolute() ? fs::path(*variable) : "/tmp";
    std::string pattern = (temporary / "tamsel-demo-XXXXXX").string();
    // mkdtemp writes the final name over the six X characters, so pattern has to be a modifiable
    // string and holds the created folder's path afterwards. The folder is open to this user
    // alone.
    if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
    return fs::path(pattern);
}

}  // namespace

namespace {

// The run itself, once the command line is understood and the folders' environment is settled.
int run_parsed(Options options, RunPorts& ports, std::int64_t started_ms,
               const std::vector<platform::FolderMove>& moved);

}  // namespace

// ports is taken by value because a demonstration replaces its environment lookup; run_parsed then
// works on this same object.
int run(std::span<const std::string> args, RunPorts ports) {
    // Read before anything else, so the uptime also covers the parsing and the folder work.
    const std::int64_t started_ms = ports.clock->monotonic_ms();
    auto parsed = parse_options(args);
    // Asking how to use the program starts nothing, not even the event records; nor does a
    // command line it cannot use, which only gets its message.
    if (parsed && parsed->help) {
        fmt::print(ports.out, "{}", usage_text());
        return k_exit_ok;
    }
    if (!parsed) {
        const std::string text = to_string(parsed.error());
        observe::emit_app_usage_error(observe::cause_from_display("usage", "bad_option", text));
        fmt::print(ports.err, "{}\n", text);
        return k_exit_usage;
    }
    // parse_options takes any word as a scene, so the name is checked here, still before any
    // folder is touched.
    if (const std::optional<std::string> text = unknown_scene(*parsed)) {
        observe::emit_app_usage_error(observe::cause_from_display("usage", "bad_option", *text));
        fmt::print(ports.err, "{}\nthe scenes are:\n", *text);
        for (const std::string_view id : preview_scene_ids()) fmt::print(ports.err, "  {}\n", id);
        return k_exit_usage;
    }
    std::vector<platform::FolderMove> moved;
    const std::optional<fs::path> demonstration = demonstration_folder(*parsed, ports.environment);
    if (demonstration) {
        // Has to happen before run_parsed, which settles the folders from this environment.
        ports.environment = demonstration_environment(std::move(ports.environment), *demonstration);
    } else if (!one_shot(*parsed)) {
        // The records have not started yet, so the moves are only collected here; run_parsed
        // reports them once the folders are settled.
        moved = platform::move_earlier_layout(ports.environment);
    }
    const int code = run_parsed(std::move(parsed).value(), ports, started_ms, moved);
    // The demonstration's records ended with its run; nothing of it is left behind.
    if (demonstration) {
        // A failed removal is ignored and does not change the exit code.
        std::error_code ignored;
        fs::remove_all(*demonstration, ignored);
    }
    return code;
}

namespace {

// The steps depend on each other: the kind needs program_dir, the records need the folders and the
// kind, and messages_to_stderr needs the guard.
int run_parsed(Options options, RunPorts& ports, std::int64_t started_ms,
               const std::vector<platform::FolderMove>& moved) {
    RunContext context{ports};
    context.folders = settle_folders(ports.environment);
    if (ports.program_path) context.program_dir = ports.program_path->parent_path();
    context.kind = run_kind(context.program_dir);
    if (context.folders.logs) context.guard = start_records(context, options.dev_log);
    // A missing guard counts as not development, so a failure to start the records does not
    // silence the messages.
    context.messages_to_stderr = !(context.guard && context.guard->layout().development);
    context.options = std::move(options);
    observe::emit_app_start(update::current_version_text(), core::word(context.kind));
    service::report_folder_moves(moved);
    if (context.folders.config) {
        observe::emit_app_config(
            observe::path_under_root(observe::RootKind::config, *context.folders.config,
                                     *context.folders.config),
            observe::path_under_root(observe::RootKind::exe, context.program_dir, context.program_dir));
    }
    // The missing path was already noticed above, but it is reported here because the records had
    // not been started then.
    if (!ports.program_path)
        observe::emit_app_step_failed(
            "program_path",
            observe::cause_from_io_error(std::make_error_code(std::errc::no_such_file_or_directory)));

    int code = k_exit_ok;
    // The first match wins, so one mode runs: --self-check together with --list-browsers does only
    // the self-check.
    if (context.options.self_check)
        code = self_check(context);
    else if (context.options.list_connections)
        code = list_connections(context);
    else if (context.options.startup != StartupAction::None)
        code = startup_mode(context);
    else if (context.options.list_browsers)
        code = list_browsers(context);
    else
        code = normal_road(context);

    // Whole seconds, rounded down: 2999 ms gives 2. The monotonic clock does not jump when the
    // system time is changed.
    const auto uptime_s = static_cast<std::uint64_t>((ports.clock->monotonic_ms() - started_ms) / 1000);
    observe::emit_app_stop(code == k_exit_ok ? "exit" : "failure", uptime_s);
    return code;
}

}  // namespace

}  // namespace tamsel::desktop::startup
