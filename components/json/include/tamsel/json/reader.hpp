#pragma once
// A strict pull reader over a borrowed byte buffer (nothing is copied; the text must outlive the
// reader). It reads exactly one JSON text (RFC 8259) in UTF-8 and refuses everything else with
// a positioned `Error` whose text is fixed (see error.hpp).
//
//     json::Reader r(text);
//     TAMSEL_TRY(r.begin_object());
//     while (auto key = TAMSEL_TRY(r.next_member())) {
//         if (*key == "count") count = TAMSEL_TRY(r.read_u32());
//         else TAMSEL_TRY(r.skip());
//     }
//     TAMSEL_TRY(r.finish());
//
// Nesting: every array or object opened through begin_array/begin_object takes one from a budget
// (128 by default) and gives it back when closed; opening one with only one left fails with
// "recursion limit exceeded", so at most 127 levels are open at once. skip() passes over any
// well-formed value without building it and without counting its nesting (it is iterative).
//
// A reader can also walk a parsed `Value` (held-back content, see value.hpp); it then behaves the
// same way, and every failure carries the position given at construction.
//
// Most typed reading goes through schema.hpp; this is the layer under it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/json/error.hpp"

namespace tamsel::json {

class Value;

inline constexpr int kDepthBudget = 128;

// The JSON kind of a value.
enum class Kind : std::uint8_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };
std::string_view to_string(Kind kind);

// A number as it was read: a non-negative integer (U64), a negative integer (I64) or anything
// else (F64: a fraction, an exponent, "-0", or an integer beyond 64 bits).
struct Number {
    enum class Form : std::uint8_t { U64 = 0, I64 = 1, F64 = 2 };
    Form form = Form::U64;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0.0;
    // F64 only: written as an integer but too wide for 64 bits, so an integer member refuses it as
    // out of range ("invalid value") rather than as a float. How the number was written is no part
    // of its value, so equality leaves it out.
    bool wide_integer = false;
    bool operator==(const Number& other) const {
        return form == other.form && u == other.u && i == other.i && f == other.f;
    }

    static Number of_u64(std::uint64_t v) { return {Form::U64, v, 0, 0.0}; }
    static Number of_i64(std::int64_t v) { return {Form::I64, 0, v, 0.0}; }
    static Number of_f64(double v) { return {Form::F64, 0, 0, v}; }
    static Number of_wide_integer(double v) { return {Form::F64, 0, 0, v, true}; }
    double as_f64() const;
};

// Two families of documents differ in how a few failures are worded. `Identifiers` (the default):
// a word that is neither a string nor an object is "invalid type: {}, expected variant identifier",
// the value of a one-member word object "expected unit", and a member given twice is placed after
// the whitespace behind its name. `Variants` words them as the unit variants of an enumeration:
// "expected string or map", "expected unit variant", "invalid value: map with 0 entries" or "map with
// more than one entry, expected map with a single key", and a member given twice is placed where its
// name ends.
enum class Dialect : std::uint8_t { Identifiers = 0, Variants = 1 };

// What a value tree does with a member name given twice in one object: refuse it ("duplicate
// field `{}`"), or keep the last occurrence's value in the first occurrence's place.
enum class Duplicates : std::uint8_t { Refuse = 0, LastWins = 1 };

// Which lexical rule a failed string or number broke and the byte offset where that stands (an
// escape's backslash, the first digit of a short \u escape, the first bytes that are not UTF-8 even
// where a later fault in the same string is the one reported). Finer than the codes, for callers that
// word and place faults their own way; json's own texts and positions do not use it.
enum class Rule : std::uint8_t {
    None = 0,
    StringNotClosed,
    ControlCharacter,
    InvalidUtf8,
    UnknownEscape,
    HexDigits,
    LoneSurrogate,
    NumberDigits,    // no digit where a number starts (after '-')
    FractionDigits,  // none after '.'
    ExponentDigits,  // none after 'e' and its sign
    LeadingZero,     // a digit directly after a leading '0'
};
struct Fault {
    Rule rule = Rule::None;
    std::size_t offset = 0;
};

