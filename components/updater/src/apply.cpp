/*
 * Carries out one update job: it waits for the desktop program's lock, then runs the installer or
 * swaps the folders, and starts the program. The two method functions return an Outcome, which
 * apply_job turns into the JobResult and the closing events. Each launch is preceded by the
 * announce callback, so the announced status can differ from the returned one when the start
 * fails. A lock timeout and a partial install end without a launch.
 */
#include "tamsel/updater/apply.hpp"

#include <charconv>
#include <functional>
#include <limits>
#include <variant>

#include "tamsel/core/words.hpp"
#include "tamsel/observe/events.hpp"

namespace tamsel::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::int32_t k_reboot_required = 3010;

// Windows Installer returns 3010 when the install is done but a restart is still needed, so it
// counts as success. The result keeps the code, so 3010 stays distinguishable from 0.
bool msiexec_succeeded(std::int32_t code) { return code == 0 || code == k_reboot_required; }

struct Outcome {
    ApplyStatus status = ApplyStatus::installed;
    std::optional<std::int32_t> exit_code;
    // Decides whether the result names a backup. It may be true only for a swap job, because
    // result_of then reads the SwapMethod out of the variant.
    bool swapped = false;
};

// Told the result a launch is about to report, so that it is on disk before the started program
// looks for it.
using Announce = std::function<void(const Outcome&)>;

// Brings back whatever the launch path holds after a failure; its outcome is only reported.
Outcome relaunch(const Job& job, SystemOps& system, const Announce& announce, Outcome failure) {
    // The failure passed in is also what is returned, even if this launch fails too, so the first
    // cause is not overwritten by launch_failed.
    announce(failure);
    const bool started = system.launch_program(fs::path(job.launch));
    observe::emit_update_helper_step("launch", started);
    return failure;
}

// Starts the new version; the result says launch_failed when it does not start.
Outcome launch_new(const Job& job, SystemOps& system, const Announce& announce, Outcome success) {
    // Announced as a success because the start has not been tried yet; a failed start changes only
    // the returned copy.
    announce(success);
    const bool started = system.launch_program(fs::path(job.launch));
    observe::emit_update_helper_step("launch", started);
    if (!started) success.status = ApplyStatus::launch_failed;
    return success;
}

Outcome apply_msi(const Job& job, const MsiMethod& msi, SystemOps& system, const Announce& announce) {
    const bool verified = system.verify_installer(fs::path(msi.installer), msi.sha256, msi.size);
    observe::emit_update_helper_step("verify", verified);
    // Nothing has been run at this point, so the launch path still holds whatever was there
    // before.
    if (!verified) return relaunch(job, system, announce, {ApplyStatus::installer_rejected, std::nullopt});
    std::int32_t code = 0;
    // A run that reports success without the program in place gets one more try.
    for (int run = 0; run < 2; ++run) {
        const auto ended =
            system.run_msiexec(fs::path(msi.installer), fs::path(msi.install_folder), fs::path(job.log));
        if (!ended) {
            observe::emit_update_helper_step("msiexec", false);
            return relaunch(job, system, announce, {ApplyStatus::msiexec_missing, std::nullopt});
        }
        code = *ended;
        // The cast keeps the bits: an exit code of -1 is reported as 4294967295.
        observe::emit_update_helper_msiexec(static_cast<std::uint32_t>(code));
        if (!msiexec_succeeded(code))
            return relaunch(job, system, announce, {ApplyStatus::msiexec_failed, code});
        // Success needs both a good exit code and the program at its launch path; a good code
        // alone leads to the second run.
        if (system.is_installed(fs::path(job.launch)))
            return launch_new(job, system, announce, {ApplyStatus::installed, code});
    }
    // Both runs reported success, yet the program is not there, so there is nothing to launch. The
    // code is that of the second run.
    return {ApplyStatus::partial, code};
}

