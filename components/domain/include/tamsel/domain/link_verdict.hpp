#pragma once
// The outcome of the destination check of one page item.

#include <cstdint>

#include "tamsel/core/words.hpp"

namespace tamsel::domain {

enum class LinkVerdict : std::uint8_t { Allow = 0, Block = 1, Unknown = 2 };
constexpr auto enum_words(core::WordsOf<LinkVerdict>) {
    return core::word_table<LinkVerdict>("allow", "block", "unknown");
}

}  // namespace tamsel::domain
