/*
 * Admits a float as a Confidence only when it is finite and within 0 to 1, and writes floats as
 * decimals without an exponent. A refused value travels in the error, whose text is built with
 * plain_decimal, so that function must also cope with NaN, infinities and values outside the
 * range.
 */
#include "tamsel/domain/confidence.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace tamsel::domain {

std::string plain_decimal(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

    // The shortest digits that read back as the same float, then spread out without an exponent.
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (ec != std::errc{}) return "NaN";
    const std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));

    std::string out;
    std::size_t pos = 0;
    if (sci[pos] == '-') {
        out.push_back('-');
        ++pos;
    }
    const std::size_t e = sci.find('e');
    std::string digits;
    for (std::size_t i = pos; i < e; ++i) {
        if (sci[i] != '.') digits.push_back(sci[i]);
    }
    const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
    // Value = 0.d1d2d3... * 10^(exponent + 1)
    const int point = exponent + 1;
    const int count = static_cast<int>(digits.size());
    // For 0.05 the text is "5e-02": point is -1, so one zero goes before the digit. For 100 it is
    // "1e+02": point 3 and count 1 add two zeros. For 1.5 point is 1 and splits "15" after the
    // first digit.
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= count) {
        out += digits;
        out.append(static_cast<std::size_t>(point - count), '0');
    } else {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out.push_back('.');
        out.append(digits, static_cast<std::size_t>(point));
    }
    return out;
}

std::string to_string(const ConfidenceError& error) {
    return fmt::format("confidence must be finite and within [0, 1], got {}", plain_decimal(error.value));
}

Result<Confidence, ConfidenceError> Confidence::make(float value) noexcept {
    if (std::isnan(value) || std::isinf(value) || value < 0.0F || value > 1.0F)
        return fail(ConfidenceError{value});
    // Negative zero is not below 0.0F and so passes the range check; it is stored as plain zero,
    // since plain_decimal would write it as "-0".
    return Confidence(value == 0.0F ? 0.0F : value);
}

}  // namespace tamsel::domain
