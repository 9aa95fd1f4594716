#pragma once
// Who feedback and personalisation belong to: one local profile.

#include <string_view>

namespace tamsel::domain {

// The id of the one profile.
inline constexpr std::string_view k_default_profile_id = "local-default";
inline std::string_view default_profile_id() { return k_default_profile_id; }

}  // namespace tamsel::domain
