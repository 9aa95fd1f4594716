#pragma once
// What the desktop shell holds when the real local service is wired: a handle that forwards every
// control operation to the running service, or, while the service is not running, to a start-failure
// backend that shows why (on hold, with the fault) and starts the service again when the person asks
// to try again.

#include <functional>
#include <memory>
#include <mutex>
#include <variant>

#include "tamsel/control/backend.hpp"
#include "tamsel/control/fake.hpp"

namespace tamsel::control {

// Stands in for a service that is not running: its fault is the status, and nothing else is there.
class StartFailureBackend : public ControlBackend {
public:
    explicit StartFailureBackend(Fault fault);

    [[nodiscard]] const Fault& fault() const noexcept { return m_fault; }

    // On hold with the fault for the reasons before `no_browser`; not protected from there on.
    ControlStatus status() override;
    void pause(PauseChoice choice) override;
    void resume() override;
    PairingCode issue_pairing_code() override;
    PairingCode issue_pairing_code_for(const BrowserRef& browser) override;
    std::vector<Connection> connections() override;
    ResolverChoice resolver() override;
    Result<void, ControlError> set_resolver(ResolverChoice choice) override;
    bool show_undecided_images() override;
    Result<void, ControlError> set_show_undecided_images(bool show) override;
    std::vector<ModelState> model_states() override;
    void load_models() override;
    bool restart_protection() override;
    bool repair_models() override;
    bool retry_start() override;
    std::optional<std::uint16_t> listening_port() override;
    std::optional<DecisionEpoch> decision_epoch() override;
    SitesOverview sites_overview() override;
    bool request_site_turn_on(std::string_view installation_id, std::string_view site_key,
                              SiteScope scope) override;
    bool cancel_site_turn_on(std::string_view installation_id, std::string_view site_key,
                             SiteScope scope) override;
    std::vector<SiteOffDay> site_off_history() override;

private:
    Fault m_fault;
    FakeControl m_codes;  // hands out the pairing codes
};

// The fault shown after the service was stopped.
[[nodiscard]] Fault stopped_service_fault();

// A started service: its control operations and what stops its server (called once).
struct RunningService {
    std::shared_ptr<ControlBackend> backend;
    std::function<void()> stop_hook;
};

// The configured, not yet started service. `start` returns once the server listens; a failed start
// has already been reported (its event emitted) and gives the fault to show.
class ServiceStarter {
public:
    virtual ~ServiceStarter() = default;
    virtual Result<RunningService, Fault> start() = 0;
};

// Every operation may be called from any thread. The lock guards only the choice of target, so a
// slow operation of the service never holds up another caller; a target replaced meanwhile lives on
// until the calls under way on it return.
class ControlHandle final : public ControlBackend {
public:
    ControlHandle(std::shared_ptr<ServiceStarter> starter, RunningService running);
    ControlHandle(std::shared_ptr<ServiceStarter> starter, std::shared_ptr<StartFailureBackend> failure);

    // Starts the service once: a handle over the running service, or over the failure.
    [[nodiscard]] static std::shared_ptr<ControlHandle> start(std::shared_ptr<ServiceStarter> starter);

    [[nodiscard]] bool running() const;
    // Puts in a start-failure backend (manual recovery, reason `other`, cause START_FAILED), then stops
    // the old server. Nothing happens when the service is not running.
    void stop();

    ControlStatus status() override;
    void pause(PauseChoice choice) override;
    void resume() override;
    PairingCode issue_pairing_code() override;
    PairingCode issue_pairing_code_for(const BrowserRef& browser) override;
    std::vector<Connection> connections() override;
    ResolverChoice resolver() override;
    Result<void, ControlError> set_resolver(ResolverChoice choice) override;
    bool show_undecided_images() override;
    Result<void, ControlError> set_show_undecided_images(bool show) override;
    std::vector<ModelState> model_states() override;
    void load_models() override;
    // Starts a service that is not running instead of forwarding: true when that start failed.
    bool restart_protection() override;
    bool repair_models() override;
    // As restart_protection.
    bool retry_start() override;
    std::optional<std::uint16_t> listening_port() override;
    std::optional<DecisionEpoch> decision_epoch() override;
    SitesOverview sites_overview() override;
    bool request_site_turn_on(std::string_view installation_id, std::string_view site_key,
                              SiteScope scope) override;
    bool cancel_site_turn_on(std::string_view installation_id, std::string_view site_key,
                             SiteScope scope) override;
    std::vector<SiteOffDay> site_off_history() override;

private:
    struct NotRunning {
        std::shared_ptr<StartFailureBackend> failure_backend;
    };
    using State = std::variant<RunningService, NotRunning>;

    [[nodiscard]] std::shared_ptr<ControlBackend> target() const;
    struct StartAgain {
        std::shared_ptr<ControlBackend> running;  // the service was running: forward to it
        bool still_failing = false;               // otherwise: whether the start failed
    };
    [[nodiscard]] StartAgain start_again();

    std::shared_ptr<ServiceStarter> m_starter;
    mutable std::mutex m_mutex;
    State m_state;
};

}  // namespace tamsel::control
