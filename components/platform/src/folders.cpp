#include "tamsel/platform/folders.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include <fmt/core.h>

namespace tamsel::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view k_product_folder = "tamsel";

// An unset, empty or relative value gives no folder.
std::optional<fs::path> absolute_folder(const EnvironmentLookup& environment, const char* name) {
    auto value = environment(name);
    if (!value || value->empty()) return std::nullopt;
    fs::path folder(*value);
    if (!folder.is_absolute()) return std::nullopt;
    return folder;
}

Result<fs::path, Error> base_folder(const EnvironmentLookup& environment, const char* variable,
                                    const fs::path& below_home) {
    if (auto folder = absolute_folder(environment, variable)) return *folder;
    if (auto home = absolute_folder(environment, "HOME")) return *home / below_home;
    return fail(Error{Code::NoFolder,
                      fmt::format("no per-user folder: neither {} nor HOME names an absolute path", variable)});
}

Result<fs::path, Error> config_home(const EnvironmentLookup& environment) {
    return base_folder(environment, "XDG_CONFIG_HOME", ".config");
}

Result<fs::path, Error> data_home(const EnvironmentLookup& environment) {
    return base_folder(environment, "XDG_DATA_HOME", fs::path(".local") / "share");
}

Result<fs::path, Error> state_home(const EnvironmentLookup& environment) {
    return base_folder(environment, "XDG_STATE_HOME", fs::path(".local") / "state");
}

std::optional<fs::path> product_folder(const Result<fs::path, Error>& home) {
    if (!home) return std::nullopt;
    return *home / k_product_folder;
}

// The mask before keep_new_files_private narrowed it; -1 while it has not.
std::atomic<int> g_user_mask{-1};

// What the earlier layout's configuration folder held besides the configuration: the installed
// layout's rotating logs ("tamsel-desktop.log", "tamsel-updater.jsonl.1", "tamsel-panic.log")
// and the development layout's "logs" folder.
bool is_log_entry(const std::string& name) {
    if (name == "logs") return true;
    if (!name.starts_with("tamsel-")) return false;
    return name.find(".log") != std::string::npos || name.find(".jsonl") != std::string::npos;
}

bool exists_no_follow(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// A rename where it can; across file systems a copy that keeps links as links, then the removal
// of the original (a failed copy removes what it made and keeps the original).
std::string move_entry(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::create_directories(to.parent_path(), error);
    if (error) return error.message();
    if (exists_no_follow(to)) return "the name is taken in the new folder";
    fs::rename(from, to, error);
    if (!error) return {};
    if (error != std::errc::cross_device_link) return error.message();
    error.clear();
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error) {
        std::error_code ignored;
        fs::remove_all(to, ignored);
        return error.message();
    }
    fs::remove_all(from, error);
    return error ? error.message() : std::string();
}

void move_entries(const fs::path& old_folder, const fs::path& target, const fs::path* logs,
                  std::vector<FolderMove>& moves) {
    std::error_code error;
    fs::directory_iterator entries(old_folder, error);
    if (error) return;
    std::vector<fs::path> names;
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        if (error) break;
        names.push_back(entries->path().filename());
    }
    for (const fs::path& name : names) {
        const fs::path& into = logs != nullptr && is_log_entry(name.string()) ? *logs : target;
        FolderMove move{old_folder / name, into / name};
        move.failure = move_entry(move.from, move.to);
        moves.push_back(std::move(move));
    }
}

// Removes the folder and then its parents up to (not including) `stop`, each only while empty.
void remove_emptied(fs::path folder, const fs::path& stop) {
    while (folder != stop && folder.has_relative_path()) {
        std::error_code error;
        if (!fs::is_empty(folder, error) || error || !fs::remove(folder, error)) return;
        folder = folder.parent_path();
    }
}

// Clears the group's and others' bits of one folder or file of the user's own; a link, or an
// entry of someone else's, is left as it is.
void keep_entry_private(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || info.st_uid != ::geteuid()) return;
    if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) return;
    const mode_t mode = info.st_mode & 07777;
    if ((mode & 077) == 0) return;
    // Never through a link, even one put in the entry's place since the lstat.
    (void)::fchmodat(AT_FDCWD, path.c_str(), mode & ~static_cast<mode_t>(077), AT_SYMLINK_NOFOLLOW);
}

// The folder itself and everything below it; a link to a folder is not entered.
void keep_tree_private(const fs::path& folder) {
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(folder, error)) || error) return;
    keep_entry_private(folder);
    fs::recursive_directory_iterator entries(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && entries != fs::recursive_directory_iterator(); entries.increment(error))
        keep_entry_private(entries->path());
}

std::optional<std::string> non_empty(const EnvironmentLookup& environment, const char* name) {
    auto value = environment(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

}  // namespace

EnvironmentLookup process_environment() {
    return [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
}

Result<UserFolders, Error> user_folders(const EnvironmentLookup& environment) {
    auto config = TAMSEL_TRY(config_home(environment));
    auto data = TAMSEL_TRY(data_home(environment));
    auto state = TAMSEL_TRY(state_home(environment));
    return UserFolders{std::move(config), std::move(data), std::move(state)};
}

std::optional<fs::path> default_config_dir(const EnvironmentLookup& environment) {
    return product_folder(config_home(environment));
}

std::optional<fs::path> default_data_dir(const EnvironmentLookup& environment) {
    return product_folder(data_home(environment));
}

std::optional<fs::path> default_log_dir(const EnvironmentLookup& environment) {
    return product_folder(state_home(environment));
}

void keep_new_files_private() {
    const mode_t before = ::umask(077);
    // A second call must not record the narrowed mask as the user's.
    int expected = -1;
    g_user_mask.compare_exchange_strong(expected, static_cast<int>(before));
}

std::optional<unsigned> user_file_mask() {
    const int mask = g_user_mask.load();
    if (mask < 0) return std::nullopt;
    return static_cast<unsigned>(mask);
}

bool default_folders(const EnvironmentLookup& environment) {
    return !non_empty(environment, "TAMSEL_CONFIG_DIR") && !non_empty(environment, "TAMSEL_DATA_DIR");
}

std::vector<FolderMove> move_earlier_layout(const EnvironmentLookup& environment) {
    std::vector<FolderMove> moves;
    if (!default_folders(environment)) return moves;
    const auto config = config_home(environment);
    const auto logs = default_log_dir(environment);
    if (config && logs) {
        const fs::path old_config = *config / k_product_folder / "Tamsel" / "config";
        if (exists_no_follow(old_config)) {
            move_entries(old_config, *config / k_product_folder, &*logs, moves);
            remove_emptied(old_config, *config / k_product_folder);
        }
    }
    if (const auto data = data_home(environment)) {
        const fs::path old_root = *data / "Tamsel";
        const fs::path old_data = old_root / "Tamsel" / "data";
        if (exists_no_follow(old_data)) {
            move_entries(old_data, *data / k_product_folder, nullptr, moves);
            remove_emptied(old_data, *data);
        }
    }
    // An earlier version wrote under the user's own mask; the store holds the pages and sites the
    // user visited.
    for (const auto& own : {default_config_dir(environment), default_data_dir(environment), logs})
        if (own) keep_tree_private(*own);
    return moves;
}

}  // namespace tamsel::platform
