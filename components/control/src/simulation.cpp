/*
 * Puts a fake control into one of a fixed set of named states. A name is looked up in one table,
 * which also supplies the list of names and the error text; the status found there then decides
 * the model rows and connections loaded into the FakeControl. SimulationBackend adds a clock to
 * this: with a delay given, it works out a ready moment once at construction, and its status reads
 * as protected from that moment on.
 */
#include "tamsel/control/simulation.hpp"

#include <array>
#include <limits>

#include "tamsel/observe/panic.hpp"

namespace tamsel::control {

namespace {

// The word is a view of a string literal, so it stays valid for the whole run.
struct SimulationRow {
    std::string_view word;
    ControlStatus status;
};

Fault held(FaultReason reason, FaultCause cause, Recovery recovery) {
    return Fault{.reason = reason, .cause = cause, .recovery = recovery};
}

// Built on first use and then shared by reference. The row order is the order in which the names
// are listed. The array size is repeated in simulation_words and must change with it: a smaller
// number there drops names, a larger one reads past the table.
const std::array<SimulationRow, 18>& simulation_table() {
    using R = FaultReason;
    using C = FaultCause;
    static const std::array<SimulationRow, 18> table = {{
        {"protected", ControlStatus::protected_()},
        {"getting_ready", ControlStatus::getting_ready()},
        {"paused", ControlStatus::paused(1'800)},
        {"setup_not_finished",
         ControlStatus::on_hold(held(R::SetupNotFinished, C::ModelNotInstalled, Recovery::manual()))},
        {"download_failed",
         ControlStatus::on_hold(held(R::DownloadFailed, C::DownloadFailed, Recovery::automatic(30, 3)))},
        {"download_failed_stopped",
         ControlStatus::on_hold(held(R::DownloadFailed, C::DownloadFailed, Recovery::manual()))},
        {"download_unreachable", ControlStatus::on_hold(held(R::DownloadUnreachable, C::DownloadUnreachable,
                                                             Recovery::automatic(30, 3)))},
        {"download_unreachable_stopped",
         ControlStatus::on_hold(held(R::DownloadUnreachable, C::DownloadUnreachable, Recovery::manual()))},
        {"files_damaged",
         ControlStatus::on_hold(held(R::FilesDamaged, C::FileVerificationFailed, Recovery::manual()))},
        {"files_damaged_auto", ControlStatus::on_hold(held(R::FilesDamaged, C::FileVerificationFailed,
                                                           Recovery::automatic(std::nullopt, 1)))},
        {"runtime_unusable",
         ControlStatus::on_hold(held(R::RuntimeUnusable, C::RuntimeLoadFailed, Recovery::none()))},
        {"component_stopped", ControlStatus::on_hold(held(R::ComponentStopped, C::HelperCrashLoop,
                                                          Recovery::automatic(540, std::nullopt)))},
        {"connection_busy",
         ControlStatus::on_hold(held(R::ConnectionBusy, C::PortUnavailable, Recovery::manual()))},
        {"data_unavailable",
         ControlStatus::on_hold(held(R::DataUnavailable, C::DatabaseOpenFailed, Recovery::none()))},
        {"resolver_unreachable",
         ControlStatus::on_hold(held(R::ResolverUnreachable, C::ResolverUnreachable, Recovery::automatic()))},
        {"other", ControlStatus::on_hold(held(R::Other, C::StartupTimedOut, Recovery::manual()))},
        {"no_browser",
         ControlStatus::not_protected(held(R::NoBrowser, C::NoPairedBrowser, Recovery::manual()))},
        {"browser_not_responding",
         ControlStatus::not_protected(held(R::BrowserNotResponding, C::BrowserSilent, Recovery::manual()))},
    }};
    return table;
}

// The words are copied out into their own array because callers get a span of adjacent views. It
// is static so that the span outlives the call.
const std::array<std::string_view, 18>& simulation_words() {
    static const std::array<std::string_view, 18> words = [] {
        std::array<std::string_view, 18> out{};
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = simulation_table()[i].word;
        return out;
    }();
    return words;
}

constexpr std::uint8_t k_simulated_download_percent = 40;
constexpr std::array<std::string_view, 2> k_simulated_models{"marqo-nsfw-384", "nudenet-320n"};

// A live browser was heard from 1 second ago and enforces; a silent one has a heartbeat 300
// seconds old and does not.
Connection simulated_connection(bool live) {
    return Connection{.installation_id = "simulated",
                      .browser_name = "Chrome",
                      .extension_version = "0.1.0",
                      .browser_id = "chrome",
                      .heartbeat_age_secs = live ? 1U : 300U,
                      .enforcing = live,
                      .browser_family = BrowserFamily::Chromium};
}

// Derives the rows from the status, so that the parts of a simulated state agree. The values go in
// through separate locked setters, so another thread could see a mixture; both callers run this
// before the object is handed out.
void load_simulated_state(FakeControl& fake, const ControlStatus& status) {
    ModelPhase phase = ModelPhase::Loaded;
    std::uint8_t percent = 0;
    const Fault* fault = status.fault();
    if (fault != nullptr) {
        switch (fault->reason) {
            case FaultReason::SetupNotFinished:
                phase = ModelPhase::Missing;
                break;
            case FaultReason::DownloadFailed:
            case FaultReason::DownloadUnreachable:
            case FaultReason::FilesDamaged:
            case FaultReason::RuntimeUnusable:
            case FaultReason::ComponentStopped:
            case FaultReason::Other:
                phase = ModelPhase::Failed;
                break;
            // Faults that do not concern the models, such as a missing browser or a busy port,
            // leave them loaded. A reason added later also lands here unless it gets its own case.
            default:
                break;
        }
    }
    // Getting ready is told by the kind of status, not by a fault, and is the only state here with
    // a percentage other than 0.
    if (status.kind() == ControlStatus::Kind::GettingReady) {
        phase = ModelPhase::Downloading;
        percent = k_simulated_download_percent;
    }
    fake.set_models(simulated_model_rows(phase, percent, k_simulated_models));

    const auto reason_is = [&](FaultReason reason) { return fault != nullptr && fault->reason == reason; };
    // No browser means an empty list, a browser that does not respond means one silent connection,
    // and any other state gets one live connection.
    if (reason_is(FaultReason::NoBrowser)) {
        fake.set_connections({});
    } else {
        fake.set_connections({simulated_connection(!reason_is(FaultReason::BrowserNotResponding))});
    }
    fake.set_status(status);
}

}  // namespace

std::span<const std::string_view> simulation_state_names() { return simulation_words(); }

std::string to_string(const UnknownSimulationState& error) {
    return "unknown protection state `" + error.word + "`";
}

// Starts with a semicolon because it is made to follow another message, such as the text of
// UnknownSimulationState.
std::string known_simulation_states_text() {
    std::string text = "; known states: ";
    bool first = true;
    for (const std::string_view word : simulation_words()) {
        if (!first) text += ", ";
        text += word;
        first = false;
    }
    return text;
}

// The word must match exactly, including case. The delay is left empty, so a caller who wants one
// sets it on the result.
Result<SimulatedState, UnknownSimulationState> simulation_state_from_name(std::string_view word) {
    for (const auto& row : simulation_table())
        if (row.word == word) return SimulatedState{.status = row.status, .ready_after = std::nullopt};
    return fail(UnknownSimulationState{std::string(word)});
}

// One row for each name, in the given order, all with the same phase and percentage.
std::vector<ModelState> simulated_model_rows(ModelPhase state, std::uint8_t percent,
                                             std::span<const std::string_view> names) {
    std::vector<ModelState> rows;
    rows.reserve(names.size());
    for (const std::string_view name : names)
        rows.push_back(ModelState{.id = std::string(name), .state = state, .percent = percent, .flag = true});
    return rows;
}

std::unique_ptr<FakeControl> build_simulated_control(const ControlStatus& status) {
    auto fake = std::make_unique<FakeControl>();
    load_simulated_state(*fake, status);
    return fake;
}

SimulationBackend::Moment SimulationBackend::moment_at(std::int64_t unix_ms) {
    std::int64_t secs = unix_ms / 1000;
    std::int64_t millis = unix_ms % 1000;
    // Division rounds towards zero, so a time before 1970 is moved down one second to keep the
    // nanoseconds from being negative: -1500 ms gives -1 and -500 at first, then -2 seconds and
    // 500,000,000 nanoseconds.
    if (millis < 0) {
        --secs;
        millis += 1000;
    }
    return Moment{secs, static_cast<std::uint32_t>(millis * 1'000'000)};
}

// The clock is read only when a delay is given; without one it may stay unused, and the status
// remains what was loaded or set.
SimulationBackend::SimulationBackend(const SimulatedState& state, std::shared_ptr<platform::Clock> clock)
    : m_clock(std::move(clock)) {
    load_simulated_state(*this, state.status);
    if (!state.ready_after) return;
    constexpr std::uint64_t k_nanos_per_second = 1'000'000'000;
    const Moment now = moment_at(m_clock->unix_ms());
    const SimulatedDelay& delay = *state.ready_after;
    // The sum can exceed one second, and the whole part is carried below: 700,000,000 +
    // 500,000,000 gives one more second and 200,000,000 left over.
    const std::uint64_t nanos = std::uint64_t{now.nanos} + delay.nanos;
    std::int64_t secs = 0;
    // The range test comes first, since a larger delay would turn negative in the cast that
    // follows. Each later step runs only if the one before it fitted.
    const bool overflow =
        delay.secs > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
        __builtin_add_overflow(now.secs, static_cast<std::int64_t>(delay.secs), &secs) ||
        __builtin_add_overflow(secs, static_cast<std::int64_t>(nanos / k_nanos_per_second), &secs);
    if (overflow) observe::panic("overflow when adding durations");
    m_ready_at = Moment{secs, static_cast<std::uint32_t>(nanos % k_nanos_per_second)};
}

ControlStatus SimulationBackend::status() {
    // The ready moment itself already counts. Only the answer changes: the stored status and the
    // model rows stay as loaded, and a clock set back brings the stored status up again.
    if (m_ready_at && moment_at(m_clock->unix_ms()) >= *m_ready_at) return ControlStatus::protected_();
    return FakeControl::status();
}

// Deliberately empty: the inherited version would turn missing models into loaded ones and so
// break up a state such as setup_not_finished.
void SimulationBackend::load_models() {}

// The inherited call still notes the press, but its false is replaced by true. The two actions
// below work the same way.
bool SimulationBackend::restart_protection() {
    (void)FakeControl::restart_protection();
    return true;
}

bool SimulationBackend::repair_models() {
    (void)FakeControl::repair_models();
    return true;
}

bool SimulationBackend::retry_start() {
    (void)FakeControl::retry_start();
    return true;
}

// A simulation reports no port, even after set_server has stored one.
std::optional<std::uint16_t> SimulationBackend::listening_port() { return std::nullopt; }

std::shared_ptr<SimulationBackend> build_simulation_backend(const SimulatedState& state,
                                                            std::shared_ptr<platform::Clock> clock) {
    return std::make_shared<SimulationBackend>(state, std::move(clock));
}

}  // namespace tamsel::control
