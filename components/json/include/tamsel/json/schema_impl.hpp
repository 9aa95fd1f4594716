/*
 * Turns declared record members into JSON reading and writing by walking a tuple of member
 * descriptions with fold expressions. The overloads of read and write pick a branch from the type
 * at compile time and call themselves for nested values, so a vector of records unfolds down to
 * the reader's and writer's primitive calls. Records pass through read_record, which chooses the
 * object or the array form, and on to read_member, which comes back to read for a plain field or
 * calls the member's own function. Reading hands the first failure straight up and leaves the
 * target as far filled as it got. Writing has no failure path.
 */
#pragma once
// Template machinery behind schema.hpp; include schema.hpp, not this file.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tamsel::json::detail {

// Non-template halves, in the library.
Result<std::size_t, Error> read_word_index(Reader& reader, std::span<const std::string_view> names);
Error duplicate_field(const Reader& reader, std::string_view name);
Error unknown_field(const Reader& reader, std::string_view name, std::span<const std::string_view> names);
Error missing_field(const Reader& reader, std::string_view name);
Error invalid_length(const Reader& reader, std::size_t found, std::string_view record, std::size_t members);
std::string struct_text(std::string_view record);
Error invalid_length_of(const Reader& reader, std::size_t found, std::string_view expected);
std::string adjacent_text(std::string_view name);
// The tag of an adjacently tagged array: a word or the variant's index.
Result<std::size_t, Error> read_array_tag(Reader& reader, std::span<const std::string_view> names);

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_set : std::false_type {};
template <class T, class C, class A>
struct is_set<std::set<T, C, A>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

// Only maps keyed by std::string match, because the key is written and read directly as the JSON
// member name.
template <class T>
struct is_text_map : std::false_type {};
template <class V, class C, class A>
struct is_text_map<std::map<std::string, V, C, A>> : std::true_type {};

// Depends on T so that the static_assert using it fires only when that branch is instantiated; a
// plain false could be rejected as soon as the template is parsed.
template <class T>
constexpr bool always_false = false;

// Decides whether an object may leave the member out. An optional field qualifies without the
// Default flag; the array form is stricter and looks at the flag alone.
template <class T, class M>
constexpr bool may_be_missing(const Field<T, M>& f) {
    return has(f.flags, Flags::Default) || is_optional<M>::value;
}
// A custom member shows no field type here, so the flag is the only way to let it be absent.
template <class T>
constexpr bool may_be_missing(const Custom<T>& f) {
    return has(f.flags, Flags::Default);
}

template <class T, class M>
Result<void, Error> read_member(Reader& reader, T& out, const Field<T, M>& f) {
    return json::read(reader, out.*(f.ptr));
}
template <class T>
Result<void, Error> read_member(Reader& reader, T& out, const Custom<T>& f) {
    return f.read(reader, out);
}

// Emptiness for OmitEmpty: no value, false, zero, or an empty string or vector. Other types, among
// them sets, maps and nested records, count as not empty, so the flag has no effect on a Field of
// such a type.
template <class V>
bool is_empty_value(const V& v) {
    if constexpr (is_optional<V>::value) return !v.has_value();
    else if constexpr (std::same_as<V, bool>) return !v;
    else if constexpr (std::is_arithmetic_v<V>) return v == V{};
    else if constexpr (std::same_as<V, std::string> || is_vector<V>::value) return v.empty();
    else return false;
}

template <class T, class M>
void write_member(Writer& writer, const T& value, const Field<T, M>& f) {
    const M& v = value.*(f.ptr);
    // The test comes before the key, since a key once written must be followed by a value. Without
    // OmitEmpty an empty optional is written as null.
    if (has(f.flags, Flags::OmitEmpty) && is_empty_value(v)) return;
    writer.key(f.name);
    json::write(writer, v);
}
template <class T>
void write_member(Writer& writer, const T& value, const Custom<T>& f) {
    // A custom member without a write function takes part in reading only and leaves no key in the
    // output.
    if (f.write == nullptr) return;
    // Without an empty function the flag cannot be judged, so the member is written.
    if (has(f.flags, Flags::OmitEmpty) && f.empty != nullptr && f.empty(value)) return;
    writer.key(f.name);
    f.write(writer, value);
}

