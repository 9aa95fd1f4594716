#pragma once
// The life of the three models beyond one inference: missing models are downloaded on a background
// job with per-model progress, failed downloads are tried again on a schedule (image models after 30,
// 120 and 300 s, the text model every 600 s), installed models are warmed up into the residency
// manager with the reason recorded when one cannot load, damaged image models are removed and
// fetched again, the inference helper's supervisor is driven, and all of it becomes the model rows
// the desktop shows. Every operation may be called from any thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tamsel/core/words.hpp"
#include "tamsel/inference/model_files.hpp"
#include "tamsel/inference/residency.hpp"
#include "tamsel/inference/supervisor.hpp"
#include "tamsel/platform/clock.hpp"

namespace tamsel::inference {

// The three models in the order every list of them keeps.
enum class ManagedModel : std::uint8_t { Marqo = 0, NudeNet = 1, Text = 2 };
constexpr auto enum_words(core::WordsOf<ManagedModel>) {
    return core::word_table<ManagedModel>("marqo-nsfw-384", "nudenet-320n", "minilm-l6-v2-int8");
}
inline constexpr ManagedModel kManagedModels[] = {ManagedModel::Marqo, ManagedModel::NudeNet,
                                                  ManagedModel::Text};

// Why a model is not usable; the values are the service's fault reasons of the same names.
enum class ModelFailure : std::uint8_t {
    Other = 0,                // a load failed for another reason (over budget)
    DownloadFailed = 1,       // any acquisition error not covered by 2
    DownloadUnreachable = 2,  // every source failed and none failed an integrity check
    FilesDamaged = 3,         // the model store refused the file when it was loaded
    RuntimeUnusable = 4,      // no execution provider produced a working session
};
constexpr auto enum_words(core::WordsOf<ModelFailure>) {
    return core::word_table<ModelFailure>("other", "download_failed", "download_unreachable", "files_damaged",
                                          "runtime_unusable");
}

struct ModelState {
    std::optional<std::uint64_t> last_attempt;  // Unix seconds when the last download attempt ended
    std::uint32_t attempts = 0;                 // retries scheduled since the last successful download
    bool downloading = false;
    std::uint8_t percent = 0;  // 0..100, meaningful while downloading
    std::optional<ModelFailure> failure;

    friend bool operator==(const ModelState&, const ModelState&) = default;
};

enum class RowState : std::uint8_t { Missing = 0, Downloading = 1, Installed = 2, Loaded = 3, Failed = 4 };
constexpr auto enum_words(core::WordsOf<RowState>) {
    return core::word_table<RowState>("missing", "downloading", "installed", "loaded", "failed");
}

struct ModelRow {
    std::string name;
    RowState state = RowState::Missing;
    std::uint8_t percent = 0;  // Downloading only
    bool required = false;     // the image models

    friend bool operator==(const ModelRow&, const ModelRow&) = default;
};

struct NextRetry {
    std::uint64_t wait_s = 0;
    std::uint32_t retries_left = 0;
    friend bool operator==(const NextRetry&, const NextRetry&) = default;
};

struct RetryStatus {
    std::optional<NextRetry> next_retry;        // the image model retried soonest
    std::optional<std::uint64_t> helper_quiet;  // seconds left of the helper's crash-loop quiet period
    std::optional<ModelFailure> worst_failure;  // the largest failure of the image models

    friend bool operator==(const RetryStatus&, const RetryStatus&) = default;
};

// Seconds after the last attempt before the next one: indexed by the image model's attempts.
inline constexpr std::uint64_t kImageRetryDelays[] = {30, 120, 300};
inline constexpr std::uint64_t kTextRetryDelay = 600;

// The service's job starter: a named background thread per job. False when the job could not be
// started (then it was reported and dropped).
class JobSpawner {
public:
    virtual ~JobSpawner() = default;
    [[nodiscard]] virtual bool spawn(std::string name, std::function<void()> job) = 0;
};

// Named threads among the process's background threads (platform::background_threads), which the
// program waits for before it exits; a thread that cannot start is reported as
// `daemon.job_not_started`.
[[nodiscard]] std::shared_ptr<JobSpawner> thread_job_spawner();

// Called once when a download job ends; dropped uncalled when no job starts.
using DownloadDone = std::function<void()>;

// (done bytes) x 100 / (total bytes), at most 100; 0 when the total is unknown.
[[nodiscard]] std::uint8_t download_percent(std::uint64_t done, std::uint64_t total) noexcept;

class ModelTasks {
public:
    ModelTasks(std::shared_ptr<ModelHost> host, std::shared_ptr<ModelAcquirer> acquirer,
               std::shared_ptr<JobSpawner> spawner, std::shared_ptr<platform::Clock> clock);
    ~ModelTasks();
    ModelTasks(const ModelTasks&) = delete;
    ModelTasks& operator=(const ModelTasks&) = delete;

    // Present only when models run in the inference helper.
    void attach_supervisor(std::shared_ptr<HelperSupervisor> supervisor);

    [[nodiscard]] std::vector<ModelRow> model_rows() const;
    // Loads what is installed and not resident, on the caller's thread.
    void warm_up_models();
    // Back to a fresh start: the supervisor reset, every model unloaded.
    void restart_models();
    // Starts the "model-download" job unless one runs.
    void start_model_download(DownloadDone done);
    void retry_due_downloads(std::uint64_t now_s, DownloadDone done);
    [[nodiscard]] RetryStatus retry_status(std::uint64_t now_s) const;
    // Removes the files of the image models found damaged, then starts a download.
    void repair_models(DownloadDone done);
    void supervise_helper();
    [[nodiscard]] bool all_required_loaded() const;

    [[nodiscard]] ModelState state(ManagedModel model) const;
    // The text of the model's last download failure, while no later download succeeded: what the
    // person is told about a model no source had.
    [[nodiscard]] std::optional<std::string> failure_text(ManagedModel model) const;
    [[nodiscard]] bool download_running() const;
    // Cancels a running download and waits for the jobs started here to end, at most `limit`;
    // true when they did. Nothing starts afterwards.
    bool shutdown(std::chrono::milliseconds limit);

    struct Shared;  // inside only

private:
    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<HelperSupervisor> m_supervisor;
    std::shared_ptr<HelperActions> m_actions;
};

// The service's load step: warm_up_models on a "model-load" job. False when it could not start.
bool spawn_model_load(JobSpawner& spawner, std::shared_ptr<ModelTasks> tasks);

}  // namespace tamsel::inference
