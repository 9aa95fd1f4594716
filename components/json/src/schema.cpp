/*
 * Reads one word of a fixed table and returns its index, and builds the errors that typed reading
 * reports about variants, fields and lengths. The reader's dialect picks one of two grammars for
 * the word; both take a plain string, or an object whose one member is the word with a null value.
 * A word outside the table becomes an error before an index gets out, so a returned index is below
 * the table's size.
 */
#include "tamsel/json/schema.hpp"

#include <fmt/format.h>

#include "describe.hpp"
#include "reader_access.hpp"

namespace tamsel::json::detail {
namespace {

Error unknown_variant(const Reader& reader, std::string_view word, std::span<const std::string_view> names) {
    if (names.empty())
        return reader.error(Code::UnknownVariant, fmt::format("unknown variant `{}`, there are no variants", word));
    return reader.error(Code::UnknownVariant, core::unknown_variant(word, names));
}

// Returns names.size() when nothing matches, so callers must compare against it before using the
// result as an index. If a name occurs twice, the first one wins; an empty table gives 0, which
// equals its size and so still means no match.
std::size_t index_of(std::string_view word, std::span<const std::string_view> names) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == word) return i;
    return names.size();
}

// The word as a string, which both dialects read alike.
Result<std::size_t, Error> read_word_string(Reader& reader, std::span<const std::string_view> names) {
    const std::string_view word = TAMSEL_TRY(reader.read_string());
    const std::size_t index = index_of(word, names);
    if (index == names.size()) return fail(unknown_variant(reader, word, names));
    return index;
}

// The word as the unit variant of an enumeration: a string, or an object whose one member is the
// word with the value null (or, in held-back content, an empty object).
Result<std::size_t, Error> read_variant_index(Reader& reader, std::span<const std::string_view> names) {
    const Kind kind = TAMSEL_TRY(reader.peek());
    if (kind == Kind::String) return read_word_string(reader, names);
    if (kind != Kind::Object) return fail(reader.invalid_type("string or map"));
    TAMSEL_TRY(reader.begin_object());
    const std::optional<std::string_view> name = TAMSEL_TRY(reader.next_member());
    if (!name) return fail(reader.invalid_value("map with 0 entries", "map with a single key"));
    const std::size_t index = index_of(*name, names);
    if (index == names.size()) return fail(unknown_variant(reader, std::string(*name), names));
    const Kind value = TAMSEL_TRY(reader.peek());
    if (value == Kind::Null) {
        TAMSEL_TRY(reader.read_null());
    } else if (value == Kind::Object && reader.reads_held_content()) {
        TAMSEL_TRY(reader.begin_object());
        // The call does two jobs: on an empty object it steps past the closing brace, and on any
        // other it yields a name, which shows that the value is not a unit.
        if (TAMSEL_TRY(reader.next_member())) return fail(reader.invalid_type("unit variant"));
    } else {
        return fail(reader.invalid_type("unit variant"));
    }
    // Asks once more so that the closing brace is consumed and a second member is refused. Without
    // it the object would stay open and the next read would start inside it.
    if (TAMSEL_TRY(reader.next_member()))
        return fail(reader.invalid_value("map with more than one entry", "map with a single key"));
    return index;
}

}  // namespace

