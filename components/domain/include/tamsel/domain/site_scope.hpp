#pragma once
// How far a site key reaches: a registrable domain with all its hosts, or one host. Words are sent
// and stored.

#include <cstdint>

#include "tamsel/core/words.hpp"

namespace tamsel::domain {

enum class SiteScope : std::uint8_t { Domain = 0, Host = 1 };
constexpr auto enum_words(core::WordsOf<SiteScope>) { return core::word_table<SiteScope>("domain", "host"); }

}  // namespace tamsel::domain
