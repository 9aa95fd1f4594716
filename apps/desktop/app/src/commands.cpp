// The page's commands on the App.

#include <algorithm>

#include "tamsel/desktop/app/app.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/observe/fields.hpp"
#include "tamsel/shell/connections.hpp"
#include "tamsel/shell/other_browser.hpp"

namespace tamsel::desktop {

using control::FaultReason;
using shell::Step;

// A new notice replaces the one before it and restarts the time. refresh_status drops it once the
// clock reaches `until`, so it goes at the first refresh after that and not by itself.
void App::show_notice(NoticeKind kind) { m_notice = Notice{.kind = kind, .until = now() + k_notice_ms}; }

// The refresh may move or complete the onboarding on its own. If it did, the command stops there,
// so that one press does not pass over a step the user has not seen.
void App::continue_onboarding() {
    const Step step = m_onboarding.step;
    refresh_status();
    if (m_onboarding.completed || m_onboarding.step != step) return;
    // Continuing without touching the option counts as choosing it. The flags must be set before
    // advance_onboarding, which is given m_onboarding to judge.
    if (step == Step::Images) m_onboarding.undecided_images_chosen = true;
    if (step == Step::Resolver) m_onboarding.resolver_chosen = true;
    const Advance advance = advance_onboarding(m_onboarding, m_summary.onboarding);
    if (advance.blocked) {
        m_blocked = advance.blocker;
        return;
    }
    m_blocked = OnboardingBlocker::None;
    m_onboarding.step = advance.step;
    if (advance.step == Step::Models) m_control->load_models();
    save();
}

// Relies on the steps being numbered one after another. The check for Welcome keeps the
// subtraction from leaving the first step.
void App::back() {
    m_blocked = OnboardingBlocker::None;
    if (m_onboarding.step != Step::Welcome)
        m_onboarding.step = static_cast<Step>(static_cast<std::uint8_t>(m_onboarding.step) - 1);
    save();
}

// The state read back decides, not the answer of the call. If enable() succeeds but the entry then
// reads as not enabled, the result is false, with Off and a problem shown. If enable() fails but
// the entry reads as enabled, the result is true and the problem is still shown. An unreadable
// state counts as Off and as not taken.
bool App::apply_launch(bool enable) {
    auto changed = enable ? m_services.startup->enable() : m_services.startup->disable();
    if (!changed)
        observe::emit_app_startup_failed(
            core::word(changed.error().operation),
            observe::Cause{
                .domain = "registry", .code = changed.error().code, .message = changed.error().message});
    auto state = m_services.startup->read();
    if (!state)
        observe::emit_app_startup_failed(
            "read", observe::Cause{
                        .domain = "registry", .code = state.error().code, .message = state.error().message});
    const bool enabled = state && *state == shell::LoginItemState::Enabled;
    const bool took_effect = state && enabled == enable;
    m_startup_shown = enabled ? StartupShown::On : StartupShown::Off;
    m_startup_problem = !changed || !state || !took_effect;
    return took_effect;
}

void App::finish() {
    refresh_status();
    const auto blockers = onboarding_blockers(m_onboarding, m_summary.onboarding);
    if (!blockers.empty()) {
        m_blocked = blockers.front();
        return;
    }
    m_onboarding.completed = true;
    m_onboarding.step = Step::Ready;
    m_blocked = OnboardingBlocker::None;
    // The startup entry is written only now that the onboarding is complete. A choice never made
    // becomes On if enabling worked, an On that did not take falls back to NotChosen, and Off
    // stays Off either way.
    if (m_startup_shown != StartupShown::Unavailable) {
        const bool took_effect = apply_launch(m_launch != LaunchChoice::Off);
        if (m_launch == LaunchChoice::NotChosen && took_effect)
            m_launch = LaunchChoice::On;
        else if (m_launch == LaunchChoice::On && !took_effect)
            m_launch = LaunchChoice::NotChosen;
    }
    save();
}

// The backend's answer is dropped on purpose of the refresh below, which reads the resolver back,
// so the summary holds what the backend has and not what was asked for.
void App::choose_resolver(control::ResolverChoice choice) {
    (void)m_control->set_resolver(choice);
    m_onboarding.resolver_chosen = true;
    save();
    refresh_status();
}

void App::choose_undecided_images(bool show) {
    (void)m_control->set_show_undecided_images(show);
    m_onboarding.undecided_images_chosen = true;
    save();
    refresh_status();
}

void App::pause(control::PauseChoice choice) {
    m_control->pause(choice);
    refresh_status();
}

void App::resume() {
    m_control->resume();
    refresh_status();
}

void App::retry_download() {
    m_control->load_models();
    refresh_status();
}

// Works from the shown protection, which can differ from the backend's latest status. A fault
// without a recovery only logs and refreshes.
void App::run_recovery() {
    const ProtectionView shown = protection_state_now();
    if (!shown.fault || shown.fault->recovery.kind() == control::Recovery::Kind::None) {
        observe::emit_app_repair_not_offered();
        refresh_status();
        return;
    }
    bool still_failing = false;
    switch (shown.fault->reason) {
        case FaultReason::SetupNotFinished:
            observe::emit_app_repair_requested("finish_setup");
            m_control->load_models();
            break;
        case FaultReason::DownloadFailed:
        case FaultReason::DownloadUnreachable:
        case FaultReason::FilesDamaged: {
            observe::emit_app_repair_requested("download_again");
            // The status is read afresh because the files may have changed state since the last
            // refresh: damaged files need the repair, while for the other faults loading the
            // models is enough.
            const control::ControlStatus again = m_control->status();
            if (again.fault() && again.fault()->reason == FaultReason::FilesDamaged) {
                // Asking for this repair also turns on automatic replacement for later episodes,
                // and that is saved before the repair starts.
                m_auto_replace_damaged_files = true;
                save();
                // This episode's repair is asked for now; the refresh below must not ask again.
                m_auto_repair_done = true;
                still_failing = m_control->repair_models();
            } else {
                m_control->load_models();
            }
            break;
        }
        // Here and in the other cases that set still_failing, true means the attempt did not help,
        // and the notice below follows from it.
        case FaultReason::ComponentStopped:
        case FaultReason::Other:
            observe::emit_app_repair_requested("restart_protection");
            still_failing = m_control->restart_protection();
            break;
        case FaultReason::ConnectionBusy:
            observe::emit_app_repair_requested("try_again");
            still_failing = m_control->retry_start();
            break;
        // Nothing is asked of the backend in this case; only the request is recorded.
        case FaultReason::NoBrowser:
        case FaultReason::BrowserNotResponding:
            observe::emit_app_repair_requested("connect_browser");
            break;
        case FaultReason::RuntimeUnusable:
        case FaultReason::DataUnavailable:
        case FaultReason::ResolverUnreachable:
            observe::emit_app_repair_not_offered();
            break;
    }
    if (still_failing) show_notice(NoticeKind::StillFailing);
    refresh_status();
}

void App::copy_details() { observe::emit_app_details_copied(); }

// A folder that was never set and one that does not open end in the same notice; the logged cause
// tells them apart.
void App::open_log_folder() {
    if (m_log_folder && m_services.launcher->open_folder(*m_log_folder)) return;
    observe::emit_app_step_failed(
        "open_log_folder",
        observe::cause_from_display("launcher", "open_folder_failed",
                                    m_log_folder ? "the log folder did not open" : "no log folder"));
    show_notice(NoticeKind::FolderFailed);
}

// During the onboarding only the choice is saved and shown, with no call to the startup service,
// and finish applies it later. Afterwards the system is changed first, and m_launch follows only
// if that took effect.
void App::choose_launch_at_startup(bool enabled) {
    if (m_startup_shown == StartupShown::Unavailable) return;
    if (!m_onboarding.completed) {
        m_launch = enabled ? LaunchChoice::On : LaunchChoice::Off;
        save();
        m_startup_shown = enabled ? StartupShown::On : StartupShown::Off;
        m_startup_problem = false;
        return;
    }
    if (apply_launch(enabled)) m_launch = enabled ? LaunchChoice::On : LaunchChoice::Off;
    save();
}

// The old list is copied before the scan replaces it. The notice has to be set after
// rescan_browsers, which clears it.
void App::rescan_browsers_command() {
    const std::vector<shell::DetectedBrowser> before = m_browsers;
    rescan_browsers();
    if (shell::browser_lists_equal(before, m_browsers)) m_nothing_new_until = now() + k_notice_ms;
}

void App::refresh_browsers_if_stale() {
    if (now() - m_last_scan >= k_stale_scan_ms) rescan_browsers();
}

// An engine other than Gecko or Chromium yields no link and ends with the same error as a missing
// program. A page that opens clears an earlier error but starts no pairing.
void App::open_store_page() {
    if (!m_target) return;
    const shell::StoreLinks& links = m_services.store_links;
    std::optional<std::string> url;
    if (m_target->engine == shell::BrowserEngine::Gecko)
        url = links.firefox;
    else if (m_target->engine == shell::BrowserEngine::Chromium)
        url = links.chromium;
    if (!m_target->program || !url) return connect_failed(ConnectError::NoProgram, "no_program");
    if (!m_services.launcher->open_in_browser(*m_target->program, *url))
        return connect_failed(ConnectError::LaunchFailed, "launch_failed");
    m_target->pairing.error = ConnectError::None;
    observe::emit_app_connect_step(shell::browser_tag(m_target->id), "store_page_opened");
}

// A key that does not parse is ignored. Name and scope must both match, so a host and a domain of
// the same name stay apart, and each matching installation is handled. Requesting a site that is
// already pending cancels first and then asks anew; one not pending is only requested; with
// `request` false it is only cancelled.
void App::site_turn_on(std::string_view key, bool request) {
    const std::optional<SiteKey> site = parse_site_key(key);
    if (!site) return;
    const auto scope = site->is_host ? control::SiteScope::Host : control::SiteScope::Domain;
    for (const auto& record : m_summary.sites.records) {
        if (record.site_key != site->name || record.scope != scope) continue;
        if (!request || record.pending)
            (void)m_control->cancel_site_turn_on(record.installation_id, site->name, scope);
        if (request) (void)m_control->request_site_turn_on(record.installation_id, site->name, scope);
    }
    // Must stay after the loop, because the refresh replaces m_summary and with it the records
    // being walked.
    refresh_status();
}

void App::turn_on_site(std::string_view key) { site_turn_on(key, true); }

void App::cancel_site_turn_on(std::string_view key) { site_turn_on(key, false); }

}  // namespace tamsel::desktop
