#include "tamsel/json/reader.hpp"

#include <fmt/format.h>

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "describe.hpp"
#include "reader_access.hpp"
#include "tamsel/json/value.hpp"

namespace tamsel::json {
namespace {

constexpr bool is_whitespace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The first byte at or after p that is '"', '\\', below 0x20 or above 0x7F.
const char* scan_plain(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i slash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    while (end - p >= 16) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Signed comparison: bytes of 0x80 and above are negative, so one test finds them and
        // the control characters.
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, quote), _mm_cmpeq_epi8(w, slash)),
                                         _mm_cmplt_epi8(w, space));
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
    return p;
}

// Length of the valid UTF-8 sequence at p (lead byte >= 0x80), or 0 if it is not one.
int utf8_sequence(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = p[0];
    auto cont = [&](int i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return p + i < end && p[i] >= lo && p[i] <= hi;
    };
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
    if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

// Decimal magnitude of a number text already checked by the grammar: the exponent of its first
// significant digit, saturated. Used only to tell overflow from underflow.
long long magnitude(const char* p, const char* end) {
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
            if (exp < 1'000'000'000) exp = exp * 10 + (*p - '0');
            ++p;
        }
        if (neg) exp = -exp;
    }
    return (int_digits > 0 ? int_digits - 1 : -(lead_zeros + 1)) + exp;
}

}  // namespace

std::string_view to_string(Kind kind) {
    switch (kind) {
        case Kind::Null: return "null";
        case Kind::Bool: return "bool";
        case Kind::Number: return "number";
        case Kind::String: return "string";
        case Kind::Array: return "array";
        case Kind::Object: return "object";
    }
    return "null";
}

double Number::as_f64() const {
    switch (form) {
        case Form::U64: return static_cast<double>(u);
        case Form::I64: return static_cast<double>(i);
        case Form::F64: return f;
    }
    return f;
}

Reader::Reader(std::string_view text, int depth_budget)
    : m_begin(text.data()),
      m_cur(text.data()),
      m_end(text.data() + text.size()),
      m_line_start(text.data()),
      m_depth_left(depth_budget) {}

Reader::Reader(const Value& held, Position at) : m_held(true), m_next(&held), m_at(at) {}

// ---------------------------------------------------------------------------------------------
// Positions and failures

