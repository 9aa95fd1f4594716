#pragma once
// The desktop program's single-instance lock: an flock on a per-user lock file whose name comes
// from the instance name. The descriptor is close-on-exec, so a child started while the lock is
// held never keeps it alive after this process ends.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "tamsel/core/result.hpp"
#include "tamsel/platform/child_process.hpp"
#include "tamsel/platform/error.hpp"
#include "tamsel/platform/folders.hpp"

namespace tamsel::platform {

// The lock file of an instance name: in XDG_RUNTIME_DIR (when absolute), else in the run's own
// configuration folder TAMSEL_CONFIG_DIR (when absolute), else in the product's folder below the
// user's configuration base folder (config_home/tamsel), so that the lock is always the user's own;
// a folder in /tmp could be taken first by another user. The file holds the name with
// every byte outside A-Z a-z 0-9 . _ - written as %XX, then ".lock", so no name can reach outside
// that folder. A name holding a NUL has no file (InvalidArgument); a user without either folder
// has none (NoFolder).
Result<std::filesystem::path, Error> instance_lock_file(std::string_view name,
                                                        const EnvironmentLookup& environment);

// A held lock; dropping it releases the lock.
class InstanceLock {
public:
    explicit InstanceLock(OwnedFd fd) : m_fd(std::move(fd)) {}

private:
    OwnedFd m_fd;
};

enum class LockState : std::uint8_t { Acquired = 0, HeldElsewhere = 1 };

struct LockAttempt {
    LockState state = LockState::HeldElsewhere;
    std::optional<InstanceLock> lock;  // present when acquired
};

// Takes the lock without waiting, creating its folder (0700, with missing parents) and file as needed.
Result<LockAttempt, Error> acquire_instance_lock(std::string_view name, const EnvironmentLookup& environment);

// One test of whether another process holds the lock. A missing file is free; a free lock is let go
// at once. Failed: the file could not be opened or tested, or the name holds a NUL.
enum class LockProbe : std::uint8_t { Free = 0, Held = 1, Failed = 2 };
LockProbe probe_instance_lock(std::string_view name, const EnvironmentLookup& environment);

// Waits until no process holds the lock, testing it every `poll`: true once it is free (or cannot
// be tested, which must not hold the caller back), false when `timeout` passed first.
bool wait_instance_lock_released(std::string_view name, const EnvironmentLookup& environment,
                                 std::chrono::milliseconds timeout,
                                 std::chrono::milliseconds poll = std::chrono::milliseconds(250));

}  // namespace tamsel::platform
