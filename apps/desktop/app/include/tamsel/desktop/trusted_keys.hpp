#pragma once
// The release signing keys the update engine trusts, read from the key texts built into the program.

#include <span>
#include <string_view>
#include <vector>

#include "tamsel/update/manifest.hpp"

namespace tamsel::desktop {

// One key per text that reads as a key, in the texts' order; the others are left out.
[[nodiscard]] std::vector<update::TrustedKey> collect_trusted_keys(std::span<const std::string_view> texts);

}  // namespace tamsel::desktop
