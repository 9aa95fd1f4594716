#pragma once
// The three small enumerations that records and run files carry: the level of an event, the area
// it belongs to (written as the record's `source`) and the kind of program that writes a run.
// Each has one index order, shared by the writer, the reader and the catalogue's flags, and one word
// table: `core::word` writes a member, `core::parse_word` reads one (exact and case-sensitive;
// callers that accept other spellings fold them first).

#include <cstdint>
#include <optional>
#include <string_view>

#include "tamsel/core/words.hpp"

namespace tamsel::observe {

// A smaller index is more severe.
enum class Level : std::uint8_t { error = 0, warn = 1, info = 2, debug = 3, trace = 4 };
inline constexpr std::size_t k_level_count = 5;
constexpr auto enum_words(core::WordsOf<Level>) {
    return core::word_table<Level>("error", "warn", "info", "debug", "trace");
}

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
constexpr auto enum_words(core::WordsOf<Area>) {
    return core::word_table<Area>("app", "daemon", "http", "models", "dns", "db", "inference", "helper", "notify",
                                  "ui", "ext", "stage", "e2e", "observe", "dep");
}

// daemon_bin is the service program on its own (tamsel-service).
enum class ProcessKind : std::uint8_t { desktop = 0, daemon_bin = 1, tool = 2, updater = 3 };
constexpr auto enum_words(core::WordsOf<ProcessKind>) {
    return core::word_table<ProcessKind>("desktop", "daemon_bin", "tool", "updater");
}

[[nodiscard]] std::optional<Level> level_from_index(std::uint8_t index) noexcept;
[[nodiscard]] std::optional<Area> area_from_index(std::uint8_t index) noexcept;
[[nodiscard]] std::optional<ProcessKind> process_kind_from_index(std::uint8_t index) noexcept;

}  // namespace tamsel::observe
