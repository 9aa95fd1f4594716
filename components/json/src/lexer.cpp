// The lexical half of the reader: positions, failures, whitespace, names, strings and numbers.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "reader_inline.hpp"
#include "tamsel/core/escape.hpp"
#include "tamsel/core/utf8.hpp"
#include "tamsel/json/reader.hpp"

namespace tamsel::json {
namespace {

// The first byte at or after p that is '"', '\\', below 0x20 or above 0x7F.
[[gnu::always_inline]] inline const char* scan_plain(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i slash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    // A full block needs 16 readable bytes, so the load never passes the end; the shorter tail is
    // left to the byte loop below.
    while (end - p >= 16) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Signed comparison: bytes of 0x80 and above are negative, so one test finds them and
        // the control characters.
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, quote), _mm_cmpeq_epi8(w, slash)),
                                         _mm_cmplt_epi8(w, space));
        // Bit i of the mask stands for byte i of the block, so counting trailing zeros gives the
        // offset of the first hit. The zero test must come first because __builtin_ctz is
        // undefined for 0.
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p < end) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return p;
        ++p;
    }
    // Returning end means that nothing stopped the scan, which parse_string() takes as a string
    // without a closing quote.
    return p;
}

// Decimal magnitude of a number text already checked by the grammar: the exponent of its first
// significant digit, saturated. Used only to tell overflow from underflow.
long long magnitude(const char* p, const char* end) {
    // Worked values: "123" gives 2, "1e400" gives 0 + 400 = 400, and "0.001e-400" has two leading
    // zeros, so -(2 + 1) - 400 = -403.
    if (*p == '-') ++p;
    long long int_digits = 0;
    long long lead_zeros = 0;
    bool significant = false;
    while (p < end && is_digit(*p)) {
        if (*p != '0' || significant) {
            significant = true;
            ++int_digits;
        }
        ++p;
    }
    if (p < end && *p == '.') {
        ++p;
        while (p < end && is_digit(*p)) {
            // Only zeros between the point and the first non-zero digit lower the magnitude. When
            // the integer part already had a significant digit, nothing is counted here.
            if (!significant) {
                if (*p == '0') ++lead_zeros;
                else significant = true;
            }
            ++p;
        }
    }
    long long exp = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool neg = false;
        if (*p == '+' || *p == '-') neg = *p++ == '-';
        while (p < end && is_digit(*p)) {
            // Once the exponent reaches a billion further digits are dropped, so it stays below
            // ten billion and cannot overflow however many digits the text has.
            if (exp < 1'000'000'000) exp = exp * 10 + (*p - '0');
            ++p;
        }
        if (neg) exp = -exp;
    }
    return (int_digits > 0 ? int_digits - 1 : -(lead_zeros + 1)) + exp;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Positions and failures

Position Reader::position_of(const char* p) const {
    // Recounts from the start of the input, so the cost grows with the offset; it is used for
    // failures rather than for each token. The column is the number of bytes between the line
    // start and p, so a pointer just past a byte gives that byte's column counted from 1.
    Position pos;
    const char* line_start = m_begin;
    std::uint64_t line = 1;
    for (const char* q = m_begin; q < p; ++q) {
        if (*q == '\n') {
            ++line;
            line_start = q + 1;
        }
    }
    pos.line = line;
    pos.column = static_cast<std::uint64_t>(p - line_start);
    return pos;
}

// Outside strings a line feed is only ever passed over as whitespace, where the line is counted,
// so the count is exact wherever the reader can stand without having failed.
Position Reader::position() const {
    if (m_held) return m_at;
    return Position{m_line, static_cast<std::uint64_t>(m_cur - m_line_start)};
}

// Looks past whitespace without moving the reader. The cached line data describes m_cur and not p,
// hence the full recount by position_of().
Position Reader::position_after_whitespace() const {
    if (m_held) return m_at;
    const char* p = m_cur;
    while (p < m_end && is_whitespace(*p)) ++p;
    return position_of(p);
}

// A held value has no text behind it, so its offset is reported as 0.
std::size_t Reader::offset() const { return m_held ? 0 : static_cast<std::size_t>(m_cur - m_begin); }

Error Reader::syntax(Code code, const char* at) const {
    return Error{code, std::string(syntax_text(code)), m_held ? m_at : position_of(at)};
}
// The two helpers differ by one byte. fail_here() counts what has been consumed and suits code
// that has already stepped over the bad byte; fail_peek() also counts the byte at m_cur, which was
// looked at but not consumed. In "[1 2]" the reader stands at offset 3 when it misses the comma,
// so fail_peek() says column 4. At the end of input there is no byte to add.
Error Reader::fail_here(Code code) const { return syntax(code, m_cur); }
Error Reader::fail_peek(Code code) const { return syntax(code, m_cur < m_end ? m_cur + 1 : m_end); }

Error Reader::lexical(Code code, Rule rule, const char* at, bool peek) {
    // The fault keeps its own offset, taken from at, while the returned Error takes its position
    // from m_cur. The two can differ, as when a bad escape is recorded at its backslash but
    // reported after the escape letter.
    m_fault = Fault{rule, static_cast<std::size_t>(at - m_begin)};
    return peek ? fail_peek(code) : fail_here(code);
}

// Unlike syntax(), this uses the position of the reader as it stands, so a value that has been
// consumed is reported at its end.
Error Reader::error(Code code, std::string message) const { return Error{code, std::move(message), position()}; }

Error Reader::invalid_value(std::string_view found, std::string_view expected) const {
    return error(Code::InvalidValue, fmt::format("invalid value: {}, expected {}", found, expected));
}

// ---------------------------------------------------------------------------------------------
// Lexing

Result<void, Error> Reader::take_colon() {
    // Cleared before anything is checked, so the colon is no longer pending even when this call
    // fails.
    m_colon = false;
    if (!skip_whitespace()) return fail(fail_peek(Code::EofWhileParsingObject));
    if (*m_cur != ':') return fail(fail_peek(Code::ExpectedColon));
    ++m_cur;
    return {};
}

// The caller has consumed the first letter and passes the rest, such as "ull". A wrong byte is
// consumed before the failure, so "nulx" is reported at column 4. What follows the word is not
// examined: in "nullx" the word matches and the x is left for the next step.
Result<void, Error> Reader::parse_ident(const char* rest) {
    for (; *rest != '\0'; ++rest) {
        if (m_cur == m_end) return fail(fail_here(Code::EofWhileParsingValue));
        if (*m_cur++ != *rest) return fail(fail_here(Code::ExpectedIdent));
    }
    return {};
}

// Called just after the opening quote. With Build the decoded text is returned (a view of the
// input when it holds no escape); without, the string is only checked.
template <bool Build>
Result<std::string_view, Error> Reader::parse_string() {
    // Start of the bytes not yet copied to m_scratch. Until the first escape it stays at the start
    // of the string, which lets the result be a plain view of the input.
    const char* run = m_cur;
    bool copied = false;
    const char* bad_utf8 = nullptr;  // the first bytes that are not UTF-8
    // The first fault of the string is what the rule records, even where json reports a later one.
    const auto broke = [&](Code code, Rule rule, const char* at) {
        return bad_utf8 ? lexical(code, Rule::InvalidUtf8, bad_utf8) : lexical(code, rule, at);
    };
    for (;;) {
        const char* p = scan_plain(m_cur, m_end);
        if (p == m_end) {
            // Moving to the end first makes the error position the end of the input.
            m_cur = m_end;
            return fail(broke(Code::EofWhileParsingString, Rule::StringNotClosed, m_end));
        }
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"') {
            std::string_view text;
            if constexpr (Build) {
                // With an escape seen, the tail after the last one is still missing from
                // m_scratch. The view returned then points into m_scratch and is overwritten by
                // the next built string that holds an escape.
                if (copied) {
                    m_scratch.append(run, p);
                    text = m_scratch;
                } else {
                    text = std::string_view(run, static_cast<std::size_t>(p - run));
                }
            }
            m_cur = p + 1;
            // Bytes that are not UTF-8 fail only once the closing quote is found, so a control
            // character or bad escape later in the string decides the error code, while the
            // recorded fault stays at the first bad byte.
            if (bad_utf8) return fail(broke(Code::InvalidUnicodeCodePoint, Rule::InvalidUtf8, bad_utf8));
            return text;
        }
        if (c >= 0x80) {
            const std::size_t n = core::utf8_sequence_length(std::string_view(p, m_end), 0);
            if (n == 0) {
                if (!bad_utf8) bad_utf8 = p;
                // One byte is passed over so that the scan moves on and can look for a new
                // sequence at the very next byte.
                m_cur = p + 1;
            } else {
                m_cur = p + n;
            }
            continue;
        }
        if (c < 0x20) {
            m_cur = p + 1;
            return fail(broke(Code::ControlCharacter, Rule::ControlCharacter, p));
        }
        // A backslash.
        if constexpr (Build) {
            // The scratch buffer is cleared at the first escape and not at the start of the
            // string, so strings without escapes leave its content alone.
            if (!copied) {
                m_scratch.clear();
                copied = true;
            }
            m_scratch.append(run, p);
        }
        m_cur = p + 1;
        if (m_cur == m_end)
            return fail(broke(Code::EofWhileParsingString, Rule::StringNotClosed, m_end));
        const char e = *m_cur++;
        char simple = 0;
        switch (e) {
            case '"': simple = '"'; break;
            case '\\': simple = '\\'; break;
            case '/': simple = '/'; break;
            case 'b': simple = '\b'; break;
            case 'f': simple = '\f'; break;
            case 'n': simple = '\n'; break;
            case 'r': simple = '\r'; break;
            case 't': simple = '\t'; break;
            case 'u': break;
            default: return fail(broke(Code::InvalidEscape, Rule::UnknownEscape, p));
        }
        if (simple != 0) {
            if constexpr (Build) m_scratch.push_back(simple);
            run = m_cur;
            continue;
        }
        auto hex4 = [&]() -> Result<std::uint32_t, Error> {
            const char* digits = m_cur;
            if (m_end - m_cur < 4) {
                m_cur = m_end;
                return fail(broke(Code::EofWhileParsingString, Rule::HexDigits, digits));
            }
            std::uint32_t v = 0;
            for (int i = 0; i < 4; ++i) {
                const int h = core::hex_value(*m_cur++);
                if (h < 0) return fail(broke(Code::InvalidEscape, Rule::HexDigits, digits));
                v = (v << 4) | static_cast<std::uint32_t>(h);
            }
            return v;
        };
        std::uint32_t cp = TAMSEL_TRY(hex4());
        // A low surrogate cannot come first. The message for it is the same as for a high
        // surrogate that is followed by something other than a low one.
        if (cp >= 0xDC00 && cp <= 0xDFFF)
            return fail(broke(Code::LoneLeadingSurrogate, Rule::LoneSurrogate, p));
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            for (char want : {'\\', 'u'}) {
                if (m_cur == m_end)
                    return fail(broke(Code::EofWhileParsingString, Rule::LoneSurrogate, p));
                if (*m_cur++ != want)
                    return fail(broke(Code::UnexpectedEndOfHexEscape, Rule::LoneSurrogate, p));
            }
            const std::uint32_t low = TAMSEL_TRY(hex4());
            if (low < 0xDC00 || low > 0xDFFF)
                return fail(broke(Code::LoneLeadingSurrogate, Rule::LoneSurrogate, p));
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        if constexpr (Build) core::append_utf8(m_scratch, cp);
        run = m_cur;
    }
}