class Reader {
public:
    explicit Reader(std::string_view text, int depth_budget = kDepthBudget);
    Reader(std::string_view text, Dialect dialect) : Reader(text) { m_dialect = dialect; }
    // Walks `held`; every failure carries `at`.
    Reader(const Value& held, Position at, Dialect dialect = Dialect::Identifiers);

    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The kind of the next value, after whitespace. Fails at the end of the input ("EOF while
    // parsing a value") or at a byte that starts no value ("expected value").
    Result<Kind, Error> peek();

    Result<void, Error> read_null();
    Result<bool, Error> read_bool();
    // The decoded string; the view stays valid until the next call on this reader.
    Result<std::string_view, Error> read_string();
    Result<Number, Error> read_number();

    // Numbers as a member of that width reads them: any other JSON type is "invalid type", a
    // fraction or exponent is no integer ("invalid type: floating point `1.0`, expected u32"),
    // a negative or too large integer is "invalid value". f32 and f64 take any number.
    Result<std::uint8_t, Error> read_u8();
    Result<std::uint16_t, Error> read_u16();
    Result<std::uint32_t, Error> read_u32();
    Result<std::uint64_t, Error> read_u64();
    Result<std::int32_t, Error> read_i32();
    Result<std::int64_t, Error> read_i64();
    Result<float, Error> read_f32();
    Result<double, Error> read_f64();

    // Arrays: begin_array(), then next_item() before each item (true: read or skip one value;
    // false: the array is closed). end_array() closes an array early and refuses further items
    // ("trailing characters"), as a fixed-length reading does.
    Result<void, Error> begin_array();
    Result<bool, Error> next_item();
    Result<void, Error> end_array();

    // Objects: begin_object(), then next_member() gives each member's name (valid until the next
    // call) and the reader stands at its value, which must be read or skipped; nullopt: closed.
    Result<void, Error> begin_object();
    Result<std::optional<std::string_view>, Error> next_member();

    // Passes over the next value, whatever its nesting, checking that it is well-formed.
    Result<void, Error> skip();

    // Reads the next value into a tree (nesting counted; duplicate member names refused unless
    // `duplicates` says otherwise).
    Result<Value, Error> read_value(Duplicates duplicates = Duplicates::Refuse);

    // After the document: only whitespace may follow ("trailing characters").
    Result<void, Error> finish();

    // Where the reader stands now.
    Position position() const;
    // Byte offset into the text (0 for a reader over a Value).
    std::size_t offset() const;
    bool reads_held_content() const { return m_held; }
    // Set by the last failure a string or number gave.
    const Fault& fault() const { return m_fault; }
    Dialect dialect() const { return m_dialect; }

    // Failures made at the reader's position, for conversions that callers do themselves.
    Error error(Code code, std::string message) const;
    // "invalid type: {what was found}, expected {expected}". Consumes the offending scalar first
    // (the failure then stands after it), as the reader's own typed reads do; it may instead
    // return the syntax failure found while consuming it.
    Error invalid_type(std::string_view expected);
    // "invalid value: {found}, expected {expected}"
    Error invalid_value(std::string_view found, std::string_view expected) const;

private:
    struct Frame {
        const Value* container;
        std::size_t next;
    };

    template <bool Build>
    Result<std::string_view, Error> parse_string();
    Result<Number, Error> parse_number();
    Result<void, Error> skip_number();
    Result<void, Error> parse_ident(const char* rest);
    Result<void, Error> take_colon();
    Result<char, Error> value_byte();
    Result<Number, Error> next_number(std::string_view expected);
    Result<void, Error> begin_container(Kind wanted, std::string_view expected);
    Result<Value, Error> build_value(Duplicates duplicates);
    bool skip_whitespace();
    Position position_of(const char* p) const;
    Position position_after_whitespace() const;
    Error syntax(Code code, const char* at) const;
    Error fail_here(Code code) const;
    Error fail_peek(Code code) const;
    Error lexical(Code code, Rule rule, const char* at, bool peek = false);
    std::string describe_number(const Number& n) const;

    // text
    const char* m_begin = nullptr;
    const char* m_cur = nullptr;
    const char* m_end = nullptr;
    const char* m_line_start = nullptr;
    std::uint64_t m_line = 1;
    int m_depth_left = kDepthBudget;
    bool m_first = false;  // directly after '[' or '{'
    bool m_colon = false;  // a member name was read; its ':' is still to come
    std::string m_scratch;
    std::string_view m_number_text;  // the last number read from the text, for failure texts
    Dialect m_dialect = Dialect::Identifiers;
    Fault m_fault;

    // held content
    bool m_held = false;
    const Value* m_next = nullptr;
    std::vector<Frame> m_frames;
    Position m_at;

    friend struct ReaderAccess;
};

}  // namespace tamsel::json
