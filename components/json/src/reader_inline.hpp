#pragma once
// Reader members on the hot path of every value, shared by the files that make up the reader.

#include "tamsel/json/reader.hpp"

namespace tamsel::json {

constexpr bool is_whitespace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

[[gnu::always_inline]] inline bool Reader::skip_whitespace() {
    // Most values follow their separator directly.
    if (m_cur < m_end && static_cast<unsigned char>(*m_cur) > ' ') [[likely]]
        return true;
    while (m_cur < m_end) {
        const char c = *m_cur;
        if (c == ' ' || c == '\t' || c == '\r') {
            ++m_cur;
        } else if (c == '\n') {
            ++m_cur;
            ++m_line;
            m_line_start = m_cur;
        } else {
            return true;
        }
    }
    return false;
}

[[gnu::always_inline]] inline Result<char, Error> Reader::value_byte() {
    if (m_colon) TAMSEL_TRY(take_colon());
    if (!skip_whitespace()) return fail(fail_peek(Code::EofWhileParsingValue));
    return *m_cur;
}

}  // namespace tamsel::json