template Result<std::string_view, Error> Reader::parse_string<true>();
template Result<std::string_view, Error> Reader::parse_string<false>();

// Called at '-' or a digit.
Result<Number, Error> Reader::parse_number() {
    const char* start = m_cur;
    const bool negative = *m_cur == '-';
    if (negative) ++m_cur;
    if (m_cur == m_end) return fail(lexical(Code::EofWhileParsingValue, Rule::NumberDigits, m_end));
    const char first = *m_cur++;
    std::uint64_t significand = 0;
    bool is_float = false;
    bool too_wide = false;
    if (first == '0') {
        if (m_cur < m_end && is_digit(*m_cur))
            return fail(lexical(Code::InvalidNumber, Rule::LeadingZero, m_cur, true));
    } else if (first >= '1' && first <= '9') {
        significand = static_cast<std::uint64_t>(first - '0');
        while (m_cur < m_end && is_digit(*m_cur)) {
            const auto d = static_cast<std::uint64_t>(*m_cur - '0');
            // Tests before multiplying, so significand never wraps. With 1844674407370955161
            // gathered, a next digit of 5 just fits and gives the largest 64-bit value, while 6
            // does not. From then on digits are consumed but no longer added.
            if (!is_float && significand > (std::numeric_limits<std::uint64_t>::max() - d) / 10)
                is_float = too_wide = true;
            if (!is_float) significand = significand * 10 + d;
            ++m_cur;
        }
    } else {
        return fail(lexical(Code::InvalidNumber, Rule::NumberDigits, m_cur - 1));
    }
    if (m_cur < m_end && *m_cur == '.') {
        ++m_cur;
        const char* digits = m_cur;
        while (m_cur < m_end && is_digit(*m_cur)) ++m_cur;
        if (m_cur == digits)
            return fail(lexical(m_cur < m_end ? Code::InvalidNumber : Code::EofWhileParsingValue,
                                Rule::FractionDigits, m_cur, true));
        is_float = true;
        // A fraction or exponent makes the number a plain float, even when its integer part was
        // too long for 64 bits. Only pure digit strings count as wide integers.
        too_wide = false;
    }
    if (m_cur < m_end && (*m_cur == 'e' || *m_cur == 'E')) {
        ++m_cur;
        if (m_cur < m_end && (*m_cur == '+' || *m_cur == '-')) ++m_cur;
        if (m_cur == m_end) return fail(lexical(Code::EofWhileParsingValue, Rule::ExponentDigits, m_end));
        // The byte is consumed before the failure so that fail_here() counts it; the fault offset
        // goes back one to point at it.
        if (!is_digit(*m_cur++))
            return fail(lexical(Code::InvalidNumber, Rule::ExponentDigits, m_cur - 1));
        while (m_cur < m_end && is_digit(*m_cur)) ++m_cur;
        is_float = true;
        too_wide = false;
    }
    // Keeps the source digits for describe_number(), since a wide integer survives only as a
    // rounded double.
    m_number_text = std::string_view(start, static_cast<std::size_t>(m_cur - start));
    if (!is_float) {
        if (!negative) return Number::of_u64(significand);
        // An integer cannot hold a negative zero, so "-0" becomes a float and keeps its sign.
        if (significand == 0) return Number::of_f64(-0.0);
        // The limit is one more than the largest signed value, so the smallest one,
        // -9223372036854775808, still fits. Subtracting from 0 in unsigned arithmetic avoids
        // negating a signed value that has no positive counterpart.
        if (significand <= std::uint64_t{1} << 63)
            return Number::of_i64(static_cast<std::int64_t>(0 - significand));
        return Number::of_wide_integer(-static_cast<double>(significand));
    }
    double value = 0.0;
    const auto result = std::from_chars(start, m_cur, value);
    // from_chars gives the same code for values too large and too small and leaves value unset.
    // "1e400" has magnitude 400 and fails; "1e-400" has -400 and is rounded to a zero of the right
    // sign.
    if (result.ec == std::errc::result_out_of_range) {
        if (magnitude(start, m_cur) > 0) return fail(lexical(Code::NumberOutOfRange, Rule::None, m_cur));
        value = negative ? -0.0 : 0.0;
    } else if (result.ec != std::errc{} || result.ptr != m_cur || !std::isfinite(value)) {
        return fail(lexical(Code::NumberOutOfRange, Rule::None, m_cur));
    }
    return too_wide ? Number::of_wide_integer(value) : Number::of_f64(value);
}