Outcome apply_swap(const Job& job, const SwapMethod& swap, SystemOps& system, const Announce& announce) {
    const auto swapped =
        system.swap_folders(fs::path(swap.installed), fs::path(swap.staged), fs::path(swap.backup));
    observe::emit_update_helper_step("swap", swapped.has_value());
    if (!swapped) return relaunch(job, system, announce, {ApplyStatus::swap_failed, std::nullopt});
    // The third value marks the outcome as swapped, so the result announced here already names the
    // backup folder.
    const Outcome started = launch_new(job, system, announce, {ApplyStatus::swapped, std::nullopt, true});
    if (started.status == ApplyStatus::swapped) return started;
    const auto restored = system.restore_folders(fs::path(swap.installed), fs::path(swap.backup));
    observe::emit_update_helper_step("restore", restored.has_value());
    // Built afresh with swapped false, so the result names no backup once a restore has been
    // attempted.
    const Outcome failed{ApplyStatus::launch_failed, std::nullopt};
    // This announces a second time, now with launch_failed, before the restored program starts.
    // Without a restore there is no further launch, and the failure reaches the caller through the
    // return value alone.
    if (restored) return relaunch(job, system, announce, failed);
    return failed;
}

JobResult result_of(const Job& job, const Outcome& outcome) {
    JobResult result{job.version, outcome.status, outcome.exit_code, std::nullopt,
                     job.login_item_was_enabled};
    if (outcome.swapped) result.backup = std::get<SwapMethod>(job.method).backup;
    return result;
}

}  // namespace

// Each call takes one piece off the front. For "1.2" the calls give 1, then 2 and set done, then
// 0; for "1.2.0-rc" the third piece is not all digits and gives 0.
std::uint32_t parse_version_part(VersionSplit& split) {
    if (split.done) return 0;
    std::string_view piece = split.rest;
    if (const auto dot = split.rest.find('.'); dot != std::string_view::npos) {
        piece = split.rest.substr(0, dot);
        split.rest.remove_prefix(dot + 1);
    } else {
        split.rest = {};
        split.done = true;
    }
    // from_chars accepts no plus sign, so one is removed first: "+7" gives 7, "++7" gives 0.
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    if (piece.empty()) return 0;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // The end check refuses a number with text behind it: "3x" parses as 3 but stops early.
    if (error != std::errc() || end != piece.data() + piece.size()) return 0;
    return value;
}

JobResult apply_job(const Job& job, SystemOps& system, const BeforeLaunch& before_launch) {
    const Announce announce = [&](const Outcome& outcome) {
        // Calling an empty std::function throws, and the callback is empty by default.
        if (before_launch) before_launch(result_of(job, outcome));
    };
    // The numbers serve only the started event, and a fourth piece is ignored. The result carries
    // the version text unchanged.
    VersionSplit split{job.version};
    const std::uint32_t major = parse_version_part(split);
    const std::uint32_t minor = parse_version_part(split);
    const std::uint32_t patch = parse_version_part(split);
    const auto* msi = std::get_if<MsiMethod>(&job.method);
    observe::emit_update_helper_started(major, minor, patch, msi != nullptr ? "msi" : "swap");

    Outcome outcome;
    // The lock comes before any change to the installation; on a timeout neither method is tried.
    const bool free = system.wait_for_lock(job.lock_target, k_lock_timeout);
    observe::emit_update_helper_step("lock", free);
    if (!free) {
        outcome = {ApplyStatus::lock_timeout, std::nullopt};
    } else if (msi != nullptr) {
        outcome = apply_msi(job, *msi, system, announce);
    } else {
        outcome = apply_swap(job, std::get<SwapMethod>(job.method), system, announce);
    }

    const std::string_view word = core::word(outcome.status);
    // A failure emits its own event first; the finished event follows for every outcome.
    if (!is_success(outcome.status)) observe::emit_update_failed(word);
    observe::emit_update_helper_finished(word);
    return result_of(job, outcome);
}

}  // namespace tamsel::updater
