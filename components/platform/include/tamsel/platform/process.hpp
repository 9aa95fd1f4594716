#pragma once
// The running process, and starting other programs that run on by themselves.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/platform/error.hpp"

namespace tamsel::platform {

// The OS's id of the calling process (asked each time, so it is right in a forked child too).
std::uint32_t current_process_id();

// Sets the allocator up for a program whose threads each take large blocks (uploaded images, their
// decoded rasters) and free them again: every block of 4 MiB or more is mapped on its own and goes
// back to the system when freed, and free memory at the top of a heap is given back past 4 MiB.
// Left to itself, glibc raises both thresholds to the largest block freed so far (up to 32 and
// 64 MiB), so that each thread's heap keeps tens of megabytes that another thread cannot use. Also
// gives back what was freed before the call. Called first thing by every program's start; does
// nothing where the C library is not glibc.
void configure_process_heap();

// Gives the free memory of every heap back to the system, for after a step that allocates and frees
// much at once (a model session's set-up); does nothing where the C library is not glibc.
void release_free_heap();

// The limits on this process's open descriptors; "unlimited" reads as the largest value.
struct DescriptorLimits {
    std::uint64_t soft = 0;
    std::uint64_t hard = 0;

    bool operator==(const DescriptorLimits&) const = default;
};
[[nodiscard]] DescriptorLimits descriptor_limits();
// Raises the soft limit to the hard one, which a desktop session often leaves at 1,024 far below
// it. Gives the limits as they were before, or the OS's error. Only children of our own that ask
// for it inherit the raised limit (SpawnRequest::keeps_descriptor_limit); every other program is
// started with the soft limit of before the first raise, as a service manager hands it out: a
// program that uses select() misbehaves with descriptors above 1,024.
Result<DescriptorLimits, Error> raise_descriptor_limit();
// The soft limit before the first raise_descriptor_limit; none while it has not been called.
[[nodiscard]] std::optional<std::uint64_t> descriptor_limit_at_start();

// The full path of the running program's file.
Result<std::filesystem::path, Error> current_program_path();

// A program and its arguments, each passed to it as one argument exactly as written; no shell
// is involved.
struct ProcessCommand {
    std::filesystem::path program;  // absolute: the search path is never consulted
    std::vector<std::string> args{};

    bool operator==(const ProcessCommand&) const = default;
};

// Appends each text as one argument, in order.
void command_add_args(ProcessCommand& command, std::span<const std::string> args);

// Starts the program with its standard streams on the null device, default signal handling, none
// of this process's other descriptors and the open-file limit this process started with, and
// does not wait for it: a
// thread of this process reaps it when it ends, so no zombie is left behind. Fails with
// InvalidArgument for a relative program path and with the OS's error when the start fails (a
// missing program among others).
Result<void, Error> start_detached(const ProcessCommand& command);

// Starts the program in a session of its own, in `folder` (this process's own when none), with its
// standard streams on the null device, no descriptor above them and the open-file limit this
// process started with, and does not wait for it (it
// is reaped as with start_detached). The program path is used as given: a relative one is taken
// from the current folder, never searched for. A program that could not be executed is an error.
Result<void, Error> spawn_detached(const ProcessCommand& command,
                                   const std::optional<std::filesystem::path>& folder = std::nullopt);

}  // namespace tamsel::platform
