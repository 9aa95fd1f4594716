#pragma once
// The two choices that the service applies itself, kept in `settings.json` in the data folder: the
// family resolver and whether undecided images are shown. Loading never fails: a file that cannot be
// used gives the defaults and says why with daemon.settings_reset. Saving replaces the whole file.

#include <filesystem>
#include <string>

#include "tamsel/core/result.hpp"
#include "tamsel/platform/error.hpp"
#include "tamsel/protocol/settings.hpp"

namespace tamsel::api {

inline constexpr std::string_view k_settings_file_name = "settings.json";
inline constexpr std::uint32_t k_settings_version = 1;

// Version 1, `adguard-family`, undecided images concealed.
[[nodiscard]] protocol::Settings default_settings();

// The file's exact text: the three keys in order, two-space indent, a line feed at the end.
[[nodiscard]] std::string settings_text(const protocol::Settings& settings);

// The settings that the file's bytes hold; bytes that do not parse, or hold another version, give
// the defaults and daemon.settings_reset.
[[nodiscard]] protocol::Settings settings_from_bytes(std::string_view bytes);

// A missing file gives the defaults silently; an unreadable, unparseable or other-version file the
// defaults and daemon.settings_reset.
[[nodiscard]] protocol::Settings load_settings(const std::filesystem::path& file);
// Creates the folder when needed, then replaces the file atomically.
[[nodiscard]] Result<void, platform::Error> save_settings(const std::filesystem::path& file,
                                                          const protocol::Settings& settings);

}  // namespace tamsel::api