template <class Tuple, std::size_t... I>
constexpr auto member_names(const Tuple& members, std::index_sequence<I...>) {
    return std::array<std::string_view, sizeof...(I)>{std::get<I>(members).name...};
}

// Reads members in whatever order the document has them, then checks which declared ones never
// came. Members that are absent but allowed to be keep the value that out held before the call.
template <class T, class Schema>
Result<void, Error> read_record_object(Reader& reader, T& out, const Schema& schema) {
    // The count comes from the type of members alone, so it is a constant even though schema is a
    // reference parameter.
    constexpr std::size_t n = std::tuple_size_v<decltype(schema.members)>;
    using Indices = std::make_index_sequence<n>;
    TAMSEL_TRY(reader.begin_object());
    std::uint64_t seen = 0;
    // Names outside the schema, gathered only under Unknown::SkipOnce so that a repeat among them
    // can be refused.
    std::set<std::string, std::less<>> undeclared_seen;
    for (;;) {
        std::optional<std::string_view> key = TAMSEL_TRY(reader.next_member());
        if (!key) break;
        // n stands for "not declared". With members id and name, the key "name" fails at I = 0,
        // sets index to 1 at I = 1, and the true result ends the fold.
        std::size_t index = n;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (void)((std::get<I>(schema.members).name == *key ? (index = I, true) : false) || ...);
        }(Indices{});
        if (index == n) {
            if (schema.unknown == Unknown::Refuse) {
                const auto names = member_names(schema.members, Indices{});
                return fail(unknown_field(reader, *key, names));
            }
            if (schema.unknown == Unknown::SkipOnce && !undeclared_seen.emplace(*key).second)
                return fail(duplicate_field(reader, *key));
            // The value has to be consumed even though nobody wants it, or the reader would not
            // stand at the next member.
            TAMSEL_TRY(reader.skip());
            continue;
        }
        const std::uint64_t bit = std::uint64_t{1} << index;
        // Checked before the value is read, so a repeat never overwrites the first one. With
        // members 0 and 2 seen, seen is 5; a second member 2 has bit 4, and 5 & 4 is not zero.
        if ((seen & bit) != 0) return fail(duplicate_field(reader, *key));
        seen |= bit;
        // Held outside the lambda because a return in there would leave only the lambda. The fold
        // turns the run-time index into the matching compile-time tuple element and stops after
        // it.
        Result<void, Error> result;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (void)((index == I ? (result = read_member(reader, out, std::get<I>(schema.members)), true)
                               : false) ||
                   ...);
        }(Indices{});
        TAMSEL_TRY(std::move(result));
    }
    // Stays a success unless a required member is absent; the fold stops at the first such member
    // in declaration order. With a and c required, b optional and only a seen, b is passed over
    // and c is reported.
    Result<void, Error> missing;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (void)(([&] {
             const auto& m = std::get<I>(schema.members);
             if ((seen & (std::uint64_t{1} << I)) != 0 || may_be_missing(m)) return false;
             missing = fail(missing_field(reader, m.name));
             return true;
         }() || ...));
    }(Indices{});
    return missing;
}

