/*
 * Runs the model load on the calling thread, then starts the personalization thread and returns
 * both owned in DaemonWorkers. signal_daemon_shutdown later takes the same object and ends that
 * thread.
 */
#include "tamsel/api/service_workers.hpp"

#include <system_error>

#include "tamsel/observe/events.hpp"
#include "tamsel/observe/fields.hpp"

namespace tamsel::api {

DaemonWorkers start_daemon_workers(const std::function<void()>& model_load,
                                   std::shared_ptr<personalization::PersonalizationService> personalization) {
    if (model_load) model_load();
    // Left empty when there is no service or its thread fails to start; the failure is reported as
    // an event and shutdown then skips stop and join.
    DaemonWorkers workers;
    if (!personalization) return workers;
    auto thread = personalization::start_personalization_worker(personalization);
    if (!thread) {
        observe::emit_daemon_job_not_started(
            "personalization",
            observe::cause_from_io_error(std::error_code(thread.error().os_error, std::system_category())));
        return workers;
    }
    workers.personalization = std::move(personalization);
    workers.personalization_thread = std::move(thread).value();
    return workers;
}

void signal_daemon_shutdown(DaemonWorkers& workers, const platform::Clock& clock,
                            const std::function<void(std::int64_t unix_ms)>& stopped) {
    // Stop comes before join, since join blocks until the thread ends.
    if (workers.personalization) workers.personalization->stop();
    if (stopped) stopped(clock.unix_ms());
    if (workers.personalization_thread.joinable()) workers.personalization_thread.join();
}

}  // namespace tamsel::api
