#pragma once
// Everything tamsel-updater does to the machine, behind one interface, so that the apply procedure
// runs unchanged against a scripted stand-in. No operation emits events.

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tamsel/core/result.hpp"
#include "tamsel/platform/folders.hpp"

namespace tamsel::updater {

struct LockTimeout {
    std::uint64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
};

class SystemOps {
public:
    virtual ~SystemOps() = default;
    // True when the name is free (or could not be tested), false when still held at the end.
    virtual bool wait_for_lock(std::string_view name, LockTimeout timeout) = 0;
    // True only when both the size and the SHA-256 (64 lower-case hex digits) match.
    virtual bool verify_installer(const std::filesystem::path& installer, std::string_view sha256,
                                  std::uint64_t size) = 0;
    // The exit code of the finished run, none when it never ran.
    virtual std::optional<std::int32_t> run_msiexec(const std::filesystem::path& installer,
                                                    const std::filesystem::path& install_folder,
                                                    const std::filesystem::path& log) = 0;
    virtual bool is_installed(const std::filesystem::path& path) = 0;
    // Failures carry the display text of the error behind them.
    virtual Result<void, std::string> swap_folders(const std::filesystem::path& installed,
                                                   const std::filesystem::path& staged,
                                                   const std::filesystem::path& backup) = 0;
    virtual Result<void, std::string> restore_folders(const std::filesystem::path& installed,
                                                      const std::filesystem::path& backup) = 0;
    // True when the process was created.
    virtual bool launch_program(const std::filesystem::path& path) = 0;
};

// A one-step exchange of two folders, where the system has one. Failures are errno values.
class FolderExchange {
public:
    virtual ~FolderExchange() = default;
    virtual Result<void, int> exchange(const std::filesystem::path& installed,
                                       const std::filesystem::path& staged) = 0;
};

// This system has none: every exchange fails at once as not supported.
class NoFolderExchange final : public FolderExchange {
public:
    Result<void, int> exchange(const std::filesystem::path&, const std::filesystem::path&) override {
        return fail(ENOTSUP);
    }
};

// Puts `staged` in place of `installed`, keeping the old folder at `backup`, and rolls a half-done
// move back. `backup` must be a sibling of `installed` that is neither it nor `staged`: anything at
// it is deleted first, so any other path is refused with nothing touched. Renames never replace an
// existing target.
Result<void, int> swap_with_backup(const std::filesystem::path& installed,
                                   const std::filesystem::path& staged, const std::filesystem::path& backup,
                                   FolderExchange& exchange);

// The display text of an error: the system's message and its number.
std::string error_display(int error);

// This platform's operations: the desktop's instance lock file, msiexec taken from PATH, renames
// that refuse to replace, and detached starts.
class LinuxSystem final : public SystemOps {
public:
    explicit LinuxSystem(platform::EnvironmentLookup environment = platform::process_environment());

    bool wait_for_lock(std::string_view name, LockTimeout timeout) override;
    bool verify_installer(const std::filesystem::path& installer, std::string_view sha256,
                          std::uint64_t size) override;
    std::optional<std::int32_t> run_msiexec(const std::filesystem::path& installer,
                                            const std::filesystem::path& install_folder,
                                            const std::filesystem::path& log) override;
    bool is_installed(const std::filesystem::path& path) override;
    Result<void, std::string> swap_folders(const std::filesystem::path& installed,
                                           const std::filesystem::path& staged,
                                           const std::filesystem::path& backup) override;
    Result<void, std::string> restore_folders(const std::filesystem::path& installed,
                                              const std::filesystem::path& backup) override;
    bool launch_program(const std::filesystem::path& path) override;

private:
    platform::EnvironmentLookup m_environment;
};

}  // namespace tamsel::updater
