/*
 * Turns stored numbers back into enum values, with nullopt for a number that has none.
 */
#include "tamsel/observe/levels.hpp"

namespace tamsel::observe {
namespace {

template <class E>
std::optional<E> from_index(std::uint8_t index) {
    // The cast holds only if enumerators count up from 0 in word-list order.
    if (index >= core::words<E>().size()) return std::nullopt;
    return static_cast<E>(index);
}

}  // namespace

std::optional<Level> level_from_index(std::uint8_t index) noexcept { return from_index<Level>(index); }
std::optional<Area> area_from_index(std::uint8_t index) noexcept { return from_index<Area>(index); }
std::optional<ProcessKind> process_kind_from_index(std::uint8_t index) noexcept {
    return from_index<ProcessKind>(index);
}

}  // namespace tamsel::observe
