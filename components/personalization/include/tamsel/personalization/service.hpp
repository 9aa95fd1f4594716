#pragma once
// The background learning loop of the local service. A worker thread wakes once a minute and runs
// one trainer pass: when enough new feedback has come in, the user has been away for a while and
// the machine is quiet, it trains a candidate on the user's examples, stores the dataset snapshot
// and the candidate, and makes the candidate the active model only when it passed its gates and
// nobody changed the active model meanwhile (the store's compare-and-swap). An active model that
// can no longer be read is rolled back first. Every pass ends in one logged outcome; failures are
// logged and the loop goes on. The decision path never waits for any of it.
//
//     auto service = personalization_new(store, clock, probe, [&] { return paused(); }, {});
//     auto worker = TAMSEL_TRY(start_personalization_worker(service));
//     ...
//     service->stop();   // at shutdown: the loop ends within one training epoch
//     worker.join();

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "tamsel/core/result.hpp"
#include "tamsel/core/words.hpp"
#include "tamsel/personalization/logistic.hpp"
#include "tamsel/personalization/trainer.hpp"
#include "tamsel/platform/clock.hpp"
#include "tamsel/platform/error.hpp"
#include "tamsel/platform/system_probe.hpp"
#include "tamsel/store/error.hpp"
#include "tamsel/store/store.hpp"

namespace tamsel::personalization {

// The worker thread's name (the OS keeps its first 15 bytes).
inline constexpr std::string_view k_worker_thread_name = "tamsel-personalization";
inline constexpr std::string_view k_dataset_format = "preference-dataset-v1";
inline constexpr std::string_view k_trainer_name = "batch-logistic-v1";
inline constexpr std::string_view k_model_format = "preference-model-v1";
// Rollbacks tried before a pass trains as if no model were active.
inline constexpr int k_max_active_model_attempts = 16;

struct ScheduleConfig {
    std::uint64_t min_examples = 20;           // informative examples of both labels together
    std::uint64_t min_examples_per_class = 5;  // informative examples of each label
    std::chrono::nanoseconds min_idle = std::chrono::seconds(300);
    float max_cpu_percent = 20.0F;                                  // the load must be below it
    std::chrono::nanoseconds min_interval = std::chrono::hours(6);  // since the last dataset

    bool operator==(const ScheduleConfig&) const = default;
};

struct PersonalizationConfig {
    GateConfig gates;
    TrainerConfig trainer;
    ScheduleConfig schedule;
    std::chrono::seconds pass_budget{60};  // of training, from the start of the pass
    std::chrono::milliseconds wake_interval{60'000};

    bool operator==(const PersonalizationConfig&) const = default;
};

// True while protection is paused. Called on the worker thread.
using PauseReader = std::function<bool()>;

struct DueInput {
    std::optional<std::uint64_t> since_last_dataset;  // whole seconds; none without a dataset
    std::uint64_t rejected = 0;                       // informative examples per label
    std::uint64_t accepted = 0;
    bool protection_paused = false;
    bool changed = false;  // no dataset yet, or the preference revision moved on since the last one

    bool operator==(const DueInput&) const = default;
};

// The first failing test decides: paused, too few examples (together, then per label), too soon
// after the last dataset, nothing changed, the user not away long enough, the machine not quiet.
// The probe is asked only when the cheap tests passed, idle time before CPU load.
[[nodiscard]] bool pass_is_due(const ScheduleConfig& schedule, const DueInput& input,
                               platform::SystemProbe& probe);

enum class PassOutcomeKind : std::uint8_t {
    NotDue = 0,
    Interrupted = 1,
    TooFewExamples = 2,
    Promoted = 3,
    Rejected = 4,
    Raced = 5,
};
constexpr auto enum_words(core::WordsOf<PassOutcomeKind>) {
    return core::word_table<PassOutcomeKind>("not_due", "interrupted", "too_few_examples", "promoted",
                                             "rejected", "raced");
}

struct PassOutcome {
    PassOutcomeKind kind = PassOutcomeKind::NotDue;
    std::optional<std::string> model_id;  // the new candidate's id: promoted, rejected and raced

    bool operator==(const PassOutcome&) const = default;
};

struct ActiveModel {
    std::string model_id;
    LogisticModel model;

    bool operator==(const ActiveModel&) const = default;
};

// One condition variable that the loop sleeps on; `notify` ends every wait for good.
class WakeSignal {
public:
    // True when the timeout passed; false once stopped.
    bool wait(std::chrono::milliseconds timeout);
    void notify();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopped = false;
};

class PersonalizationService {
public:
    PersonalizationService(store::Store store, std::shared_ptr<platform::Clock> clock,
                           std::shared_ptr<platform::SystemProbe> probe, PauseReader pause,
                           PersonalizationConfig config);

    // The worker loop: wait `wake_interval`, run a pass, log its outcome or failure; returns once
    // stopped. The first pass runs one interval after the start.
    void run();
    // At shutdown, from any thread: a pass in progress ends `interrupted` at its next epoch.
    void stop();
    [[nodiscard]] bool stopping() const noexcept { return m_stop.load(std::memory_order_relaxed); }

    // One pass for the single profile. Called by the loop; tests call it directly (never two at once).
    [[nodiscard]] Result<PassOutcome, store::StoreError> trainer_pass();

    // The cancel check of a pass that started at `started` (whole Unix seconds): stopping, paused,
    // over budget, or the user back (or not known to be away).
    [[nodiscard]] bool pass_should_stop(std::int64_t started);

    // The active model, rolling back one that cannot be read (at most 16 times; then none).
    [[nodiscard]] Result<std::optional<ActiveModel>, store::StoreError> load_active_model_for_training();
    // Makes the model active before the current one's promotion active again; false when there
    // is nothing to roll back.
    [[nodiscard]] Result<bool, store::StoreError> roll_back_active_model();

private:
    // The informative counts of the feedback as of a preference revision and feedback count.
    struct CountsMemo {
        std::uint64_t revision = 0;
        std::uint64_t feedback_count = 0;
        InformativeCounts counts;
    };

    std::int64_t now_seconds() const;

    store::Store m_store;
    std::shared_ptr<platform::Clock> m_clock;
    std::shared_ptr<platform::SystemProbe> m_probe;
    PauseReader m_pause;
    PersonalizationConfig m_config;
    WakeSignal m_wake;
    std::atomic<bool> m_stop{false};
    std::optional<CountsMemo> m_memo;  // worker thread only
};

[[nodiscard]] std::shared_ptr<PersonalizationService> personalization_new(
    store::Store store, std::shared_ptr<platform::Clock> clock, std::shared_ptr<platform::SystemProbe> probe,
    PauseReader pause, PersonalizationConfig config);

// Starts the loop on a thread named "tamsel-personalization" that holds a reference to the service
// until the loop returns. The caller joins the thread after `stop`.
[[nodiscard]] Result<std::thread, platform::Error> start_personalization_worker(
    std::shared_ptr<PersonalizationService> service);

}  // namespace tamsel::personalization
