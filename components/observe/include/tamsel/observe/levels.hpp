#pragma once
// The three small enumerations that records and run files carry: the level of an event, the area
// it belongs to (written as the record's `source`) and the kind of program that writes a run.
// Each has one index order, shared by the writer, the reader and the catalogue's flags.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tamsel::observe {

// A smaller index is more severe.
enum class Level : std::uint8_t { error = 0, warn = 1, info = 2, debug = 3, trace = 4 };
inline constexpr std::size_t k_level_count = 5;

enum class Area : std::uint8_t {
    app = 0,
    daemon = 1,
    http = 2,
    models = 3,
    dns = 4,
    db = 5,
    inference = 6,
    helper = 7,
    notify = 8,
    ui = 9,
    ext = 10,
    stage = 11,
    e2e = 12,
    observe = 13,
    dep = 14,
};
inline constexpr std::size_t k_area_count = 15;

enum class ProcessKind : std::uint8_t { desktop = 0, daemon_bin = 1, tool = 2, updater = 3 };

[[nodiscard]] std::string_view to_string(Level level) noexcept;
[[nodiscard]] std::string_view to_string(Area area) noexcept;
[[nodiscard]] std::string_view to_string(ProcessKind kind) noexcept;

// Exact, case-sensitive word match; callers that accept other spellings fold them first.
[[nodiscard]] std::optional<Level> level_from_word(std::string_view word) noexcept;
[[nodiscard]] std::optional<Area> area_from_word(std::string_view word) noexcept;
[[nodiscard]] std::optional<ProcessKind> process_kind_from_word(std::string_view word) noexcept;

[[nodiscard]] std::optional<Level> level_from_index(std::uint8_t index) noexcept;
[[nodiscard]] std::optional<Area> area_from_index(std::uint8_t index) noexcept;
[[nodiscard]] std::optional<ProcessKind> process_kind_from_index(std::uint8_t index) noexcept;

}  // namespace tamsel::observe
