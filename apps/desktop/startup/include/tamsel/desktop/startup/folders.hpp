#pragma once
// Where the desktop program keeps its files and what kind of run it is: the configuration and data
// folders settled once from the environment, the development marker beside the program, the names
// the program registers under for each kind of run, and the reset of the saved state.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/desktop/startup/options.hpp"
#include "tamsel/platform/folders.hpp"
#include "tamsel/shell/app_identity.hpp"
#include "tamsel/update/install_layout.hpp"

namespace tamsel::desktop::startup {

inline constexpr std::string_view k_dev_marker = update::kDevStageMarker;

// Every folder absolute. An empty TAMSEL_CONFIG_DIR or TAMSEL_DATA_DIR counts as unset: an empty
// path would mean the working folder.
struct Folders {
    std::optional<std::filesystem::path> config{};
    std::optional<std::filesystem::path> data{};
    std::optional<std::filesystem::path> logs{};

    bool operator==(const Folders&) const = default;
};

// Config: TAMSEL_CONFIG_DIR, else the per-user default. Data: TAMSEL_DATA_DIR, else
// TAMSEL_CONFIG_DIR joined with "data", else the service's per-user default. Logs:
// TAMSEL_CONFIG_DIR, else the per-user log folder.
[[nodiscard]] Folders settle_folders(const platform::EnvironmentLookup& environment);

// Whether the folders are the per-user defaults (neither variable names folders of its own), the
// only ones that an earlier version's layout is moved into.
using platform::default_folders;

// The environment of a demonstration run (`--preview`, `--fake-daemon`): TAMSEL_CONFIG_DIR names
// `folder`, TAMSEL_DATA_DIR is hidden, so that every file the run writes is below `folder`;
// everything else, the user's desktop folders among it, is read as it is.
[[nodiscard]] platform::EnvironmentLookup demonstration_environment(platform::EnvironmentLookup environment,
                                                                    std::filesystem::path folder);

// The environment as the service reads it: TAMSEL_DATA_DIR is the settled data folder (unset
// when there is none) and TAMSEL_CONFIG_DIR is hidden, so the service keeps its data where the shell
// settled it; every other variable passes through.
[[nodiscard]] platform::EnvironmentLookup service_environment(platform::EnvironmentLookup environment,
                                                              const Folders& folders);

enum class RunKind : std::uint8_t { Installed = 0, Development = 1 };
constexpr auto enum_words(core::WordsOf<RunKind>) {
    return core::word_table<RunKind>("installed", "development");
}

// A marker beside the program, or in ../Resources next to it, makes a development run.
[[nodiscard]] RunKind run_kind(const std::filesystem::path& program_dir);
// Whether the marker lies beside the program itself (this alone picks the start-up value name).
[[nodiscard]] bool marker_beside(const std::filesystem::path& program_dir);

using Identity = shell::AppIdentity;

[[nodiscard]] Identity identity(RunKind kind);

// The product's entries in the data folder that a reset removes; "models" only with the models.
[[nodiscard]] std::vector<std::string_view> reset_entries(ResetLevel level);

struct ResetOutcome {
    std::vector<std::string> removed{};  // entry names, in removal order
    bool models_kept = true;
};

struct ResetError {
    std::string entry;
    std::string message;

    bool operator==(const ResetError&) const = default;
};

// Removes the product's entries from the data folder and leaves everything else. A link goes as a
// link and is never followed; a missing folder or entry is nothing to remove. Emits app.reset.
[[nodiscard]] Result<ResetOutcome, ResetError> reset_data_folder(const std::filesystem::path& data,
                                                                 ResetLevel level);

}  // namespace tamsel::desktop::startup
