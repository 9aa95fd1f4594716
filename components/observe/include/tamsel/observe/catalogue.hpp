#pragma once
// The event catalogue: the fixed table of every event the system records, 213 entries in
// catalogue order. Each entry fixes the event's id, message template, typed fields, area and level.
// The table is generated at build time from catalogue/events.tsv; nothing is recorded outside it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "tamsel/observe/levels.hpp"

namespace tamsel::observe {

// What a field holds, what its typed emitter takes for it and how the record shows it.
// Numbers are stored in entries; 0 and 2 are unassigned.
enum class FieldKind : std::uint64_t {
    session = 1,
    request = 3,
    browser = 4,
    tab = 5,
    batch = 6,
    count = 7,
    millis = 8,
    seconds = 9,
    boolean = 10,
    token = 11,
    cause = 12,
    path = 13,
    exit_code = 14,
    image = 15,
    text = 16,  // recorded as "<redacted>"
    url = 17,   // recorded as "<redacted>"
    host = 18,  // recorded as "<redacted>"
    dep_message = 19,
    location = 20,
};

[[nodiscard]] std::string_view to_string(FieldKind kind) noexcept;  // "Count", "Token", ...

enum class JsonType : std::uint8_t { string = 0, integer = 1, boolean = 2 };

// The JSON type a record holds for a kind number; unknown numbers count as strings.
[[nodiscard]] JsonType json_type_of(std::uint64_t kind_number) noexcept;

struct FieldSpec {
    std::string_view name{};
    FieldKind kind = FieldKind::token;
};

struct CatalogEntry {
    std::string_view id{};
    std::string_view template_text{};  // literal text with one {name} per field
    std::string_view description{};    // documentation; starts with one space
    std::span<const FieldSpec> fields{};
    void (*sample)() = nullptr;  // raises the event once with canary values
    std::uint64_t flags = 0;     // bits 0-7 area index, bits 8-15 level index
};

inline constexpr std::size_t k_catalogue_size = 213;

[[nodiscard]] constexpr Area entry_area(const CatalogEntry& entry) noexcept {
    return static_cast<Area>(entry.flags & 0xFF);
}
[[nodiscard]] constexpr Level entry_level(const CatalogEntry& entry) noexcept {
    return static_cast<Level>((entry.flags >> 8) & 0xFF);
}

// All entries in catalogue order (entry number = position).
[[nodiscard]] std::span<const CatalogEntry> catalogue() noexcept;
// References to the entries in the same order; what a search by id walks.
[[nodiscard]] std::span<const CatalogEntry* const> catalogue_index() noexcept;
// Byte-for-byte id match; nullptr when no entry has that id.
[[nodiscard]] const CatalogEntry* find_entry(std::string_view id) noexcept;

// The programs that raise an event themselves; each carries at least the entries it raises.
enum class Program : std::uint8_t { desktop = 0, inference_host = 1, updater = 2 };
[[nodiscard]] bool raised_by(const CatalogEntry& entry, Program program) noexcept;

// An image as records show it: "jpeg/48213B/block". Words are borrowed for the call.
struct ImageSummary {
    std::string_view format{};   // jpeg, png, webp, gif, avif, svg, or undecoded
    std::string_view verdict{};  // allow, block, conceal
    std::uint64_t bytes = 0;

    bool operator==(const ImageSummary&) const = default;
};

}  // namespace tamsel::observe
