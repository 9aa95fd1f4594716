#include "tamsel/observe/levels.hpp"

#include <array>

namespace tamsel::observe {
namespace {

constexpr std::array<std::string_view, k_level_count> k_level_words = {"error", "warn", "info", "debug",
                                                                        "trace"};
constexpr std::array<std::string_view, k_area_count> k_area_words = {
    "app", "daemon", "http", "models", "dns", "db", "inference", "helper",
    "notify", "ui", "ext", "stage", "e2e", "observe", "dep"};
constexpr std::array<std::string_view, 4> k_process_words = {"desktop", "daemon_bin", "tool", "updater"};

template <class E, std::size_t N>
std::optional<E> from_word(const std::array<std::string_view, N>& words, std::string_view word) {
    for (std::size_t i = 0; i < N; ++i) {
        if (words[i] == word) return static_cast<E>(i);
    }
    return std::nullopt;
}

template <class E, std::size_t N>
std::optional<E> from_index(std::uint8_t index) {
    if (index >= N) return std::nullopt;
    return static_cast<E>(index);
}

}  // namespace

std::string_view to_string(Level level) noexcept { return k_level_words[static_cast<std::size_t>(level)]; }
std::string_view to_string(Area area) noexcept { return k_area_words[static_cast<std::size_t>(area)]; }
std::string_view to_string(ProcessKind kind) noexcept {
    return k_process_words[static_cast<std::size_t>(kind)];
}

std::optional<Level> level_from_word(std::string_view word) noexcept {
    return from_word<Level>(k_level_words, word);
}
std::optional<Area> area_from_word(std::string_view word) noexcept { return from_word<Area>(k_area_words, word); }
std::optional<ProcessKind> process_kind_from_word(std::string_view word) noexcept {
    return from_word<ProcessKind>(k_process_words, word);
}

std::optional<Level> level_from_index(std::uint8_t index) noexcept {
    return from_index<Level, k_level_count>(index);
}
std::optional<Area> area_from_index(std::uint8_t index) noexcept { return from_index<Area, k_area_count>(index); }
std::optional<ProcessKind> process_kind_from_index(std::uint8_t index) noexcept {
    return from_index<ProcessKind, 4>(index);
}

}  // namespace tamsel::observe