Position Reader::position_of(const char* p) const {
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

Position Reader::position_after_whitespace() const {
    if (m_held) return m_at;
    const char* p = m_cur;
    while (p < m_end && is_whitespace(*p)) ++p;
    return position_of(p);
}

std::size_t Reader::offset() const { return m_held ? 0 : static_cast<std::size_t>(m_cur - m_begin); }

Error Reader::syntax(Code code, const char* at) const {
    return Error{code, std::string(syntax_text(code)), m_held ? m_at : position_of(at)};
}
Error Reader::fail_here(Code code) const { return syntax(code, m_cur); }
Error Reader::fail_peek(Code code) const { return syntax(code, m_cur < m_end ? m_cur + 1 : m_end); }

Error Reader::error(Code code, std::string message) const { return Error{code, std::move(message), position()}; }

Error Reader::invalid_value(std::string_view found, std::string_view expected) const {
    return error(Code::InvalidValue, fmt::format("invalid value: {}, expected {}", found, expected));
}

Error Reader::invalid_type(std::string_view expected) {
    std::string found;
    if (m_held) {
        if (m_next == nullptr) return error(Code::Custom, "no value to read");
        const Value& v = *m_next;
        switch (v.kind()) {
            case Kind::Null: found = "null"; break;
            case Kind::Bool: found = v.as_bool() ? "boolean `true`" : "boolean `false`"; break;
            case Kind::Number: found = detail::describe(v.as_number()); break;
            case Kind::String: found = "string " + detail::debug_quoted(v.as_string()); break;
            case Kind::Array: found = "sequence"; break;
            case Kind::Object: found = "map"; break;
        }
        if (v.kind() != Kind::Array && v.kind() != Kind::Object) m_next = nullptr;
    } else {
        auto byte = value_byte();
        if (!byte) return std::move(byte).error();
        switch (*byte) {
            case 'n':
            case 't':
            case 'f': {
                const char c = *m_cur++;
                auto ident = parse_ident(c == 'n' ? "ull" : c == 't' ? "rue" : "alse");
                if (!ident) return std::move(ident).error();
                found = c == 'n' ? "null" : c == 't' ? "boolean `true`" : "boolean `false`";
                break;
            }
            case '"': {
                ++m_cur;
                auto s = parse_string<true>();
                if (!s) return std::move(s).error();
                found = "string " + detail::debug_quoted(*s);
                break;
            }
            case '[': found = "sequence"; break;
            case '{': found = "map"; break;
            default: {
                if (*byte != '-' && !is_digit(*byte)) return fail_peek(Code::ExpectedValue);
                auto n = parse_number();
                if (!n) return std::move(n).error();
                found = detail::describe(*n);
            }
        }
    }
    return error(Code::InvalidType, fmt::format("invalid type: {}, expected {}", found, expected));
}

// ---------------------------------------------------------------------------------------------
// Lexing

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

Result<void, Error> Reader::take_colon() {
    m_colon = false;
    if (!skip_whitespace()) return fail(fail_peek(Code::EofWhileParsingObject));
    if (*m_cur != ':') return fail(fail_peek(Code::ExpectedColon));
    ++m_cur;
    return {};
}

[[gnu::always_inline]] inline Result<char, Error> Reader::value_byte() {
    if (m_colon) TAMSEL_TRY(take_colon());
    if (!skip_whitespace()) return fail(fail_peek(Code::EofWhileParsingValue));
    return *m_cur;
}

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
    const char* run = m_cur;
    bool copied = false;
    bool bad_utf8 = false;
    for (;;) {
        const char* p = scan_plain(m_cur, m_end);
        if (p == m_end) {
            m_cur = m_end;
            return fail(fail_here(Code::EofWhileParsingString));
        }
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"') {
            std::string_view text;
            if constexpr (Build) {
                if (copied) {
                    m_scratch.append(run, p);
                    text = m_scratch;
                } else {
                    text = std::string_view(run, static_cast<std::size_t>(p - run));
                }
            }
            m_cur = p + 1;
            if (bad_utf8) return fail(fail_here(Code::InvalidUnicodeCodePoint));
            return text;
        }
        if (c >= 0x80) {
            const int n = utf8_sequence(reinterpret_cast<const unsigned char*>(p),
                                        reinterpret_cast<const unsigned char*>(m_end));
            if (n == 0) {
                bad_utf8 = true;
                m_cur = p + 1;
            } else {
                m_cur = p + n;
            }
            continue;
        }
        if (c < 0x20) {
            m_cur = p + 1;
            return fail(fail_here(Code::ControlCharacter));
        }
        // A backslash.
        if constexpr (Build) {
            if (!copied) {
                m_scratch.clear();
                copied = true;
            }
            m_scratch.append(run, p);
        }
        m_cur = p + 1;
        if (m_cur == m_end) return fail(fail_here(Code::EofWhileParsingString));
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
            default: return fail(fail_here(Code::InvalidEscape));
        }
        if (simple != 0) {
            if constexpr (Build) m_scratch.push_back(simple);
            run = m_cur;
            continue;
        }
        auto hex4 = [&]() -> Result<std::uint32_t, Error> {
            if (m_end - m_cur < 4) {
                m_cur = m_end;
                return fail(fail_here(Code::EofWhileParsingString));
            }
            std::uint32_t v = 0;
            for (int i = 0; i < 4; ++i) {
                const int h = hex_value(*m_cur++);
                if (h < 0) return fail(fail_here(Code::InvalidEscape));
                v = (v << 4) | static_cast<std::uint32_t>(h);
            }
            return v;
        };
        std::uint32_t cp = TAMSEL_TRY(hex4());
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(fail_here(Code::LoneLeadingSurrogate));
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            for (char want : {'\\', 'u'}) {
                if (m_cur == m_end) return fail(fail_here(Code::EofWhileParsingString));
                if (*m_cur++ != want) return fail(fail_here(Code::UnexpectedEndOfHexEscape));
            }
            const std::uint32_t low = TAMSEL_TRY(hex4());
            if (low < 0xDC00 || low > 0xDFFF) return fail(fail_here(Code::LoneLeadingSurrogate));
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        if constexpr (Build) append_utf8(m_scratch, cp);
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
    if (m_cur == m_end) return fail(fail_here(Code::EofWhileParsingValue));
    const char first = *m_cur++;
    std::uint64_t significand = 0;
    bool is_float = false;
    if (first == '0') {
        if (m_cur < m_end && is_digit(*m_cur)) return fail(fail_peek(Code::InvalidNumber));
    } else if (first >= '1' && first <= '9') {
        significand = static_cast<std::uint64_t>(first - '0');
        while (m_cur < m_end && is_digit(*m_cur)) {
            const auto d = static_cast<std::uint64_t>(*m_cur - '0');
            if (!is_float && significand > (std::numeric_limits<std::uint64_t>::max() - d) / 10) is_float = true;
            if (!is_float) significand = significand * 10 + d;
            ++m_cur;
        }
    } else {
        return fail(fail_here(Code::InvalidNumber));
    }
    if (m_cur < m_end && *m_cur == '.') {
        ++m_cur;
        const char* digits = m_cur;
        while (m_cur < m_end && is_digit(*m_cur)) ++m_cur;
        if (m_cur == digits)
            return fail(fail_peek(m_cur < m_end ? Code::InvalidNumber : Code::EofWhileParsingValue));
        is_float = true;
    }
    if (m_cur < m_end && (*m_cur == 'e' || *m_cur == 'E')) {
        ++m_cur;
        if (m_cur < m_end && (*m_cur == '+' || *m_cur == '-')) ++m_cur;
        if (m_cur == m_end) return fail(fail_here(Code::EofWhileParsingValue));
        if (!is_digit(*m_cur++)) return fail(fail_here(Code::InvalidNumber));
        while (m_cur < m_end && is_digit(*m_cur)) ++m_cur;
        is_float = true;
    }
    if (!is_float) {
        if (!negative) return Number::of_u64(significand);
        if (significand == 0) return Number::of_f64(-0.0);
        if (significand <= std::uint64_t{1} << 63)
            return Number::of_i64(static_cast<std::int64_t>(0 - significand));
        return Number::of_f64(-static_cast<double>(significand));
    }
    double value = 0.0;
    const auto result = std::from_chars(start, m_cur, value);
    if (result.ec == std::errc::result_out_of_range) {
        if (magnitude(start, m_cur) > 0) return fail(fail_here(Code::NumberOutOfRange));
        value = negative ? -0.0 : 0.0;
    } else if (result.ec != std::errc{} || result.ptr != m_cur || !std::isfinite(value)) {
        return fail(fail_here(Code::NumberOutOfRange));
    }
    return Number::of_f64(value);
}

