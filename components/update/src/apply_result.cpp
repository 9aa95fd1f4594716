/*
 * Turns the result file a finished updater run left in the updates folder into changes of the
 * remembered state, and then into events and clean-up. The work is split in two: apply_job_result
 * changes only the in-memory state and returns an outcome, and report_apply_outcome acts on that
 * outcome without touching the state. The caller therefore has to run them in that order and store
 * the state itself.
 */
#include "tamsel/update/apply_result.hpp"

#include <algorithm>
#include <type_traits>

#include "events.hpp"
#include "tamsel/core/words.hpp"
#include "tamsel/observe/events.hpp"

namespace tamsel::update {
namespace {

void report_helper_result(std::string_view version_text, updater::ApplyStatus status,
                          const std::optional<std::int32_t>& exit_code) {
    // The exit code travels as an unsigned number beside a presence flag: a missing code is sent
    // as false with 0, and -1 is sent as 4294967295.
    const Version version = detail::version_or_zero(version_text);
    observe::emit_update_helper_result(version.major, version.minor, version.patch, core::word(status),
                                       exit_code.has_value(),
                                       static_cast<std::uint32_t>(exit_code.value_or(0)));
}

// Back on when it was on before the update and reads otherwise now (the installer may reset it).
void restore_login_item(shell::StartupRegistration& registration) {
    // A failed read counts as not enabled, so enabling is tried then too.
    auto state = registration.read();
    if (state && *state == shell::LoginItemState::Enabled) return;
    if (!registration.enable()) observe::emit_update_failed("login-item");
}

}  // namespace

ApplyOutcome apply_job_result(const std::filesystem::path& updates_folder, State& state) {
    const std::optional<updater::JobResult> result = updater::read_job_result(updates_folder);
    if (!result) return apply_outcome::None{};
    if (updater::is_success(result->status)) {
        state.failed_apply.reset();
        return apply_outcome::Applied{.version = result->version,
                                      .status = result->status,
                                      .login_item_was_enabled = result->login_item_was_enabled,
                                      .exit_code = result->exit_code};
    }
    // Only failures in a row of one version add up: two of 1.4.0 count 2, and a following one of
    // 1.5.0 starts again at 1.
    const std::uint32_t count = state.failed_apply && state.failed_apply->version == result->version
                                    ? state.failed_apply->count + 1
                                    : 1;
    const bool gave_up = count >= kFailuresBeforeGivingUp;
    if (gave_up) {
        // The version is added once, so repeated failures cannot make the list grow.
        if (std::find(state.bad_local.begin(), state.bad_local.end(), result->version) ==
            state.bad_local.end())
            state.bad_local.push_back(result->version);
        // The count has done its work once the version is listed, so it is dropped.
        state.failed_apply.reset();
    } else {
        state.failed_apply = FailedApply{.version = result->version, .count = count};
    }
    return apply_outcome::Failed{.version = result->version,
                                 .status = result->status,
                                 .gave_up = gave_up,
                                 .exit_code = result->exit_code};
}

void report_apply_outcome(const ApplyOutcome& outcome, const std::filesystem::path& updates_folder,
                          shell::StartupRegistration* registration) {
    if (const auto* applied = std::get_if<apply_outcome::Applied>(&outcome)) {
        report_helper_result(applied->version, applied->status, applied->exit_code);
        const Version version = detail::version_or_zero(applied->version);
        observe::emit_update_applied(version.major, version.minor, version.patch);
        // The installed version's own installer and partial downloads are of no further use.
        (void)clean_staged_installers(updates_folder);
        // Without a registration the login item is left as the installer left it.
        if (applied->login_item_was_enabled && registration != nullptr) restore_login_item(*registration);
        return;
    }
    if (const auto* failed = std::get_if<apply_outcome::Failed>(&outcome)) {
        report_helper_result(failed->version, failed->status, failed->exit_code);
        observe::emit_update_failed(failed->status == updater::ApplyStatus::installer_rejected ? "verify"
                                                                                               : "swap");
        if (failed->gave_up) observe::emit_update_deferred("gave_up");
    }
}

}  // namespace tamsel::update
