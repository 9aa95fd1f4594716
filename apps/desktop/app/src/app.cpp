/*
 * Holds the App's state and keeps it in step with the control backend, the installed browsers and
 * the saved settings. Construction loads the settings, takes a first summary, scans for browsers
 * and then refreshes. refresh_status is the centre: it reads the backend, works out the protection
 * to show, may start a repair and may move the onboarding forward, so commands such as pause and
 * resume call it after changing the backend. Browser rows are rebuilt on demand from the last scan
 * and the last summary, so both must be current before a row is looked up. The connect attempt
 * lives in m_target, which is empty while no browser is chosen.
 */
#include "tamsel/desktop/app/app.hpp"

#include <algorithm>

#include "tamsel/core/words.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/shell/connections.hpp"

namespace tamsel::desktop {

using control::ControlStatus;
using control::FaultReason;

namespace {

bool is_hold(ShownKind kind) { return kind == ShownKind::OnHold || kind == ShownKind::NotProtected; }

shell::SafariListing safari_listing(bool include_safari) {
    return include_safari ? shell::SafariListing::Shown : shell::SafariListing::Hidden;
}

}  // namespace

App::App(std::shared_ptr<control::ControlBackend> control, std::shared_ptr<platform::Clock> clock,
         std::shared_ptr<shell::SettingsStore> settings_store,
         std::shared_ptr<shell::SafariProbe> browser_policy, AppServices services)
    : m_control(std::move(control)),
      m_clock(std::move(clock)),
      m_settings_store(std::move(settings_store)),
      m_browser_policy(std::move(browser_policy)),
      m_services(std::move(services)),
      m_local_time([] { return local_time_text(); }) {
    const shell::SettingsLoad loaded = m_settings_store->load();
    if (loaded.note != shell::LoadNote::None) observe::emit_app_settings_note(core::word(loaded.note));
    m_onboarding = loaded.settings.onboarding;
    m_auto_replace_damaged_files = loaded.settings.repair.auto_replace_damaged_files;
    m_launch = launch_choice(loaded.settings.startup.launch);
    m_update_mode = loaded.settings.updates.mode;

    // This first summary is also the baseline that refresh_status compares with below, so a
    // browser already connected here does not count as newly connected.
    m_summary = status_summary(m_control->status());
    // An unfinished onboarding is put back to the step of its first blocker, because what a later
    // step relied on may no longer hold since the settings were saved. The comparison only moves
    // the step back, never forward.
    if (!m_onboarding.completed) {
        const auto blockers = onboarding_blockers(m_onboarding, m_summary.onboarding);
        if (!blockers.empty() && m_onboarding.step > blocker_step(blockers.front()))
            m_onboarding.step = blocker_step(blockers.front());
    }
    // The scan comes before the two calls below: the default browser is looked up in m_browsers,
    // and the refresh attributes connections to them.
    m_browsers = scan();
    m_last_scan = now();

    resolve_default_browser();
    refresh_status();
    sync_startup();

    // refresh_status asks for the models only when it moves from the browser step itself, so an
    // onboarding that starts on the models step has to ask here.
    if (!m_onboarding.completed && m_onboarding.step == shell::Step::Models) m_control->load_models();
    // The settings say the setup is finished while the backend holds for an unfinished one: the
    // models are asked for again without a click, and a second refresh picks up the result.
    const ProtectionView shown = protection_state_now();
    if (is_hold(shown.kind) && shown.fault && shown.fault->reason == FaultReason::SetupNotFinished &&
        m_onboarding.completed) {
        observe::emit_app_setup_resumed();
        m_control->load_models();
        refresh_status();
    }
}

// Replaces the system's answer with a fixed one; without an id the fixed answer is a default-made
// DefaultBrowser. The id and the connect target are settled again at once, since both depend on
// it.
void App::pin_default_browser(std::optional<std::string> id) {
    shell::DefaultBrowser answer;
    if (id) answer = shell::DefaultBrowser{.kind = shell::DefaultBrowserKind::Listed, .id = std::move(*id)};
    m_services.default_browser = std::make_shared<shell::FixedDefaultBrowser>(std::move(answer));
    resolve_default_browser();
    settle_connect_target();
}

void App::with_details_texts(std::function<std::string()> local_time, std::string system_text,
                             std::string log_text) {
    m_local_time = std::move(local_time);
    m_system_text = std::move(system_text);
    m_log_text = std::move(log_text);
}

void App::with_log_folder(std::filesystem::path folder) { m_log_folder = std::move(folder); }

// The handle takes over the mode loaded from the settings before it is kept. A null handle is
// accepted and leaves the App without one.
void App::with_update_handle(std::shared_ptr<update::UpdateHandle> handle) {
    if (handle) handle->set_mode(m_update_mode);
    m_update = std::move(handle);
}

// Uses one delay for both kinds of hold and clears what the alarm had recorded, so nothing timed
// under the old delays carries over. The current state is fed in straight away and need not wait
// for the next refresh.
void App::with_hold_alarm_delay(std::uint64_t seconds) {
    m_hold_alarm.on_hold_secs = seconds;
    m_hold_alarm.not_protected_secs = seconds;
    m_hold_alarm.since.reset();
    m_hold_alarm.protection_back = false;
    m_hold_alarm.fired_kind = FiredKind::None;
    m_hold_alarm.update(protection_state_now(), now());
}

// Takes the status as a parameter so that the summary and the caller's own decisions rest on the
// same reading. The connections pass the same Safari filter as the scan, which keeps the two lists
// comparable.
StatusSummary App::status_summary(const ControlStatus& status) {
    StatusSummary summary;
    summary.connections =
        shell::retain_connections_unless_safari(m_control->connections(), safari_listing(m_include_safari));
    summary.sites = m_control->sites_overview();
    summary.models = model_summary(m_control->model_states());
    summary.show_undecided_images = m_control->show_undecided_images();
    summary.resolver = m_control->resolver();
    summary.onboarding = OnboardingInput{
        .browser_connected = std::ranges::any_of(summary.connections,
                                                 [](const auto& connection) {
                                                     // One recent heartbeat is enough. An age equal to
                                                     // the grace still counts as connected, one second
                                                     // more does not, and an empty list gives false.
                                                     return connection.heartbeat_age_secs <=
                                                            shell::k_heartbeat_grace_secs;
                                                 }),
        .protected_ = status.kind() == ControlStatus::Kind::Protected,
        .starting = status.kind() == ControlStatus::Kind::GettingReady,
        .models = summary.models.state,
        .models_progress = summary.models.percent,
    };
    return summary;
}

std::vector<shell::DetectedBrowser> App::scan() const {
    return shell::retain_unless_safari(m_services.browsers->installed_browsers(),
                                       safari_listing(m_include_safari));
}

// Clears the "nothing new" notice first; rescan_browsers_command sets it again afterwards if the
// lists turn out equal.
void App::rescan_browsers() {
    m_nothing_new_until.reset();
    m_last_scan = now();
    m_browsers = scan();
    // The card of a browser renamed or moved since it was chosen follows its row.
    if (m_target) {
        // A target whose row is gone keeps its old name and program here and is left to
        // settle_connect_target.
        if (auto row = shell::take_row_by_id(browser_entries(), m_target->id)) {
            m_target->name = row->name;
            m_target->program = row->program;
            m_target->engine = row->engine;
        }
    }
    resolve_default_browser();
    settle_connect_target();
}

void App::resolve_default_browser() {
    const DefaultBrowserResolution resolution =
        desktop::resolve_default_browser(m_services.default_browser->default_browser(), m_browsers);
    m_default_browser_id = resolution.id;
    note_default_browser(resolution, m_logged_default);
}

// The outcome may correct the saved choice as well as what is shown. The settings are written only
// in that case, so a start where nothing differs saves nothing.
void App::sync_startup() {
    const StartupOutcome outcome =
        desktop::sync_startup(*m_services.startup, m_launch, m_onboarding.completed);
    m_launch = outcome.launch;
    m_startup_shown = outcome.shown;
    m_startup_problem = outcome.problem;
    if (outcome.launch_changed) save();
}

// Writes the whole settings record from the members, so a caller must change its member before
// calling. A failed save is reported and the members keep their new values.
void App::save() {
    const shell::AppSettings settings{
        .onboarding = m_onboarding,
        .repair = {.auto_replace_damaged_files = m_auto_replace_damaged_files},
        .startup = {.launch = saved_launch(m_launch)},
        .updates = {.mode = m_update_mode},
    };
    report_settings_save(m_settings_store->save(settings));
}

// The pin is passed only while the card recorded by select_browser is still the target's. Once the
// target is dropped or replaced, a leftover m_card_id has no effect on the rows.
std::vector<shell::BrowserRow> App::browser_entries() const {
    std::optional<shell::PinnedConnect> pinned;
    if (m_card_id && m_target && *m_card_id == m_target->id)
        pinned = shell::PinnedConnect{.id = *m_card_id, .was_connected = m_card_had_connection};
    std::optional<std::string_view> default_id;
    if (m_default_browser_id) default_id = *m_default_browser_id;
    return shell::browser_list(m_browsers, m_summary.connections, *m_browser_policy, default_id, pinned);
}

ProtectionView App::protection_state_now() const {
    return desktop::protection_state_now(m_protection, now());
}

void App::refresh_status() {
    const ControlStatus status = m_control->status();
    // Kept before m_summary is replaced, because the onboarding below moves on a change between
    // two refreshes and not on a state alone.
    const OnboardingInput before = m_summary.onboarding;
    m_summary = status_summary(status);

    // The attributions are logged only when their summary text differs from the last one, so
    // repeated refreshes do not repeat the same events.
    const std::string connections_text = shell::connections_summary(m_summary.connections, m_browsers);
    if (connections_text != m_connections_text) {
        const auto attributions = shell::attribute_connections(m_summary.connections, m_browsers);
        if (attributions.empty()) observe::emit_app_no_connections();
        for (const auto& attribution : attributions)
            observe::emit_app_attribution(shell::browser_tag(attribution.chosen), attribution.family,
                                          attribution.heartbeat_s, attribution.installed,
                                          shell::browser_tag(attribution.owner));
        m_connections_text = connections_text;
    }

    // The set is rebuilt on every pass: a browser that stays away is reported once, and one that
    // returns drops out and is reported again if it leaves later. The id is moved only after its
    // tag has been logged.
    std::set<std::string> gone;
    for (shell::UnlistedConnectionRow& row :
         shell::unlisted_connection_rows(m_browsers, m_summary.connections)) {
        if (!row.left_list) continue;
        if (!m_forgotten.contains(row.id))
            observe::emit_app_browser_forgotten(shell::browser_tag(row.id), row.silent_secs);
        gone.insert(std::move(row.id));
    }
    m_forgotten = std::move(gone);

    // Damaged files are repaired automatically once per episode, and only Protected ends an
    // episode. For example, the first refresh that sees them asks for the repair, the second finds
    // m_auto_repair_done set and shows the status as it was read.
    ControlStatus shown = status;
    if (status.kind() == ControlStatus::Kind::Protected) m_auto_repair_done = false;
    if (status.kind() == ControlStatus::Kind::OnHold && status.fault()->reason == FaultReason::FilesDamaged &&
        m_auto_replace_damaged_files && !m_auto_repair_done) {
        m_auto_repair_done = true;
        observe::emit_app_auto_repair(1, 1);
        (void)m_control->repair_models();
        // The status was read before the repair was asked for, so this pass shows the hold with an
        // automatic recovery, first attempt, in place of the recovery it carried.
        shown =
            ControlStatus::on_hold(control::Fault{.reason = FaultReason::FilesDamaged,
                                                  .cause = status.fault()->cause,
                                                  .recovery = control::Recovery::automatic(std::nullopt, 1)});
    }
    apply_protection(m_protection, shown, now());

    m_last_refresh = now();
    if (m_notice && now() >= m_notice->until) m_notice.reset();
    m_hold_alarm.update(protection_state_now(), now());
    update_pairing();

    if (m_onboarding.completed) return settle_connect_target();
    const OnboardingInput& input = m_summary.onboarding;
    const bool finishable = input.protected_ && input.models == ModelsState::Ready;
    if (m_onboarding.step == shell::Step::Browser) {
        const auto blockers = onboarding_blockers(m_onboarding, input);
        const bool browser_blocked =
            std::ranges::find(blockers, OnboardingBlocker::Browser) != blockers.end();
        // Someone who went back to this step with a browser already connected stays here until
        // they continue, since only a connection that appears between two refreshes moves the
        // step.
        if (!before.browser_connected && input.browser_connected && !browser_blocked) {
            m_onboarding.step = shell::Step::Models;
            observe::emit_app_onboarding_advanced("browser");
            m_blocked = OnboardingBlocker::None;
            m_control->load_models();
            save();
            // Protection and models may have been ready before the browser connected. The models
            // step waits for that change, which would then never come, so the onboarding is
            // completed here.
            if (finishable) complete_onboarding_from_models();
        }
    } else if (m_onboarding.step == shell::Step::Models) {
        // For example, protected with the models still loading before and Ready now gives false,
        // then true, and completes; true both times does nothing.
        const bool finishable_before = before.protected_ && before.models == ModelsState::Ready;
        if (finishable && !finishable_before) complete_onboarding_from_models();
    }
    settle_connect_target();
}

// Checks the blockers once more, so ready models alone do not complete an onboarding that still
// lacks something else.
void App::complete_onboarding_from_models() {
    if (!onboarding_blockers(m_onboarding, m_summary.onboarding).empty()) return;
    m_onboarding.completed = true;
    m_onboarding.step = shell::Step::Ready;
    observe::emit_app_onboarding_advanced("models");
    m_blocked = OnboardingBlocker::None;
    m_tab = views::MainTab::Status;
    save();
}

void App::update_pairing() { desktop::update_pairing(m_target, browser_entries(), now()); }

// An id without a row clears the target. Otherwise the card's id and whether it had a connection
// at this moment are recorded for browser_entries, and the pairing is updated at once against the
// current rows.
void App::select_browser(std::string_view id) {
    std::optional<shell::BrowserRow> row = shell::take_row_by_id(browser_entries(), id);
    if (!row) {
        m_target.reset();
    } else {
        m_card_id = row->id;
        m_card_had_connection = row->state != shell::ConnectionState::NotConnected;
        m_target =
            ConnectTarget{.id = row->id, .name = row->name, .program = row->program, .engine = row->engine};
        observe::emit_app_connect_step(shell::browser_tag(row->id), "selected");
    }
    update_pairing();
}

// Needs a target, since it dereferences m_target unchecked; the callers return early without one.
void App::connect_failed(ConnectError error, std::string_view reason) {
    m_target->pairing.error = error;
    observe::emit_app_connect_failed(shell::browser_tag(m_target->id), reason);
}

// Program and port are checked before a code is issued, so neither failure uses one up. The
// pairing begins only after the browser was launched; a failed launch sets the error and starts no
// pairing.
void App::begin_pairing() {
    if (!m_target) return;
    if (!m_target->program) return connect_failed(ConnectError::NoProgram, "no_program");
    const std::optional<std::uint16_t> port = m_control->listening_port();
    if (!port) return connect_failed(ConnectError::NoLocalService, "no_daemon");
    const std::string tag = shell::browser_tag(m_target->id);
    observe::emit_app_connect_step(tag, "pairing_code_requested");
    const control::PairingCode code =
        m_control->issue_pairing_code_for(control::BrowserRef{.id = m_target->id, .name = m_target->name});
    const std::string url = connect_page_url(connect_host(m_services.connect_address), *port, code.text());
    if (!m_services.launcher->open_in_browser(*m_target->program, url))
        return connect_failed(ConnectError::LaunchFailed, "launch_failed");
    m_target->pairing.begin(std::string(code.text()), now());
    observe::emit_app_connect_step(tag, "pairing_page_opened");
}

// Issues a code without opening a page, so unlike begin_pairing it also works for a target with no
// known program.
void App::request_pairing_code() {
    if (!m_target) return;
    if (!m_control->listening_port()) return connect_failed(ConnectError::NoLocalService, "no_daemon");
    observe::emit_app_connect_step(shell::browser_tag(m_target->id), "pairing_code_requested");
    const control::PairingCode code =
        m_control->issue_pairing_code_for(control::BrowserRef{.id = m_target->id, .name = m_target->name});
    m_target->pairing.begin(std::string(code.text()), now());
}

std::optional<std::string> App::pairing_connect_url() const {
    return desktop::pairing_connect_url(m_target, m_control->listening_port(),
                                        connect_host(m_services.connect_address));
}

// Mixes fresh and kept readings: the model states are asked for now, while the connections and the
// protection behind the text date from the last refresh.
std::string App::status_details() const {
    return desktop::status_details(DetailsInputs{
        .local_time = m_local_time(),
        .protection = protection_state_now(),
        .models = m_control->model_states(),
        .connections = m_summary.connections,
        .system_text = m_system_text,
        .log_text = m_log_text,
    });
}

}  // namespace tamsel::desktop
