#pragma once
// The per-user folders where the product keeps its configuration and its data. On Linux these
// follow the XDG base directories: XDG_CONFIG_HOME (else ~/.config) stands for the roaming
// application-data folder, XDG_DATA_HOME (else ~/.local/share) for the user's data folder.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "tamsel/core/result.hpp"
#include "tamsel/platform/error.hpp"

namespace tamsel::platform {

// Reads one environment variable; none when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The calling process's own environment.
EnvironmentLookup process_environment();

// The user's base folders. Folders are not created here.
struct UserFolders {
    std::filesystem::path config_home;
    std::filesystem::path data_home;

    bool operator==(const UserFolders&) const = default;
};

// An XDG variable counts only when it holds an absolute path; otherwise HOME (absolute) decides.
// Fails with Code::NoFolder when neither gives a folder.
Result<UserFolders, Error> user_folders(const EnvironmentLookup& environment);

// The product's own folders below the base folders: config_home/tamsel/Tamsel/config and
// data_home/Tamsel/Tamsel/data. None when the user has no such base folder.
std::optional<std::filesystem::path> default_config_dir(const EnvironmentLookup& environment);
std::optional<std::filesystem::path> default_data_dir(const EnvironmentLookup& environment);

}  // namespace tamsel::platform
