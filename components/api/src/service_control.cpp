/*
 * Runs the control side of the service: protection status, pause and resume, model loading,
 * settings, pairing, site overviews and statistics. Outside facilities come in through the ports,
 * several of which may be unset and then give an empty or fallback result. A status request first
 * passes through note_activity(), which may end an expired pause and start a load, and then
 * through measure(), which gathers the inputs for the protection computation. Pause state gates
 * the loads begun by start_model_load(). Settings, the listener and the switch installations each
 * have their own lock. Background model work holds a shared pointer to the service, so the object
 * must be owned by one.
 */
#include "tamsel/api/service_control.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <map>

#include "tamsel/api/sessions.hpp"
#include "tamsel/api/settings.hpp"
#include "tamsel/api/sites_overview.hpp"
#include "tamsel/domain/hostname.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/observe/fields.hpp"
#include "tamsel/store/sessions.hpp"
#include "tamsel/store/site_switches.hpp"

namespace tamsel::api {

namespace {

// How far back the site-off history reaches: 35 days.
constexpr std::uint64_t k_site_history_seconds = 3'024'000;

// A state the service does not know is taken as failed: it must never read as ready.
control::ModelPhase known_phase(control::ModelPhase phase) {
    return core::word(phase).empty() ? control::ModelPhase::Failed : phase;
}

// Checks the caller's arguments before the store is reached: an id that is non-empty and within
// the store's size limit, one of the two known scopes, and a normalised site key.
bool valid_site_arguments(std::string_view installation_id, std::string_view site_key,
                          domain::SiteScope scope) {
    if (installation_id.empty() || installation_id.size() > store::k_max_installation_id_bytes) return false;
    if (scope != domain::SiteScope::Domain && scope != domain::SiteScope::Host) return false;
    // A site key is stored in its normalised form, so anything else names no stored site.
    const auto host = domain::parse_hostname(site_key);
    // If parsing turns "Example.com" into "example.com", the two differ and the key is refused
    // rather than silently corrected.
    return host && host->view() == site_key;
}

}  // namespace

ServiceControl::ServiceControl(ServiceControlPorts ports, const protocol::Settings& settings)
    : m_ports(std::move(ports)) {
    // The clock and the resolver are used without a null check from here on, and the assert guards
    // them only in builds that keep asserts. The ports must be in place before now_seconds() is
    // called below.
    assert(m_ports.clock && m_ports.resolver);
    m_started_at = now_seconds();
    m_show_undecided.store(settings.show_undecided_images);
    if (m_ports.resolver->resolver() != settings.resolver) m_ports.resolver->set_resolver(settings.resolver);
}

// Whole seconds, rounded down: 1,999 ms gives 1. A clock before the Unix epoch gives 0, since a
// negative value cast to unsigned would become a huge time.
std::uint64_t ServiceControl::now_seconds() const {
    const std::int64_t ms = m_ports.clock->unix_ms();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms / 1000);
}

control::ControlStatus ServiceControl::status() {
    // Runs before the measurement so that a pause that has just expired is cleared, and its model
    // load requested, before the state is read.
    note_activity();
    const std::uint64_t at = now_seconds();
    control::ControlStatus status;
    try {
        status = measure(at);
    } catch (...) {
        // A state that could not be worked out is never reported as protected.
        status = control::ControlStatus::on_hold(
            {control::FaultReason::Other, control::FaultCause::StartFailed, control::Recovery::manual()});
    }
    // The episode is also fed the fallback status, so a failed measurement counts as a state like
    // any other.
    m_episode.update(status, at);
    return status;
}

control::ControlStatus ServiceControl::measure(std::uint64_t at) {
    ProtectionInputs inputs;
    inputs.pause = m_pause.pause_remaining(at);
    // A pause outranks all other inputs: the ready timer stops, and models, connections and faults
    // are not looked at.
    if (inputs.pause.mode != PauseMode::Running) {
        m_ready_timer.stop();
        return compute_protection(inputs);
    }
    if (!m_ports.models)
        return control::ControlStatus::on_hold(
            {control::FaultReason::Other, control::FaultCause::StartFailed, control::Recovery::manual()});
    const std::vector<control::ModelState> states = m_ports.models->model_states();
    inputs.setup = m_ports.models->setup_report(at);
    std::vector<control::ModelPhase> required;
    bool any_downloading = false;
    // A download in any model counts for any_downloading, but only flagged models enter the
    // required list. An unflagged model that has failed therefore does not appear among the
    // required phases.
    for (const control::ModelState& state : states) {
        const control::ModelPhase code = known_phase(state.state);
        any_downloading = any_downloading || code == control::ModelPhase::Downloading;
        if (state.flag) required.push_back(code);
    }
    inputs.required_models = required;
    const std::vector<control::Connection> list = connections();
    inputs.paired = list.size();
    inputs.live = static_cast<std::uint64_t>(
        std::ranges::count_if(list, [](const control::Connection& c) { return c.enforcing; }));
    // The first comparison covers a clock that was set back. With a start at 105 and a time of
    // 100, the unsigned difference would wrap to a huge number and end the grace period at once.
    inputs.start_grace = at < m_started_at || at - m_started_at < k_start_grace_s;
    // Without a faults port no database fault can be reported, so the input stays false.
    inputs.database_fault =
        m_ports.faults && (m_ports.faults->write_failing() || m_ports.faults->read_failing());
    inputs.resolver_fault = m_ports.resolver->in_fault();
    return compute_protection_timed(inputs, any_downloading, m_ready_timer, at);
}

