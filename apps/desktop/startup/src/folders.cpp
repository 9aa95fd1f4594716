/*
 * Settles the folders of a run from an environment lookup, wraps lookups so that other code sees
 * changed folder variables, tells a development run by its marker file, and deletes saved state
 * from the data folder. The result of settle_folders feeds service_environment, while
 * demonstration_environment gives a lookup that settle_folders can itself read. No state is kept
 * between calls: each wrapper owns copies of what it answers with. A reset walks the names from
 * reset_entries in order and ends at the first failure.
 */
#include "tamsel/desktop/startup/folders.hpp"

#include <fmt/format.h>

#include <string>
#include <system_error>

#include "tamsel/api/config.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/update/install_layout.hpp"

namespace tamsel::desktop::startup {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> non_empty(const platform::EnvironmentLookup& environment, const char* name) {
    auto value = environment(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

// None stays none. A relative path is fixed against the working folder of this moment, so a later
// change of working folder does not move it.
std::optional<fs::path> made_absolute(std::optional<fs::path> folder) {
    if (!folder) return std::nullopt;
    std::error_code failed;
    auto absolute = fs::absolute(*folder, failed);
    if (failed) return folder;
    // Works on the text alone: links are not resolved and the folder need not exist.
    // "/srv/x/../t/" becomes "/srv/t/" and then, by the step below, "/srv/t"; "/" has no relative
    // part and stays whole.
    fs::path normal = absolute.lexically_normal();
    // "a/b/.." normalises to "a/", which names the same folder as "a".
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

// A folder with the marker's name does not count, and a path that cannot be examined reads as no
// marker.
bool is_marker(const fs::path& path) {
    std::error_code failed;
    return fs::is_regular_file(path, failed);
}


}  // namespace

// With only TAMSEL_CONFIG_DIR=/srv/t set, this gives config /srv/t, data /srv/t/data and logs
// /srv/t.
Folders settle_folders(const platform::EnvironmentLookup& environment) {
    const auto config_variable = non_empty(environment, "TAMSEL_CONFIG_DIR");
    Folders folders;
    if (config_variable)
        folders.config = fs::path(*config_variable);
    else
        folders.config = platform::default_config_dir(environment);
    if (auto data = non_empty(environment, "TAMSEL_DATA_DIR"))
        folders.data = fs::path(*data);
    else if (config_variable)
        folders.data = fs::path(*config_variable) / "data";
    else
        folders.data = api::default_data_dir(environment);
    if (config_variable)
        folders.logs = fs::path(*config_variable);
    else
        folders.logs = platform::default_log_dir(environment);
    folders.config = made_absolute(std::move(folders.config));
    folders.data = made_absolute(std::move(folders.data));
    folders.logs = made_absolute(std::move(folders.logs));
    return folders;
}

// Run through settle_folders, this lookup puts the data in "data" below `folder`, because the
// hidden variable makes it take the TAMSEL_CONFIG_DIR branch.
platform::EnvironmentLookup demonstration_environment(platform::EnvironmentLookup environment, fs::path folder) {
    return [environment = std::move(environment),
            folder = std::move(folder)](const char* name) -> std::optional<std::string> {
        const std::string_view variable = name;
        if (variable == "TAMSEL_CONFIG_DIR") return folder.string();
        if (variable == "TAMSEL_DATA_DIR") return std::nullopt;
        return environment(name);
    };
}

platform::EnvironmentLookup service_environment(platform::EnvironmentLookup environment,
                                                const Folders& folders) {
    return [environment = std::move(environment),
            data = folders.data](const char* name) -> std::optional<std::string> {
        const std::string_view variable = name;
        if (variable == "TAMSEL_DATA_DIR") {
            // Without a settled folder the answer is none, even if the wrapped environment holds a
            // value.
            if (!data) return std::nullopt;
            return data->string();
        }
        if (variable == "TAMSEL_CONFIG_DIR") return std::nullopt;
        return environment(name);
    };
}

bool marker_beside(const fs::path& program_dir) { return update::dev_stage_marker_in(program_dir); }

RunKind run_kind(const fs::path& program_dir) {
    // Joined to an empty path, "../Resources" would be looked up from the working folder and could
    // find an unrelated marker.
    if (program_dir.empty()) return RunKind::Installed;
    if (marker_beside(program_dir) || is_marker(program_dir / ".." / "Resources" / k_dev_marker))
        return RunKind::Development;
    return RunKind::Installed;
}

Identity identity(RunKind kind) {
    return kind == RunKind::Development ? shell::k_development_identity : shell::k_installed_identity;
}

std::vector<std::string_view> reset_entries(ResetLevel level) {
    // The views point at string literals and so outlive the call. The -wal, -shm and -journal
    // names are SQLite's companions of the database file and go with it, since a leftover journal
    // belongs to the removed database.
    std::vector<std::string_view> entries{"tamsel.sqlite3",     "tamsel.sqlite3-wal",
                                          "tamsel.sqlite3-shm", "tamsel.sqlite3-journal",
                                          "settings.json",      "updates"};
    if (level == ResetLevel::StateAndModels) entries.emplace_back("models");
    return entries;
}

Result<ResetOutcome, ResetError> reset_data_folder(const fs::path& data, ResetLevel level) {
    ResetOutcome outcome;
    outcome.models_kept = level != ResetLevel::StateAndModels;
    for (const std::string_view name : reset_entries(level)) {
        const fs::path entry = data / name;
        std::error_code failed;
        // The link itself is examined, so a link whose target is gone still counts as present and
        // is removed.
        const auto status = fs::symlink_status(entry, failed);
        // A missing name may come back with an error code set. Those two codes mean nothing to
        // remove; another error, such as a denied permission, ends the reset.
        if (failed || !fs::exists(status)) {
            if (failed && failed != std::errc::no_such_file_or_directory &&
                failed != std::errc::not_a_directory)
                return fail(ResetError{std::string(name), failed.message()});
            continue;
        }
        // A link is removed itself; only a real folder is emptied, and remove_all never follows
        // the links inside it.
        if (fs::is_directory(status))
            fs::remove_all(entry, failed);
        else
            fs::remove(entry, failed);
        // Entries removed before this one stay removed, and no app.reset is emitted.
        if (failed) return fail(ResetError{std::string(name), failed.message()});
        outcome.removed.emplace_back(name);
    }
    // Two removals give "settings.json, updates"; with nothing removed the event still goes out,
    // with count 0 and no names.
    std::string names;
    for (const auto& name : outcome.removed) names += names.empty() ? name : fmt::format(", {}", name);
    observe::emit_app_reset(outcome.removed.size(), names, outcome.models_kept);
    return outcome;
}

}  // namespace tamsel::desktop::startup
