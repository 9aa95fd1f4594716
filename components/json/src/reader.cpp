/*
 * Reads typed values from one of two sources: JSON text walked by m_cur, or a Value tree already
 * in memory; m_held tells which. Scalar reads call peek() to check the kind, then consume the
 * value, and on a mismatch let invalid_type() describe what was there. Containers are opened by
 * begin_array() or begin_object() and stepped through by next_item() or next_member(), and each
 * child must be read or skipped before the next step. On text the state between calls is m_first,
 * m_colon and m_depth_left; on a tree it is m_next and the stack m_frames. finish() comes last and
 * rejects leftover text.
 */
#include "tamsel/json/reader.hpp"

#include <fmt/format.h>

#include <cassert>
#include <limits>

#include "describe.hpp"
#include "tamsel/core/escape.hpp"
#include "reader_inline.hpp"
#include "reader_access.hpp"
#include "tamsel/json/value.hpp"

namespace tamsel::json {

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

// Integers above 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
double Number::as_f64() const {
    switch (form) {
        case Form::U64: return static_cast<double>(u);
        case Form::I64: return static_cast<double>(i);
        case Form::F64: return f;
    }
    return f;
}

// Only pointers into the text are kept, so it must outlive the reader and the string views that
// point into it.
Reader::Reader(std::string_view text, int depth_budget)
    : m_begin(text.data()),
      m_cur(text.data()),
      m_end(text.data() + text.size()),
      m_line_start(text.data()),
      m_depth_left(depth_budget) {}

// Keeps the address of held, which must outlive the reader. Having no text to count lines in, the
// reader reports the given position for its errors.
Reader::Reader(const Value& held, Position at, Dialect dialect)
    : m_dialect(dialect), m_held(true), m_next(&held), m_at(at) {}

// Describes the value by actually reading it, so a scalar is consumed. On text, a fault inside
// that scalar is returned instead of the type error: asking for a bool at an unclosed string
// yields the end-of-input error.
Error Reader::invalid_type(std::string_view expected) {
    std::string found;
    if (m_held) {
        if (m_next == nullptr) return error(Code::Custom, "no value to read");
        const Value& v = *m_next;
        switch (v.kind()) {
            case Kind::Null: found = "null"; break;
            case Kind::Bool: found = v.as_bool() ? "boolean `true`" : "boolean `false`"; break;
            case Kind::Number: found = detail::describe(v.as_number()); break;
            case Kind::String: found = "string " + core::debug_quoted(v.as_string()); break;
            case Kind::Array: found = "sequence"; break;
            case Kind::Object: found = "map"; break;
        }
        // Arrays and objects stay pending, matching the text side, where the opening bracket is
        // not consumed either.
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
                found = "string " + core::debug_quoted(*s);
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
// Values

Result<Kind, Error> Reader::peek() {
    if (m_held) {
        // m_next is null once the current value has been taken and until next_item() or
        // next_member() supplies another.
        if (m_next == nullptr) return fail(error(Code::Custom, "no value to read"));
        return m_next->kind();
    }
    const char c = TAMSEL_TRY(value_byte());
    // The first byte alone decides, so "tru" is reported as Bool here and its spelling fails only
    // when the value is read.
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

// On text the view may lie in m_scratch if the string had an escape. Copy it before reading
// further, since a later string or member name with an escape overwrites it.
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

// The expected word is used only in the message for a value that is not a number; range checks are
// left to the typed readers.
Result<Number, Error> Reader::next_number(std::string_view expected) {
    const Kind kind = TAMSEL_TRY(peek());
    if (kind != Kind::Number) return fail(invalid_type(expected));
    if (m_held) {
        const Number n = m_next->as_number();
        m_next = nullptr;
        // A number from a tree has no source digits, and the empty view makes describe_number()
        // fall back to the stored value.
        m_number_text = {};
        return n;
    }
    return parse_number();
}

std::string Reader::describe_number(const Number& n) const {
    // The digits belong to the latest parsed number, so call this before another one is read. For
    // 18446744073709551616 they print exactly what was written rather than a rounded double.
    if (n.wide_integer && !m_number_text.empty()) return fmt::format("integer `{}`", m_number_text);
    return detail::describe(n);
}

namespace {

// Tells two failures apart: an integer that does not fit is an invalid value, while a float is an
// invalid type even when it is whole. For u8, 300 gives the first and 1.0 the second.
template <class U>
Result<U, Error> to_unsigned(Reader& reader, const Number& n, std::string_view name) {
    switch (n.form) {
        case Number::Form::U64:
            if (n.u <= std::numeric_limits<U>::max()) return static_cast<U>(n.u);
            break;
        // parse_number() uses this form for negative integers only, and those fit no unsigned
        // type.
        case Number::Form::I64: break;
        case Number::Form::F64:
            // A wide integer is stored as a double but is still an integer in the input, so it is
            // reported as out of range and not as a float.
            if (n.wide_integer) break;
            return fail(reader.error(Code::InvalidType,
                                     fmt::format("invalid type: {}, expected {}", detail::describe(n), name)));
    }
    return fail(reader.invalid_value(ReaderAccess::describe_number(reader, n), name));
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

Result<std::int32_t, Error> Reader::read_i32() {
    const Number n = TAMSEL_TRY(next_number("i32"));
    switch (n.form) {
        case Number::Form::U64:
            // The limit is widened to 64 bits before comparing, so 2147483648 is refused rather
            // than cut down by the cast.
            if (n.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
                return static_cast<std::int32_t>(n.u);
            return fail(invalid_value(detail::describe(n), "i32"));
        case Number::Form::I64:
            // Only the lower bound is tested. This relies on the form holding negative integers,
            // as parse_number() produces it.
            if (n.i >= std::numeric_limits<std::int32_t>::min()) return static_cast<std::int32_t>(n.i);
            return fail(invalid_value(detail::describe(n), "i32"));
        case Number::Form::F64:
            if (n.wide_integer) return fail(invalid_value(describe_number(n), "i32"));
            break;
    }
    return fail(error(Code::InvalidType, fmt::format("invalid type: {}, expected i32", detail::describe(n))));
}

Result<std::int64_t, Error> Reader::read_i64() {
    const Number n = TAMSEL_TRY(next_number("i64"));
    switch (n.form) {
        case Number::Form::U64:
            if (n.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return static_cast<std::int64_t>(n.u);
            return fail(invalid_value(detail::describe(n), "i64"));
        case Number::Form::I64: return n.i;
        case Number::Form::F64:
            if (n.wide_integer) return fail(invalid_value(describe_number(n), "i64"));
            break;
    }
    return fail(error(Code::InvalidType, fmt::format("invalid type: {}, expected i64", detail::describe(n))));
}

Result<float, Error> Reader::read_f32() {
    const Number n = TAMSEL_TRY(next_number("f32"));
    switch (n.form) {
        // Converts straight from the 64-bit integer, which rounds once; going through as_f64()
        // could round twice.
        case Number::Form::U64: return static_cast<float>(n.u);
        case Number::Form::I64: return static_cast<float>(n.i);
        case Number::Form::F64: break;
    }
    return static_cast<float>(n.f);
}

Result<double, Error> Reader::read_f64() {
    // Every form is accepted, wide integers included, since their nearest double is already
    // stored.
    const Number n = TAMSEL_TRY(next_number("f64"));
    return n.as_f64();
}

// ---------------------------------------------------------------------------------------------
// Containers

Result<void, Error> Reader::begin_container(Kind wanted, std::string_view expected) {
    const Kind kind = TAMSEL_TRY(peek());
    if (kind != wanted) return fail(invalid_type(expected));
    if (m_held) {
        // The frame remembers the container and the index of its next child. m_next is then
        // emptied, so a read before next_item() or next_member() fails with "no value to read".
        m_frames.push_back(Frame{m_next, 0});
        m_next = nullptr;
        return {};
    }
    // The budget drops by one for each open container and must stay above zero, so a budget of 3
    // admits two levels and fails on the third. Trees are not charged.
    if (--m_depth_left <= 0) return fail(fail_peek(Code::RecursionLimitExceeded));
    ++m_cur;
    m_first = true;
    return {};
}

Result<void, Error> Reader::begin_array() { return begin_container(Kind::Array, "a sequence"); }

Result<bool, Error> Reader::next_item() {
    if (m_held) {
        assert(!m_frames.empty() && "next_item() outside an array");
        Frame& frame = m_frames.back();
        if (frame.next < frame.container->items().size()) {
            m_next = &frame.container->items()[frame.next++];
            return true;
        }
        // The frame is gone once false is returned, and on text the bracket has been consumed, so
        // end_array() must not follow: it would act on the enclosing container.
        m_frames.pop_back();
        return false;
    }
    if (!skip_whitespace()) return fail(fail_peek(Code::EofWhileParsingList));
    if (*m_cur == ']') {
        ++m_cur;
        ++m_depth_left;
        // One flag serves all levels. The array just closed was itself an item of its parent, so
        // the parent must see a comma before its next item.
        m_first = false;
        return false;
    }
    if (!m_first) {
        if (*m_cur != ',') return fail(fail_peek(Code::ExpectedListCommaOrEnd));
        ++m_cur;
        if (!skip_whitespace()) return fail(fail_peek(Code::EofWhileParsingValue));
        // The closing bracket was handled above for an array without a comma, so meeting one here
        // means a comma with nothing after it.
        if (*m_cur == ']') return fail(fail_peek(Code::TrailingComma));
    }
    m_first = false;
    return true;
}

// For callers that stop after a known number of items and have not seen next_item() return false.
// It demands the closing bracket and fails if items remain.
Result<void, Error> Reader::end_array() {
    if (m_held) {
        assert(!m_frames.empty() && "end_array() outside an array");
        const Frame frame = m_frames.back();
        m_frames.pop_back();
        // The null pointer is never used: syntax() takes the stored position when the reader holds
        // a tree.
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
        // Steps over the comma to tell "[1,]", a trailing comma, from "[1,2]", which is one item
        // too many and is reported at the 2.
        ++m_cur;
        if (skip_whitespace() && *m_cur == ']') return fail(fail_peek(Code::TrailingComma));
    }
    return fail(fail_peek(Code::TrailingCharacters));
}

Result<void, Error> Reader::begin_object() { return begin_container(Kind::Object, "a map"); }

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
    // An empty object has already returned above, so a brace can be met here only after a comma.
    if (*m_cur == '}') return fail(fail_peek(Code::TrailingComma));
    if (*m_cur != '"') return fail(fail_peek(Code::KeyMustBeAString));
    ++m_cur;
    const std::string_view key = TAMSEL_TRY(parse_string<true>());
    // The colon is left in the text and only marked as pending, so in {"a" 1} the name is returned
    // and the missing colon fails later. This also leaves a name held in m_scratch intact until
    // the value is read.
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
    // This path looks at the text directly and not through peek(), so a pending colon has to be
    // taken here.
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
        // False just after an opening bracket, where a first item or the closing bracket may come;
        // true after a finished value, where only a comma or the closing bracket may. In "[1,{}]"
        // the 1 pops '[' and sets it, the comma pushes '[' back, the empty object closes and pops
        // '[' again, and the last bracket finds the stack empty and returns.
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
            // The comma only leads on to the next value, so "[1,]" fails at the bracket as an
            // expected value, not as a trailing comma as in next_item().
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
        // The name and colon are consumed here, so the top of the outer loop finds a value in both
        // kinds of container.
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
    // skip_whitespace() returning true means that a byte is left after the outermost value.
    if (skip_whitespace()) return fail(fail_peek(Code::TrailingCharacters));
    return {};
}

Result<Value, Error> Reader::read_value(Duplicates duplicates) {
    if (m_held) {
        if (m_next == nullptr) return fail(error(Code::Custom, "no value to read"));
        // The tree is copied as it stands; the duplicates setting matters only when a value is
        // built from text.
        Value copy = *m_next;
        m_next = nullptr;
        return copy;
    }
    return build_value(duplicates);
}

}  // namespace tamsel::json

namespace tamsel::json {

// Closes an object that must have no further members, in place of a next_member() call that
// returns nothing. A comma is refused like any other byte, so a second member fails here as an
// expected value.
Result<void, Error> ReaderAccess::close_word_object(Reader& reader) {
    if (reader.m_held) {
        const Reader::Frame frame = reader.m_frames.back();
        // Popped before the check, so the enclosing container is on top again even when this
        // fails.
        reader.m_frames.pop_back();
        if (frame.next < frame.container->members().size())
            return fail(reader.error(Code::InvalidValue, "invalid value: map, expected map with a single key"));
        return {};
    }
    if (!reader.skip_whitespace()) return fail(reader.fail_here(Code::EofWhileParsingObject));
    if (*reader.m_cur != '}') return fail(reader.fail_here(Code::ExpectedValue));
    ++reader.m_cur;
    // The same bookkeeping as at the closing brace in next_member(): the level is given back and
    // the parent expects a comma next.
    ++reader.m_depth_left;
    reader.m_first = false;
    return {};
}

}  // namespace tamsel::json
