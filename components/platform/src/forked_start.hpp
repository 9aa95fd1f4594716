#pragma once
// Starting a program by fork and exec, for what posix_spawn cannot give a child: a file-mode mask or
// an open-file limit other than this process's. Setting them in the child between fork and exec is
// the one race-free way: the program finds them in place from its first instruction, and this
// process's own mask and limit never change (changing them around a spawn would race with this
// process's other threads; a limit set on the child after the spawn, with prlimit, would come after
// the program has already started under the old one). The child makes only async-signal-safe calls.

#include <sys/resource.h>
#include <sys/types.h>

#include <array>
#include <optional>

#include "tamsel/core/result.hpp"

namespace tamsel::platform {

inline constexpr int k_stream_inherited = -1;  // the child keeps this process's stream
inline constexpr int k_stream_null = -2;       // the child's stream is the null device

struct ForkedStart {
    // For standard input, output and error: the descriptor the child takes as it, or one of the two
    // values above.
    std::array<int, 3> streams{k_stream_null, k_stream_null, k_stream_null};
    const char* folder = nullptr;  // the child's working folder; none keeps this process's
    bool own_session = false;
    std::optional<mode_t> mask;
    std::optional<rlimit> open_files;
};

// The child's process id once it runs the program, or the errno of the failed start (of the fork,
// of the child's set-up or of exec). The child begins with default signal handling, no blocked
// signal, and no descriptor above the standard three.
[[nodiscard]] Result<pid_t, int> start_forked(const char* program, char* const argv[], char* const envp[],
                                              const ForkedStart& plan);

// The open-file limit a program that is not ours is started with: the soft limit this process had
// before it raised its own (the hard limit as it is now). None when the child would inherit that
// limit anyway.
[[nodiscard]] std::optional<rlimit> open_files_for_others();

}  // namespace tamsel::platform