// Choices numbered above UntilResumed are ignored without an event. The pause is stored before the
// models are released, so a note_activity() call arriving in between sees it and leaves the models
// alone.
void ServiceControl::pause(control::PauseChoice choice) {
    if (static_cast<std::uint8_t>(choice) > static_cast<std::uint8_t>(control::PauseChoice::UntilResumed))
        return;
    m_pause.set_pause(choice, now_seconds());
    observe::emit_daemon_pause_changed(true);
    if (m_ports.models) m_ports.models->release();
}

void ServiceControl::resume() {
    // When the pause state reports nothing to resume, neither the event nor a load follows. The
    // pause has to be cleared first, because start_model_load() checks it again.
    if (!m_pause.resume(now_seconds())) return;
    observe::emit_daemon_pause_changed(false);
    start_model_load();
}

// The pairing port reports the issue (pair.code_issued_any, pair.code_issued) before it draws the code.
protocol::PairingCode ServiceControl::issue_pairing_code() {
    return m_ports.issue_pairing_code ? m_ports.issue_pairing_code(std::nullopt)
                                      : protocol::pairing_code_placeholder();
}

protocol::PairingCode ServiceControl::issue_pairing_code_for(const control::BrowserRef& browser) {
    return m_ports.issue_pairing_code ? m_ports.issue_pairing_code(browser)
                                      : protocol::pairing_code_placeholder();
}

std::vector<control::Connection> ServiceControl::connections() {
    return m_ports.connections ? m_ports.connections() : std::vector<control::Connection>{};
}

domain::ResolverChoice ServiceControl::resolver() { return m_ports.resolver->resolver(); }

Result<void, control::ControlError> ServiceControl::set_resolver(domain::ResolverChoice choice) {
    // An unknown value is refused before it can reach the running resolver or the settings file.
    if (core::word(choice).empty())
        return fail(
            control::ControlError{control::ControlErrorCode::InvalidArgument,
                                  fmt::format("unknown resolver choice {}", static_cast<unsigned>(choice))});
    // The choice takes effect at once and is saved afterwards. A SettingsNotSaved error therefore
    // means that the new resolver is in use but did not reach the file.
    m_ports.resolver->set_resolver(choice);
    return save_choices(choice);
}

bool ServiceControl::show_undecided_images() { return m_show_undecided.load(); }

Result<void, control::ControlError> ServiceControl::set_show_undecided_images(bool show) {
    // The exchange returns the old value in one step, so of two simultaneous calls with the same
    // new value only one emits the event and calls the listener. The listener runs under
    // m_listener_lock and must not call set_show_undecided_listener() itself.
    if (m_show_undecided.exchange(show) != show) {
        observe::emit_daemon_undecided_images_changed(show);
        const std::lock_guard lock(m_listener_lock);
        if (m_show_listener) m_show_listener(show);
    }
    // Saves even when the value did not change, which lets a repeated call retry an earlier failed
    // save. Nullopt leaves the resolver as the file has it.
    return save_choices(std::nullopt);
}

Result<void, control::ControlError> ServiceControl::save_choices(
    std::optional<domain::ResolverChoice> resolver) {
    // One read-change-write at a time, so that two choices saved at once both reach the file.
    const std::lock_guard lock(m_settings_lock);
    // Starts from the file's current contents so that settings not changed here are carried over.
    // The undecided-images flag is taken from memory each time, so a resolver save also writes the
    // latest flag.
    protocol::Settings settings = load_settings(m_ports.settings_file);
    if (resolver) settings.resolver = *resolver;
    settings.show_undecided_images = m_show_undecided.load();
    auto saved = save_settings(m_ports.settings_file, settings);
    if (saved) return {};
    observe::emit_daemon_settings_save_failed(
        observe::cause_from_display("settings", "SAVE_FAILED", saved.error().message));
    return fail(control::ControlError{control::ControlErrorCode::SettingsNotSaved, saved.error().message});
}

