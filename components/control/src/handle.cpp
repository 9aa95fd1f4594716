/*
 * Forwards control calls to the backend that currently stands: the running service's, or one built
 * from the error that kept the service from running. The state holds one of the two and changes
 * only under the mutex, in stop and start_again. The forwarding methods copy the backend pointer
 * through target, release the lock and then call, so a slow call does not block the others and a
 * backend replaced meanwhile lives until its call returns.
 */
#include "tamsel/control/handle.hpp"

#include <cassert>

#include "tamsel/observe/events.hpp"

namespace tamsel::control {

ControlHandle::ControlHandle(std::shared_ptr<ServiceStarter> starter, RunningService running)
    : m_starter(std::move(starter)), m_state(std::move(running)) {
    // Checks the members, since the parameters have been moved from by now. The check exists only
    // in builds with assertions on.
    assert(m_starter && std::get<RunningService>(m_state).backend);
}

ControlHandle::ControlHandle(std::shared_ptr<ServiceStarter> starter,
                             std::shared_ptr<StartFailureBackend> failure)
    : m_starter(std::move(starter)), m_state(NotRunning{std::move(failure)}) {
    assert(m_starter && std::get<NotRunning>(m_state).failure_backend);
}

// A handle comes back even when the start fails; it then answers from the failure backend and
// keeps the starter for a later retry. The starter itself must not be null, as it is used here
// before the constructor checks it.
std::shared_ptr<ControlHandle> ControlHandle::start(std::shared_ptr<ServiceStarter> starter) {
    auto started = starter->start();
    if (!started) {
        auto failure = std::make_shared<StartFailureBackend>(started.error());
        return std::make_shared<ControlHandle>(std::move(starter), std::move(failure));
    }
    return std::make_shared<ControlHandle>(std::move(starter), std::move(*started));
}

bool ControlHandle::running() const {
    std::lock_guard lock(m_mutex);
    return std::holds_alternative<RunningService>(m_state);
}

void ControlHandle::stop() {
    std::function<void()> stop_hook;
    {
        std::lock_guard lock(m_mutex);
        auto* running = std::get_if<RunningService>(&m_state);
        // A second stop ends here, so the hook runs at most once for each successful start.
        if (running == nullptr) return;
        // Taken out before the next line, which destroys the running service and leaves `running`
        // dangling.
        stop_hook = std::move(running->stop_hook);
        m_state = NotRunning{std::make_shared<StartFailureBackend>(stopped_service_fault())};
    }
    // Outside the lock: stopping joins the server thread, and callers meanwhile reach the failure backend.
    if (stop_hook) stop_hook();
}

std::shared_ptr<ControlBackend> ControlHandle::target() const {
    std::lock_guard lock(m_mutex);
    if (const auto* running = std::get_if<RunningService>(&m_state)) return running->backend;
    return std::get<NotRunning>(m_state).failure_backend;
}

// The start runs under the lock, so that concurrent retries start the service once; callers wait
// for that one start, which returns once the server listens.
ControlHandle::StartAgain ControlHandle::start_again() {
    std::lock_guard lock(m_mutex);
    // The service is up, perhaps through a retry that held the lock just before. The caller gets
    // its backend and no second start happens.
    if (const auto* running = std::get_if<RunningService>(&m_state))
        return StartAgain{running->backend, false};
    auto started = m_starter->start();
    if (!started) {
        // The newest error replaces the old one, so the status tells why the latest attempt
        // failed.
        m_state = NotRunning{std::make_shared<StartFailureBackend>(started.error())};
        return StartAgain{nullptr, true};
    }
    // Emitted for a successful start from here only; the first start, in ControlHandle::start,
    // does not emit it.
    observe::emit_app_daemon_restarted();
    m_state = std::move(*started);
    // No backend and no failure together mean that this call started the service.
    return StartAgain{nullptr, false};
}

ControlStatus ControlHandle::status() { return target()->status(); }
void ControlHandle::pause(PauseChoice choice) { target()->pause(choice); }
void ControlHandle::resume() { target()->resume(); }
PairingCode ControlHandle::issue_pairing_code() { return target()->issue_pairing_code(); }
PairingCode ControlHandle::issue_pairing_code_for(const BrowserRef& browser) {
    return target()->issue_pairing_code_for(browser);
}
std::vector<Connection> ControlHandle::connections() { return target()->connections(); }
ResolverChoice ControlHandle::resolver() { return target()->resolver(); }
Result<void, ControlError> ControlHandle::set_resolver(ResolverChoice choice) {
    return target()->set_resolver(choice);
}
bool ControlHandle::show_undecided_images() { return target()->show_undecided_images(); }
Result<void, ControlError> ControlHandle::set_show_undecided_images(bool show) {
    return target()->set_show_undecided_images(show);
}
std::vector<ModelState> ControlHandle::model_states() { return target()->model_states(); }
void ControlHandle::load_models() { target()->load_models(); }

// With the service already running, the press goes to its backend, outside the lock. Otherwise the
// start attempt is the whole action, and the result is true when it failed and false when it
// succeeded.
bool ControlHandle::restart_protection() {
    const StartAgain outcome = start_again();
    if (outcome.running) return outcome.running->restart_protection();
    return outcome.still_failing;
}

// Unlike its two neighbours, this does not try to start a stopped service; the failure backend
// answers instead.
bool ControlHandle::repair_models() { return target()->repair_models(); }

bool ControlHandle::retry_start() {
    const StartAgain outcome = start_again();
    if (outcome.running) return outcome.running->retry_start();
    return outcome.still_failing;
}

std::optional<std::uint16_t> ControlHandle::listening_port() { return target()->listening_port(); }
std::optional<DecisionEpoch> ControlHandle::decision_epoch() { return target()->decision_epoch(); }
SitesOverview ControlHandle::sites_overview() { return target()->sites_overview(); }
bool ControlHandle::request_site_turn_on(std::string_view installation_id, std::string_view site_key,
                                         SiteScope scope) {
    return target()->request_site_turn_on(installation_id, site_key, scope);
}
bool ControlHandle::cancel_site_turn_on(std::string_view installation_id, std::string_view site_key,
                                        SiteScope scope) {
    return target()->cancel_site_turn_on(installation_id, site_key, scope);
}
std::vector<SiteOffDay> ControlHandle::site_off_history() { return target()->site_off_history(); }

}  // namespace tamsel::control
