#pragma once
// The service's judgement of the add-on's version.

#include <cstdint>

#include "tamsel/core/words.hpp"

namespace tamsel::domain {

enum class Compatibility : std::uint8_t { Compatible = 0, Outdated = 1, Incompatible = 2 };
constexpr auto enum_words(core::WordsOf<Compatibility>) {
    return core::word_table<Compatibility>("compatible", "outdated", "incompatible");
}

}  // namespace tamsel::domain
