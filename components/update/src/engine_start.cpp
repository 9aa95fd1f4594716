// The engine's start: its parts, its shared block, its thread, and the handle that owns them.

#include <system_error>
#include <thread>
#include <utility>

#include "events.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/platform/process.hpp"
#include "tamsel/platform/thread.hpp"
#include "tamsel/update/cycle.hpp"
#include "tamsel/update/install_layout.hpp"

namespace tamsel::update {
namespace {

namespace fs = std::filesystem;

// Owns the thread behind the handle the shell holds: when the last copy of that handle goes, the
// handle's end sets stop and wakes the thread, and then the thread is joined.
struct RunningEngine {
    // RunningEngine holds the handle, while callers get a pointer that shares ownership of this
    // struct. The handle therefore ends in the destructor below and not with one of the callers'
    // copies.
    std::shared_ptr<EngineUpdateHandle> handle;
    std::thread thread;

    RunningEngine() = default;
    RunningEngine(const RunningEngine&) = delete;
    RunningEngine& operator=(const RunningEngine&) = delete;
    ~RunningEngine() {
        // This must come before the join. The handle's destructor raises stop and wakes the loop,
        // so joining first would wait for a loop that nobody had told to end.
        handle.reset();
        // The thread is not joinable when it never started, and join would then throw.
        if (thread.joinable()) thread.join();
    }
};

}  // namespace

std::shared_ptr<Applier> applier_for(const fs::path& updates_folder, std::string_view lock_name) {
    auto program = platform::current_program_path();
    if (!program) {
        detail::report_step_failed("update_exe", program.error());
        return std::make_shared<UnavailableApplier>();
    }
    std::error_code error;
    const fs::path marker = program->parent_path() / kDevStageMarker;
    // symlink_status does not follow links, so a marker that is a dangling link still counts as
    // present.
    if (fs::symlink_status(marker, error).type() != fs::file_type::not_found && !error)
        return std::make_shared<UnavailableApplier>();
    return std::make_shared<UpdaterApplier>(HandOffTarget{.updates_folder = updates_folder,
                                                          .program = std::move(*program),
                                                          .lock_name = std::string(lock_name)});
}

std::shared_ptr<UpdateHandle> start_update_engine(const fs::path& data_folder, bool enabled, UpdateMode mode,
                                                  std::string_view lock_name,
                                                  std::shared_ptr<shell::StartupRegistration> registration) {
    // Both early returns give a null handle, so callers must be ready for one.
    if (!enabled) return nullptr;
    const ReleaseConfig config = release_config();
    if (config.keys.empty()) {
        observe::emit_update_deferred("no_key");
        return nullptr;
    }
    // The applier gets this path, while the engine and its saved state use the one built in
    // start_update_engine_with. Both join the same folder name to data_folder and must stay in
    // step.
    const fs::path updates = data_folder / kUpdatesFolderName;
    return start_update_engine_with(
        EngineSite{.data_folder = data_folder, .mode = mode, .registration = std::move(registration)}, config,
        current_version(), platform::system_clock(), system_random_source(), applier_for(updates, lock_name));
}

std::shared_ptr<UpdateHandle> start_update_engine_with(const EngineSite& site, const ReleaseConfig& config,
                                                       Version version,
                                                       std::shared_ptr<platform::Clock> clock,
                                                       RandomSource random,
                                                       std::shared_ptr<Applier> applier) {
    // The check is repeated because this function can also be called directly with a config of the
    // caller's own.
    if (config.keys.empty()) {
        observe::emit_update_deferred("no_key");
        return nullptr;
    }
    const fs::path updates = site.data_folder / kUpdatesFolderName;
    UpdateEngine engine = engine_new(release_client_new(config.base_url, config.ca_file), config.keys,
                                     updates, version, PlatformChoice::WindowsX64);
    auto shared = std::make_shared<UpdateShared>(site.mode);
    auto running = std::make_shared<RunningEngine>();
    running->handle = std::make_shared<EngineUpdateHandle>(shared);

    // The flag is read under the mutex because the handle's end writes it from another thread.
    const MayContinue may_continue = [shared] {
        std::lock_guard lock(shared->mutex);
        return !shared->stop;
    };
    // The saved state is read here, on the caller's thread, before the update thread exists. The
    // lambda below then holds worker and shared by shared_ptr, so both outlive this function for
    // as long as the loop runs.
    auto worker = std::make_shared<UpdateWorker>(UpdateWorker::Parts{
        .engine = std::move(engine),
        .state = read_state(updates),
        .applier = std::move(applier),
        .registration = site.registration,
        .clock = std::move(clock),
        .random = std::move(random),
        .may_continue = may_continue,
    });
    auto thread = platform::start_thread(std::string(kUpdateThreadName),
                                         [worker, shared] { run_update_loop(*worker, *shared); });
    if (thread) {
        running->thread = std::move(*thread);
    } else {
        // The handle is still returned after this failure. Its calls work on the shared block, but
        // no loop acts on them and there is nothing to join.
        detail::report_step_failed("update_thread", thread.error());
    }
    // The raw pointer is taken before running is moved from. The returned pointer then points at
    // the handle but owns the whole RunningEngine, so the last copy to go runs the stop and the
    // join.
    UpdateHandle* handle = running->handle.get();
    return std::shared_ptr<UpdateHandle>(std::move(running), handle);
}

}  // namespace tamsel::update
