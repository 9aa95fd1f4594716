#include "describe.hpp"

#include <fmt/format.h>

#include "tamsel/json/writer.hpp"

namespace tamsel::json::detail {

std::string debug_quoted(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out.push_back('"');
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\t': out.append("\\t"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\0': out.append("\\0"); break;
            default:
                if (c < 0x20 || c == 0x7F) out.append(fmt::format("\\u{{{:x}}}", c));
                else out.push_back(ch);
        }
    }
    out.push_back('"');
    return out;
}

std::string describe(const Number& n) {
    switch (n.form) {
        case Number::Form::U64: return fmt::format("integer `{}`", n.u);
        case Number::Form::I64: return fmt::format("integer `{}`", n.i);
        case Number::Form::F64:
            if (n.wide_integer) return fmt::format("integer `{:.0f}`", n.f);
            break;
    }
    std::string text = "floating point `";
    append_f64(text, n.f);
    text.push_back('`');
    return text;
}

}  // namespace tamsel::json::detail