std::vector<control::ModelState> ServiceControl::model_states() {
    return m_ports.models ? m_ports.models->model_states() : std::vector<control::ModelState>{};
}

// Loads without looking at the pause, unlike start_model_load().
void ServiceControl::load_models() { launch_model_load(); }

void ServiceControl::stop_models() {
    if (m_ports.models) m_ports.models->stop();
}

// Queues the load as a job instead of running it on the calling thread's path. The start_job port
// is called unchecked, so it has to be set whenever a models port is.
void ServiceControl::launch_model_load() {
    if (!m_ports.models) return;
    m_ports.start_job("model-load", [self = shared_from_this()] {
        // The handler keeps the service alive until the manager is done with it.
        self->m_ports.models->load([self] {});
    });
}

// Returns true when there is no models port and so nothing to restart, and false once the restart
// was passed on. During a pause the models are still told to restart, but start_model_load() skips
// the load.
bool ServiceControl::restart() {
    observe::emit_daemon_recovery_requested("restart_protection");
    if (!m_ports.models) return true;
    m_ports.models->restart();
    start_model_load();
    return false;
}

bool ServiceControl::restart_protection() { return restart(); }
bool ServiceControl::retry_start() { return restart(); }

bool ServiceControl::repair_models() {
    observe::emit_daemon_recovery_requested("repair_models");
    if (!m_ports.models) return true;
    // The callback does nothing when called; its capture keeps the service alive for as long as
    // the callback is held.
    m_ports.models->repair([self = shared_from_this()] {});
    return false;
}

std::optional<std::uint16_t> ServiceControl::listening_port() {
    // Port 0 stands for not listening, whether the hook is unset or reports 0 itself.
    const std::uint16_t port = m_ports.bound_port ? m_ports.bound_port() : 0;
    if (port == 0) return std::nullopt;
    return port;
}

std::optional<control::DecisionEpoch> ServiceControl::decision_epoch() {
    return m_ports.decision_epoch ? m_ports.decision_epoch() : std::nullopt;
}

// Turns a failed read into a default-constructed value, so callers see it as no entries. The
// failure is reported only with a faults port, since the event takes its store from there.
template <class T>
T ServiceControl::read_or_empty(Result<T, store::StoreError> read, std::string_view kind) {
    if (read) return std::move(read).value();
    if (m_ports.faults)
        observe::emit_db_read_failed(m_ports.faults->store(),
                                     observe::cause_from_display("database", kind, read.error().message));
    return T{};
}

// The three store reads are handled separately: if one fails, its part of the overview is empty
// and the others are still filled.
control::SitesOverview ServiceControl::sites_overview() {
    if (!m_ports.store) return {};
    SitesOverviewInputs inputs;
    inputs.sessions = read_or_empty(store::list_extension_sessions(*m_ports.store), "SESSIONS_READ_FAILED");
    inputs.requests =
        read_or_empty(store::list_turn_on_requests(*m_ports.store), "SITE_REQUESTS_READ_FAILED");
    inputs.sites = read_or_empty(store::list_site_overrides(*m_ports.store), "SITES_READ_FAILED");
    inputs.switch_installations = site_switch_installations();
    inputs.connections = connections();
    return build_sites_overview(inputs);
}

std::vector<control::SiteOffDay> ServiceControl::site_off_history() {
    if (!m_ports.store) return {};
    const std::uint64_t now = now_seconds();
    // Stops at 0 instead of wrapping. At 3,024,100 the window starts at 100; at 1,000 it starts at
    // 0.
    const std::uint64_t since = now > k_site_history_seconds ? now - k_site_history_seconds : 0;
    const auto stored =
        read_or_empty(store::site_off_events_since(*m_ports.store, since), "SITE_EVENTS_READ_FAILED");
    const auto sites = read_or_empty(store::list_site_overrides(*m_ports.store), "SITES_READ_FAILED");

    std::vector<control::SiteOffEvent> events;
    events.reserve(stored.size());
    // Any stored kind other than On is passed on as Off.
    for (const store::SiteOffEvent& event : stored)
        events.push_back(
            {event.site_key, event.at, event.utc_offset_minutes,
             event.kind == store::SiteOffKind::On ? control::SitePress::On : control::SitePress::Off});
    // One entry per site, with the earliest time any installation turned it off.
    std::map<std::string, std::uint64_t, std::less<>> earliest;
    // Two installations with the same site at 500 and 300 give one entry at 300, whichever is read
    // first.
    for (const store::SiteOverride& site : sites) {
        const auto [at, added] = earliest.try_emplace(site.site_key, site.since);
        if (!added) at->second = std::min(at->second, site.since);
    }
    std::vector<control::CurrentSite> current;
    for (const auto& [key, at] : earliest) current.push_back({key, at});

    const control::SiteOffHistory history =
        control::sorted_site_events(std::move(events), std::move(current));
    std::vector<control::SiteOffDay> days;
    for (const std::string& day : control::local_days_of_events(history))
        days.push_back(control::site_off_day(history, day));
    return days;
}

