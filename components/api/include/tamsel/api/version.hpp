#pragma once
// Extension versions as the add-on reports them ("1.4.2"): compared part by part, major first.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tamsel::api {

using VersionTriple = std::array<std::uint64_t, 3>;

// One to three dot-separated decimal parts, each with an optional leading "+"; missing parts are 0.
// None for an empty text or part, a part of only a sign, any other character, a part beyond 64 bits
// or a fourth part.
[[nodiscard]] std::optional<VersionTriple> parse_version_triple(std::string_view text) noexcept;

}  // namespace tamsel::api
