#include <fcntl.h>
#include <fmt/core.h>
#include <openssl/evp.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "tamsel/core/escape.hpp"
#include "tamsel/platform/child_process.hpp"
#include "tamsel/platform/instance_lock.hpp"
#include "tamsel/platform/process.hpp"
#include "tamsel/updater/system_ops.hpp"

namespace tamsel::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t k_poll_ms = 250;
constexpr std::size_t k_read_size = 262'144;
constexpr std::string_view k_msiexec = "msiexec";

// Never replaces what is at `to`: a folder moved onto an empty folder fails, as it does on Windows.
Result<void, int> rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) return fail(errno);
    return {};
}

bool exists_at(const fs::path& path) {
    std::error_code ignored;
    return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

bool acceptable_backup(const fs::path& installed, const fs::path& staged, const fs::path& backup) {
    const fs::path b = backup.lexically_normal();
    const fs::path i = installed.lexically_normal();
    const fs::path s = staged.lexically_normal();
    if (!b.has_filename() || b.filename() == "." || b.filename() == ".." || b == b.root_path()) return false;
    if (!i.has_filename() || i.filename() == "." || i.filename() == "..") return false;
    return b != i && b != s && b.parent_path() == i.parent_path();
}

std::optional<fs::path> find_on_path(const std::optional<std::string>& search_path) {
    if (!search_path) return std::nullopt;
    std::string_view rest = *search_path;
    while (true) {
        const auto colon = rest.find(':');
        const std::string_view entry = rest.substr(0, colon);
        if (!entry.empty() && entry.front() == '/') {
            fs::path candidate = fs::path(std::string(entry)) / k_msiexec;
            struct stat info {};
            if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace

std::string error_display(int error) {
    return fmt::format("{} (os error {})", std::generic_category().message(error), error);
}

Result<void, int> swap_with_backup(const fs::path& installed, const fs::path& staged, const fs::path& backup,
                                   FolderExchange& exchange) {
    if (!acceptable_backup(installed, staged, backup)) return fail(EINVAL);
    if (exists_at(backup)) {
        std::error_code error;
        fs::remove_all(backup, error);
        if (error) return fail(error.value());
    }
    if (exchange.exchange(installed, staged)) return rename_no_replace(staged, backup);
    TAMSEL_TRY(rename_no_replace(installed, backup));
    auto moved = rename_no_replace(staged, installed);
    if (moved) return {};
    auto rolled_back = rename_no_replace(backup, installed);
    if (!rolled_back) return rolled_back;
    return moved;
}

LinuxSystem::LinuxSystem(platform::EnvironmentLookup environment) : m_environment(std::move(environment)) {}

bool LinuxSystem::wait_for_lock(std::string_view name, LockTimeout timeout) {
    constexpr std::uint64_t k_max = std::numeric_limits<std::int64_t>::max() / 1000 - 1;
    const std::uint64_t whole = timeout.seconds > k_max ? k_max * 1000 : timeout.seconds * 1000;
    const auto millis =
        std::chrono::milliseconds(static_cast<std::int64_t>(whole + timeout.nanoseconds / 1'000'000));
    // A name that cannot be tested does not hold the update back.
    return platform::wait_instance_lock_released(name, m_environment, millis,
                                                 std::chrono::milliseconds(k_poll_ms));
}

bool LinuxSystem::verify_installer(const fs::path& installer, std::string_view sha256, std::uint64_t size) {
    platform::OwnedFd fd(::open(installer.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return false;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (static_cast<std::uint64_t>(info.st_size) != size) return false;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return false;
    std::vector<unsigned char> buffer(k_read_size);
    while (true) {
        const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) break;
        if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got)) != 1) return false;
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) return false;
    return sha256.size() == 64 && sha256 == core::hex_encoded(std::span(digest.data(), length));
}

std::optional<std::int32_t> LinuxSystem::run_msiexec(const fs::path& installer,
                                                     const fs::path& install_folder, const fs::path& log) {
    const auto program = find_on_path(m_environment("PATH"));
    if (!program) return std::nullopt;
    platform::SpawnRequest request;
    request.command.program = *program;
    request.command.args = {"/i",        installer.string(), "INSTALLFOLDER=" + install_folder.string(),
                            "/qn",       "/norestart",       "/l*v",
                            log.string()};
    request.in = platform::Stdio::Null;
    request.out = platform::Stdio::Null;
    request.err = platform::Stdio::Null;
    auto child = platform::spawn_process(request);
    if (!child) return std::nullopt;
    // Stopping an installer midway would leave a worse state than waiting for it.
    const auto status = child.value().wait();
    if (!status) return std::nullopt;
    constexpr int k_signal_base = 128;
    if (status.value().kind == platform::ExitStatus::Kind::Signalled)
        return k_signal_base + status.value().value;
    return status.value().value;
}

bool LinuxSystem::is_installed(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

Result<void, std::string> LinuxSystem::swap_folders(const fs::path& installed, const fs::path& staged,
                                                    const fs::path& backup) {
    NoFolderExchange exchange;
    auto swapped = swap_with_backup(installed, staged, backup, exchange);
    if (!swapped) return fail(error_display(swapped.error()));
    return {};
}

Result<void, std::string> LinuxSystem::restore_folders(const fs::path& installed, const fs::path& backup) {
    std::error_code error;
    fs::remove_all(installed, error);
    if (error) return fail(error_display(error.value()));
    auto moved = rename_no_replace(backup, installed);
    if (!moved) return fail(error_display(moved.error()));
    return {};
}

bool LinuxSystem::launch_program(const fs::path& path) {
    std::optional<fs::path> folder;
    fs::path program = path;
    if (path.has_parent_path()) {
        std::error_code error;
        // The folder change happens before the start, so a relative program is fixed first.
        if (path.is_relative()) program = fs::absolute(path, error);
        if (error) return false;
        folder = program.parent_path();
    }
    return platform::spawn_detached(platform::ProcessCommand{program, {}}, folder).has_value();
}

}  // namespace tamsel::updater
