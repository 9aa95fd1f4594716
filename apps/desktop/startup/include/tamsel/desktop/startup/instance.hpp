#pragma once
// One copy per user and configuration folder: the instance name the lock is taken under, and the
// request file through which a second copy asks the running one to show its window.

#include <filesystem>
#include <string>
#include <string_view>

#include "tamsel/core/result.hpp"
#include "tamsel/platform/error.hpp"
#include "tamsel/platform/folders.hpp"

namespace tamsel::desktop::startup {

inline constexpr std::string_view k_instance_base = "app.tamsel.desktop";
inline constexpr std::string_view k_raise_text = "raise";

// "app.tamsel.desktop" without TAMSEL_CONFIG_DIR (an empty one counts as unset); otherwise
// "app.tamsel.desktop." and the FNV-1a-64 hash of its text as 16 lowercase hexadecimal digits.
[[nodiscard]] std::string instance_name(const platform::EnvironmentLookup& environment);

// The second copy's side of the raise request (the running copy's loop consumes it): creates the
// configuration folder when needed and puts the request in place atomically, so the running copy
// never finds half of it.
[[nodiscard]] Result<void, platform::Error> write_raise_request(const std::filesystem::path& config);

}  // namespace tamsel::desktop::startup
