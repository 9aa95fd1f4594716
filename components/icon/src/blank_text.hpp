#pragma once
// Whether a text is empty once Unicode White_Space is taken off both ends: the theme's family name
// and the icon's label are checked so.

#include <cstddef>
#include <string_view>

#include "tamsel/core/utf8.hpp"

namespace tamsel::icon::detail {

[[nodiscard]] inline bool is_blank(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t length = core::white_space_length(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

}  // namespace tamsel::icon::detail
