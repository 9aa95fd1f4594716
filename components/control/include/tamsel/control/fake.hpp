#pragma once
// In-memory implementations of the control interface that play the local service: FakeControl
// answers every operation from the state it holds and records what was asked of it; the preview
// scenes load it through its setters. DemoControl, built on it, is the `--fake-daemon` backend: a
// browser seems to pair a few seconds after a pairing code is asked for.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tamsel/control/backend.hpp"
#include "tamsel/platform/clock.hpp"

namespace tamsel::control {

// Handed out once the counter's codes no longer have six digits.
inline constexpr std::string_view k_fallback_pairing_code = "100000";

// The words recorded for the recovery actions.
inline constexpr std::string_view k_restart_protection_call = "restart_protection";
inline constexpr std::string_view k_repair_models_call = "repair_models";
inline constexpr std::string_view k_retry_start_call = "retry_start";

struct TurnOnRequest {
    std::string installation_id{};
    SiteScope scope = SiteScope::Domain;

    bool operator==(const TurnOnRequest&) const = default;
};

// Every operation takes the one lock for its whole duration.
class FakeControl : public ControlBackend {
public:
    // Protected; both image models loaded; no connection; the embedded endpoint's port, up;
    // undecided images shown; the first resolver.
    FakeControl();

    void set_status(ControlStatus status);
    void set_models(std::vector<ModelState> models);
    void set_connections(std::vector<Connection> connections);
    void set_server(bool up, std::uint16_t port);
    void set_site_history(std::vector<SiteRow> sites, std::vector<OutdatedBrowser> site_notices);

    // What was asked of it.
    [[nodiscard]] std::vector<std::string> calls() const;
    [[nodiscard]] std::vector<BrowserRef> browsers_asked() const;
    [[nodiscard]] std::vector<TurnOnRequest> turn_on_requests() const;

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
    bool record_call(std::string_view word);

    mutable std::mutex m_mutex;
    ControlStatus m_status;
    std::vector<Connection> m_connections;
    std::vector<ModelState> m_models;
    std::vector<BrowserRef> m_browsers_asked;
    std::vector<std::string> m_calls;
    std::vector<SiteRow> m_sites;
    std::vector<OutdatedBrowser> m_site_notices;
    std::vector<SiteOffDay> m_history;  // no operation fills it
    std::vector<TurnOnRequest> m_turn_on_requests;
    std::uint64_t m_epoch_counter = 0;
    bool m_up = true;
    std::uint16_t m_port = 0;
    std::uint32_t m_code_counter = 0;
    bool m_show_undecided = true;
    ResolverChoice m_resolver = ResolverChoice::AdguardFamily;
};

// The connection that the demonstration shows once a code is at least this old.
inline constexpr std::int64_t k_demo_pairing_delay_ms = 4'000;

// Answers as its FakeControl, except that it notes when a pairing code was issued and shows one
// demonstration connection from 4 whole seconds after that (none while the clock reads earlier).
class DemoControl final : public FakeControl {
public:
    explicit DemoControl(std::shared_ptr<platform::Clock> clock);

    PairingCode issue_pairing_code() override;
    PairingCode issue_pairing_code_for(const BrowserRef& browser) override;
    std::vector<Connection> connections() override;

private:
    void note_issue();

    std::shared_ptr<platform::Clock> m_clock;
    std::mutex m_issue_mutex;  // never held together with FakeControl's lock
    std::optional<std::int64_t> m_issued_at_ms;
};

// The `--fake-daemon` backend: one model, `demo-model`, missing; the process clock.
[[nodiscard]] std::shared_ptr<DemoControl> build_fake_daemon();

}  // namespace tamsel::control
