#pragma once
// The reading rules shared by every JSON document the store keeps: records as objects (members in
// any order, unknown ones skipped, none twice) or as arrays, enumerations as a word or a one-member
// object, and the stored forms of digests, hashes, host names and confidences.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "tamsel/core/result.hpp"
#include "tamsel/domain/media.hpp"
#include "tamsel/json/error.hpp"
#include "tamsel/json/reader.hpp"
#include "tamsel/json/value.hpp"

namespace tamsel::store::doc {

using json::Reader;
template <class T>
using Read = Result<T, json::Error>;

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string expected_words(std::span<const std::string_view> words);
// "unknown variant `{word}`, expected {words}" at the reader's position.
json::Error unknown_variant(const Reader& r, std::string_view word, std::span<const std::string_view> words);

// The shape of a record: its name as errors show it ("PageContext"), its members in declared order,
// how many leading elements the array form needs, and which members the object form requires.
struct RecordShape {
    std::string_view name;
    std::span<const std::string_view> members;
    std::size_t min_items = 0;
    std::uint64_t required = 0;  // bit i: member i is required
    bool object_only = false;
    std::string_view expecting = {};  // overrides "struct {name}" in type errors
};

// Every member required, and the array form needs all of them.
constexpr RecordShape strict_shape(std::string_view name, std::span<const std::string_view> members) {
    return RecordShape{name, members, members.size(), (std::uint64_t{1} << members.size()) - 1, false, {}};
}

json::Error missing_field(const Reader& r, std::string_view name);
json::Error invalid_length(const Reader& r, std::size_t found, std::string_view expecting);
std::string struct_expecting(const RecordShape& shape);
// " with N elements" ("1 element").
std::string with_elements(const RecordShape& shape);

// Reads one record; `member(i)` reads the value of member i from `r`. Absent members keep whatever
// the caller put in the target before.
template <class F>
Read<void> read_record(Reader& r, const RecordShape& shape, F&& member) {
    const auto kind = TAMSEL_TRY(r.peek());
    if (kind == json::Kind::Object) {
        TAMSEL_TRY(r.begin_object());
        std::uint64_t seen = 0;
        while (const auto name = TAMSEL_TRY(r.next_member())) {
            std::size_t index = shape.members.size();
            for (std::size_t i = 0; i < shape.members.size(); ++i) {
                if (shape.members[i] == *name) {
                    index = i;
                    break;
                }
            }
            if (index == shape.members.size()) {
                TAMSEL_TRY(r.skip());
                continue;
            }
            const std::uint64_t bit = std::uint64_t{1} << index;
            if ((seen & bit) != 0) {
                return fail(r.error(json::Code::DuplicateField,
                                    fmt::format("duplicate field `{}`", shape.members[index])));
            }
            seen |= bit;
            TAMSEL_TRY(member(index));
        }
        for (std::size_t i = 0; i < shape.members.size(); ++i) {
            const std::uint64_t bit = std::uint64_t{1} << i;
            if ((shape.required & bit) != 0 && (seen & bit) == 0) return fail(missing_field(r, shape.members[i]));
        }
        return {};
    }
    if (kind == json::Kind::Array && !shape.object_only) {
        TAMSEL_TRY(r.begin_array());
        for (std::size_t i = 0; i < shape.members.size(); ++i) {
            if (!TAMSEL_TRY(r.next_item())) {
                if (i < shape.min_items) return fail(invalid_length(r, i, struct_expecting(shape) + with_elements(shape)));
                return {};
            }
            TAMSEL_TRY(member(i));
        }
        TAMSEL_TRY(r.end_array());
        return {};
    }
    return fail(r.invalid_type(shape.expecting.empty() ? struct_expecting(shape) : std::string(shape.expecting)));
}

// An enumeration without data: its word as a string, or an object whose one member is the word
// with the value null (or, in held-back content, an empty object).
Read<std::size_t> read_word_index(Reader& r, std::span<const std::string_view> words);

template <class E, std::size_t N>
Read<E> read_word(Reader& r, const std::array<std::string_view, N>& words) {
    const auto index = TAMSEL_TRY(read_word_index(r, words));
    return static_cast<E>(index);
}

// A tag of a tagged value, given as a Value: the word as a string or, when `allow_index`, the
// variant's index as a non-negative integer ("variant index 0 <= i < N" beyond the last).
Read<std::size_t> tag_index(const json::Value& tag, json::Position at, std::span<const std::string_view> words,
                            bool allow_index);

Read<std::string> read_text(Reader& r);
Read<std::optional<std::string>> read_optional_text(Reader& r);
Read<std::vector<std::string>> read_texts(Reader& r);
Read<bool> read_flag(Reader& r);

// Lists: an array, each element read by `element` in order.
template <class F>
Read<void> read_list(Reader& r, F&& element) {
    const auto kind = TAMSEL_TRY(r.peek());
    if (kind != json::Kind::Array) return fail(r.invalid_type("a sequence"));
    TAMSEL_TRY(r.begin_array());
    while (TAMSEL_TRY(r.next_item())) TAMSEL_TRY(element());
    return {};
}

Read<domain::Sha256Digest> read_sha256(Reader& r);
Read<domain::PerceptualHash> read_perceptual_hash(Reader& r);
Read<std::optional<domain::PerceptualHash>> read_optional_perceptual_hash(Reader& r);
// A host name, checked and normalised (one trailing dot dropped, lowercased).
Read<std::string> read_hostname(Reader& r);
// Any JSON number as a 32-bit float that must then be a confidence: finite and within [0, 1].
Read<float> read_confidence(Reader& r);

}  // namespace tamsel::store::doc