// Reads members by position, the first item into the first declared member and so on. The lambda
// returns true to stop the fold, either on a failed read or on a missing item.
template <class T, class Schema>
Result<void, Error> read_record_array(Reader& reader, T& out, const Schema& schema) {
    constexpr std::size_t n = std::tuple_size_v<decltype(schema.members)>;
    TAMSEL_TRY(reader.begin_array());
    bool open = true;
    Result<void, Error> result;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (void)(([&] {
             const auto& m = std::get<I>(schema.members);
             // Once next_item has reported the end it is not asked again; open stays false for the
             // remaining members.
             if (open) {
                 auto more = reader.next_item();
                 if (!more) {
                     result = fail(std::move(more).error());
                     return true;
                 }
                 open = *more;
             }
             if (open) {
                 result = read_member(reader, out, m);
                 return !result.has_value();
             }
             // Past the end only Default excuses a member; being optional is not enough here. With
             // three members, none of them Default, [1] fails at I = 1 with a found length of 1
             // against 3.
             if (has(m.flags, Flags::Default)) return false;
             result = fail(invalid_length(reader, I, schema.name, n));
             return true;
         }() || ...));
    }(std::make_index_sequence<n>{});
    TAMSEL_TRY(std::move(result));
    // If an item was found for the last member, the end of the array has not been reached yet and
    // is read here. If next_item already reported the end, there is nothing left to close.
    if (open) TAMSEL_TRY(reader.end_array());
    return {};
}

template <class T, class Schema>
Result<void, Error> read_record(Reader& reader, T& out, const Schema& schema) {
    // The plain form goes straight to begin_object without a look ahead. The other forms peek
    // first, which consumes nothing, so the chosen reader still starts at the opening bracket.
    if (schema.forms == Forms::PlainObject) return read_record_object(reader, out, schema);
    const Kind kind = TAMSEL_TRY(reader.peek());
    if (kind == Kind::Object) return read_record_object(reader, out, schema);
    if (kind == Kind::Array && schema.forms == Forms::ObjectOrArray)
        return read_record_array(reader, out, schema);
    return fail(reader.invalid_type(struct_text(schema.name)));
}

}  // namespace tamsel::json::detail

