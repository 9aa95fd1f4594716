/*
 * Works out the protection status shown to the user and keeps the small pieces of state around it.
 * compute_protection is a plain function of its inputs, and compute_protection_timed wraps it to
 * apply the start-up time-out. PauseGate, GettingReadyTimer and FaultEpisode each guard their own
 * state with a lock and take the time from the caller, in seconds. A caller reads the pause from
 * the gate into the inputs, computes a status and passes it to FaultEpisode, which reports the
 * changes.
 */
#include "tamsel/api/protection.hpp"

#include <algorithm>
#include <limits>

#include "tamsel/observe/events.hpp"
#include "tamsel/observe/fields.hpp"

namespace tamsel::api {

namespace {

using control::ControlStatus;
using control::Fault;
using control::FaultCause;
using control::FaultReason;
using control::ModelPhase;
using control::Recovery;

// UntilResumed has no length; set_pause handles it before asking, so its 0 is not used as a
// duration.
std::uint64_t pause_seconds(control::PauseChoice choice) {
    switch (choice) {
        case control::PauseChoice::FiveMinutes:
            return 300;
        case control::PauseChoice::ThirtyMinutes:
            return 1'800;
        case control::PauseChoice::OneHour:
            return 3'600;
        case control::PauseChoice::UntilResumed:
            break;
    }
    return 0;
}

struct ModelVerdict {
    enum class Kind : std::uint8_t { Ready, GettingReady, Failed, Missing } kind = Kind::Ready;
    bool timed = false;  // getting ready and subject to the time-out
};

// The order of the tests is the ranking: one running download outweighs a failed or missing model,
// so {Failed, Downloading} is getting ready, without a time-out. An empty list counts as ready,
// because all_of holds for no elements.
ModelVerdict model_verdict(std::span<const ModelPhase> states) {
    const auto any = [&](ModelPhase phase) { return std::ranges::find(states, phase) != states.end(); };
    if (any(ModelPhase::Downloading)) return {ModelVerdict::Kind::GettingReady, false};
    if (any(ModelPhase::Failed)) return {ModelVerdict::Kind::Failed, false};
    if (any(ModelPhase::Missing)) return {ModelVerdict::Kind::Missing, false};
    if (std::ranges::all_of(states, [](ModelPhase phase) { return phase == ModelPhase::Loaded; }))
        return {ModelVerdict::Kind::Ready, false};
    // What is left is a mix with no download, failure or gap in which some model is not loaded
    // yet. Only this case may time out.
    return {ModelVerdict::Kind::GettingReady, true};
}

Fault setup_fault(const SetupReport& setup) {
    // Only the download failures use this: they recover by themselves when a retry is scheduled
    // and need the user otherwise.
    const auto retrying = [&] {
        return setup.retry ? Recovery::automatic(setup.retry->secs, setup.retry->attempt)
                           : Recovery::manual();
    };
    switch (setup.failure.value_or(SetupFailure::Other)) {
        case SetupFailure::DownloadFailed:
            return {FaultReason::DownloadFailed, FaultCause::DownloadFailed, retrying()};
        case SetupFailure::DownloadUnreachable:
            return {FaultReason::DownloadUnreachable, FaultCause::DownloadUnreachable, retrying()};
        case SetupFailure::FilesDamaged:
            return {FaultReason::FilesDamaged, FaultCause::FileVerificationFailed, Recovery::manual()};
        case SetupFailure::RuntimeUnusable:
            return {FaultReason::RuntimeUnusable, FaultCause::RuntimeLoadFailed, Recovery::none()};
        case SetupFailure::Other:
            break;
    }
    // Consulted only when no failure is known or it is Other, so a specific failure hides a crash
    // loop.
    if (setup.crash_loop)
        return {FaultReason::ComponentStopped, FaultCause::HelperCrashLoop, Recovery::automatic()};
    return {FaultReason::Other, FaultCause::StartFailed, Recovery::manual()};
}

}  // namespace

// The first matching condition wins: pause, then browsers, then models, then database and resolver
// faults. With no paired browser and a failed model, the answer is therefore NoBrowser and not the
// setup fault.
ControlStatus compute_protection(const ProtectionInputs& in) {
    if (in.pause.mode == PauseMode::UntilResumed) return ControlStatus::paused(std::nullopt);
    if (in.pause.mode == PauseMode::UntilDeadline) return ControlStatus::paused(in.pause.remaining_secs);

    const ModelVerdict verdict = model_verdict(in.required_models);
    const bool no_live = in.live == 0;
    // During the start grace a paired browser may still connect, so its silence is not yet a
    // fault.
    const bool graced = in.paired > 0 && in.start_grace;
    if (no_live && !graced) {
        if (in.paired == 0)
            return ControlStatus::not_protected(
                {FaultReason::NoBrowser, FaultCause::NoPairedBrowser, Recovery::manual()});
        return ControlStatus::not_protected(
            {FaultReason::BrowserNotResponding, FaultCause::BrowserSilent, Recovery::manual()});
    }
    switch (verdict.kind) {
        case ModelVerdict::Kind::Ready:
            // Reached without a live browser only under the grace; ready models alone are not
            // enough for protection.
            if (no_live) return ControlStatus::getting_ready();
            if (in.database_fault)
                return ControlStatus::on_hold(
                    {FaultReason::DataUnavailable, FaultCause::DatabaseWriteFailed, Recovery::none()});
            if (in.resolver_fault)
                return ControlStatus::on_hold({FaultReason::ResolverUnreachable,
                                               FaultCause::ResolverUnreachable, Recovery::automatic()});
            return ControlStatus::protected_();
        case ModelVerdict::Kind::Failed:
            return ControlStatus::on_hold(setup_fault(in.setup));
        case ModelVerdict::Kind::Missing:
            return ControlStatus::on_hold(
                {FaultReason::SetupNotFinished, FaultCause::ModelNotInstalled, Recovery::manual()});
        case ModelVerdict::Kind::GettingReady:
            break;
    }
    if (verdict.timed && in.timer_running && in.timer_elapsed_s >= k_getting_ready_timeout_s)
        return ControlStatus::on_hold({FaultReason::Other, FaultCause::StartupTimedOut, Recovery::manual()});
    return ControlStatus::getting_ready();
}

ControlStatus compute_protection_timed(ProtectionInputs inputs, bool any_downloading,
                                       GettingReadyTimer& timer, std::uint64_t now) {
    // The first pass runs with the timer zeroed to learn the status without the time-out. If old
    // readings stayed in, a time-out would show as on hold, stop the timer and so start the wait
    // again.
    inputs.timer_running = false;
    inputs.timer_elapsed_s = 0;
    const ControlStatus first = compute_protection(inputs);
    if (first.kind() == ControlStatus::Kind::GettingReady && !any_downloading) {
        const auto reading = timer.run(now);
        inputs.timer_running = reading.running;
        inputs.timer_elapsed_s = reading.elapsed_s;
    } else {
        // Leaving the getting-ready state, or a download in progress, ends the measurement; the
        // next wait counts from zero.
        timer.stop();
    }
    return compute_protection(inputs);
}

// Replaces any pause already set, so a new choice restarts the time instead of adding to it.
void PauseGate::set_pause(control::PauseChoice choice, std::uint64_t now) {
    const std::lock_guard lock(m_lock);
    if (choice == control::PauseChoice::UntilResumed) {
        m_mode = PauseMode::UntilResumed;
        m_deadline = 0;
        return;
    }
    const std::uint64_t duration = pause_seconds(choice);
    m_mode = PauseMode::UntilDeadline;
    // Five minutes set at 1000 end at 1300. A sum that would overflow sticks at the maximum, since
    // a wrapped deadline would lie in the past and end the pause at once.
    m_deadline = now > std::numeric_limits<std::uint64_t>::max() - duration
                     ? std::numeric_limits<std::uint64_t>::max()
                     : now + duration;
}

bool PauseGate::resume(std::uint64_t) {
    const std::lock_guard lock(m_lock);
    // A timed pause whose deadline passed unnoticed still needs the models loaded again.
    const bool was_paused = m_mode != PauseMode::Running;
    m_mode = PauseMode::Running;
    m_deadline = 0;
    return was_paused;
}

// Treats a pause as over from the deadline itself, but leaves the stored mode alone, so
// take_expired_pause can still report the expiry.
PauseMode PauseGate::pause_state(std::uint64_t now) const {
    const std::lock_guard lock(m_lock);
    if (m_mode == PauseMode::UntilDeadline && now >= m_deadline) return PauseMode::Running;
    return m_mode;
}

// For UntilResumed the 0 means "no deadline" and not "over"; the mode tells them apart.
PauseReading PauseGate::pause_remaining(std::uint64_t now) const {
    const std::lock_guard lock(m_lock);
    if (m_mode == PauseMode::UntilDeadline) {
        if (now >= m_deadline) return {PauseMode::Running, 0};
        return {PauseMode::UntilDeadline, m_deadline - now};
    }
    return {m_mode, 0};
}

bool PauseGate::is_paused(std::uint64_t now) const { return pause_state(now) != PauseMode::Running; }

// Clears the pause under the same lock as the test, so its end is reported once: either here or by
// resume, whichever comes first.
bool PauseGate::take_expired_pause(std::uint64_t now) {
    const std::lock_guard lock(m_lock);
    if (m_mode != PauseMode::UntilDeadline || now < m_deadline) return false;
    m_mode = PauseMode::Running;
    m_deadline = 0;
    return true;
}

// The first call sets the start and later calls measure from it: run(100) reads 0 and run(130)
// reads 30. A time before the start also reads 0.
GettingReadyTimer::Reading GettingReadyTimer::run(std::uint64_t now) {
    const std::lock_guard lock(m_lock);
    if (!m_running) {
        m_running = true;
        m_start = now;
    }
    return {true, now > m_start ? now - m_start : 0};
}

void GettingReadyTimer::stop() {
    const std::lock_guard lock(m_lock);
    m_running = false;
}

// Reports changes, not states, so it can be called after each computation. Events are sent under
// the lock, which keeps their order the same as that of the updates.
void FaultEpisode::update(const ControlStatus& status, std::uint64_t now) {
    const std::lock_guard lock(m_lock);
    if (const Fault* fault = status.fault()) {
        // Only the reason counts: a new cause or recovery under the same reason is not reported.
        if (m_reason == fault->reason) return;
        const std::string_view code = core::word(fault->cause);
        observe::emit_protection_lost(core::word(status.kind()), core::word(fault->reason), code,
                                      core::word(fault->recovery.kind()),
                                      observe::Cause{"protection", code, {}, {}});
        m_reason = fault->reason;
        // A new reason restarts the time. With one fault at 100, another at 160 and none at 200,
        // two losses are reported, then a restoration after 40.
        m_since = now;
        return;
    }
    // Any status without a fault ends the episode, whatever its kind.
    if (!m_reason) return;
    observe::emit_protection_restored(core::word(status.kind()), now > m_since ? now - m_since : 0);
    m_reason.reset();
}

}  // namespace tamsel::api
