#pragma once
// Typed reading and writing from a table declared once per document type.
//
// A record (a struct with named members) declares its members with `json_record`, found by
// argument-dependent lookup, so it sits beside the type in the type's own namespace:
//
//     struct Epoch {
//         std::string lineage;
//         std::uint64_t counter = 0;
//         std::uint64_t blocks = 0;
//         std::optional<std::string> note;   // may be missing or null in the object form
//     };
//     constexpr auto json_record(json::Tag<Epoch>) {
//         return json::record<Epoch>("Epoch",                        // "struct Epoch", "struct Epoch with 4 elements"
//             json::member("lineage", &Epoch::lineage),              // required
//             json::member("counter", &Epoch::counter),              // u64, exact width
//             json::member("blocks", &Epoch::blocks, json::defaulted | json::omit_empty),
//             json::member("note", &Epoch::note));
//     }
//     auto epoch = json::read_document<Epoch>(text);   // Result<Epoch, json::Error>
//     std::string out = json::to_json(*epoch);          // {"lineage":"...","counter":7,"note":null}
//
// An enumeration without data is read and written by the words it declares once, beside the enum,
// with `enum_words` (see tamsel/core/words.hpp): a string, or the single-member object form.
//
// Any other type can be read and written by hand with `json_read(json::Tag<T>, Reader&, T&)`
// and `json_write(Writer&, const T&)`, both found by argument-dependent lookup. A record member
// whose reading needs the whole record uses `json::custom`.
//
// Reading rules of a record: an object whose members may come in any order; an undeclared
// member is skipped without being built (or refused, with `.refuse_unknown()`); a declared
// member given twice is "duplicate field `{}`"; a missing required member "missing field `{}`",
// naming the first in declared order. A std::optional member may be null and may be missing; a
// `defaulted` member may be missing and keeps the value the record is constructed with. The
// array form lists the member values in declared order: a `defaulted` member may be left off
// the end; a short array otherwise fails with "invalid length {n}, expected struct {} with {}
// elements", a long one with "trailing characters". Another JSON type fails with "invalid type:
// {}, expected struct {}". Words are a string or `{"word":null}`; another word fails with
// "unknown variant `{}`, expected {}", another type with "invalid type: {}, expected variant
// identifier". Values are read into default-constructed objects; a failed read leaves a value
// that must not be used (read_document returns none at all).
//
// A std::map keyed by std::string is an object read member by member: any names, in byte order,
// a repeated name keeping its last value (a record, by contrast, refuses a repeated member).
//
// A reader in the `Variants` dialect (see reader.hpp) words its failures about words and members
// given twice that way throughout, held-back content included.
//
// A std::set is read and written as a list; a word given twice in the list is kept once.
// A pointer member (of a record that borrows its values, written only) is written as the value it
// points to.
//
// Writing is compact, members in declared order; `omit_empty` members are left out when they are
// absent, false, zero or empty; an absent std::optional is otherwise written as null.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/core/words.hpp"
#include "tamsel/json/error.hpp"
#include "tamsel/json/reader.hpp"
#include "tamsel/json/value.hpp"
#include "tamsel/json/writer.hpp"

