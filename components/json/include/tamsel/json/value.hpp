#pragma once
// A small ordered value tree, for documents that must be looked at as values before they can be
// read as types: chiefly tagged records whose tag may stand anywhere among the members. Members
// keep document order; a member name given twice in one object is refused while parsing
// ("duplicate field `{}`"). A Value can be read as a type again through a Reader over it.
//
//     // {"evidence":{...},"status":"ran"}: the tag anywhere among the members
//     auto tagged = TAMSEL_TRY(json::read_tagged(reader, "status", "internally tagged enum StageOutcome"));
//     // tagged.tag is the tag's value; tagged.rest holds the other members, in order, and is
//     // read as the members of the variant the tag names (a record declared with json_record):
//     if (tagged.tag.kind() == json::Kind::String && tagged.tag.as_string() == "ran")
//         ran = TAMSEL_TRY(json::read_held<RanOutcome>(tagged.rest, tagged.end));

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/core/words.hpp"
#include "tamsel/json/error.hpp"
#include "tamsel/json/reader.hpp"

namespace tamsel::json {

struct Member;

class Value {
public:
    Value();  // null
    ~Value();
    Value(const Value&);
    Value(Value&&) noexcept;
    Value& operator=(const Value&);
    Value& operator=(Value&&) noexcept;

    static Value null();
    static Value boolean(bool b);
    static Value number(Number n);
    static Value string(std::string s);
    static Value array(std::vector<Value> items);
    static Value object(std::vector<Member> members);

    Kind kind() const { return m_kind; }
    bool is_null() const { return m_kind == Kind::Null; }

    // Accessors assert the kind.
    bool as_bool() const;
    const Number& as_number() const;
    const std::string& as_string() const;
    const std::vector<Value>& items() const;
    std::vector<Value>& items();
    const std::vector<Member>& members() const;
    std::vector<Member>& members();

    // The member of that name, or nullptr (also when this is not an object).
    const Value* find(std::string_view name) const;
    // Removes the member of that name and returns its value; false when there is none.
    bool take(std::string_view name, Value& out);

    bool operator==(const Value&) const;

private:
    Kind m_kind = Kind::Null;
    bool m_bool = false;
    Number m_number;
    std::string m_string;
    std::vector<Value> m_items;
    std::vector<Member> m_members;
};

struct Member {
    std::string name;
    Value value;
    bool operator==(const Member&) const = default;
};

// Defined here, where Member is complete.
inline Value::Value() = default;
inline Value::~Value() = default;
inline Value::Value(const Value&) = default;
inline Value::Value(Value&&) noexcept = default;
inline Value& Value::operator=(const Value&) = default;
inline Value& Value::operator=(Value&&) noexcept = default;
inline Value Value::null() { return Value(); }

// The whole text as one value (whitespace around it allowed, nesting budget 128).
Result<Value, Error> parse_value(std::string_view text, Duplicates duplicates = Duplicates::Refuse);

// An internally tagged value: an object whose tag member may stand anywhere, or an array whose
// first item is the tag value and whose further items are the content in order.
struct Tagged {
    Value tag;
    Value rest;     // an object (the other members, in order) or, for the array form, an array
    Position end;   // where the tagged value ends: the position for failures of its content
};
// Missing tag: "missing field `{tag}`"; tag twice: "duplicate field `{tag}`"; a scalar: invalid
// type expecting `expecting` (e.g. "internally tagged enum StageOutcome").
Result<Tagged, Error> read_tagged(Reader& reader, std::string_view tag, std::string_view expecting);

// The variant a tag names among `words`: its word as a string or, when `allow_index`, its index as
// a non-negative integer ("invalid value: integer `{}`, expected variant index 0 <= i < {n}" beyond
// the last). Another word is "unknown variant"; another type "invalid type: {}, expected variant
// identifier" (or "expected string" without indices). Failures stand at `at`.
Result<std::size_t, Error> tag_index(const Value& tag, Position at, std::span<const std::string_view> words,
                                     bool allow_index);

template <core::HasWords E>
Result<E, Error> read_tag(const Tagged& tagged, bool allow_index) {
    const std::size_t index = TAMSEL_TRY(tag_index(tagged.tag, tagged.end, core::words<E>(), allow_index));
    return static_cast<E>(index);
}

// Writes the value compactly (see writer.hpp), members in their order.
class Writer;
void write_value(Writer& writer, const Value& value);

}  // namespace tamsel::json
