/*
 * Holds a JSON value as a tree and moves it between text, readers and writers. build_value pulls
 * tokens from a reader and calls itself for nested items; write_value walks the finished tree the
 * same way. read_tagged splits an object or array into its tag and the remaining content, both
 * kept in memory, so that tag_index can choose a variant before the rest is interpreted. A value's
 * kind says which of its payload fields counts.
 */
#include "tamsel/json/value.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <unordered_set>

#include "reader_access.hpp"
#include "tamsel/json/writer.hpp"

namespace tamsel::json {
namespace {

// Objects up to this many members are checked for repeated names by a plain scan.
constexpr std::size_t kScanLimit = 16;

// Remembers the member names of one object and tells whether a name came before.
class NameSet {
public:
    // True means the name is new. Below the limit nothing is stored and the answer comes from
    // `members` alone, so the caller must pass every member accepted so far and add each new one
    // before the next call.
    bool insert(std::string_view name, const std::vector<Member>& members) {
        if (members.size() < kScanLimit) {
            return std::none_of(members.begin(), members.end(), [&](const Member& m) { return m.name == name; });
        }
        // Runs on the first call past the limit: with 16 members held, the 17th name first copies
        // those 16 into the set and then adds itself. From then on the insert below keeps the set
        // up to date.
        if (m_names.empty())
            for (const Member& m : members) m_names.insert(m.name);
        return m_names.insert(std::string(name)).second;
    }

private:
    std::unordered_set<std::string> m_names;
};

Error duplicate(const Reader& reader, std::string_view name) {
    return Error{Code::DuplicateField, fmt::format("duplicate field `{}`", name), ReaderAccess::after_name(reader)};
}

}  // namespace

Value Value::boolean(bool b) {
    Value v;
    v.m_kind = Kind::Bool;
    v.m_bool = b;
    return v;
}

Value Value::number(Number n) {
    Value v;
    v.m_kind = Kind::Number;
    v.m_number = n;
    return v;
}

Value Value::string(std::string s) {
    Value v;
    v.m_kind = Kind::String;
    v.m_string = std::move(s);
    return v;
}

Value Value::array(std::vector<Value> items) {
    Value v;
    v.m_kind = Kind::Array;
    v.m_items = std::move(items);
    return v;
}

Value Value::object(std::vector<Member> members) {
    Value v;
    v.m_kind = Kind::Object;
    v.m_members = std::move(members);
    return v;
}

// The accessors with an assert need the matching kind. With NDEBUG defined the check is gone and
// the field is returned whatever the kind.
bool Value::as_bool() const {
    assert(m_kind == Kind::Bool);
    return m_bool;
}
const Number& Value::as_number() const {
    assert(m_kind == Kind::Number);
    return m_number;
}
const std::string& Value::as_string() const {
    assert(m_kind == Kind::String);
    return m_string;
}
const std::vector<Value>& Value::items() const { return m_items; }
std::vector<Value>& Value::items() { return m_items; }
const std::vector<Member>& Value::members() const { return m_members; }
std::vector<Member>& Value::members() { return m_members; }

// Null means no such member, which is also the answer for a value without members. The pointer
// reaches into the member vector and holds only until that vector changes, for instance through
// take.
const Value* Value::find(std::string_view name) const {
    for (const Member& m : m_members)
        if (m.name == name) return &m.value;
    return nullptr;
}

bool Value::take(std::string_view name, Value& out) {
    auto it = std::find_if(m_members.begin(), m_members.end(), [&](const Member& m) { return m.name == name; });
    if (it == m_members.end()) return false;
    // Moved out before erase destroys the member. Later members shift down and keep their order;
    // when the name is absent, `out` stays untouched.
    out = std::move(it->value);
    m_members.erase(it);
    return true;
}

bool Value::operator==(const Value& other) const {
    if (m_kind != other.m_kind) return false;
    switch (m_kind) {
        case Kind::Null: return true;
        case Kind::Bool: return m_bool == other.m_bool;
        case Kind::Number: return m_number == other.m_number;
        case Kind::String: return m_string == other.m_string;
        // Vectors compare their length and then element by element, so the order of items, and
        // below that of members, counts.
        case Kind::Array: return m_items == other.m_items;
        case Kind::Object: return m_members == other.m_members;
    }
    return false;
}

// Recursion is bounded by the nesting budget, which begin_array and begin_object take from.
Result<Value, Error> Reader::build_value(Duplicates duplicates) {
    const Kind kind = TAMSEL_TRY(peek());
    switch (kind) {
        case Kind::Null: TAMSEL_TRY(read_null()); return Value();
        case Kind::Bool: return Value::boolean(TAMSEL_TRY(read_bool()));
        case Kind::Number: return Value::number(TAMSEL_TRY(parse_number()));
        case Kind::String: {
            const std::string_view s = TAMSEL_TRY(read_string());
            return Value::string(std::string(s));
        }
        case Kind::Array: {
            TAMSEL_TRY(begin_array());
            std::vector<Value> items;
            for (;;) {
                const bool more = TAMSEL_TRY(next_item());
                if (!more) break;
                items.push_back(TAMSEL_TRY(build_value(duplicates)));
            }
            return Value::array(std::move(items));
        }
        case Kind::Object: {
            TAMSEL_TRY(begin_object());
            std::vector<Member> members;
            NameSet names;
            for (;;) {
                const std::optional<std::string_view> key = TAMSEL_TRY(next_member());
                if (!key) break;
                std::string name(*key);
                const bool fresh = names.insert(name, members);
                // Refused before the value is read, while the reader still stands behind the name:
                // the second `a` in `{"a":1,"a":2}` is reported at column 10.
                if (!fresh && duplicates == Duplicates::Refuse) return fail(duplicate(*this, name));
                Value value = TAMSEL_TRY(build_value(duplicates));
                if (fresh) {
                    members.push_back(Member{std::move(name), std::move(value)});
                } else {
                    // The later value takes the place of the earlier one: `{"a":1,"b":2,"a":3}`
                    // becomes a = 3, b = 2. The search cannot miss, because a name that is not
                    // fresh is already in `members`.
                    auto same = std::find_if(members.begin(), members.end(),
                                             [&](const Member& m) { return m.name == name; });
                    same->value = std::move(value);
                }
            }
            return Value::object(std::move(members));
        }
    }
    return Value();
}

Result<Value, Error> parse_value(std::string_view text, Duplicates duplicates) {
    Reader reader(text);
    Value value = TAMSEL_TRY(reader.read_value(duplicates));
    // Without finish, `1 2` would pass as the value 1; this refuses anything but whitespace behind
    // the value.
    TAMSEL_TRY(reader.finish());
    return value;
}

Result<Tagged, Error> read_tagged(Reader& reader, std::string_view tag, std::string_view expecting) {
    const Kind kind = TAMSEL_TRY(reader.peek());
    Tagged out;
    if (kind == Kind::Object) {
        TAMSEL_TRY(reader.begin_object());
        bool have_tag = false;
        std::vector<Member> rest;
        NameSet names;
        for (;;) {
            const std::optional<std::string_view> key = TAMSEL_TRY(reader.next_member());
            if (!key) break;
            // The tag is kept out of both `rest` and `names`, so a repeat of it is caught by
            // have_tag alone. It may stand anywhere among the members, which is why a missing tag
            // is known only after the loop.
            if (*key == tag) {
                if (have_tag) return fail(duplicate(reader, tag));
                have_tag = true;
                out.tag = TAMSEL_TRY(reader.read_value());
                continue;
            }
            if (!names.insert(*key, rest)) return fail(duplicate(reader, *key));
            std::string name(*key);
            Value value = TAMSEL_TRY(reader.read_value());
            rest.push_back(Member{std::move(name), std::move(value)});
        }
        if (!have_tag) return fail(reader.error(Code::MissingField, fmt::format("missing field `{}`", tag)));
        out.rest = Value::object(std::move(rest));
        // Taken once the closing brace has been passed, so that later failures about `rest` can be
        // placed at the end of the object.
        out.end = reader.position();
        return out;
    }
    if (kind == Kind::Array) {
        TAMSEL_TRY(reader.begin_array());
        // In an array the first item is the tag: `["a",1,2]` gives the tag "a" and the rest
        // `[1,2]`. An empty array fails as a missing field.
        bool more = TAMSEL_TRY(reader.next_item());
        if (!more) return fail(reader.error(Code::MissingField, fmt::format("missing field `{}`", tag)));
        out.tag = TAMSEL_TRY(reader.read_value());
        std::vector<Value> items;
        for (;;) {
            more = TAMSEL_TRY(reader.next_item());
            if (!more) break;
            items.push_back(TAMSEL_TRY(reader.read_value()));
        }
        out.rest = Value::array(std::move(items));
        out.end = reader.position();
        return out;
    }
    return fail(reader.invalid_type(expecting));
}

Result<std::size_t, Error> tag_index(const Value& tag, Position at, std::span<const std::string_view> words,
                                     bool allow_index) {
    Reader reader(tag, at);
    const Kind kind = TAMSEL_TRY(reader.peek());
    if (kind == Kind::String) {
        const std::string_view word = TAMSEL_TRY(reader.read_string());
        for (std::size_t i = 0; i < words.size(); ++i)
            if (words[i] == word) return i;
        return fail(reader.error(Code::UnknownVariant, core::unknown_variant(word, words)));
    }
    // Without allow_index a number falls through to the last line and is an invalid type; a
    // negative or fractional number does so in either case.
    if (kind == Kind::Number && allow_index && tag.as_number().form == Number::Form::U64) {
        const std::uint64_t index = tag.as_number().u;
        if (index >= words.size()) {
            return fail(reader.invalid_value(fmt::format("integer `{}`", index),
                                             fmt::format("variant index 0 <= i < {}", words.size())));
        }
        return static_cast<std::size_t>(index);
    }
    return fail(reader.invalid_type(allow_index ? "variant identifier" : "string"));
}

void write_value(Writer& writer, const Value& value) {
    switch (value.kind()) {
        case Kind::Null: writer.null(); return;
        case Kind::Bool: writer.boolean(value.as_bool()); return;
        case Kind::Number: {
            const Number& n = value.as_number();
            // The form picks the call, so an integer and a whole floating-point number stay apart:
            // 1 is written as `1`, 1.0 as `1.0`.
            switch (n.form) {
                case Number::Form::U64: writer.u64(n.u); return;
                case Number::Form::I64: writer.i64(n.i); return;
                case Number::Form::F64: writer.f64(n.f); return;
            }
            return;
        }
        case Kind::String: writer.string(value.as_string()); return;
        case Kind::Array:
            writer.begin_array();
            for (const Value& item : value.items()) write_value(writer, item);
            writer.end_array();
            return;
        case Kind::Object:
            writer.begin_object();
            for (const Member& m : value.members()) {
                writer.key(m.name);
                write_value(writer, m.value);
            }
            writer.end_object();
            return;
    }
}

}  // namespace tamsel::json