namespace tamsel::json {

template <class T>
struct Tag {
    using type = T;
};

enum class Flags : std::uint8_t { None = 0, Default = 1, OmitEmpty = 2 };
constexpr Flags operator|(Flags a, Flags b) {
    return static_cast<Flags>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr bool has(Flags set, Flags flag) {
    return (static_cast<std::uint8_t>(set) & static_cast<std::uint8_t>(flag)) != 0;
}
// May be missing (object form) or left off the end (array form); keeps its constructed value.
inline constexpr Flags defaulted = Flags::Default;
// The writer leaves the member out when it is absent, false, zero or empty.
inline constexpr Flags omit_empty = Flags::OmitEmpty;

// A member held in a data member of the record.
template <class T, class M>
struct Field {
    std::string_view name;
    M T::*ptr;
    Flags flags = Flags::None;
};

// A member read and written by hand functions that see the whole record. `write` may be null
// (the member is then never written); `empty` decides omit_empty (null: never empty).
template <class T>
struct Custom {
    std::string_view name;
    Result<void, Error> (*read)(Reader&, T&);
    void (*write)(Writer&, const T&) = nullptr;
    Flags flags = Flags::None;
    bool (*empty)(const T&) = nullptr;
};

template <class T, class M>
constexpr Field<T, M> member(std::string_view name, M T::*ptr, Flags flags = Flags::None) {
    return Field<T, M>{name, ptr, flags};
}

template <class T>
constexpr Custom<T> custom(std::string_view name, Result<void, Error> (*read)(Reader&, T&),
                           void (*write)(Writer&, const T&), Flags flags = Flags::None,
                           bool (*empty)(const T&) = nullptr) {
    return Custom<T>{name, read, write, flags, empty};
}

enum class Unknown : std::uint8_t { Skip = 0, Refuse = 1, SkipOnce = 2 };
enum class Forms : std::uint8_t { ObjectOrArray = 0, ObjectOnly = 1, PlainObject = 2 };

template <class T, class... Ms>
struct RecordSchema {
    static_assert(sizeof...(Ms) <= 64, "a record has at most 64 members");
    std::string_view name;
    std::tuple<Ms...> members;
    Unknown unknown = Unknown::Skip;
    Forms forms = Forms::ObjectOrArray;

    // Undeclared members fail with "unknown field `{}`, expected {names}".
    constexpr RecordSchema refuse_unknown() const {
        RecordSchema copy = *this;
        copy.unknown = Unknown::Refuse;
        return copy;
    }
    // Undeclared members are skipped, but a name given twice, declared or not, is "duplicate
    // field `{}`": for files whose every member name is once by rule.
    constexpr RecordSchema each_name_once() const {
        RecordSchema copy = *this;
        copy.unknown = Unknown::SkipOnce;
        return copy;
    }
    // The array form is refused as an invalid type.
    constexpr RecordSchema object_only() const {
        RecordSchema copy = *this;
        copy.forms = Forms::ObjectOnly;
        return copy;
    }
    // The object form only, any other value refused as an object refuses it ("invalid type: {},
    // expected a map"), without the record's name.
    constexpr RecordSchema plain_object() const {
        RecordSchema copy = *this;
        copy.forms = Forms::PlainObject;
        return copy;
    }
};

template <class T, class... Ms>
constexpr RecordSchema<T, Ms...> record(std::string_view name, Ms... members) {
    return RecordSchema<T, Ms...>{name, std::tuple<Ms...>{members...}};
}

template <class T>
concept HasRecord = requires { json_record(Tag<T>{}); };
template <class T>
concept HasWords = core::HasWords<T>;
template <class T>
concept HasCustomRead = requires(Reader& r, T& v) {
    { json_read(Tag<T>{}, r, v) } -> std::same_as<Result<void, Error>>;
};
template <class T>
concept HasCustomWrite = requires(Writer& w, const T& v) { json_write(w, v); };

// Reads the next value into `out` (a default-constructed value).
template <class T>
Result<void, Error> read(Reader& reader, T& out);

template <class T>
Result<T, Error> read(Reader& reader) {
    T value{};
    TAMSEL_TRY(read(reader, value));
    return value;
}

// The whole text as one document of type T: the value, then only whitespace.
template <class T>
Result<T, Error> read_document(std::string_view text, Dialect dialect = Dialect::Identifiers) {
    Reader reader(text, dialect);
    T value{};
    TAMSEL_TRY(read(reader, value));
    TAMSEL_TRY(reader.finish());
    return value;
}

// A held-back value read as type T; failures carry `at`.
template <class T>
Result<T, Error> read_held(const Value& held, Position at, Dialect dialect = Dialect::Identifiers) {
    Reader reader(held, at, dialect);
    return read<T>(reader);
}

// An adjacently tagged value: an object whose `tag` member is the word of an enumeration E and whose
// `content` member holds the variant's content (other members are skipped), or the array
// [tag, content], whose tag may also be the variant's index. `read_content(E, Reader&)` reads the
// content into a T (in the object form from held-back content, whose failures stand where the
// object ends); `absent(E)` gives the value for a missing content member, or nullopt where it is
// required ("missing field `{content}`"). `name` names the value in failures ("invalid length 1,
// expected adjacently tagged enum {name}").
template <class T, core::HasWords E, class ReadContent, class Absent>
Result<T, Error> read_adjacent(Reader& reader, std::string_view name, std::string_view tag, std::string_view content,
                               ReadContent&& read_content, Absent&& absent);

// The alternative `index` of a std::variant, read as its own type.
template <class V, std::size_t I = 0>
Result<V, Error> read_alternative(std::size_t index, Reader& reader);

template <class T>
void write(Writer& writer, const T& value);

// The members of a record, written into an object the caller has opened (for a tagged record
// whose tag the caller writes first).
template <class T>
    requires HasRecord<T>
void write_members(Writer& writer, const T& value);

template <class T>
std::string to_json(const T& value) {
    std::string out;
    Writer writer(out);
    write(writer, value);
    return out;
}

}  // namespace tamsel::json

#include "tamsel/json/schema_impl.hpp"
