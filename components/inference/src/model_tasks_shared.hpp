#pragma once
// What the model tasks' jobs share with the handle: the host, the states, the download-running flag
// and the jobs in flight. Jobs hold it by reference count, so a job outlives a dropped handle.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "tamsel/inference/model_tasks.hpp"

namespace tamsel::inference {

[[nodiscard]] ManagedModel managed(ImageModel model) noexcept;
[[nodiscard]] ImageModel image_model_of(ManagedModel model) noexcept;  // Marqo or NudeNet only

struct ModelTasks::Shared {
    Shared(std::shared_ptr<ModelHost> host, std::shared_ptr<ModelAcquirer> acquirer,
           std::shared_ptr<JobSpawner> spawner, std::shared_ptr<platform::Clock> clock);

    // Installed by the store: the image model's file, or both files of the text model.
    [[nodiscard]] bool installed(ManagedModel model) const;
    void warm_up();
    static void start_download(const std::shared_ptr<Shared>& shared, DownloadDone done);
    void download(const std::shared_ptr<std::atomic<bool>>& cancel);
    bool stop(std::chrono::milliseconds limit);
    [[nodiscard]] std::uint64_t now_s() const;

    std::shared_ptr<ModelHost> host;
    std::shared_ptr<ModelAcquirer> acquirer;
    std::shared_ptr<JobSpawner> spawner;
    std::shared_ptr<platform::Clock> clock;

    mutable std::mutex states_mutex;
    std::map<ManagedModel, ModelState> states;
    std::map<ManagedModel, std::string> failure_texts;  // under states_mutex

    mutable std::mutex running_mutex;
    bool download_running = false;

    // Jobs started here and not yet ended, the cancel flag of the running download, and whether
    // the tasks are shutting down.
    std::mutex jobs_mutex;
    std::condition_variable jobs_ended;
    std::size_t jobs = 0;
    std::shared_ptr<std::atomic<bool>> cancel;
    bool stopping = false;
};

// The helper supervisor's actions: drop the host's sessions, or warm the models up again.
class WarmUpActions final : public HelperActions {
public:
    explicit WarmUpActions(std::shared_ptr<ModelTasks::Shared> shared) : m_shared(std::move(shared)) {}
    void drop_sessions() override;
    bool relaunch() override;

private:
    std::shared_ptr<ModelTasks::Shared> m_shared;
};

}  // namespace tamsel::inference
