#pragma once
// The per-user folders where the product keeps its configuration, its data and its logs. On Linux
// these follow the XDG base directories: XDG_CONFIG_HOME (else ~/.config) for the configuration,
// XDG_DATA_HOME (else ~/.local/share) for the data, XDG_STATE_HOME (else ~/.local/state) for the
// logs, each with one folder "tamsel" of the product's own. Earlier versions kept
// ~/.config/tamsel/Tamsel/config and ~/.local/share/Tamsel/Tamsel/data; every program's start on
// the default folders moves those once, whichever program runs first.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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
    std::filesystem::path state_home;

    bool operator==(const UserFolders&) const = default;
};

// An XDG variable counts only when it holds an absolute path; otherwise HOME (absolute) decides.
// Fails with Code::NoFolder when neither gives a folder.
Result<UserFolders, Error> user_folders(const EnvironmentLookup& environment);

// The product's own folders below the base folders: config_home/tamsel, data_home/tamsel and
// state_home/tamsel. None when the user has no such base folder.
std::optional<std::filesystem::path> default_config_dir(const EnvironmentLookup& environment);
std::optional<std::filesystem::path> default_data_dir(const EnvironmentLookup& environment);
std::optional<std::filesystem::path> default_log_dir(const EnvironmentLookup& environment);

// From now on, every folder and file this process (and each program it starts) creates is the
// user's alone (umask 077): the store holds the pages and sites the user visited. Called first
// thing by every program's start.
void keep_new_files_private();
// The file-mode creation mask the process had before keep_new_files_private, for the programs it
// starts on the user's behalf (a browser), which must not inherit the narrower one; none while
// the process has kept its own.
[[nodiscard]] std::optional<unsigned> user_file_mask();

// One entry of the earlier layout and where it went (or was to go).
struct FolderMove {
    std::filesystem::path from;
    std::filesystem::path to;
    std::string failure{};  // empty when it moved; else why it stayed where it was

    bool operator==(const FolderMove&) const = default;
};

// Whether a run keeps its files in the per-user default folders above: neither TAMSEL_CONFIG_DIR
// nor TAMSEL_DATA_DIR names folders of its own (an empty value names none).
[[nodiscard]] bool default_folders(const EnvironmentLookup& environment);

// Moves what the earlier layout kept into the folders above: the log files and the development
// logs of the old configuration folder into the log folder, everything else of it into the
// configuration folder, the old data folder's entries into the data folder; the emptied old
// folders are removed. An entry whose name is already taken in the new place stays where it was
// (nothing is overwritten), as does one that cannot be moved. Nothing to move gives no entries.
// Then the product's three folders are made the user's alone, with what the move brought and what
// an earlier start left in them: the group's and others' bits are cleared from every folder and
// file of the user's own in them (0755 ends 0700, 0644 ends 0600); a link is never followed and
// nothing outside those folders is changed.
// For a run on the default folders only (default_folders); on others it does nothing.
std::vector<FolderMove> move_earlier_layout(const EnvironmentLookup& environment);

}  // namespace tamsel::platform
