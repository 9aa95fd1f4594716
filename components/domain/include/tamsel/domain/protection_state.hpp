#pragma once
// How well the service protects right now, as the add-on, the tray and the window show it.

#include <cstdint>

#include "tamsel/core/words.hpp"

namespace tamsel::domain {

enum class ProtectionState : std::uint8_t {
    Protected = 0,
    GettingReady = 1,
    Paused = 2,
    OnHold = 3,
    NotProtected = 4,
};
constexpr auto enum_words(core::WordsOf<ProtectionState>) {
    return core::word_table<ProtectionState>("protected", "getting_ready", "paused", "on_hold", "not_protected");
}

}  // namespace tamsel::domain
