// One pass of the update thread, and the loop around it.

#include "tamsel/update/cycle.hpp"

#include <type_traits>
#include <utility>

#include "events.hpp"
#include "tamsel/core/words.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/update/apply_result.hpp"

namespace tamsel::update {
namespace {

// Whether at least `span` seconds lie from `since` to `now`, without overflow; never when `since`
// is later than `now` (a clock set back).
bool elapsed_at_least(std::int64_t now, std::int64_t since, std::int64_t span) {
    // Subtracting as unsigned gives the true distance even where the signed difference would
    // overflow, as from a far negative `since` to a far positive `now`. `span` must not be
    // negative, since the cast would make it huge.
    if (since > now) return false;
    return static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(since) >=
           static_cast<std::uint64_t>(span);
}

void report_versioned(void (*emit)(std::uint64_t, std::uint64_t, std::uint64_t), const Version& version) {
    emit(version.major, version.minor, version.patch);
}

}  // namespace

UpdateWorker::UpdateWorker(Parts parts) : m_parts(std::move(parts)) {}

std::int64_t UpdateWorker::now() const {
    // Rounds towards the past, before 1970 too: -1 ms gives -1 and -1001 ms gives -2, where plain
    // division would give 0 and -1. Adding 1 before negating keeps the smallest 64-bit value from
    // overflowing.
    const std::int64_t ms = m_parts.clock->unix_ms();
    return ms >= 0 ? ms / 1000 : -((-(ms + 1)) / 1000) - 1;
}

// A failed write is only reported; the worker goes on with the state it holds in memory.
void UpdateWorker::save_state() {
    if (auto written = write_state(m_parts.engine.folder, m_parts.state); !written)
        detail::report_step_failed("update_state", written.error());
}

// Runs once per worker, in the first pass whose mode is not Off. The updater's result enters the
// state before check_offline reads it, and is saved at once so that a failure count survives a
// crash.
void UpdateWorker::first_pass(UpdateMode mode, std::int64_t now) {
    m_started = true;
    const std::filesystem::path& folder = m_parts.engine.folder;
    (void)clean_apply_leftovers(folder);
    const ApplyOutcome outcome = apply_job_result(folder, m_parts.state);
    report_apply_outcome(outcome, folder, m_parts.registration.get());
    save_state();
    m_offer = check_offline(m_parts.engine, now, m_parts.state);
    if (!m_offer) return;
    // Only a staged file that still matches is taken; nothing is fetched before the online check.
    const MayContinue never = [] { return false; };
    // With `never`, download_installer stops as Busy before any request. It still deletes a final
    // file that doesn't match the offer.
    auto staged = download_installer(m_parts.engine, *m_offer, never);
    if (!staged) return;
    m_staged = std::move(*staged);
    // Only an installer already staged at start-up, in Automatic mode, is installed without a
    // request; one downloaded later waits unless it is forced or approved.
    m_startup_install = mode == UpdateMode::Automatic;
}

void UpdateWorker::check_online_now(std::int64_t now) {
    // A definite answer replaces or drops the offer, while Unavailable and an unreachable host
    // keep the earlier one.
    const CheckOutcome outcome = check_online(m_parts.engine, now, m_parts.state, m_parts.random);
    std::visit(
        [&](const auto& result) {
            using R = std::decay_t<decltype(result)>;
            if constexpr (std::is_same_v<R, outcome::Available>) {
                observe::emit_update_check("available");
                m_offer = result.offer;
            } else if constexpr (std::is_same_v<R, outcome::NotOffered>) {
                observe::emit_update_check(core::word(result.reason));
                m_offer.reset();
            } else if constexpr (std::is_same_v<R, outcome::Unavailable>) {
                observe::emit_update_check("none");
            } else if constexpr (std::is_same_v<R, outcome::Rejected>) {
                observe::emit_update_rejected(core::word(result.reason));
                m_offer.reset();
            } else {
                observe::emit_update_check("unreachable");
            }
        },
        outcome);
    // Saved whatever the outcome, because the check may have changed the state it was handed.
    save_state();
}

// With nothing to install, the user is pointed to a manual update once `offered_since` lies
// kManualAfterSeconds or more back.
UpdateStatus UpdateWorker::without_offer(std::int64_t now) const {
    const std::optional<std::int64_t>& since = m_parts.state.offered_since;
    if (since && elapsed_at_least(now, *since, kManualAfterSeconds)) return UpdateStatus::manual();
    return UpdateStatus::none();
}

// Needs m_offer to be set. Success fills m_staged and keeps the offer; a rejected download clears
// the offer, so the caller must test it again.
void UpdateWorker::download() {
    auto staged = download_installer(m_parts.engine, *m_offer, m_parts.may_continue);
    if (staged) {
        report_versioned(&observe::emit_update_downloaded, m_offer->version);
        report_versioned(&observe::emit_update_verified, m_offer->version);
        m_staged = std::move(*staged);
        return;
    }
    std::visit(
        [&](const auto& error) {
            using E = std::decay_t<decltype(error)>;
            if constexpr (std::is_same_v<E, download_error::Busy>) {
                observe::emit_update_deferred("busy");
            } else if constexpr (std::is_same_v<E, download_error::Rejected>) {
                observe::emit_update_rejected(core::word(error.reason));
                observe::emit_update_failed("verify");
                m_offer.reset();
            } else {
                // The offer stays, so the next pass resumes the partial file.
                observe::emit_update_failed("download");
            }
        },
        staged.error());
}

bool UpdateWorker::hand_off() {
    // Tried once per run, whatever the outcome: a failure waits for the next start or request, and
    // after a success a second updater must not race the first.
    m_hand_off_tried = true;
    // Time may have passed since the file was staged, so its size and digest are checked once more
    // right before the updater gets it.
    if (auto verified = verify_staged(m_parts.engine, *m_staged); !verified) {
        observe::emit_update_rejected(core::word(verified.error()));
        observe::emit_update_failed("verify");
        m_staged.reset();
        return false;
    }
    if (auto handed = m_parts.applier->hand_off(*m_staged); !handed) {
        const std::optional<HandOffStage>& stage = handed.error().stage;
        observe::emit_update_failed(stage ? core::word(*stage) : "unavailable");
        return false;
    }
    report_versioned(&observe::emit_update_handed_off, m_staged->version);
    return true;
}

UpdateWorker::PassResult UpdateWorker::pass(UpdateMode mode, bool install_requested) {
    // An approval lasts over later passes as long as the mode stays Ask; under another mode it
    // counts only for the pass that brought the request.
    if (mode != UpdateMode::Ask) m_approved = false;
    if (install_requested) m_approved = true;
    const std::int64_t now = this->now();
    // Off drops the offer but keeps m_staged, and leaves the first-pass work for when updates are
    // switched on.
    if (mode == UpdateMode::Off) {
        m_offer.reset();
        return {UpdateStatus::none(), false};
    }
    if (!m_started) first_pass(mode, now);
    // Taken out here, so the start-up permission ends with this pass even if the pass returns
    // early.
    const bool startup_install = std::exchange(m_startup_install, false);

    const State& state = m_parts.state;
    // Both limits must allow a check: the planned time has come, and the last attempt is far
    // enough back. A fresh state with neither value is due at once.
    const bool due =
        (!state.next_check_at || now >= *state.next_check_at) &&
        (!state.last_attempt_at || elapsed_at_least(now, *state.last_attempt_at, kCheckSpacingSeconds));
    if (due) check_online_now(now);

    if (!m_offer) return {without_offer(now), false};
    // Asked before downloading, so nothing is fetched that could not be installed.
    if (!m_parts.applier->can_apply()) {
        observe::emit_update_deferred("apply_unavailable");
        return {UpdateStatus::manual(), false};
    }
    if (mode == UpdateMode::Ask && !m_approved)
        return {UpdateStatus::available(fmt_version(m_offer->version)), false};

    // An installer staged for another release than the one offered now would install the wrong one.
    if (m_staged && (m_staged->version != m_offer->version || m_staged->sha256 != m_offer->sha256)) {
        std::error_code ignored;
        std::filesystem::remove(m_staged->path, ignored);
        m_staged.reset();
    }
    if (!m_staged) download();

    PassResult result;
    // A staged installer implies an offer here: the mismatch test above needed one, and download()
    // clears the offer only when it stages nothing.
    result.status = m_staged ? UpdateStatus::ready(fmt_version(m_offer->version)) : without_offer(now);
    const bool wanted = (m_offer && m_offer->forced) || m_approved || startup_install;
    if (m_staged && !m_hand_off_tried && wanted) result.handed_off = hand_off();
    return result;
}

void run_update_loop(UpdateWorker& worker, UpdateShared& shared) {
    for (;;) {
        UpdateMode mode;
        bool install_requested = false;
        {
            // The lock covers only the copying of the inputs, so other threads can read the status
            // or change the mode during a long pass. A request is consumed as it is read and
            // serves one pass.
            std::lock_guard lock(shared.mutex);
            if (shared.stop) return;
            mode = shared.mode;
            install_requested = std::exchange(shared.install_requested, false);
        }
        UpdateWorker::PassResult result = worker.pass(mode, install_requested);
        std::unique_lock lock(shared.mutex);
        shared.status = std::move(result.status);
        if (result.handed_off) {
            shared.exit_requested = true;
            // The shell quits as soon as it hears, not at its next tick; it is told without the lock,
            // which its answer takes.
            if (const std::function<void()> tell = shared.on_exit_request) {
                lock.unlock();
                tell();
                // The wait below needs the lock held again.
                lock.lock();
            }
        }
        // A change made while the pass ran ends the wait before it begins.
        shared.wake.wait_for(lock, kIdleWait,
                             [&] { return shared.stop || shared.install_requested || shared.mode != mode; });
        if (shared.stop) return;
    }
}

}  // namespace tamsel::update
