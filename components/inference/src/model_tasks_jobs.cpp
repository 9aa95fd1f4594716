// The model tasks' work on their jobs' threads: the download job, the warm-up and the supervisor's
// actions.
#include <utility>

#include "model_tasks_shared.hpp"
#include "tamsel/observe/events.hpp"

namespace tamsel::inference {
namespace {

// Sorts the error by the alternative it holds. A store error blames the files, either no-provider
// error blames the runtime, and whatever remains becomes Other.
ModelFailure load_failure(const ModelHostError& error) noexcept {
    if (std::holds_alternative<ModelStoreError>(error.kind)) return ModelFailure::FilesDamaged;
    if (std::holds_alternative<host_error::NoWorkingProvider>(error.kind) ||
        std::holds_alternative<host_error::NoWorkingTextProvider>(error.kind))
        return ModelFailure::RuntimeUnusable;
    return ModelFailure::Other;
}

// DownloadUnreachable needs AllSourcesFailed or NoSource with no_integrity_failure set.
// AllSourcesFailed with the flag false gives DownloadFailed, as does an error of another kind.
ModelFailure download_failure(const AcquireError& error) noexcept {
    const auto* all = std::get_if<acquire_error::AllSourcesFailed>(&error.kind);
    if (all != nullptr && all->no_integrity_failure) return ModelFailure::DownloadUnreachable;
    const auto* none = std::get_if<acquire_error::NoSource>(&error.kind);
    if (none != nullptr && none->no_integrity_failure) return ModelFailure::DownloadUnreachable;
    return ModelFailure::DownloadFailed;
}

void report_download_failure(ManagedModel model, const AcquireError& error) {
    const observe::Cause cause{.domain = "download",
                               .kind = "DOWNLOAD_FAILED",
                               .code = std::nullopt,
                               .message = to_string(error)};
    if (model == ManagedModel::Text) {
        observe::emit_models_optional_download_failed(core::word(model), cause);
    } else {
        observe::emit_models_download_failed(core::word(model), cause);
    }
}

observe::Cause load_cause(ModelFailure failure, const ModelHostError& error) {
    return observe::Cause{.domain = "model_load",
                          .kind = core::word(failure),
                          .code = std::nullopt,
                          .message = to_string(error)};
}

}  // namespace

ManagedModel managed(ImageModel model) noexcept {
    return model == ImageModel::Marqo ? ManagedModel::Marqo : ManagedModel::NudeNet;
}

ImageModel image_model_of(ManagedModel model) noexcept {
    return model == ManagedModel::Marqo ? ImageModel::Marqo : ImageModel::NudeNet;
}

ModelTasks::Shared::Shared(std::shared_ptr<ModelHost> host_, std::shared_ptr<ModelAcquirer> acquirer_,
                           std::shared_ptr<JobSpawner> spawner_, std::shared_ptr<platform::Clock> clock_)
    : host(std::move(host_)),
      acquirer(std::move(acquirer_)),
      spawner(std::move(spawner_)),
      clock(std::move(clock_)) {}

std::uint64_t ModelTasks::Shared::now_s() const {
    const std::int64_t ms = clock->unix_ms();
    // A clock set before 1970 gives 0 instead of wrapping to a huge unsigned number. Otherwise the
    // division rounds down, so 1999 ms is 1 s.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms) / 1000;
}

// A store lookup that fails counts as not installed: the download then fetches the model and
// warm_up passes over it. The text model needs both its files.
bool ModelTasks::Shared::installed(ManagedModel model) const {
    ModelFiles& store = *host->store();
    if (model != ManagedModel::Text)
        return store.is_installed(host->image_manifest(image_model_of(model))).value_or(false);
    const TextModelManifest& text = host->text_manifest();
    return store.is_installed(text.tokenizer).value_or(false) &&
           store.is_installed(text.model).value_or(false);
}

// Starts a download job unless one is running and returns without waiting for it. When a download
// is already running, the tasks are stopping or the spawn fails, it gives up silently and done is
// not called.
void ModelTasks::Shared::start_download(const std::shared_ptr<Shared>& shared, DownloadDone done) {
    {
        // running_mutex is taken before jobs_mutex here, and the job releases the one before it
        // takes the other, so the two cannot deadlock. Testing and setting the flag under one lock
        // keeps two callers from both starting.
        const std::lock_guard running(shared->running_mutex);
        if (shared->download_running) return;
        {
            const std::lock_guard jobs(shared->jobs_mutex);
            if (shared->stopping) return;
        }
        shared->download_running = true;
    }
    std::vector<ManagedModel> marked;
    for (const ManagedModel model : kManagedModels) {
        if (shared->installed(model)) continue;
        const std::lock_guard lock(shared->states_mutex);
        ModelState& state = shared->states[model];
        state.downloading = true;
        state.percent = 0;
        marked.push_back(model);
    }
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    {
        // The job is counted before it is spawned, so a stop that comes before the thread's first
        // step still waits for it.
        const std::lock_guard jobs(shared->jobs_mutex);
        ++shared->jobs;
        shared->cancel = cancel;
    }
    // Serves both the job's normal end and a failed spawn. It holds Shared by value, so the mutex
    // and the condition variable outlive the notify.
    const auto job_ended = [shared, cancel] {
        {
            const std::lock_guard jobs(shared->jobs_mutex);
            --shared->jobs;
            // download_running is cleared before the job ends, so a newer download may already
            // have stored its own flag here; only this job's flag is removed.
            if (shared->cancel == cancel) shared->cancel.reset();
        }
        shared->jobs_ended.notify_all();
    };
    const bool started =
        shared->spawner->spawn("model-download", [shared, cancel, job_ended, done = std::move(done)] {
            shared->download(cancel);
            {
                const std::lock_guard running(shared->running_mutex);
                // Cleared before done runs, so done may itself start another download. The job
                // still counts until done returns, so stop waits for the callback too.
                shared->download_running = false;
            }
            if (done) done();
            job_ended();
        });
    if (started) return;
    // The job never runs: nothing would clear the flag or end the progress shown.
    job_ended();
    {
        const std::lock_guard running(shared->running_mutex);
        shared->download_running = false;
    }
    const std::lock_guard lock(shared->states_mutex);
    for (const ManagedModel model : marked) shared->states[model].downloading = false;
}

// Runs on the job's thread and takes the models in kManagedModels order. A failed model does not
// hold back the next one; only a cancel ends the loop early.
void ModelTasks::Shared::download(const std::shared_ptr<std::atomic<bool>>& cancel) {
    acquirer->clear_prefer_mirror();
    for (const ManagedModel model : kManagedModels) {
        if (installed(model)) continue;
        {
            const std::lock_guard lock(states_mutex);
            ModelState& state = states[model];
            state.downloading = true;
            state.percent = 0;
            state.failure.reset();
        }
        // Takes states_mutex on each call, so that lock must not be held while the acquirer runs.
        const ProgressSink progress = [this, model](std::uint64_t done, std::uint64_t total) {
            const std::uint8_t percent = download_percent(done, total);
            const std::lock_guard lock(states_mutex);
            ModelState& state = states[model];
            state.downloading = true;
            state.percent = percent;
        };
        const auto acquired = model == ManagedModel::Text
                                  ? acquirer->acquire_text_model(host->text_manifest(), cancel, progress)
                                  : acquirer->acquire_image_model(host->image_manifest(image_model_of(model)),
                                                                  cancel, progress);
        if (!acquired && std::holds_alternative<acquire_error::Cancelled>(acquired.error().kind)) {
            // Only the program's own stop cancels: no failure to report or retry, and nothing
            // after this model is fetched.
            const std::lock_guard lock(states_mutex);
            // start_download marked the later models too, so the flag is cleared for the whole
            // list, not just for this model.
            for (const ManagedModel later : kManagedModels) states[later].downloading = false;
            return;
        }
        const std::uint64_t now = now_s();
        std::optional<ModelFailure> failure;
        if (!acquired) {
            report_download_failure(model, acquired.error());
            failure = download_failure(acquired.error());
        }
        // The text and the state change under one lock, so a reader holding it sees them agree.
        // The failure event was sent before, outside the lock.
        const std::lock_guard lock(states_mutex);
        if (acquired)
            failure_texts.erase(model);
        else
            failure_texts[model] = to_string(acquired.error());
        ModelState& state = states[model];
        state.downloading = false;
        state.last_attempt = now;
        state.failure = failure;
        if (!failure) state.attempts = 0;
    }
}

// Loads what is installed but not resident and records the outcome per model. A skipped model
// keeps the failure it had, and one that fails to load does not stop the others.
void ModelTasks::Shared::warm_up() {
    for (const ImageModel image : kImageModels) {
        const ManagedModel model = managed(image);
        if (host->is_image_model_resident(image) || !installed(model)) continue;
        auto loaded = host->load_image_model(image);
        std::optional<ModelFailure> failure;
        if (loaded) {
            report_model_loaded(loaded->model, loaded->provider, loaded->failures);
        } else {
            failure = load_failure(loaded.error());
            observe::emit_models_load_failed(core::word(image), core::word(*failure),
                                             load_cause(*failure, loaded.error()));
        }
        // Taken after the load, so a slow load does not keep readers of the states waiting. An
        // empty failure clears an earlier one.
        const std::lock_guard lock(states_mutex);
        states[model].failure = failure;
    }
    if (host->is_text_model_resident()) return;
    const TextModelManifest& text = host->text_manifest();
    if (!host->store()->is_installed(text.tokenizer).value_or(false)) return;
    if (!host->store()->is_installed(text.model).value_or(false)) return;
    auto loaded = host->load_text_model();
    std::optional<ModelFailure> failure;
    if (loaded) {
        report_model_loaded(loaded->model, loaded->provider, loaded->failures);
    } else {
        failure = load_failure(loaded.error());
        observe::emit_models_text_unavailable(load_cause(*failure, loaded.error()));
    }
    const std::lock_guard lock(states_mutex);
    states[ManagedModel::Text].failure = failure;
}

// Blocks further downloads, flags the running one and waits up to limit for the job count to reach
// 0. Gives true at once when nothing runs and false when time runs out; the job then goes on,
// holding its own reference to Shared.
bool ModelTasks::Shared::stop(std::chrono::milliseconds limit) {
    std::unique_lock jobs_lock(jobs_mutex);
    stopping = true;
    if (cancel) cancel->store(true);
    return jobs_ended.wait_for(jobs_lock, limit, [this] { return jobs == 0; });
}

void WarmUpActions::drop_sessions() { (void)m_shared->host->unload_all_models(); }

// Judges success by which models are resident afterwards, not by what warm_up met on the way. The
// text model is tried but does not affect the result; with no image model installed the result is
// true.
bool WarmUpActions::relaunch() {
    m_shared->warm_up();
    // Every installed image model must be back; one that is not installed cannot be, and waiting
    // for it would keep the helper counted as failing.
    for (const ImageModel image : kImageModels) {
        if (!m_shared->installed(managed(image))) continue;
        if (!m_shared->host->is_image_model_resident(image)) return false;
    }
    return true;
}

}  // namespace tamsel::inference