namespace tamsel::json {

template <class T>
Result<void, Error> read(Reader& reader, T& out) {
    if constexpr (std::same_as<T, bool>) {
        out = TAMSEL_TRY(reader.read_bool());
    } else if constexpr (std::same_as<T, std::uint8_t>) {
        out = TAMSEL_TRY(reader.read_u8());
    } else if constexpr (std::same_as<T, std::uint16_t>) {
        out = TAMSEL_TRY(reader.read_u16());
    } else if constexpr (std::same_as<T, std::uint32_t>) {
        out = TAMSEL_TRY(reader.read_u32());
    } else if constexpr (std::same_as<T, std::uint64_t>) {
        out = TAMSEL_TRY(reader.read_u64());
    } else if constexpr (std::same_as<T, std::int32_t>) {
        out = TAMSEL_TRY(reader.read_i32());
    } else if constexpr (std::same_as<T, std::int64_t>) {
        out = TAMSEL_TRY(reader.read_i64());
    } else if constexpr (std::same_as<T, float>) {
        out = TAMSEL_TRY(reader.read_f32());
    } else if constexpr (std::same_as<T, double>) {
        out = TAMSEL_TRY(reader.read_f64());
    } else if constexpr (std::same_as<T, std::string>) {
        const std::string_view s = TAMSEL_TRY(reader.read_string());
        // Copies the text into out, so the result does not depend on the view the reader handed
        // back.
        out.assign(s.data(), s.size());
    } else if constexpr (std::same_as<T, Value>) {
        out = TAMSEL_TRY(reader.read_value());
    } else if constexpr (detail::is_optional<T>::value) {
        const Kind kind = TAMSEL_TRY(reader.peek());
        if (kind == Kind::Null) {
            TAMSEL_TRY(reader.read_null());
            out.reset();
        } else {
            // Starts from a fresh value, so nothing of an earlier one remains where the document
            // leaves members out.
            out.emplace();
            TAMSEL_TRY(read(reader, *out));
        }
    } else if constexpr (detail::is_vector<T>::value) {
        TAMSEL_TRY(reader.begin_array());
        out.clear();
        out.reserve(4);  // most lists are short; spares the first regrowths
        for (;;) {
            const bool more = TAMSEL_TRY(reader.next_item());
            if (!more) break;
            // The element is made in place and then filled, so the item type needs a default
            // constructor. When an item fails, the vector keeps the earlier items and the partly
            // read one.
            out.emplace_back();
            TAMSEL_TRY(read(reader, out.back()));
        }
    } else if constexpr (detail::is_text_map<T>::value) {
        // Member by member: a repeated name keeps the last value.
        TAMSEL_TRY(reader.begin_object());
        out.clear();
        for (;;) {
            const std::optional<std::string_view> key = TAMSEL_TRY(reader.next_member());
            if (!key) break;
            // The name is copied before the value is read, so nothing relies on the key view once
            // the reader has moved on.
            std::string name(*key);
            typename T::mapped_type value{};
            TAMSEL_TRY(read(reader, value));
            out.insert_or_assign(std::move(name), std::move(value));
        }
    } else if constexpr (detail::is_set<T>::value) {
        TAMSEL_TRY(reader.begin_array());
        out.clear();
        for (;;) {
            const bool more = TAMSEL_TRY(reader.next_item());
            if (!more) break;
            typename T::value_type item{};
            TAMSEL_TRY(read(reader, item));
            // Repeated items collapse without an error: [3,1,3] gives a set of 1 and 3.
            out.insert(std::move(item));
        }
    } else if constexpr (HasRecord<T>) {
        static constexpr auto schema = json_record(Tag<T>{});
        return detail::read_record(reader, out, schema);
    } else if constexpr (HasWords<T>) {
        const std::size_t index = TAMSEL_TRY(detail::read_word_index(reader, core::words<T>()));
        // The enumerators must be numbered from 0 in the order of their words, since the word's
        // index becomes the enum value directly.
        out = static_cast<T>(index);
    } else if constexpr (HasCustomRead<T>) {
        return json_read(Tag<T>{}, reader, out);
    } else {
        static_assert(detail::always_false<T>, "no JSON reading for this type");
    }
    return {};
}

template <class T>
void write(Writer& writer, const T& value) {
    if constexpr (std::same_as<T, bool>) {
        writer.boolean(value);
    } else if constexpr (std::same_as<T, std::uint8_t> || std::same_as<T, std::uint16_t> ||
                         std::same_as<T, std::uint32_t> || std::same_as<T, std::uint64_t>) {
        writer.u64(value);
    } else if constexpr (std::same_as<T, std::int32_t> || std::same_as<T, std::int64_t>) {
        writer.i64(value);
    } else if constexpr (std::same_as<T, float>) {
        // Not widened to double first: 0.1f would then come out as 0.10000000149011612 instead of
        // 0.1.
        writer.f32(value);
    } else if constexpr (std::same_as<T, double>) {
        writer.f64(value);
    } else if constexpr (std::same_as<T, std::string> || std::same_as<T, std::string_view>) {
        writer.string(value);
    } else if constexpr (std::same_as<T, Value>) {
        write_value(writer, value);
    } else if constexpr (detail::is_optional<T>::value) {
        if (value) write(writer, *value);
        else writer.null();
    } else if constexpr (std::is_pointer_v<T>) {
        // Writes what the pointer points at, with no trace of the pointer itself. It must not be
        // null; only an empty optional turns into null.
        write(writer, *value);
    } else if constexpr (detail::is_vector<T>::value || detail::is_set<T>::value) {
        writer.begin_array();
        // Sets come out in their own sort order, not in the order the items were read or inserted.
        for (const auto& item : value) write(writer, item);
        writer.end_array();
    } else if constexpr (detail::is_text_map<T>::value) {
        writer.begin_object();
        for (const auto& [name, item] : value) {
            writer.key(name);
            write(writer, item);
        }
        writer.end_object();
    } else if constexpr (HasRecord<T>) {
        writer.begin_object();
        write_members(writer, value);
        writer.end_object();
    } else if constexpr (HasWords<T>) {
        writer.string(core::word(value));
    } else if constexpr (HasCustomWrite<T>) {
        json_write(writer, value);
    } else {
        static_assert(detail::always_false<T>, "no JSON writing for this type");
    }
}

}  // namespace tamsel::json

