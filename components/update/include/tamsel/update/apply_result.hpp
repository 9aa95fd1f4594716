#pragma once
// The next start after a hand-off: what the updater left in "result.json" becomes bookkeeping in
// the update state (a version that failed twice in a row is abandoned) and the first pass's events.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "tamsel/shell/startup.hpp"
#include "tamsel/update/state.hpp"
#include "tamsel/updater/job.hpp"

namespace tamsel::update {

namespace apply_outcome {
struct None {
    bool operator==(const None&) const = default;
};
struct Applied {
    std::string version;
    updater::ApplyStatus status = updater::ApplyStatus::installed;
    bool login_item_was_enabled = false;
    std::optional<std::int32_t> exit_code;
    bool operator==(const Applied&) const = default;
};
struct Failed {
    std::string version;
    updater::ApplyStatus status = updater::ApplyStatus::partial;
    bool gave_up = false;  // this result made the version an abandoned one
    std::optional<std::int32_t> exit_code;
    bool operator==(const Failed&) const = default;
};
}  // namespace apply_outcome
using ApplyOutcome = std::variant<apply_outcome::None, apply_outcome::Applied, apply_outcome::Failed>;

// How many failed applies of one version in a row abandon it.
inline constexpr std::uint32_t kFailuresBeforeGivingUp = 2;

// Reads and deletes the result of the updates folder and counts it into `state` (in memory; the
// caller saves it). A backup folder the result names is left alone: this program writes only
// installer jobs, which keep none.
[[nodiscard]] ApplyOutcome apply_job_result(const std::filesystem::path& updates_folder, State& state);

// The outcome's events; after an applied update also the staged installers' clean-up and, when the
// registration to start with the computer was on before, turning it back on. `registration` may
// be null.
void report_apply_outcome(const ApplyOutcome& outcome, const std::filesystem::path& updates_folder,
                          shell::StartupRegistration* registration);

}  // namespace tamsel::update
