#pragma once
// Text builders shared by the tests: texts of an exact number of characters, in ASCII or in a
// script whose characters take three bytes each.

#include <cstddef>
#include <string>

namespace tamsel::protocol::testing {

inline std::string ascii(std::size_t chars, char c = 'a') { return std::string(chars, c); }

// U+4E2D, three bytes in UTF-8.
inline std::string wide(std::size_t chars) {
    std::string out;
    out.reserve(chars * 3);
    for (std::size_t i = 0; i < chars; ++i) out += "\xE4\xB8\xAD";
    return out;
}

inline std::string hex(std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < length; ++i) out.push_back("0123456789abcdef"[i % 16]);
    return out;
}

}  // namespace tamsel::protocol::testing
