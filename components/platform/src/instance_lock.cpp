#include "tamsel/platform/instance_lock.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <fmt/std.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

#include "tamsel/platform/error.hpp"

namespace tamsel::platform {
namespace {

namespace fs = std::filesystem;

bool plain_byte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

Result<fs::path, Error> lock_folder(const EnvironmentLookup& environment) {
    if (auto runtime = environment("XDG_RUNTIME_DIR"); runtime && fs::path(*runtime).is_absolute())
        return fs::path(*runtime);
    // A run on a configuration folder of its own keeps its lock there too.
    if (auto config = environment("TAMSEL_CONFIG_DIR"); config && fs::path(*config).is_absolute())
        return fs::path(*config);
    auto base = TAMSEL_TRY(user_folders(environment));
    return base.config_home / "tamsel";
}

Result<void, Error> make_lock_folder(const fs::path& folder) {
    std::error_code failed;
    if (fs::is_directory(folder, failed)) return {};
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        fs::create_directories(folder.parent_path(), failed);
        if (failed)
            return fail(os_error(failed.value(), fmt::format("could not create {}", folder.parent_path())));
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(os_error(errno, fmt::format("could not create {}", folder)));
    return {};
}

}  // namespace

Result<fs::path, Error> instance_lock_file(std::string_view name, const EnvironmentLookup& environment) {
    if (name.find('\0') != std::string_view::npos)
        return fail(Error{Code::InvalidArgument, "the instance name holds a NUL character"});
    std::string file;
    file.reserve(name.size() + 5);
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (plain_byte(c)) {
            file.push_back(ch);
        } else {
            file += fmt::format("%{:02X}", c);
        }
    }
    file += ".lock";
    auto folder = TAMSEL_TRY(lock_folder(environment));
    return folder / file;
}

Result<LockAttempt, Error> acquire_instance_lock(std::string_view name,
                                                 const EnvironmentLookup& environment) {
    const fs::path file = TAMSEL_TRY(instance_lock_file(name, environment));
    TAMSEL_TRY(make_lock_folder(file.parent_path()));
    OwnedFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd.valid()) return fail(os_error(errno, fmt::format("could not open {}", file)));
    int rc = 0;
    while ((rc = ::flock(fd.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        if (errno == EWOULDBLOCK) return LockAttempt{LockState::HeldElsewhere, std::nullopt};
        return fail(os_error(errno, fmt::format("could not lock {}", file)));
    }
    return LockAttempt{LockState::Acquired, InstanceLock(std::move(fd))};
}

LockProbe probe_instance_lock(std::string_view name, const EnvironmentLookup& environment) {
    auto file = instance_lock_file(name, environment);
    if (!file) return LockProbe::Failed;
    // Read-only and never created: a probe leaves nothing behind.
    OwnedFd fd(::open(file.value().c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return errno == ENOENT ? LockProbe::Free : LockProbe::Failed;
    int rc = 0;
    while ((rc = ::flock(fd.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc == 0) return LockProbe::Free;  // released when fd closes
    return errno == EWOULDBLOCK ? LockProbe::Held : LockProbe::Failed;
}

bool wait_instance_lock_released(std::string_view name, const EnvironmentLookup& environment,
                                 std::chrono::milliseconds timeout, std::chrono::milliseconds poll) {
    // Compared in milliseconds: a timeout near the type's limit must not overflow a deadline.
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (probe_instance_lock(name, environment) != LockProbe::Held) return true;
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (waited >= timeout) return false;
        std::this_thread::sleep_for(poll);
    }
}

}  // namespace tamsel::platform
