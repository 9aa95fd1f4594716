/*
 * Answers control calls while no service is running, built around the one Fault that says why.
 * Status is derived from that fault on each call and pairing codes come from m_codes. The other
 * calls ignore their arguments and give fixed answers, so nothing set here is kept.
 */
#include "tamsel/control/handle.hpp"

namespace tamsel::control {

namespace {
// The reasons from this one on mean that protection is off, not merely held back.
constexpr auto k_first_not_protected_reason = static_cast<std::uint8_t>(FaultReason::NoBrowser);
}  // namespace

// Reason Other comes before NoBrowser, so a backend holding this fault reports on hold, not
// unprotected.
Fault stopped_service_fault() {
    return Fault{
        .reason = FaultReason::Other, .cause = FaultCause::StartFailed, .recovery = Recovery::manual()};
}

StartFailureBackend::StartFailureBackend(Fault fault) : m_fault(std::move(fault)) {}

ControlStatus StartFailureBackend::status() {
    // Rests on the declared order of FaultReason: moving a reason across NoBrowser changes its
    // status. NoBrowser itself already counts as not protected.
    if (static_cast<std::uint8_t>(m_fault.reason) < k_first_not_protected_reason)
        return ControlStatus::on_hold(m_fault);
    return ControlStatus::not_protected(m_fault);
}

void StartFailureBackend::pause(PauseChoice) {}
void StartFailureBackend::resume() {}
PairingCode StartFailureBackend::issue_pairing_code() { return m_codes.issue_pairing_code(); }
PairingCode StartFailureBackend::issue_pairing_code_for(const BrowserRef& browser) {
    return m_codes.issue_pairing_code_for(browser);
}
std::vector<Connection> StartFailureBackend::connections() { return {}; }
ResolverChoice StartFailureBackend::resolver() { return ResolverChoice::AdguardFamily; }
// Reports success but stores nothing: resolver() still answers AdguardFamily afterwards.
Result<void, ControlError> StartFailureBackend::set_resolver(ResolverChoice) { return {}; }
bool StartFailureBackend::show_undecided_images() { return true; }
Result<void, ControlError> StartFailureBackend::set_show_undecided_images(bool) { return {}; }
std::vector<ModelState> StartFailureBackend::model_states() { return {}; }
void StartFailureBackend::load_models() {}
// True means that the fault remains. ControlHandle answers the same way when a start fails, and
// false when it works.
bool StartFailureBackend::restart_protection() { return true; }
bool StartFailureBackend::repair_models() { return true; }
bool StartFailureBackend::retry_start() { return true; }
std::optional<std::uint16_t> StartFailureBackend::listening_port() { return std::nullopt; }
std::optional<DecisionEpoch> StartFailureBackend::decision_epoch() { return std::nullopt; }
SitesOverview StartFailureBackend::sites_overview() { return {}; }
bool StartFailureBackend::request_site_turn_on(std::string_view, std::string_view, SiteScope) {
    return false;
}
bool StartFailureBackend::cancel_site_turn_on(std::string_view, std::string_view, SiteScope) { return false; }
std::vector<SiteOffDay> StartFailureBackend::site_off_history() { return {}; }

}  // namespace tamsel::control