namespace tamsel::json {

// Writes the members without the surrounding braces, so a caller can put members of its own, such
// as a tag, into the same object. The comma fold keeps declaration order.
template <class T>
    requires HasRecord<T>
void write_members(Writer& writer, const T& value) {
    static constexpr auto schema = json_record(Tag<T>{});
    std::apply([&](const auto&... m) { (detail::write_member(writer, value, m), ...); }, schema.members);
}

// Turns a run-time index into a variant alternative by trying I, I + 1 and so on. With three
// alternatives, index 2 matches at the third step, while index 3 runs on to I = 3 and ends in the
// error.
template <class V, std::size_t I>
Result<V, Error> read_alternative(std::size_t index, Reader& reader) {
    if constexpr (I < std::variant_size_v<V>) {
        if (index != I) return read_alternative<V, I + 1>(index, reader);
        V value{std::in_place_index<I>};
        TAMSEL_TRY(read(reader, std::get<I>(value)));
        return value;
    } else {
        return fail(reader.error(Code::Custom, "no such variant"));
    }
}

// Reads a tag and its content from an object with two named members or from an array of exactly
// two items. read_content gets the tag's enum value and a reader at the content; absent says what
// an object without content means for that tag, an empty optional making it an error.
template <class T, core::HasWords E, class ReadContent, class Absent>
Result<T, Error> read_adjacent(Reader& reader, std::string_view name, std::string_view tag, std::string_view content,
                               ReadContent&& read_content, Absent&& absent) {
    const Kind kind = TAMSEL_TRY(reader.peek());
    if (kind == Kind::Object) {
        TAMSEL_TRY(reader.begin_object());
        std::optional<E> word;
        std::optional<Value> held;
        for (;;) {
            const std::optional<std::string_view> member = TAMSEL_TRY(reader.next_member());
            if (!member) break;
            if (*member == tag) {
                if (word) return fail(detail::duplicate_field(reader, tag));
                E value{};
                TAMSEL_TRY(read(reader, value));
                word = value;
            } else if (*member == content) {
                if (held) return fail(detail::duplicate_field(reader, content));
                // Content may stand before the tag, when its type is not known yet, so it is kept
                // as a value tree and read as a type after the object ends.
                held = TAMSEL_TRY(reader.read_value());
            } else {
                TAMSEL_TRY(reader.skip());
            }
        }
        // The tag is checked first, so an empty object reports the tag as missing and not the
        // content.
        if (!word) return fail(detail::missing_field(reader, tag));
        if (!held) {
            std::optional<T> fallback = absent(*word);
            if (!fallback) return fail(detail::missing_field(reader, content));
            return std::move(*fallback);
        }
        // Failures inside the content are placed where the outer reader now stands, after the
        // whole object, since the tree is read only then.
        Reader inner(*held, reader.position(), reader.dialect());
        return read_content(*word, inner);
    }
    if (kind == Kind::Array) {
        TAMSEL_TRY(reader.begin_array());
        bool more = TAMSEL_TRY(reader.next_item());
        if (!more) return fail(detail::invalid_length_of(reader, 0, detail::adjacent_text(name)));
        const std::size_t index = TAMSEL_TRY(detail::read_array_tag(reader, core::words<E>()));
        more = TAMSEL_TRY(reader.next_item());
        if (!more) return fail(detail::invalid_length_of(reader, 1, detail::adjacent_text(name)));
        // The tag comes first in an array, so the content is read directly from the outer reader
        // with no tree in between. read_content must consume exactly this one item.
        T value = TAMSEL_TRY(read_content(static_cast<E>(index), reader));
        std::size_t count = 2;
        // Further items are skipped but counted, so that the error can give the full length: an
        // array of four items reports 4.
        for (;;) {
            more = TAMSEL_TRY(reader.next_item());
            if (!more) break;
            TAMSEL_TRY(reader.skip());
            ++count;
        }
        if (count != 2) return fail(detail::invalid_length_of(reader, count, detail::adjacent_text(name)));
        return value;
    }
    return fail(reader.invalid_type(detail::adjacent_text(name)));
}

}  // namespace tamsel::json
