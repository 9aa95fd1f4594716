#pragma once
// Numbers in the texts the component writes (SVG paths, style values): the shortest decimal that
// reads back as the same 64-bit float, in plain notation, never with an exponent ("128", "58.8", "-4").

#include <array>
#include <charconv>
#include <string>

namespace tamsel::icon::detail {

inline void append_number(std::string& out, double value) {
    // Fixed notation of the largest finite double needs 309 digits and a sign.
    std::array<char, 400> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    out.append(buffer.data(), result.ptr);
}

inline std::string number_text(double value) {
    std::string out;
    append_number(out, value);
    return out;
}

}  // namespace tamsel::icon::detail
