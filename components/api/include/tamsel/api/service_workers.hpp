#pragma once
// The service's background work beside the blocking pool: the model load at start, and the
// personalization trainer on its own thread until the service stops.

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "tamsel/personalization/service.hpp"
#include "tamsel/platform/clock.hpp"

namespace tamsel::api {

struct DaemonWorkers {
    std::shared_ptr<personalization::PersonalizationService> personalization{};
    std::thread personalization_thread{};
};

// Runs the model load (the job that loads the models), then, when personalization is configured,
// starts its worker thread. A thread that cannot be made is reported and the service runs without it.
[[nodiscard]] DaemonWorkers start_daemon_workers(
    const std::function<void()>& model_load,
    std::shared_ptr<personalization::PersonalizationService> personalization);

// Raises the worker's stop flag and wakes it, then tells `stopped` (the protection state and the
// classify statistics) the time of the stop by the service clock, and waits for the worker to end.
void signal_daemon_shutdown(DaemonWorkers& workers, const platform::Clock& clock,
                            const std::function<void(std::int64_t unix_ms)>& stopped);

}  // namespace tamsel::api
