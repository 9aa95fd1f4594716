/*
 * Turns error codes into text in two ways and formats a whole error for people to read.
 * to_string(Code) gives a name for each listed code, while syntax_text() gives the sentence for
 * faults of the JSON text itself, which Reader::syntax() copies into Error::message. Codes whose
 * message depends on the value found have no fixed sentence here; Reader::error() takes their
 * message from its caller. to_string(Error) only joins the stored message and position, so it
 * works alike for both sorts.
 */
#include "tamsel/json/error.hpp"

#include <fmt/format.h>

namespace tamsel::json {

// The views point at string literals and stay valid for the life of the program. The switch has no
// default label, so a compiler that warns about unhandled enumerators can point out a new Code
// that lacks a name.
std::string_view to_string(Code code) {
    switch (code) {
        case Code::EofWhileParsingList: return "eof_while_parsing_list";
        case Code::EofWhileParsingObject: return "eof_while_parsing_object";
        case Code::EofWhileParsingString: return "eof_while_parsing_string";
        case Code::EofWhileParsingValue: return "eof_while_parsing_value";
        case Code::ExpectedColon: return "expected_colon";
        case Code::ExpectedListCommaOrEnd: return "expected_list_comma_or_end";
        case Code::ExpectedObjectCommaOrEnd: return "expected_object_comma_or_end";
        case Code::ExpectedIdent: return "expected_ident";
        case Code::ExpectedValue: return "expected_value";
        case Code::ExpectedDoubleQuote: return "expected_double_quote";
        case Code::InvalidEscape: return "invalid_escape";
        case Code::InvalidNumber: return "invalid_number";
        case Code::NumberOutOfRange: return "number_out_of_range";
        case Code::InvalidUnicodeCodePoint: return "invalid_unicode_code_point";
        case Code::ControlCharacter: return "control_character";
        case Code::KeyMustBeAString: return "key_must_be_a_string";
        case Code::LoneLeadingSurrogate: return "lone_leading_surrogate";
        case Code::TrailingComma: return "trailing_comma";
        case Code::TrailingCharacters: return "trailing_characters";
        case Code::UnexpectedEndOfHexEscape: return "unexpected_end_of_hex_escape";
        case Code::RecursionLimitExceeded: return "recursion_limit_exceeded";
        case Code::InvalidType: return "invalid_type";
        case Code::InvalidValue: return "invalid_value";
        case Code::InvalidLength: return "invalid_length";
        case Code::UnknownVariant: return "unknown_variant";
        case Code::UnknownField: return "unknown_field";
        case Code::MissingField: return "missing_field";
        case Code::DuplicateField: return "duplicate_field";
        case Code::Custom: return "custom";
    }
    // Reached only when the value matches none of the cases above, for example an integer cast to
    // Code.
    return "custom";
}

std::string_view syntax_text(Code code) {
    switch (code) {
        case Code::EofWhileParsingList: return "EOF while parsing a list";
        case Code::EofWhileParsingObject: return "EOF while parsing an object";
        case Code::EofWhileParsingString: return "EOF while parsing a string";
        case Code::EofWhileParsingValue: return "EOF while parsing a value";
        case Code::ExpectedColon: return "expected `:`";
        case Code::ExpectedListCommaOrEnd: return "expected `,` or `]`";
        case Code::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
        case Code::ExpectedIdent: return "expected ident";
        case Code::ExpectedValue: return "expected value";
        case Code::ExpectedDoubleQuote: return "expected `\"`";
        case Code::InvalidEscape: return "invalid escape";
        case Code::InvalidNumber: return "invalid number";
        case Code::NumberOutOfRange: return "number out of range";
        case Code::InvalidUnicodeCodePoint: return "invalid unicode code point";
        case Code::ControlCharacter: return "control character (\\u0000-\\u001F) found while parsing a string";
        case Code::KeyMustBeAString: return "key must be a string";
        case Code::LoneLeadingSurrogate: return "lone leading surrogate in hex escape";
        case Code::TrailingComma: return "trailing comma";
        case Code::TrailingCharacters: return "trailing characters";
        case Code::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
        case Code::RecursionLimitExceeded: return "recursion limit exceeded";
        // InvalidType, MissingField, Custom and the other data codes land here and give an empty
        // view. A new syntax code without a case would do the same, and Reader::syntax() would
        // then build an error with an empty message.
        default: return {};
    }
}

std::string to_string(const Error& error) {
    return fmt::format("{} at line {} column {}", error.message, error.position.line, error.position.column);
}

}  // namespace tamsel::json
