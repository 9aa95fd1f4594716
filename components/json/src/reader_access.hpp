#pragma once
// The library's own access to reader internals, for failures whose position or closing rules
// differ from the public calls.

#include "tamsel/core/result.hpp"
#include "tamsel/json/error.hpp"
#include "tamsel/json/reader.hpp"

namespace tamsel::json {

struct ReaderAccess {
    // Where a failure about a member name stands: after the name and the whitespace behind it.
    static Position after_name(const Reader& reader) { return reader.position_after_whitespace(); }

    // Closes `{"word":null}` after its one member: `}` must follow (else "expected value"; held
    // content with more members: "invalid value").
    static Result<void, Error> close_word_object(Reader& reader);

    // "integer `…`" or "floating point `…`" for the number just read, with the digits as written
    // where the number is wider than 64 bits.
    static std::string describe_number(const Reader& reader, const Number& n) { return reader.describe_number(n); }
};

}  // namespace tamsel::json
