/*
 * An in-memory control backend that answers from stored member values. Setters load a state, the
 * control methods read or change it, and the actions that would need a service are written down,
 * so that calls, browsers_asked and turn_on_requests can report them. One mutex guards the
 * members; readers hand out copies, and the free helpers work on members passed in while the
 * calling method holds the lock. Status and model rows are stored apart: pause and resume change
 * both under one lock, while set_status leaves the models as they are.
 */
#include "tamsel/control/fake.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "tamsel/control/endpoint.hpp"
#include "tamsel/observe/panic.hpp"

namespace tamsel::control {

namespace {

// Added to the counter: a counter of 0 gives 100001, and 899,998 gives 999999, the last value with
// six digits.
constexpr std::uint64_t k_first_code = 100'001;
constexpr std::string_view k_epoch_lineage = "fafafafafafafafafafafafafafafafa";

std::vector<ModelState> both_models_loaded() {
    return {
        ModelState{.id = "marqo-nsfw-384", .state = ModelPhase::Loaded, .percent = 0, .flag = true},
        ModelState{.id = "nudenet-320n", .state = ModelPhase::Loaded, .percent = 0, .flag = true},
    };
}

// An empty result stands for a pause without an end.
std::optional<std::uint64_t> pause_seconds(PauseChoice choice) {
    switch (choice) {
        case PauseChoice::FiveMinutes:
            return 300;
        case PauseChoice::ThirtyMinutes:
            return 1'800;
        case PauseChoice::OneHour:
            return 3'600;
        case PauseChoice::UntilResumed:
            return std::nullopt;
    }
    // Reached only for a value outside the enumerators, which then counts as an open-ended pause.
    return std::nullopt;
}

// Rows in a phase other than `from` stay as they are, so a missing or failed model passes through
// pause and resume untouched.
void move_models(std::vector<ModelState>& models, ModelPhase from, ModelPhase to) {
    for (auto& model : models)
        if (model.state == from) model.state = to;
}

// A row matches only when all three parts agree, and the first match wins. The pointer leads into
// the vector, so use it only while the lock is held and before the vector is replaced or resized.
SiteRow* find_site(std::vector<SiteRow>& sites, std::string_view installation_id, std::string_view site_key,
                   SiteScope scope) {
    const auto it = std::ranges::find_if(sites, [&](const SiteRow& row) {
        return row.installation_id == installation_id && row.site_key == site_key && row.scope == scope;
    });
    return it == sites.end() ? nullptr : &*it;
}

// The counter's next code, or the fixed one once the counter has run past six digits.
PairingCode next_code(std::uint32_t& counter) {
    // Widened before the addition, so that a counter near the 32-bit limit cannot wrap the sum
    // back to a small number.
    const std::uint64_t value = static_cast<std::uint64_t>(counter) + k_first_code;
    ++counter;
    // The width is a minimum, not a limit: 1,000,000 prints with seven digits, and the fixed code
    // takes over when parse turns that down.
    if (auto code = PairingCode::parse(fmt::format("{:06}", value))) return *code;
    if (auto fallback = PairingCode::parse(k_fallback_pairing_code)) return *fallback;
    observe::panic("PairingCode::parse rejected a six-digit code; update the fake in components/control");
}

}  // namespace

FakeControl::FakeControl()
    : m_status(ControlStatus::protected_()),
      m_models(both_models_loaded()),
      m_port(embedded_endpoint().port) {}

void FakeControl::set_status(ControlStatus status) {
    std::lock_guard lock(m_mutex);
    m_status = std::move(status);
}

void FakeControl::set_models(std::vector<ModelState> models) {
    std::lock_guard lock(m_mutex);
    m_models = std::move(models);
}

void FakeControl::set_connections(std::vector<Connection> connections) {
    std::lock_guard lock(m_mutex);
    m_connections = std::move(connections);
}

void FakeControl::set_server(bool up, std::uint16_t port) {
    std::lock_guard lock(m_mutex);
    m_up = up;
    m_port = port;
}

// Both lists change under one lock, so sites_overview cannot pair new sites with old notices.
void FakeControl::set_site_history(std::vector<SiteRow> sites, std::vector<OutdatedBrowser> site_notices) {
    std::lock_guard lock(m_mutex);
    m_sites = std::move(sites);
    m_site_notices = std::move(site_notices);
}

std::vector<std::string> FakeControl::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::vector<BrowserRef> FakeControl::browsers_asked() const {
    std::lock_guard lock(m_mutex);
    return m_browsers_asked;
}

std::vector<TurnOnRequest> FakeControl::turn_on_requests() const {
    std::lock_guard lock(m_mutex);
    return m_turn_on_requests;
}

ControlStatus FakeControl::status() {
    std::lock_guard lock(m_mutex);
    return m_status;
}

void FakeControl::pause(PauseChoice choice) {
    std::lock_guard lock(m_mutex);
    m_status = ControlStatus::paused(pause_seconds(choice));
    // Pausing unloads the models but keeps them installed, which is the phase resume looks for.
    move_models(m_models, ModelPhase::Loaded, ModelPhase::Installed);
}

void FakeControl::resume() {
    std::lock_guard lock(m_mutex);
    m_status = ControlStatus::protected_();
    // This loads every installed model, including one that was already only installed before the
    // pause.
    move_models(m_models, ModelPhase::Installed, ModelPhase::Loaded);
}

PairingCode FakeControl::issue_pairing_code() {
    std::lock_guard lock(m_mutex);
    return next_code(m_code_counter);
}

// Shares the counter with issue_pairing_code, so codes from the two methods do not collide while
// the counter stays within six digits.
PairingCode FakeControl::issue_pairing_code_for(const BrowserRef& browser) {
    std::lock_guard lock(m_mutex);
    m_browsers_asked.push_back(browser);
    return next_code(m_code_counter);
}

std::vector<Connection> FakeControl::connections() {
    std::lock_guard lock(m_mutex);
    return m_connections;
}

ResolverChoice FakeControl::resolver() {
    std::lock_guard lock(m_mutex);
    return m_resolver;
}

Result<void, ControlError> FakeControl::set_resolver(ResolverChoice choice) {
    std::lock_guard lock(m_mutex);
    // Choosing the resolver already in use is no change and must not move the decision epoch.
    if (choice != m_resolver) ++m_epoch_counter;
    m_resolver = choice;
    return {};
}

bool FakeControl::show_undecided_images() {
    std::lock_guard lock(m_mutex);
    return m_show_undecided;
}

Result<void, ControlError> FakeControl::set_show_undecided_images(bool show) {
    std::lock_guard lock(m_mutex);
    m_show_undecided = show;
    return {};
}

std::vector<ModelState> FakeControl::model_states() {
    std::lock_guard lock(m_mutex);
    return m_models;
}

// Missing models become loaded at once, with no downloading phase between. Failed and installed
// rows keep their phase, and the status is not touched.
void FakeControl::load_models() {
    std::lock_guard lock(m_mutex);
    move_models(m_models, ModelPhase::Missing, ModelPhase::Loaded);
}

// Takes the lock itself, notes the word and answers false. The three actions below pass that
// answer on and change nothing else.
bool FakeControl::record_call(std::string_view word) {
    std::lock_guard lock(m_mutex);
    m_calls.emplace_back(word);
    return false;
}

bool FakeControl::restart_protection() { return record_call(k_restart_protection_call); }
bool FakeControl::repair_models() { return record_call(k_repair_models_call); }
bool FakeControl::retry_start() { return record_call(k_retry_start_call); }

std::optional<std::uint16_t> FakeControl::listening_port() {
    std::lock_guard lock(m_mutex);
    // The port stays stored while the server is down, but it is reported only when the server is
    // up.
    if (!m_up) return std::nullopt;
    return m_port;
}

std::optional<DecisionEpoch> FakeControl::decision_epoch() {
    std::lock_guard lock(m_mutex);
    return DecisionEpoch{.lineage = std::string(k_epoch_lineage),
                         .counter = m_epoch_counter + 1,
                         .scrutiny = 0,
                         .blocks = 1,
                         .undecided = 1,
                         .marks = 0};
}

SitesOverview FakeControl::sites_overview() {
    std::lock_guard lock(m_mutex);
    return SitesOverview{m_sites, m_site_notices};
}

bool FakeControl::request_site_turn_on(std::string_view installation_id, std::string_view site_key,
                                       SiteScope scope) {
    std::lock_guard lock(m_mutex);
    SiteRow* row = find_site(m_sites, installation_id, site_key, scope);
    // A second press on a pending row is refused before anything is noted, so pressing twice
    // leaves one entry in turn_on_requests.
    if (row == nullptr || row->pending) return false;
    row->pending = true;
    m_turn_on_requests.push_back({std::string(installation_id), scope});
    return true;
}

bool FakeControl::cancel_site_turn_on(std::string_view installation_id, std::string_view site_key,
                                      SiteScope scope) {
    std::lock_guard lock(m_mutex);
    SiteRow* row = find_site(m_sites, installation_id, site_key, scope);
    if (row == nullptr) return false;
    // Read before the flags are cleared: cancelling twice gives true and then false. The noted
    // turn-on request stays in the list.
    const bool had_request = row->pending || row->conflict;
    row->pending = false;
    row->conflict = false;
    return had_request;
}

std::vector<SiteOffDay> FakeControl::site_off_history() {
    std::lock_guard lock(m_mutex);
    return m_history;
}

}  // namespace tamsel::control
