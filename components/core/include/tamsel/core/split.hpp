#pragma once
// The one way a text is cut into pieces at a separator byte.

#include <string_view>
#include <vector>

namespace tamsel::core {

// Every piece between separators, empty ones included: n separators give n + 1 pieces, and the
// empty text gives one empty piece. The pieces view `text`.
[[nodiscard]] inline std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    while (true) {
        const std::size_t at = text.find(separator);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return pieces;
        text.remove_prefix(at + 1);
    }
}

}  // namespace tamsel::core
