/*
 * Adapts the model tasks and the model host to the ModelManagerPort that the API layer calls.
 * Reads turn the task layer's rows and retry status into control and setup types, while commands
 * are forwarded: unloading goes to the host, the rest to the tasks. The download calls in load and
 * follow_up share one completion step, which warms the models up before it tells the caller.
 */
#include "tamsel/api/model_manager.hpp"

#include "tamsel/inference/model_tasks.hpp"
#include "tamsel/inference/residency.hpp"

namespace tamsel::api {

namespace {

// No failure stays empty and is not turned into Other, so a caller can tell "nothing failed" from
// "failed for an unlisted reason".
std::optional<SetupFailure> setup_failure(std::optional<inference::ModelFailure> failure) {
    if (!failure) return std::nullopt;
    switch (*failure) {
        case inference::ModelFailure::DownloadFailed:
            return SetupFailure::DownloadFailed;
        case inference::ModelFailure::DownloadUnreachable:
            return SetupFailure::DownloadUnreachable;
        case inference::ModelFailure::FilesDamaged:
            return SetupFailure::FilesDamaged;
        case inference::ModelFailure::RuntimeUnusable:
            return SetupFailure::RuntimeUnusable;
        case inference::ModelFailure::Other:
            break;
    }
    return SetupFailure::Other;
}

class TasksManager final : public ModelManagerPort {
public:
    TasksManager(std::shared_ptr<inference::ModelTasks> tasks, std::shared_ptr<inference::ModelHost> host)
        : m_tasks(std::move(tasks)), m_host(std::move(host)) {}

    std::vector<control::ModelState> model_states() override {
        std::vector<control::ModelState> states;
        const std::vector<inference::ModelRow> rows = m_tasks->model_rows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Row i is paired with kManagedModels[i] below, so model_rows must list the models in
            // that same order.
            const inference::ModelRow& row = rows[i];
            control::ModelState state{.id = row.name,
                                      .state = static_cast<control::ModelPhase>(row.state),
                                      .percent = row.percent,
                                      .flag = row.required,
                                      .problem = {}};
            // The text is looked up only for a failed row; the bound on i leaves a row beyond the
            // managed list with an empty problem.
            if (row.state == inference::RowState::Failed && i < std::size(inference::kManagedModels))
                state.problem = m_tasks->failure_text(inference::kManagedModels[i]).value_or("");
            states.push_back(std::move(state));
        }
        return states;
    }
    SetupReport setup_report(std::uint64_t now) override {
        const inference::RetryStatus status = m_tasks->retry_status(now);
        SetupReport report;
        report.failure = setup_failure(status.worst_failure);
        // Only the wait is known here, so the attempt number stays empty.
        if (status.next_retry) report.retry = NextAttempt{status.next_retry->wait_s, std::nullopt};
        report.crash_loop = status.helper_quiet.has_value();
        return report;
    }
    void release() override { m_host->unload_all_models(); }
    void restart() override { m_tasks->restart_models(); }
    void load(std::function<void()> done) override {
        // Missing models download in their own job and load once it ends; what is installed loads
        // here, on the caller's job.
        m_tasks->start_model_download(load_after(std::move(done)));
        m_tasks->warm_up_models();
    }
    void repair(std::function<void()> done) override { m_tasks->repair_models(std::move(done)); }
    // The jobs are joined with the process's other background threads.
    void stop() override { (void)m_tasks->shutdown(std::chrono::milliseconds(0)); }
    // The residency manager keeps no idle timer, so being in use changes nothing before the follow-up.
    void note_use() override {}
    // `done` goes to the download retry alone; the helper is supervised on each call, whether or
    // not a download was due.
    void follow_up(std::uint64_t now, std::function<void()> done) override {
        m_tasks->retry_due_downloads(now, load_after(std::move(done)));
        m_tasks->supervise_helper();
    }

private:
    // `done` after loading what a download installed (a model already resident is left as it is).
    std::function<void()> load_after(std::function<void()> done) const {
        // Captures the shared tasks pointer instead of `this`, so the callback stays valid if it
        // outlives this manager.
        return [tasks = m_tasks, done = std::move(done)] {
            tasks->warm_up_models();
            // An empty `done` is allowed; calling an empty std::function would throw.
            if (done) done();
        };
    }

    std::shared_ptr<inference::ModelTasks> m_tasks;
    std::shared_ptr<inference::ModelHost> m_host;
};

}  // namespace

std::shared_ptr<ModelManagerPort> model_tasks_manager(std::shared_ptr<inference::ModelTasks> tasks,
                                                      std::shared_ptr<inference::ModelHost> host) {
    return std::make_shared<TasksManager>(std::move(tasks), std::move(host));
}

}  // namespace tamsel::api