// The grammar of parse_number without computing the value: skipped numbers are never out of range.
Result<void, Error> Reader::skip_number() {
    // Faults carry the same codes and rules as in parse_number(), so a change to the grammar has
    // to be made in both. m_number_text is left as it was, so it still belongs to the last number
    // parsed.
    if (*m_cur == '-') ++m_cur;
    if (m_cur == m_end) return fail(lexical(Code::EofWhileParsingValue, Rule::NumberDigits, m_end));
    const char first = *m_cur++;
    if (first == '0') {
        if (m_cur < m_end && is_digit(*m_cur))
            return fail(lexical(Code::InvalidNumber, Rule::LeadingZero, m_cur, true));
    } else if (first >= '1' && first <= '9') {
        while (m_cur < m_end && is_digit(*m_cur)) ++m_cur;
    } else {
        return fail(lexical(Code::InvalidNumber, Rule::NumberDigits, m_cur - 1));
    }
    if (m_cur < m_end && *m_cur == '.') {
        ++m_cur;
        const char* digits = m_cur;
        while (m_cur < m_end && is_digit(*m_cur)) ++m_cur;
        if (m_cur == digits)
            return fail(lexical(m_cur < m_end ? Code::InvalidNumber : Code::EofWhileParsingValue,
                                Rule::FractionDigits, m_cur, true));
    }
    if (m_cur < m_end && (*m_cur == 'e' || *m_cur == 'E')) {
        ++m_cur;
        if (m_cur < m_end && (*m_cur == '+' || *m_cur == '-')) ++m_cur;
        if (m_cur == m_end) return fail(lexical(Code::EofWhileParsingValue, Rule::ExponentDigits, m_end));
        if (!is_digit(*m_cur++))
            return fail(lexical(Code::InvalidNumber, Rule::ExponentDigits, m_cur - 1));
        while (m_cur < m_end && is_digit(*m_cur)) ++m_cur;
    }
    return {};
}

}  // namespace tamsel::json
