/*
 * Loads and saves the settings document, in a file or in memory. The file store reads the bytes,
 * checks them as UTF-8 and parses them; saving renders the whole document and replaces the file
 * atomically, so a reader does not meet a half-written one. Load problems do not fail the call but
 * show up as a note beside usable settings, while save problems are returned as errors.
 */
#include "tamsel/shell/settings_store.hpp"

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

#include "tamsel/core/utf8.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/observe/fields.hpp"
#include "tamsel/platform/atomic_file.hpp"
#include "tamsel/platform/damaged_file.hpp"

namespace tamsel::shell {
namespace {

std::filesystem::path sibling(const std::filesystem::path& path, std::string_view extension) {
    std::filesystem::path out = path;
    // replace_extension adds the missing dot, so "settings.toml" with "toml.tmp" gives
    // "settings.toml.tmp" in the same folder.
    out.replace_extension(extension);
    return out;
}

// The folders are made first; the temporary file keeps its fixed name beside the settings, so a
// leftover of a crash is overwritten by the next save.
Result<void, int> write_through_temporary(const std::filesystem::path& path, std::string_view text) {
    std::error_code error;
    const std::filesystem::path folder = path.parent_path();
    // A bare file name has no parent, and there is no folder to make for it.
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, error);
        if (error) return fail(error.value());
    }
    auto written = platform::replace_file_atomically(
        path, text, platform::ReplaceOptions{.temporary_name = sibling(path, "toml.tmp").filename().string()});
    if (!written) return fail(written.error().os_error);
    return {};
}

}  // namespace

SettingsLoad FileSettingsStore::load() {
    const auto read = platform::read_whole_file(m_path);
    if (!read) {
        // A missing file is the normal first start and carries no warning note, unlike other read
        // errors.
        if (read.error() == ENOENT) return SettingsLoad{};
        return SettingsLoad{.note = LoadNote::UnreadableDefaultsInUse};
    }
    if (!core::is_valid_utf8(*read)) return SettingsLoad{.note = LoadNote::UnreadableDefaultsInUse};
    SettingsLoad loaded = parse_app_settings(*read);
    if (loaded.note == LoadNote::UnreadableDefaultsInUse) {
        // Text the parser refuses is moved away so that the next save does not overwrite it. A
        // failed move is only reported, and the defaults are returned all the same.
        if (auto moved = platform::set_aside_damaged_file(m_path); !moved) {
            observe::emit_app_step_failed(
                "quarantine_settings",
                observe::cause_from_io_error(std::error_code(moved.error(), std::generic_category())));
        }
    }
    return loaded;
}

Result<void, SettingsSaveError> FileSettingsStore::save(const AppSettings& settings) {
    const std::string text = write_app_settings(settings);
    auto written = write_through_temporary(m_path, text);
    if (!written) {
        const int error = written.error();
        return fail(
            SettingsSaveError{SettingsSaveErrorCode::Write, std::generic_category().message(error), error});
    }
    return {};
}

SettingsLoad MemorySettingsStore::load() {
    std::lock_guard lock(m_mutex);
    return SettingsLoad{.note = LoadNote::None, .version = k_settings_layout_version, .settings = m_settings};
}

Result<void, SettingsSaveError> MemorySettingsStore::save(const AppSettings& settings) {
    std::lock_guard lock(m_mutex);
    m_settings = settings;
    return {};
}

UpdateMode settings_update_mode(const std::filesystem::path& config_dir) {
    // Reads the mode without a store, so a damaged file is neither moved nor reported here.
    const auto read = platform::read_whole_file(settings_file_path(config_dir));
    if (!read || !core::is_valid_utf8(*read)) return UpdateMode::Automatic;
    return parse_app_settings(*read).settings.updates.mode;
}

}  // namespace tamsel::shell
