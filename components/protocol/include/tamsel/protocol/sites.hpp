#pragma once
// The add-on's whole list of sites turned off, sent as one snapshot (PUT /v1/extension/sites), and
// the text rules for site keys.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/protocol/decode.hpp"
#include "tamsel/protocol/validation.hpp"
#include "tamsel/protocol/words.hpp"

namespace tamsel::protocol {

struct SiteEntry {
    std::string key{};
    SiteScope scope = SiteScope::Domain;
    std::uint64_t since = 0;  // when the site was turned off, as the add-on reports it

    friend bool operator==(const SiteEntry&, const SiteEntry&) = default;
};

struct SiteSnapshot {
    std::uint32_t protocol_version = 0;
    std::uint64_t revision = 0;
    std::vector<SiteEntry> entries{};

    friend bool operator==(const SiteSnapshot&, const SiteSnapshot&) = default;
};

inline constexpr std::size_t k_max_site_entries = 200;

[[nodiscard]] Result<SiteSnapshot, DecodeError> site_snapshot_from_json(std::string_view bytes);

// Version 1, at most 200 entries, valid keys (an IP literal only with scope host), no (key, scope)
// pair twice.
[[nodiscard]] Validated validate_site_snapshot(const SiteSnapshot& snapshot) noexcept;

// A bracketed address ("[" 2..45 of 0-9 a-f : . "]") or dot-separated labels of 1..63 bytes of
// a-z 0-9 "-", neither starting nor ending with "-"; 1..253 bytes in all.
[[nodiscard]] bool is_valid_site_key(std::string_view key) noexcept;

// A bracketed key, or four dot-separated groups of decimal digits (the numbers are not range-tested).
[[nodiscard]] bool is_ip_literal(std::string_view key) noexcept;

}  // namespace tamsel::protocol