// False covers refused arguments, a missing store, a failed write and a store answer of false; the
// caller cannot tell them apart. The write result goes to the faults port before it is reduced to
// a bool.
bool ServiceControl::request_site_turn_on(std::string_view installation_id, std::string_view site_key,
                                          domain::SiteScope scope) {
    if (!valid_site_arguments(installation_id, site_key, scope) || !m_ports.store) return false;
    const auto recorded =
        store::request_site_turn_on(*m_ports.store, installation_id, site_key, scope, now_seconds());
    if (m_ports.faults) m_ports.faults->pass_write(decision::WritePath::turn_on_requests, recorded);
    return recorded && *recorded;
}

bool ServiceControl::cancel_site_turn_on(std::string_view installation_id, std::string_view site_key,
                                         domain::SiteScope scope) {
    if (!valid_site_arguments(installation_id, site_key, scope) || !m_ports.store) return false;
    const auto deleted = store::delete_turn_on_request(*m_ports.store, installation_id, site_key, scope);
    if (m_ports.faults) m_ports.faults->pass_write(decision::WritePath::turn_on_requests, deleted);
    return deleted && *deleted;
}

// One clock reading serves both pause checks, so they agree on the moment. An expired pause is
// taken first, which lets the same call start the load and then count as use of the models.
void ServiceControl::note_activity() {
    const std::uint64_t at = now_seconds();
    if (m_pause.take_expired_pause(at)) start_model_load();
    if (m_pause.is_paused(at) || !m_ports.models) return;
    m_ports.models->note_use();
    m_ports.models->follow_up(at, [self = shared_from_this()] {});
}

void ServiceControl::start_model_load() {
    if (!is_paused()) launch_model_load();
}

bool ServiceControl::is_paused() const { return m_pause.is_paused(now_seconds()); }

void ServiceControl::note_site_switch_installation(const std::string& installation_id) {
    const std::lock_guard lock(m_switch_lock);
    m_switch_installations.insert(installation_id);
}

// Returns a copy made under the lock, so the caller can walk it while other threads add
// installations.
std::set<std::string> ServiceControl::site_switch_installations() const {
    const std::lock_guard lock(m_switch_lock);
    return m_switch_installations;
}

void ServiceControl::record_classify(const Result<protocol::ClassifyResponse, protocol::ApiError>& outcome,
                                     std::uint64_t duration_ms) {
    const std::uint64_t now = now_seconds();
    if (outcome)
        m_classify_stats.record_classify(outcome->verdict, duration_ms, now);
    else
        m_classify_stats.record_failure(outcome.error().code, duration_ms, now);
}

// Shares its lock with the listener call, so a replacement waits for a running call to finish, and
// the old listener is not called after this returns.
void ServiceControl::set_show_undecided_listener(std::function<void(bool)> listener) {
    const std::lock_guard lock(m_listener_lock);
    m_show_listener = std::move(listener);
}

void ServiceControl::flush_statistics() {
    const std::uint64_t at = now_seconds();
    m_classify_stats.flush(at);
    m_heartbeat_stats.flush(at);
}

// Sets both hooks on the ports, so it has to run before they are moved into a ServiceControl. Each
// hook holds its own shared pointer, which keeps the sessions alive as long as the ports do.
void wire_sessions(ServiceControlPorts& ports, std::shared_ptr<SessionServices> sessions) {
    ports.issue_pairing_code = [sessions](const std::optional<control::BrowserRef>& browser) {
        std::optional<BrowserChoice> choice;
        if (browser) choice = make_browser_choice(browser->id, browser->name);
        auto code = sessions->codes->issue(std::move(choice));
        // The issue reported its own failure; the placeholder is registered for nothing.
        return code ? *code : protocol::pairing_code_placeholder();
    };
    ports.connections = [sessions] {
        std::vector<control::Connection> list;
        // The strings are moved out of a list made for this call. The values are matched by
        // position, so their order must follow the fields of control::Connection.
        for (Connection& c : api::connections(*sessions))
            list.push_back({std::move(c.installation_id), std::move(c.browser_name),
                            std::move(c.extension_version), std::move(c.browser_id), c.heartbeat_age_s,
                            c.enforcing, c.browser_family});
        return list;
    };
}

}  // namespace tamsel::api
