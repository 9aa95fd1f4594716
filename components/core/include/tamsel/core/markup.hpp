#pragma once
// Text placed in HTML, SVG or XML, inside elements or quoted attribute values: the four characters
// that could end or open markup there are written as entities; everything else stays as it is.

#include <string>
#include <string_view>

namespace tamsel::core {

inline void append_markup_escaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
}

[[nodiscard]] inline std::string markup_escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_markup_escaped(out, text);
    return out;
}

}  // namespace tamsel::core