// Variants goes to read_variant_index; the rest is the other grammar, with the same order of steps
// (open, name, value, close) but its own failure texts.
Result<std::size_t, Error> read_word_index(Reader& reader, std::span<const std::string_view> names) {
    if (reader.dialect() == Dialect::Variants) return read_variant_index(reader, names);
    const Kind kind = TAMSEL_TRY(reader.peek());
    if (kind == Kind::String) return read_word_string(reader, names);
    if (kind != Kind::Object) return fail(reader.invalid_type("variant identifier"));

    TAMSEL_TRY(reader.begin_object());
    const std::optional<std::string_view> word = TAMSEL_TRY(reader.next_member());
    if (!word) {
        if (reader.reads_held_content())
            return fail(reader.error(Code::InvalidValue, "invalid value: map, expected map with a single key"));
        return fail(reader.error(Code::ExpectedValue, std::string(syntax_text(Code::ExpectedValue))));
    }
    const std::size_t index = index_of(*word, names);
    if (index == names.size()) return fail(unknown_variant(reader, *word, names));
    const Kind value = TAMSEL_TRY(reader.peek());
    if (value == Kind::Null) {
        TAMSEL_TRY(reader.read_null());
    } else if (value == Kind::Object && reader.reads_held_content()) {
        // Held-back content also takes an empty object for the unit value.
        TAMSEL_TRY(reader.begin_object());
        const std::optional<std::string_view> inner = TAMSEL_TRY(reader.next_member());
        if (inner) return fail(reader.invalid_type("unit"));
    } else {
        return fail(reader.invalid_type("unit"));
    }
    // Closing goes through ReaderAccess and not through next_member as in read_variant_index,
    // because a second member must fail here with other words.
    TAMSEL_TRY(ReaderAccess::close_word_object(reader));
    return index;
}

Error duplicate_field(const Reader& reader, std::string_view name) {
    // In this dialect the error stands at the reader's own position. In the other it stands after
    // the name, so the call has to come before the value is read.
    if (reader.dialect() == Dialect::Variants)
        return reader.error(Code::DuplicateField, fmt::format("duplicate field `{}`", name));
    return Error{Code::DuplicateField, fmt::format("duplicate field `{}`", name), ReaderAccess::after_name(reader)};
}

Error unknown_field(const Reader& reader, std::string_view name, std::span<const std::string_view> names) {
    if (names.empty())
        return Error{Code::UnknownField, fmt::format("unknown field `{}`, there are no fields", name),
                     ReaderAccess::after_name(reader)};
    return Error{Code::UnknownField, fmt::format("unknown field `{}`, expected {}", name, core::expected_words(names)),
                 ReaderAccess::after_name(reader)};
}

Error missing_field(const Reader& reader, std::string_view name) {
    return reader.error(Code::MissingField, fmt::format("missing field `{}`", name));
}

// With found 1, record Doc and members 2 the text is "invalid length 1, expected struct Doc with 2
// elements". Only a count of exactly 1 drops the s.
Error invalid_length(const Reader& reader, std::size_t found, std::string_view record, std::size_t members) {
    return reader.error(Code::InvalidLength,
                        fmt::format("invalid length {}, expected struct {} with {} element{}", found, record, members,
                                    members == 1 ? "" : "s"));
}

std::string struct_text(std::string_view record) { return fmt::format("struct {}", record); }

Error invalid_length_of(const Reader& reader, std::size_t found, std::string_view expected) {
    return reader.error(Code::InvalidLength, fmt::format("invalid length {}, expected {}", found, expected));
}

std::string adjacent_text(std::string_view name) { return fmt::format("adjacently tagged enum {}", name); }

Result<std::size_t, Error> read_array_tag(Reader& reader, std::span<const std::string_view> names) {
    const Kind kind = TAMSEL_TRY(reader.peek());
    if (kind == Kind::String) return read_word_index(reader, names);
    const Number number = TAMSEL_TRY(reader.read_number());
    // Only the unsigned form counts as an index: -1 is read as I64 and 1.0 as F64, so both are
    // refused.
    if (number.form != Number::Form::U64)
        return fail(reader.error(Code::InvalidType, "invalid type: number, expected variant index"));
    // Checked before the cast below, so the value surely fits std::size_t. With three names, 0 to
    // 2 pass and 3 is refused.
    if (number.u >= names.size()) {
        return fail(reader.invalid_value(fmt::format("integer `{}`", number.u),
                                         fmt::format("variant index 0 <= i < {}", names.size())));
    }
    return static_cast<std::size_t>(number.u);
}

}  // namespace tamsel::json::detail
