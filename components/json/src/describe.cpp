/*
 * Puts a number into words such as "integer `7`", by the form it is held in.
 */
#include "describe.hpp"

#include <fmt/format.h>

#include "tamsel/json/writer.hpp"

namespace tamsel::json::detail {

std::string describe(const Number& n) {
    switch (n.form) {
        case Number::Form::U64: return fmt::format("integer `{}`", n.u);
        case Number::Form::I64: return fmt::format("integer `{}`", n.i);
        case Number::Form::F64:
            // A whole number held as a double is still called an integer, printed without decimals
            // or exponent.
            if (n.wide_integer) return fmt::format("integer `{:.0f}`", n.f);
            break;
    }
    std::string text = "floating point `";
    append_f64(text, n.f);
    text.push_back('`');
    return text;
}

}  // namespace tamsel::json::detail
