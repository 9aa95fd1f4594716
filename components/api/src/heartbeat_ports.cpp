/*
 * Connects heartbeat handling to ServiceControl and to the optional decision callbacks.
 * control_body_hooks builds the hooks that the service bodies call, and its heartbeat hook reaches
 * the control through a HeartbeatPorts adapter. The closures and the adapter each hold a share of
 * the control, so it lives at least as long as they do.
 */
#include "tamsel/api/heartbeat_ports.hpp"

namespace tamsel::api {

namespace {

class ControlHeartbeatPorts final : public HeartbeatPorts {
public:
    ControlHeartbeatPorts(std::shared_ptr<ServiceControl> control, HeartbeatDecisionPorts decision)
        : m_control(std::move(control)), m_decision(std::move(decision)) {}

    void note_activity() override { m_control->note_activity(); }
    // The heartbeat document names the states by the same words as the status.
    protocol::ProtectionState control_status() override {
        // The two state types are matched by their words, so renaming one on either side breaks
        // the link. A word that does not parse is reported as OnHold.
        const auto state = core::parse_word<protocol::ProtectionState>(core::word(m_control->status().kind()));
        return state.value_or(protocol::ProtectionState::OnHold);
    }
    void note_heartbeat(std::string_view session_id, bool enforcing, protocol::ProtectionState state,
                        std::uint64_t now_s) override {
        m_control->heartbeat_stats().note_heartbeat(std::string(session_id), enforcing, core::word(state),
                                                    now_s);
    }
    bool is_paused() override { return m_control->is_paused(); }
    bool show_undecided_images() override { return m_control->show_undecided_images(); }
    std::optional<protocol::Epoch> read_epoch_or_none() override {
        // An unset callback reads as no epoch; calling an empty std::function would throw.
        return m_decision.read_epoch_or_none ? m_decision.read_epoch_or_none() : std::nullopt;
    }
    Result<protocol::SitesResponse, protocol::ApiError> join_sites(
        std::string_view installation_id) override {
        // The installation is noted before the callback is checked, so it is recorded even when
        // the answer is Internal.
        m_control->note_site_switch_installation(std::string(installation_id));
        if (!m_decision.sites) return fail(protocol::ApiError::of(protocol::ApiErrorCode::Internal));
        return m_decision.sites(installation_id);
    }

private:
    std::shared_ptr<ServiceControl> m_control;
    HeartbeatDecisionPorts m_decision;
};

}  // namespace

BodyHooks control_body_hooks(std::shared_ptr<ServiceControl> control,
                             std::shared_ptr<SessionServices> sessions, HeartbeatDecisionPorts decision) {
    BodyHooks hooks;
    hooks.note_activity = [control] { control->note_activity(); };
    // control is passed as a copy because the closure below still needs it, while sessions and
    // decision are used up here.
    hooks.heartbeat = heartbeat_hook(std::move(sessions), heartbeat_ports(control, std::move(decision)));
    hooks.record_classify = [control](const decision::ClassifyOutcome& outcome, std::uint64_t duration_ms) {
        control->record_classify(outcome, duration_ms);
    };
    return hooks;
}

std::unique_ptr<HeartbeatPorts> heartbeat_ports(std::shared_ptr<ServiceControl> control,
                                                HeartbeatDecisionPorts decision) {
    return std::make_unique<ControlHeartbeatPorts>(std::move(control), std::move(decision));
}

}  // namespace tamsel::api
