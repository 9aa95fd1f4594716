/*
 * Starts event logging for a run and winds it down again. init_observe_in_mode settles filter, run
 * id and layout, opens the log files as sinks, hands them to a writer, puts the collector in front
 * of that writer and installs the panic hook. The returned ObserveGuard owns the result, and its
 * destructor flushes, stops and detaches it. The panic hook reaches the State behind the guard
 * through a weak pointer. The run id and the mode are process-wide, kept under one mutex and fixed
 * by the first call.
 */
#include "tamsel/observe/init.hpp"


#include <utility>
#include <vector>

#include "init_internal.hpp"
#include "tamsel/observe/bridge.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/observe/filter.hpp"
#include "tamsel/observe/panic.hpp"
#include "tamsel/observe/scope.hpp"
#include "tamsel/observe/state_json.hpp"
#include "tamsel/platform/process.hpp"

namespace tamsel::observe {
namespace {

constexpr unsigned k_generations = 2;
constexpr std::chrono::milliseconds k_finish_flush_limit{200};

#ifdef NDEBUG
constexpr bool k_development_build = false;
constexpr std::string_view k_profile = "release";
#else
constexpr bool k_development_build = true;
constexpr std::string_view k_profile = "debug";
#endif

// Guards both g_run_id and g_development_run.
std::mutex g_run_id_mutex;
std::optional<std::string> g_run_id;

// The first id wins, even if that init_observe call fails later on, since it is stored before the
// writer is started.
void store_run_id_once(const std::string& id) {
    std::lock_guard lock(g_run_id_mutex);
    if (!g_run_id) g_run_id = id;
}

// Set by the first init_observe, like the run id; read by the host's arguments and its relay.
std::optional<bool> g_development_run;

void store_development_run_once(bool development) {
    std::lock_guard lock(g_run_id_mutex);
    if (!g_development_run) g_development_run = development;
}

// A failure met before the collector exists, kept until it can be emitted as an event.
struct Note {
    std::string_view sink;
    std::error_code error;
};

}  // namespace

// Once the run is up, info is read and changed under info_mutex. handover is shared with the file
// sinks.
struct ObserveGuard::State {
    RunLayout layout;
    std::string run_id;
    std::mutex info_mutex;
    RunInfo info;
    std::shared_ptr<LogWriter> writer;
    std::shared_ptr<std::atomic<bool>> panicked;
    HandoverFlag handover;
    std::shared_ptr<Collector> collector;
};

namespace {

// A panic ends the process, so finish_run will not run: run.json says "panic" from here. The
// panicking thread may hold the description's lock; then it stays as it is.
void record_panicked_run(const std::shared_ptr<ObserveGuard::State>& state) {
    // state is null once the guard is gone, because the hook's callback holds only a weak pointer.
    if (!state || !state->layout.run_json) return;
    std::unique_lock lock(state->info_mutex, std::try_to_lock);
    if (!lock.owns_lock()) return;
    const WriterStats stats = writer_stats(*state->writer);
    state->info.ended = "panic";
    state->info.first_error = stats.first_error;
    state->info.error_count = stats.error_count;
    (void)write_atomic(*state->layout.run_json, run_info_json(state->info));
}

}  // namespace

bool development_switch() {
    static const bool development = k_development_build;
    return development;
}

// Before the first init_observe call no mode is stored, and the build's switch answers instead.
bool development_run() {
    {
        std::lock_guard lock(g_run_id_mutex);
        if (g_development_run) return *g_development_run;
    }
    return development_switch();
}

std::optional<std::string> current_run_id() {
    std::lock_guard lock(g_run_id_mutex);
    return g_run_id;
}

std::string_view to_string(InitCode code) {
    switch (code) {
        case InitCode::writer_thread: return "writer_thread";
        case InitCode::already_installed: return "already_installed";
    }
    return "writer_thread";
}

ObserveGuard::ObserveGuard(std::shared_ptr<State> state) : m_state(std::move(state)) {}

const RunLayout& ObserveGuard::layout() const { return m_state->layout; }
const std::string& ObserveGuard::run_id() const { return m_state->run_id; }

void ObserveGuard::hand_over() {
    if (m_state->layout.development) return;
    // What was recorded so far goes out whole before the files are left to the other copy.
    (void)flush_writer(*m_state->writer, k_finish_flush_limit);
    // The file sinks were given this same flag, so storing it here reaches them.
    m_state->handover->store(true);
}

// Stats are read after the writer has stopped, so errors from the last flush are counted. The
// subscriber is removed only if it is still this run's collector; one installed since then stays.
// The panicked flag picks panic or clean for run.json, which is written here in development only.
ObserveGuard::~ObserveGuard() {
    State& s = *m_state;
    (void)flush_writer(*s.writer, k_finish_flush_limit);
    stop_writer(*s.writer);
    if (current_subscriber() == s.collector) set_subscriber(nullptr);
    if (!s.layout.development || !s.layout.run_json) return;
    const WriterStats stats = writer_stats(*s.writer);
    std::lock_guard lock(s.info_mutex);
    s.info.ended = s.panicked->load() ? "panic" : "clean";
    s.info.first_error = stats.first_error;
    s.info.error_count = stats.error_count;
    (void)write_atomic(*s.layout.run_json, run_info_json(s.info));  // nothing is left to report it
}

// Outside development, or without a state_json path, this succeeds without writing anything.
Result<void, platform::Error> write_state_json(ObserveGuard& guard, const FieldSet& fields) {
    const RunLayout& layout = guard.m_state->layout;
    if (!layout.development || !layout.state_json) return {};
    return write_atomic(*layout.state_json, fields_to_pretty_json(fields));
}

// dev_log can turn development on in a release build but cannot turn it off in a debug one.
Result<std::shared_ptr<ObserveGuard>, InitError> init_observe(ObserveConfig config) {
    const bool development = development_switch() || config.dev_log;
    return detail::init_observe_in_mode(std::move(config), development);
}

Result<std::shared_ptr<ObserveGuard>, InitError> init_observe_installed(ObserveConfig config) {
    return detail::init_observe_in_mode(std::move(config), false);
}

namespace detail {

Result<std::shared_ptr<ObserveGuard>, InitError> init_observe_in_mode(ObserveConfig config, bool development) {
    std::optional<FilterConfig> parsed;
    if (config.filter) parsed = parse_filter(*config.filter);
    // An unreadable filter does not stop the start: the defaults apply, and the event about it
    // waits until the collector is installed.
    const bool filter_invalid = config.filter && !parsed;
    const Directives directives = build_directives(resolve_filter(parsed.value_or(FilterConfig{}), development));

    // Stored back into config because the writer, the collector and the panic hook take the same
    // clock later.
    if (!config.clock) config.clock = platform::system_clock();
    const LocalDateTime now = config.clock->local_now();
    const std::uint32_t pid = static_cast<std::uint32_t>(platform::current_process_id());
    const std::string run_id = make_run_id(now, pid, static_cast<std::uint64_t>(config.clock->monotonic_ms()));
    store_run_id_once(run_id);
    store_development_run_once(development);

    auto state = std::make_shared<ObserveGuard::State>();
    state->layout = run_layout(development, config.process, config.root, now, run_id);
    state->run_id = run_id;
    state->handover = std::make_shared<std::atomic<bool>>(false);
    const RunLayout& layout = state->layout;

    std::vector<Note> notes;
    std::vector<std::shared_ptr<Sink>> sinks;
    if (development) {
        for (const std::error_code& error : prune_run_folders(config.root, k_run_folders_kept))
            notes.push_back({"prune_runs", error});
        if (config.terminal) sinks.push_back(make_terminal_sink());
    }
    const std::uint64_t cap = development ? k_development_log_cap : k_installed_log_cap;
    // In the installed layout a second copy of the program may append to the same files briefly.
    const Rotation rotation = development ? Rotation::Always : Rotation::WithLock;
    // A file that cannot be opened costs only its own sink; the failure is noted and the start
    // goes on.
    if (auto file = open_rotating_file(layout.text_log, cap, k_generations, rotation))
        sinks.push_back(make_text_file_sink(std::move(file).value(), state->handover));
    else
        notes.push_back({"text_file", file.error().error_code()});
    if (auto file = open_rotating_file(layout.json_log, cap, k_generations, rotation))
        sinks.push_back(make_json_file_sink(std::move(file).value(), state->handover));
    else
        notes.push_back({"json_file", file.error().error_code()});

    RunInfo& info = state->info;
    info.run = run_id;
    info.process = config.process;
    info.version = config.version;
    info.profile = std::string(k_profile);
    info.development = development;
    info.marker = config.marker;
    info.pid = pid;
    info.filter = config.filter.value_or(std::string());
    info.started = start_time_text(now);

    // Written now so that a run that is killed still leaves a description; ended is filled in
    // later by the guard's destructor or by the panic hook.
    if (development && layout.run_json) {
        if (auto written = write_atomic(*layout.run_json, run_info_json(info)); !written)
            notes.push_back({"run_json", written.error().error_code()});
        if (auto written = write_latest(config.root, layout.base.filename().string()); !written)
            notes.push_back({"latest", written.error().error_code()});
    }

    auto writer = spawn_log_writer(std::move(sinks), config.clock, development);
    if (!writer) return fail(InitError{InitCode::writer_thread, writer.error().error_code().message()});
    state->writer = std::move(writer).value();

    // The writer is already running here, so it has to be stopped before the call fails.
    if (current_subscriber() != nullptr) {
        stop_writer(*state->writer);
        return fail(InitError{InitCode::already_installed, "another event subscriber is installed"});
    }
    CollectorConfig collector;
    collector.run = run_id;
    collector.pid = pid;
    collector.clock = config.clock;
    collector.filter = make_event_filter(directives);
    collector.consumer = state->writer;
    collector.current_ids = &current_ids;
    state->collector = install_collector(std::move(collector));
    set_bridge_development(development);

    // These events need the installed collector, so whatever was noted above is emitted only from
    // here on.
    if (filter_invalid) emit_observe_filter_invalid(*config.filter);
    for (const Note& note : notes) emit_observe_sink_failed(note.sink, cause_from_io_error(note.error));

    // Shared by the hook, which sets it, and the guard's destructor, which reads it.
    state->panicked = std::make_shared<std::atomic<bool>>(false);
    // The hook's settings outlive the guard, so a strong pointer in the callback would keep the
    // State alive for the rest of the process.
    std::weak_ptr<ObserveGuard::State> weak = state;
    install_panic_hook(PanicHookConfig{state->writer, state->panicked, config.clock,
                                       layout.base / std::string(k_panic_log_name), development,
                                       [weak] { record_panicked_run(weak.lock()); }});
    return std::make_shared<ObserveGuard>(std::move(state));
}

}  // namespace detail
}  // namespace tamsel::observe
