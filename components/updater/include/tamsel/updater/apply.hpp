#pragma once
// One update job carried out to one of the nine outcomes, reported as update.helper_* events.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "tamsel/updater/job.hpp"
#include "tamsel/updater/system_ops.hpp"

namespace tamsel::updater {

// How long the desktop program gets to let go of its lock.
inline constexpr LockTimeout k_lock_timeout{30, 0};

// What is left of a version text while it is split at ".".
struct VersionSplit {
    std::string_view rest;
    bool done = false;
};

// The next piece as an unsigned 32-bit decimal (a leading "+" allowed); 0 for a missing, empty,
// negative, non-numeric or too large piece.
std::uint32_t parse_version_part(VersionSplit& split);

// Called with the result just before the procedure starts the desktop program, so that the
// program finds it when it looks.
using BeforeLaunch = std::function<void(const JobResult&)>;

// Never fails: every outcome is a status.
JobResult apply_job(const Job& job, SystemOps& system, const BeforeLaunch& before_launch = {});

// The whole program: the command line (program name first), logging beside the job, read, apply,
// result, job deleted; returns the exit code.
int updater_main(std::span<const std::string> args);

}  // namespace tamsel::updater
