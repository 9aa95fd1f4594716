#pragma once
// The one failure of JSON reading: a stable code, the exact message text and the place in the
// text at which the reader stood. `to_string(error)` gives "{message} at line {line} column {column}".

#include <cstdint>
#include <string>
#include <string_view>

namespace tamsel::json {

// Numbers are stable; new codes are appended.
enum class Code : std::uint8_t {
    EofWhileParsingList = 1,     // "EOF while parsing a list"
    EofWhileParsingObject = 2,   // "EOF while parsing an object"
    EofWhileParsingString = 3,   // "EOF while parsing a string"
    EofWhileParsingValue = 4,    // "EOF while parsing a value"
    ExpectedColon = 5,           // "expected `:`"
    ExpectedListCommaOrEnd = 6,  // "expected `,` or `]`"
    ExpectedObjectCommaOrEnd = 7,  // "expected `,` or `}`"
    ExpectedIdent = 8,           // "expected ident"
    ExpectedValue = 9,           // "expected value"
    ExpectedDoubleQuote = 10,    // "expected `\"`"
    InvalidEscape = 11,          // "invalid escape"
    InvalidNumber = 12,          // "invalid number"
    NumberOutOfRange = 13,       // "number out of range"
    InvalidUnicodeCodePoint = 14,  // "invalid unicode code point"
    ControlCharacter = 15,       // "control character (\u0000-\u001F) found while parsing a string"
    KeyMustBeAString = 16,       // "key must be a string"
    LoneLeadingSurrogate = 17,   // "lone leading surrogate in hex escape"
    TrailingComma = 18,          // "trailing comma"
    TrailingCharacters = 19,     // "trailing characters"
    UnexpectedEndOfHexEscape = 20,  // "unexpected end of hex escape"
    RecursionLimitExceeded = 21,  // "recursion limit exceeded"
    // Conversion failures: the value was well-formed but does not fit the declared type.
    InvalidType = 40,     // "invalid type: {found}, expected {expected}"
    InvalidValue = 41,    // "invalid value: {found}, expected {expected}"
    InvalidLength = 42,   // "invalid length {n}, expected {expected}"
    UnknownVariant = 43,  // "unknown variant `{word}`, expected {words}"
    UnknownField = 44,    // "unknown field `{name}`, expected {names}"
    MissingField = 45,    // "missing field `{name}`"
    DuplicateField = 46,  // "duplicate field `{name}`"
    Custom = 47,          // a document's own message
};

// The stable word of a code ("eof_while_parsing_list", "invalid_type", ...).
std::string_view to_string(Code code);

// The fixed message text of a syntax code; empty for the conversion codes, whose texts carry values.
std::string_view syntax_text(Code code);

// line counts from 1; column is the number of bytes of that line before the point where the reader
// stood (a failure at an unexpected byte counts that byte).
struct Position {
    std::uint64_t line = 1;
    std::uint64_t column = 0;
    bool operator==(const Position&) const = default;
};

struct Error {
    Code code = Code::Custom;
    std::string message;  // exact text, without the position
    Position position;
    bool operator==(const Error&) const = default;
};

// "{message} at line {line} column {column}"
std::string to_string(const Error& error);

}  // namespace tamsel::json
