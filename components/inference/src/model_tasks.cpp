/*
 * Runs the background work around the models: loading, downloading, retrying, repairing and
 * relaunching the helper, and reports their condition as rows and retry times. The data lives in a
 * Shared object held by shared pointer, so jobs can go on using it; model states are guarded by
 * `states_mutex`, the download flag by `running_mutex` and the job count by `jobs_mutex`. Retry
 * and repair change the states first and then go through start_model_download. The supervisor is
 * optional, and methods that use it test for it.
 */
#include "tamsel/inference/model_tasks.hpp"

#include <limits>
#include <utility>

#include "model_tasks_shared.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/platform/thread_group.hpp"

namespace tamsel::inference {
namespace {

constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

// Compares before adding, so a sum past 64 bits becomes the maximum, a time that does not come,
// instead of wrapping round to a small one that is due at once.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > kMax64 - b ? kMax64 : a + b; }

// An empty failure equals neither value, so a model that has not failed gives false.
bool is_download_failure(const std::optional<ModelFailure>& failure) {
    return failure == ModelFailure::DownloadFailed || failure == ModelFailure::DownloadUnreachable;
}

// The image conditions of a retry, all but the time.
std::optional<std::uint64_t> image_retry_at(const ModelState& state) {
    // The limit on `attempts` also protects the table lookup below, which uses it as an index:
    // only 0, 1 and 2 get through. Failures other than the two download kinds are not retried on a
    // timer.
    if (state.attempts > 2 || !state.last_attempt || !is_download_failure(state.failure) || state.downloading)
        return std::nullopt;
    return saturating_add(*state.last_attempt, kImageRetryDelays[state.attempts]);
}

// Unlike the image rule, any kind of failure counts, the delay is constant and the number of tries
// has no limit.
bool text_retry_due(const ModelState& state, std::uint64_t now_s) {
    if (!state.failure || state.downloading || !state.last_attempt) return false;
    // If the clock has gone back, the elapsed time is taken as 0 and not as a huge wrapped value.
    // With a last attempt at 100, a `now_s` of 90 gives 0 and the retry waits.
    const std::uint64_t since = now_s >= *state.last_attempt ? now_s - *state.last_attempt : 0;
    return since >= kTextRetryDelay;
}

class NamedThreadSpawner final : public JobSpawner {
public:
    // A thread that cannot be started is reported as an event and as false; the job has then not
    // run, and the caller must undo whatever it prepared.
    bool spawn(std::string name, std::function<void()> job) override {
        auto started = platform::background_threads().start(name, std::move(job));
        if (!started) {
            observe::emit_daemon_job_not_started(
                name, observe::cause_from_display("thread", "spawn", started.error().message));
            return false;
        }
        return true;
    }
};

// The supervisor's relaunches, each a "model-relaunch" job counted among the tasks' jobs.
class RelaunchSpawner final : public TaskSpawner {
public:
    explicit RelaunchSpawner(std::shared_ptr<ModelTasks::Shared> shared) : m_shared(std::move(shared)) {}
    void spawn(std::function<void()> task) override {
        {
            // The stop flag is tested and the job counted under one lock, so a job is either
            // refused or already counted once `stopping` is set. A refused task is dropped
            // silently.
            const std::lock_guard jobs(m_shared->jobs_mutex);
            if (m_shared->stopping) return;
            ++m_shared->jobs;
        }
        // Captures the shared state by value, because the job can outlive this spawner, which is a
        // local object in supervise_helper.
        const auto ended = [shared = m_shared] {
            {
                const std::lock_guard jobs(shared->jobs_mutex);
                --shared->jobs;
            }
            // Wakes waiters after the lock is released, so they can take it at once.
            shared->jobs_ended.notify_all();
        };
        const bool started = m_shared->spawner->spawn("model-relaunch", [task = std::move(task), ended] {
            task();
            ended();
        });
        // The job will not run and so cannot count itself down; without this call the count would
        // stay one too high.
        if (!started) ended();
    }

private:
    std::shared_ptr<ModelTasks::Shared> m_shared;
};

}  // namespace


// Rounds down and stays within 0 to 100: 1 of 3 gives 33, and 5 of 4 gives 100. An unknown total
// of 0 gives 0 instead of a division by zero.
std::uint8_t download_percent(std::uint64_t done, std::uint64_t total) noexcept {
    if (total == 0) return 0;
    std::uint64_t scaled = 0;
    // If `done` times 100 does not fit in 64 bits, the maximum stands in for it, and the cap below
    // still holds the result to 100.
    if (__builtin_mul_overflow(done, std::uint64_t{100}, &scaled)) scaled = kMax64;
    return static_cast<std::uint8_t>(std::min<std::uint64_t>(scaled / total, 100));
}

std::shared_ptr<JobSpawner> thread_job_spawner() { return std::make_shared<NamedThreadSpawner>(); }

ModelTasks::ModelTasks(std::shared_ptr<ModelHost> host, std::shared_ptr<ModelAcquirer> acquirer,
                       std::shared_ptr<JobSpawner> spawner, std::shared_ptr<platform::Clock> clock)
    : m_shared(std::make_shared<Shared>(std::move(host), std::move(acquirer), std::move(spawner),
                                        std::move(clock))),
      m_actions(std::make_shared<WarmUpActions>(m_shared)) {}

ModelTasks::~ModelTasks() = default;

void ModelTasks::attach_supervisor(std::shared_ptr<HelperSupervisor> supervisor) {
    m_supervisor = std::move(supervisor);
}

// Returns a copy made under the lock, so the caller sees one consistent moment. A model without an
// entry yet gets a default state.
ModelState ModelTasks::state(ManagedModel model) const {
    const std::lock_guard lock(m_shared->states_mutex);
    const auto found = m_shared->states.find(model);
    return found == m_shared->states.end() ? ModelState{} : found->second;
}

std::optional<std::string> ModelTasks::failure_text(ManagedModel model) const {
    const std::lock_guard lock(m_shared->states_mutex);
    const auto found = m_shared->failure_texts.find(model);
    if (found == m_shared->failure_texts.end()) return std::nullopt;
    return found->second;
}

bool ModelTasks::download_running() const {
    const std::lock_guard lock(m_shared->running_mutex);
    return m_shared->download_running;
}

void ModelTasks::warm_up_models() { m_shared->warm_up(); }

void ModelTasks::restart_models() {
    // The supervisor's record is reset before the models are unloaded; without a supervisor only
    // the unloading takes place.
    if (m_supervisor) m_supervisor->reset();
    (void)m_shared->host->unload_all_models();
}

void ModelTasks::start_model_download(DownloadDone done) {
    Shared::start_download(m_shared, std::move(done));
}

// Counts an attempt for each model that is due, then starts a single download run for all of them.
// With no model due, it returns without starting anything, and `done` is not called here.
void ModelTasks::retry_due_downloads(std::uint64_t now_s, DownloadDone done) {
    bool any = false;
    {
        const std::lock_guard lock(m_shared->states_mutex);
        for (auto& [model, state] : m_shared->states) {
            bool due = false;
            if (model == ManagedModel::Text) {
                due = text_retry_due(state, now_s);
            } else if (const auto at = image_retry_at(state)) {
                due = now_s >= *at;
            }
            if (!due) continue;
            // Stops at the maximum, since wrapping to 0 would make an image model look as if it
            // had its retries still to come. For image models, a third counted attempt ends the
            // timed retries.
            if (state.attempts < std::numeric_limits<std::uint32_t>::max()) ++state.attempts;
            any = true;
        }
    }
    // The lock has been released by now, so the event and the download start do not hold up
    // readers of the states.
    if (!any) return;
    observe::emit_models_download_retry();
    start_model_download(std::move(done));
}

RetryStatus ModelTasks::retry_status(std::uint64_t now_s) const {
    RetryStatus status;
    const std::lock_guard lock(m_shared->states_mutex);
    // Only the image models are covered; the text model's failures and retries do not appear in
    // the result.
    for (const ManagedModel model : {ManagedModel::Marqo, ManagedModel::NudeNet}) {
        const auto found = m_shared->states.find(model);
        if (found == m_shared->states.end()) continue;
        const ModelState& state = found->second;
        // "Worst" means the greatest enumerator, so the declaration order of ModelFailure decides
        // which failure is shown.
        if (state.failure && (!status.worst_failure || *state.failure > *status.worst_failure))
            status.worst_failure = state.failure;
        const auto at = image_retry_at(state);
        if (!at) continue;
        const std::uint64_t wait = *at > now_s ? *at - now_s : 0;
        // Keeps the shortest wait, and on a tie the model listed first. The second value is the
        // number of retries left: `attempts` is at most 2 here, so 3 minus it lies between 1 and
        // 3.
        if (!status.next_retry || wait < status.next_retry->wait_s)
            status.next_retry = NextRetry{wait, 3 - state.attempts};
    }
    if (m_supervisor)
        status.helper_quiet = m_supervisor->quiet_remaining(supervisor_now_ms(*m_shared->clock));
    return status;
}

// Deletes the files of image models marked as damaged so that they can be fetched afresh. The
// download is started in any case, even if no model was damaged or a removal failed.
void ModelTasks::repair_models(DownloadDone done) {
    ModelHost& host = *m_shared->host;
    for (const ImageModel image : kImageModels) {
        const ManagedModel model = managed(image);
        // state() takes the lock and releases it again, so the slow file removal below runs
        // without holding it.
        if (this->state(model).failure != ModelFailure::FilesDamaged) continue;
        auto removed = host.store()->remove_model_files(host.image_manifest(image));
        if (!removed) {
            observe::emit_models_repair_failed(
                core::word(image), observe::Cause{.domain = "model_store",
                                                 .kind = "FILE_VERIFICATION_FAILED",
                                                 .code = std::nullopt,
                                                 .message = to_string(removed.error())});
            // The failure mark stays, so a later repair tries this model again, and the loop goes
            // on to the next one.
            continue;
        }
        observe::emit_models_repair_removed(core::word(image));
        const std::lock_guard lock(m_shared->states_mutex);
        ModelState& state = m_shared->states[model];
        // Clearing the failure and the count gives the model its full set of timed retries again
        // if the new download fails.
        state.failure.reset();
        state.attempts = 0;
    }
    start_model_download(std::move(done));
}

void ModelTasks::supervise_helper() {
    if (!m_supervisor) return;
    RelaunchSpawner relaunches(m_shared);
    m_supervisor->tick(m_actions, relaunches, m_shared->clock);
}

// Builds one row per managed model, and the first matching branch wins: loaded, loadable on
// demand, downloading, installed, missing. Reading states under one lock keeps the rows consistent
// with each other.
std::vector<ModelRow> ModelTasks::model_rows() const {
    const std::lock_guard lock(m_shared->states_mutex);
    const bool failure_pending = m_supervisor && m_supervisor->failure_pending();
    const bool helper_down = m_supervisor && m_supervisor->helper_down();
    const bool crash_loop = m_supervisor && m_supervisor->in_crash_loop();
    const ModelHost& host = *m_shared->host;
    std::vector<ModelRow> rows;
    for (const ManagedModel model : kManagedModels) {
        const auto found = m_shared->states.find(model);
        const ModelState entry = found == m_shared->states.end() ? ModelState{} : found->second;
        const bool text = model == ManagedModel::Text;
        const auto resident = [&] {
            return text ? host.is_text_model_resident() : host.is_image_model_resident(image_model_of(model));
        };
        ModelRow row{.name = std::string(core::word(model)),
                     .state = RowState::Missing,
                     .percent = 0,
                     .required = !text};
        const bool is_resident = resident();
        const auto installed_by_host = [&] {
            return text ? host.text_model_installed() : host.image_model_installed(image_model_of(model));
        };
        // A pending helper failure overrides residency, so a model that still looks resident then
        // falls through to the later branches.
        if (is_resident && !failure_pending) {
            row.state = RowState::Loaded;
        } else if (host.config().policy.kind != ResidencyPolicyKind::Unlimited && !is_resident &&
                   !entry.failure && !failure_pending && !resident() && installed_by_host()) {
            row.state = RowState::Loaded;  // it loads on demand
        } else if (entry.downloading) {
            row.state = RowState::Downloading;
            row.percent = entry.percent;
        } else if (m_shared->installed(model)) {
            // While the helper is down, a model's own failure is not shown as Failed. An installed
            // image model then shows Installed, or Failed if the helper is in a crash loop; the
            // text model shows Installed even in a crash loop.
            if (entry.failure && !helper_down)
                row.state = RowState::Failed;
            else if (text)
                row.state = RowState::Installed;
            else
                row.state = crash_loop ? RowState::Failed : RowState::Installed;
        } else {
            // Without files, a failure shows as Failed only while the helper is up; otherwise the
            // row reads Missing.
            row.state = !entry.failure || helper_down ? RowState::Missing : RowState::Failed;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

bool ModelTasks::all_required_loaded() const {
    for (const ModelRow& row : model_rows())
        if (row.required && row.state != RowState::Loaded) return false;
    return true;
}

bool ModelTasks::shutdown(std::chrono::milliseconds limit) { return m_shared->stop(limit); }

bool spawn_model_load(JobSpawner& spawner, std::shared_ptr<ModelTasks> tasks) {
    // The job holds its own shared pointer, so the tasks object lives until loading ends. False
    // means that the job was not started.
    return spawner.spawn("model-load", [tasks = std::move(tasks)] { tasks->warm_up_models(); });
}

}  // namespace tamsel::inference
