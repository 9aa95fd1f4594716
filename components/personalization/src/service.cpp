/*
 * Runs the trainer at intervals on a worker thread until it is told to stop. The loop in run waits
 * on the wake signal, makes one pass and reports its outcome. Whether a pass may begin is decided
 * by pass_is_due, and pass_should_stop is polled while it trains. Calling stop ends both the
 * waiting and a fit in progress.
 */
#include "tamsel/personalization/service.hpp"

#include <utility>

#include "tamsel/observe/events.hpp"
#include "tamsel/platform/thread.hpp"
#include "tamsel/store/error.hpp"

namespace tamsel::personalization {

// Returns true when the timeout passed without a stop, which is the cue for a pass, and false once
// stopped. The predicate absorbs spurious wakeups and makes a wait that begins after the stop
// return at once.
bool WakeSignal::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, timeout, [&] { return m_stopped; });
    return !m_stopped;
}

void WakeSignal::notify() {
    {
        // The flag changes under the mutex; otherwise the notification could fall between a
        // waiter's check and its sleep, and the waiter would sleep out the whole timeout.
        std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_changed.notify_all();
}

bool pass_is_due(const ScheduleConfig& schedule, const DueInput& input, platform::SystemProbe& probe) {
    if (input.protection_paused) return false;
    if (input.rejected + input.accepted < schedule.min_examples) return false;
    // The total alone is not enough: with a minimum of 20 in total and 5 per class, 18 rejected
    // and 2 accepted examples are still refused.
    if (input.rejected < schedule.min_examples_per_class || input.accepted < schedule.min_examples_per_class)
        return false;
    const auto min_interval_s =
        std::chrono::duration_cast<std::chrono::seconds>(schedule.min_interval).count();
    // An empty value means there is no earlier dataset, so the interval does not hold back the
    // first one.
    if (input.since_last_dataset && *input.since_last_dataset < static_cast<std::uint64_t>(min_interval_s))
        return false;
    if (!input.changed) return false;
    const auto idle = probe.idle_time();
    // An unknown idle time or CPU load counts as not due. Idle time equal to the minimum is
    // accepted, but load equal to the maximum is not.
    if (!idle || *idle < schedule.min_idle) return false;
    const auto load = probe.cpu_load();
    return load && *load < schedule.max_cpu_percent;
}

PersonalizationService::PersonalizationService(store::Store store, std::shared_ptr<platform::Clock> clock,
                                               std::shared_ptr<platform::SystemProbe> probe,
                                               PauseReader pause, PersonalizationConfig config)
    : m_store(std::move(store)),
      m_clock(std::move(clock)),
      m_probe(std::move(probe)),
      m_pause(std::move(pause)),
      m_config(std::move(config)) {}

// Whole seconds, rounded down: 1999 ms gives 1. A clock before the epoch reads as 0.
std::int64_t PersonalizationService::now_seconds() const {
    const std::int64_t ms = m_clock->unix_ms();
    return ms < 0 ? 0 : ms / 1000;
}

void PersonalizationService::run() {
    while (m_wake.wait(m_config.wake_interval)) {
        // Catches a stop whose flag is set just as the wait times out, before the signal itself is
        // notified.
        if (stopping()) return;
        auto outcome = trainer_pass();
        if (outcome) {
            observe::emit_trainer_pass(core::word(outcome->kind));
        } else {
            // A failed pass is only reported; the loop goes on and tries again after the next
            // interval.
            observe::emit_trainer_pass_failed(observe::Cause{"database", "TRAINER_PASS", std::nullopt,
                                                             store::to_string(outcome.error())});
        }
    }
}

void PersonalizationService::stop() {
    m_stop.exchange(true);
    m_wake.notify();
}

// Polled during training through the cancel callback. An unreadable idle time stops the pass, as
// does a user who has become active. CPU load is not checked again, since the training itself adds
// to it.
bool PersonalizationService::pass_should_stop(std::int64_t started) {
    if (stopping()) return true;
    if (m_pause && m_pause()) return true;
    if (now_seconds() - started >= m_config.pass_budget.count()) return true;
    const auto idle = m_probe->idle_time();
    return !idle || *idle < m_config.schedule.min_idle;
}

std::shared_ptr<PersonalizationService> personalization_new(store::Store store,
                                                            std::shared_ptr<platform::Clock> clock,
                                                            std::shared_ptr<platform::SystemProbe> probe,
                                                            PauseReader pause, PersonalizationConfig config) {
    return std::make_shared<PersonalizationService>(std::move(store), std::move(clock), std::move(probe),
                                                    std::move(pause), std::move(config));
}

Result<std::thread, platform::Error> start_personalization_worker(
    std::shared_ptr<PersonalizationService> service) {
    return platform::start_thread(std::string(k_worker_thread_name),
                                  [service = std::move(service)]() mutable {
                                      service->run();
                                      // The closure's reference keeps the service alive while run
                                      // is executing; it is released here, as soon as the loop
                                      // ends.
                                      service.reset();
                                  });
}

}  // namespace tamsel::personalization