// The grammar of parse_number without computing the value: skipped numbers are never out of range.
Result<void, Error> Reader::skip_number() {
    if (*m_cur == '-') ++m_cur;
    if (m_cur == m_end) return fail(fail_here(Code::EofWhileParsingValue));
    const char first = *m_cur++;
    if (first == '0') {
        if (m_cur < m_end && is_digit(*m_cur)) return fail(fail_peek(Code::InvalidNumber));
    } else if (first >= '1' && first <= '9') {
        while (m_cur < m_end && is_digit(*m_cur)) ++m_cur;
    } else {
        return fail(fail_here(Code::InvalidNumber));
    }
    if (m_cur < m_end && *m_cur == '.') {
        ++m_cur;
        const char* digits = m_cur;
        while (m_cur < m_end && is_digit(*m_cur)) ++m_cur;
        if (m_cur == digits)
            return fail(fail_peek(m_cur < m_end ? Code::InvalidNumber : Code::EofWhileParsingValue));
    }
    if (m_cur < m_end && (*m_cur == 'e' || *m_cur == 'E')) {
        ++m_cur;
        if (m_cur < m_end && (*m_cur == '+' || *m_cur == '-')) ++m_cur;
        if (m_cur == m_end) return fail(fail_here(Code::EofWhileParsingValue));
        if (!is_digit(*m_cur++)) return fail(fail_here(Code::InvalidNumber));
        while (m_cur < m_end && is_digit(*m_cur)) ++m_cur;
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Values

Result<Kind, Error> Reader::peek() {
    if (m_held) {
        if (m_next == nullptr) return fail(error(Code::Custom, "no value to read"));
        return m_next->kind();
    }
    const char c = TAMSEL_TRY(value_byte());
    switch (c) {
        case 'n': return Kind::Null;
        case 't':
        case 'f': return Kind::Bool;
        case '"': return Kind::String;
        case '[': return Kind::Array;
        case '{': return Kind::Object;
        default:
            if (c == '-' || is_digit(c)) return Kind::Number;
            return fail(fail_peek(Code::ExpectedValue));
    }
}

Result<void, Error> Reader::read_null() {
    const Kind kind = TAMSEL_TRY(peek());
    if (kind != Kind::Null) return fail(invalid_type("unit"));
    if (m_held) {
        m_next = nullptr;
        return {};
    }
    ++m_cur;
    return parse_ident("ull");
}

Result<bool, Error> Reader::read_bool() {
    const Kind kind = TAMSEL_TRY(peek());
    if (kind != Kind::Bool) return fail(invalid_type("a boolean"));
    if (m_held) {
        const bool b = m_next->as_bool();
        m_next = nullptr;
        return b;
    }
    const bool b = *m_cur++ == 't';
    TAMSEL_TRY(parse_ident(b ? "rue" : "alse"));
    return b;
}

Result<std::string_view, Error> Reader::read_string() {
    const Kind kind = TAMSEL_TRY(peek());
    if (kind != Kind::String) return fail(invalid_type("a string"));
    if (m_held) {
        std::string_view s = m_next->as_string();
        m_next = nullptr;
        return s;
    }
    ++m_cur;
    return parse_string<true>();
}

Result<Number, Error> Reader::read_number() { return next_number("a number"); }

Result<Number, Error> Reader::next_number(std::string_view expected) {
    const Kind kind = TAMSEL_TRY(peek());
    if (kind != Kind::Number) return fail(invalid_type(expected));
    if (m_held) {
        const Number n = m_next->as_number();
        m_next = nullptr;
        return n;
    }
    return parse_number();
}

namespace {

template <class U>
Result<U, Error> to_unsigned(Reader& reader, const Number& n, std::string_view name) {
    switch (n.form) {
        case Number::Form::U64:
            if (n.u <= std::numeric_limits<U>::max()) return static_cast<U>(n.u);
            break;
        case Number::Form::I64: break;
        case Number::Form::F64:
            return fail(reader.error(Code::InvalidType,
                                     fmt::format("invalid type: {}, expected {}", detail::describe(n), name)));
    }
    return fail(reader.invalid_value(detail::describe(n), name));
}

}  // namespace

Result<std::uint8_t, Error> Reader::read_u8() {
    const Number n = TAMSEL_TRY(next_number("u8"));
    return to_unsigned<std::uint8_t>(*this, n, "u8");
}
Result<std::uint16_t, Error> Reader::read_u16() {
    const Number n = TAMSEL_TRY(next_number("u16"));
    return to_unsigned<std::uint16_t>(*this, n, "u16");
}
Result<std::uint32_t, Error> Reader::read_u32() {
    const Number n = TAMSEL_TRY(next_number("u32"));
    return to_unsigned<std::uint32_t>(*this, n, "u32");
}
Result<std::uint64_t, Error> Reader::read_u64() {
    const Number n = TAMSEL_TRY(next_number("u64"));
    return to_unsigned<std::uint64_t>(*this, n, "u64");
}

Result<std::int64_t, Error> Reader::read_i64() {
    const Number n = TAMSEL_TRY(next_number("i64"));
    switch (n.form) {
        case Number::Form::U64:
            if (n.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return static_cast<std::int64_t>(n.u);
            return fail(invalid_value(detail::describe(n), "i64"));
        case Number::Form::I64: return n.i;
        case Number::Form::F64: break;
    }
    return fail(error(Code::InvalidType, fmt::format("invalid type: {}, expected i64", detail::describe(n))));
}

Result<float, Error> Reader::read_f32() {
    const Number n = TAMSEL_TRY(next_number("f32"));
    switch (n.form) {
        case Number::Form::U64: return static_cast<float>(n.u);
        case Number::Form::I64: return static_cast<float>(n.i);
        case Number::Form::F64: break;
    }
    return static_cast<float>(n.f);
}

Result<double, Error> Reader::read_f64() {
    const Number n = TAMSEL_TRY(next_number("f64"));
    return n.as_f64();
}

// ---------------------------------------------------------------------------------------------
// Containers

Result<void, Error> Reader::begin_array() {
    const Kind kind = TAMSEL_TRY(peek());
    if (kind != Kind::Array) return fail(invalid_type("a sequence"));
    if (m_held) {
        m_frames.push_back(Frame{m_next, 0});
        m_next = nullptr;
        return {};
    }
    if (--m_depth_left <= 0) return fail(fail_peek(Code::RecursionLimitExceeded));
    ++m_cur;
    m_first = true;
    return {};
}

Result<bool, Error> Reader::next_item() {
    if (m_held) {
        assert(!m_frames.empty() && "next_item() outside an array");
        Frame& frame = m_frames.back();
        if (frame.next < frame.container->items().size()) {
            m_next = &frame.container->items()[frame.next++];
            return true;
        }
        m_frames.pop_back();
        return false;
    }
    if (!skip_whitespace()) return fail(fail_peek(Code::EofWhileParsingList));
    if (*m_cur == ']') {
        ++m_cur;
        ++m_depth_left;
        m_first = false;
        return false;
    }
    if (!m_first) {
        if (*m_cur != ',') return fail(fail_peek(Code::ExpectedListCommaOrEnd));
        ++m_cur;
        if (!skip_whitespace()) return fail(fail_peek(Code::EofWhileParsingValue));
        if (*m_cur == ']') return fail(fail_peek(Code::TrailingComma));
    }
    m_first = false;
    return true;
}

Result<void, Error> Reader::end_array() {
    if (m_held) {
        assert(!m_frames.empty() && "end_array() outside an array");
        const Frame frame = m_frames.back();
        m_frames.pop_back();
        if (frame.next < frame.container->items().size()) return fail(syntax(Code::TrailingCharacters, nullptr));
        return {};
    }
    if (!skip_whitespace()) return fail(fail_peek(Code::EofWhileParsingList));
    if (*m_cur == ']') {
        ++m_cur;
        ++m_depth_left;
        m_first = false;
        return {};
    }
    if (*m_cur == ',') {
        ++m_cur;
        if (skip_whitespace() && *m_cur == ']') return fail(fail_peek(Code::TrailingComma));
    }
    return fail(fail_peek(Code::TrailingCharacters));
}

Result<void, Error> Reader::begin_object() {
    const Kind kind = TAMSEL_TRY(peek());
    if (kind != Kind::Object) return fail(invalid_type("a map"));
    if (m_held) {
        m_frames.push_back(Frame{m_next, 0});
        m_next = nullptr;
        return {};
    }
    if (--m_depth_left <= 0) return fail(fail_peek(Code::RecursionLimitExceeded));
    ++m_cur;
    m_first = true;
    return {};
}

Result<std::optional<std::string_view>, Error> Reader::next_member() {
    if (m_held) {
        assert(!m_frames.empty() && "next_member() outside an object");
        Frame& frame = m_frames.back();
        if (frame.next < frame.container->members().size()) {
            const Member& member = frame.container->members()[frame.next++];
            m_next = &member.value;
            return std::optional<std::string_view>(member.name);
        }
        m_frames.pop_back();
        return std::optional<std::string_view>();
    }
    if (!skip_whitespace()) return fail(fail_peek(Code::EofWhileParsingObject));
    if (*m_cur == '}') {
        ++m_cur;
        ++m_depth_left;
        m_first = false;
        return std::optional<std::string_view>();
    }
    if (!m_first) {
        if (*m_cur != ',') return fail(fail_peek(Code::ExpectedObjectCommaOrEnd));
        ++m_cur;
        if (!skip_whitespace()) return fail(fail_peek(Code::EofWhileParsingValue));
    }
    m_first = false;
    if (*m_cur == '}') return fail(fail_peek(Code::TrailingComma));
    if (*m_cur != '"') return fail(fail_peek(Code::KeyMustBeAString));
    ++m_cur;
    const std::string_view key = TAMSEL_TRY(parse_string<true>());
    m_colon = true;
    return std::optional<std::string_view>(key);
}

// Iterative, so that any nesting is passed over with a small stack of open brackets and no
// recursion; the nesting budget is not touched.
Result<void, Error> Reader::skip() {
    if (m_held) {
        if (m_next == nullptr) return fail(error(Code::Custom, "no value to read"));
        m_next = nullptr;
        return {};
    }
    if (m_colon) TAMSEL_TRY(take_colon());
    std::string open;  // the brackets enclosing the current one
    for (;;) {
        if (!skip_whitespace()) return fail(fail_peek(Code::EofWhileParsingValue));
        char frame = 0;
        switch (*m_cur) {
            case 'n': ++m_cur; TAMSEL_TRY(parse_ident("ull")); break;
            case 't': ++m_cur; TAMSEL_TRY(parse_ident("rue")); break;
            case 'f': ++m_cur; TAMSEL_TRY(parse_ident("alse")); break;
            case '"': ++m_cur; TAMSEL_TRY(parse_string<false>()); break;
            case '[':
            case '{': frame = *m_cur++; break;
            default:
                if (*m_cur != '-' && !is_digit(*m_cur)) return fail(fail_peek(Code::ExpectedValue));
                TAMSEL_TRY(skip_number());
        }
        bool accept_comma = false;
        if (frame == 0) {
            if (open.empty()) return {};
            frame = open.back();
            open.pop_back();
            accept_comma = true;
        }
        for (;;) {
            if (!skip_whitespace())
                return fail(fail_peek(frame == '[' ? Code::EofWhileParsingList : Code::EofWhileParsingObject));
            const char c = *m_cur;
            if (c == ',' && accept_comma) {
                ++m_cur;
                break;
            }
            if ((c == ']' && frame == '[') || (c == '}' && frame == '{')) {
                ++m_cur;
                if (open.empty()) return {};
                frame = open.back();
                open.pop_back();
                accept_comma = true;
                continue;
            }
            if (accept_comma)
                return fail(fail_peek(frame == '[' ? Code::ExpectedListCommaOrEnd : Code::ExpectedObjectCommaOrEnd));
            break;
        }
        if (frame == '{') {
            if (!skip_whitespace()) return fail(fail_peek(Code::EofWhileParsingObject));
            if (*m_cur != '"') return fail(fail_peek(Code::KeyMustBeAString));
            ++m_cur;
            TAMSEL_TRY(parse_string<false>());
            if (!skip_whitespace()) return fail(fail_peek(Code::EofWhileParsingObject));
            if (*m_cur != ':') return fail(fail_peek(Code::ExpectedColon));
            ++m_cur;
        }
        open.push_back(frame);
    }
}

Result<void, Error> Reader::finish() {
    if (m_held) return {};
    if (skip_whitespace()) return fail(fail_peek(Code::TrailingCharacters));
    return {};
}

Result<Value, Error> Reader::read_value() {
    if (m_held) {
        if (m_next == nullptr) return fail(error(Code::Custom, "no value to read"));
        Value copy = *m_next;
        m_next = nullptr;
        return copy;
    }
    return build_value();
}

}  // namespace tamsel::json

namespace tamsel::json {

Result<void, Error> ReaderAccess::close_word_object(Reader& reader) {
    if (reader.m_held) {
        const Reader::Frame frame = reader.m_frames.back();
        reader.m_frames.pop_back();
        if (frame.next < frame.container->members().size())
            return fail(reader.error(Code::InvalidValue, "invalid value: map, expected map with a single key"));
        return {};
    }
    if (!reader.skip_whitespace()) return fail(reader.fail_here(Code::EofWhileParsingObject));
    if (*reader.m_cur != '}') return fail(reader.fail_here(Code::ExpectedValue));
    ++reader.m_cur;
    ++reader.m_depth_left;
    reader.m_first = false;
    return {};
}

}  // namespace tamsel::json
