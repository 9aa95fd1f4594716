/*
 * Loads and saves the daemon's settings as a small JSON file. Reading falls back to the defaults
 * whenever the file cannot be used, so load_settings always yields settings and reports problems
 * as events. Saving returns its error to the caller instead.
 */
#include "tamsel/api/settings.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

#include "tamsel/json/error.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/observe/fields.hpp"
#include "tamsel/platform/atomic_file.hpp"

namespace tamsel::api {

protocol::Settings default_settings() {
    return protocol::Settings{k_settings_version, domain::ResolverChoice::AdguardFamily, false};
}

std::string settings_text(const protocol::Settings& settings) {
    // Doubled braces are fmt's escape for literal ones, and the bool prints as true or false,
    // which is valid JSON.
    return fmt::format(
        "{{\n  \"version\": {},\n  \"resolver\": \"{}\",\n  \"show_undecided_images\": {}\n}}\n",
        settings.version, core::word(settings.resolver), settings.show_undecided_images);
}

protocol::Settings load_settings(const std::filesystem::path& file) {
    auto bytes = platform::read_whole_file(file);
    if (!bytes) {
        // A missing file is the normal first start and resets silently; other read errors are
        // reported.
        if (bytes.error() != ENOENT)
            observe::emit_daemon_settings_reset(
                observe::cause_from_io_error(std::error_code(bytes.error(), std::generic_category())));
        return default_settings();
    }
    return settings_from_bytes(*bytes);
}

protocol::Settings settings_from_bytes(std::string_view bytes) {
    auto parsed = protocol::settings_from_json(bytes);
    if (!parsed) {
        observe::emit_daemon_settings_reset(
            observe::cause_from_display("settings", "UNPARSEABLE", json::to_string(parsed.error())));
        return default_settings();
    }
    // Another version is refused whole, even if it parsed, so no field of it is carried over.
    if (parsed->version != k_settings_version) {
        observe::emit_daemon_settings_reset(observe::Cause{"settings", "UNKNOWN_VERSION", {}, {}});
        return default_settings();
    }
    return *parsed;
}

Result<void, platform::Error> save_settings(const std::filesystem::path& file,
                                            const protocol::Settings& settings) {
    std::error_code failed;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), failed);
    // The error code is tested because create_directories also returns false when the directory
    // already exists.
    if (failed)
        return fail(platform::Error{
            platform::Code::Io,
            fmt::format("could not create {}: {}", file.parent_path().string(), failed.message()),
            failed.value()});
    return platform::replace_file_atomically(file, settings_text(settings));
}

}  // namespace tamsel::api
