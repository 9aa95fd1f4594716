#pragma once
// What this program knows of its releases: the running version, the release host's origin and the
// two public keys that sign its manifests, taken from the release unit it links (release_source.hpp).

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/update/manifest.hpp"
#include "tamsel/update/offer.hpp"

namespace tamsel::update {

// The two key texts of the release unit, in a fixed order.
[[nodiscard]] std::array<std::string_view, 2> builtin_update_keys();

// One key per text that reads as a key, in the texts' order; the others are left out silently.
[[nodiscard]] std::vector<TrustedKey> collect_trusted_keys(std::span<const std::string_view> texts);

struct ReleaseConfig {
    std::string base_url;  // the release host's HTTPS origin
    std::vector<TrustedKey> keys;
    // Replaces the system's trusted certificates; only tests hand one in.
    std::optional<std::filesystem::path> ca_file;
};

// The release unit's origin and CA file, and those of its keys that parse.
[[nodiscard]] ReleaseConfig release_config();

// The running program's version, as text ("MAJOR.MINOR.PATCH") and as numbers. The product's
// update applier is built with the same text.
[[nodiscard]] std::string_view current_version_text();
[[nodiscard]] Version current_version();

}  // namespace tamsel::update
