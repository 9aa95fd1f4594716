// Shared reading rules of the stored JSON documents.

#include "document_reading.hpp"

#include "tamsel/domain/confidence.hpp"
#include "tamsel/domain/hostname.hpp"

namespace tamsel::store::doc {

// An empty list gives "no variants", which keeps the sentence built by unknown_variant readable:
// "expected no variants".
std::string expected_words(std::span<const std::string_view> words) {
    if (words.empty()) return "no variants";
    if (words.size() == 1) return fmt::format("`{}`", words[0]);
    if (words.size() == 2) return fmt::format("`{}` or `{}`", words[0], words[1]);
    std::string text = "one of ";
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) text += ", ";
        text += fmt::format("`{}`", words[i]);
    }
    return text;
}

json::Error unknown_variant(const Reader& r, std::string_view word, std::span<const std::string_view> words) {
    return r.error(json::Code::UnknownVariant,
                   fmt::format("unknown variant `{}`, expected {}", word, expected_words(words)));
}

json::Error missing_field(const Reader& r, std::string_view name) {
    return r.error(json::Code::MissingField, fmt::format("missing field `{}`", name));
}

json::Error invalid_length(const Reader& r, std::size_t found, std::string_view expecting) {
    return r.error(json::Code::InvalidLength, fmt::format("invalid length {}, expected {}", found, expecting));
}

std::string struct_expecting(const RecordShape& shape) { return fmt::format("struct {}", shape.name); }

std::string with_elements(const RecordShape& shape) {
    return fmt::format(" with {} element{}", shape.members.size(), shape.members.size() == 1 ? "" : "s");
}

namespace {

// Matches exactly, case included, and returns the position; read_word casts that position to an
// enumerator, so the words must stand in enumerator order.
std::optional<std::size_t> find_word(std::span<const std::string_view> words, std::string_view word) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == word) return i;
    }
    return std::nullopt;
}

}  // namespace

// Accepts a plain word or an object such as {"a": null}, and gives the same index for both. Any
// other kind of value is a type error, and an empty object is refused because it names no word.
Read<std::size_t> read_word_index(Reader& r, std::span<const std::string_view> words) {
    const auto kind = TAMSEL_TRY(r.peek());
    if (kind == json::Kind::String) {
        const auto word = TAMSEL_TRY(r.read_string());
        if (const auto index = find_word(words, word)) return *index;
        return fail(unknown_variant(r, word, words));
    }
    if (kind != json::Kind::Object) return fail(r.invalid_type("string or map"));
    TAMSEL_TRY(r.begin_object());
    const auto name = TAMSEL_TRY(r.next_member());
    if (!name) return fail(r.invalid_value("map with 0 entries", "map with a single key"));
    const auto index = find_word(words, *name);
    if (!index) {
        const std::string word(*name);
        return fail(unknown_variant(r, word, words));
    }
    const auto value_kind = TAMSEL_TRY(r.peek());
    if (value_kind == json::Kind::Null) {
        TAMSEL_TRY(r.read_null());
    } else if (value_kind == json::Kind::Object && r.reads_held_content()) {
        // Held content may also spell the empty value as {}; a member inside it is refused, and
        // the call that finds none also steps past its closing brace.
        TAMSEL_TRY(r.begin_object());
        if (TAMSEL_TRY(r.next_member())) return fail(r.invalid_type("unit variant"));
    } else {
        return fail(r.invalid_type("unit variant"));
    }
    // Asking for one more member both refuses a second word and consumes the end of the object, so
    // on success the reader stands after the whole value.
    if (TAMSEL_TRY(r.next_member())) return fail(r.invalid_value("map with more than one entry", "map with a single key"));
    return *index;
}

// Reads the tag through a reader of its own that starts at the given position, so errors raised
// here carry that position and the caller's reader does not move.
Read<std::size_t> tag_index(const json::Value& tag, json::Position at, std::span<const std::string_view> words,
                            bool allow_index) {
    Reader r(tag, at);
    const auto kind = TAMSEL_TRY(r.peek());
    if (kind == json::Kind::String) {
        const auto word = TAMSEL_TRY(r.read_string());
        if (const auto index = find_word(words, word)) return *index;
        return fail(unknown_variant(r, word, words));
    }
    // A number counts only when it was parsed as unsigned, so -1 or 1.5 ends in the type error
    // below. With three words, 2 is accepted and 3 is reported as outside 0 <= i < 3.
    if (kind == json::Kind::Number && allow_index && tag.as_number().form == json::Number::Form::U64) {
        const std::uint64_t index = tag.as_number().u;
        if (index >= words.size()) {
            return fail(r.invalid_value(fmt::format("integer `{}`", index),
                                        fmt::format("variant index 0 <= i < {}", words.size())));
        }
        return static_cast<std::size_t>(index);
    }
    return fail(r.invalid_type(allow_index ? "variant identifier" : "string"));
}

Read<std::string> read_text(Reader& r) {
    const auto text = TAMSEL_TRY(r.read_string());
    return std::string(text);
}

Read<std::optional<std::string>> read_optional_text(Reader& r) {
    // Peeking leaves the value in place, so the null must still be consumed or the enclosing
    // object or array would find it unread.
    if (TAMSEL_TRY(r.peek()) == json::Kind::Null) {
        TAMSEL_TRY(r.read_null());
        return std::optional<std::string>{};
    }
    return std::optional<std::string>(TAMSEL_TRY(read_text(r)));
}

Read<std::vector<std::string>> read_texts(Reader& r) {
    std::vector<std::string> texts;
    // The first element that fails ends the list, and the texts gathered so far are dropped with
    // it.
    TAMSEL_TRY(read_list(r, [&]() -> Read<void> {
        texts.push_back(TAMSEL_TRY(read_text(r)));
        return {};
    }));
    return texts;
}

Read<bool> read_flag(Reader& r) { return r.read_bool(); }

Read<domain::Sha256Digest> read_sha256(Reader& r) {
    const auto text = TAMSEL_TRY(r.read_string());
    // A string that is not a valid digest becomes a Custom error at the reader's position,
    // carrying the parser's own message.
    auto digest = domain::sha256_from_hex(text);
    if (!digest) return fail(r.error(json::Code::Custom, std::move(digest).error().message));
    return *digest;
}

Read<domain::PerceptualHash> read_perceptual_hash(Reader& r) {
    const auto text = TAMSEL_TRY(r.read_string());
    auto hash = domain::perceptual_hash_from_hex(text);
    if (!hash) return fail(r.error(json::Code::Custom, std::move(hash).error().message));
    return *hash;
}

Read<std::optional<domain::PerceptualHash>> read_optional_perceptual_hash(Reader& r) {
    if (TAMSEL_TRY(r.peek()) == json::Kind::Null) {
        TAMSEL_TRY(r.read_null());
        return std::optional<domain::PerceptualHash>{};
    }
    return std::optional<domain::PerceptualHash>(TAMSEL_TRY(read_perceptual_hash(r)));
}

Read<std::string> read_hostname(Reader& r) {
    const auto text = TAMSEL_TRY(r.read_string());
    auto host = domain::parse_hostname(text);
    if (!host) return fail(r.error(json::Code::Custom, domain::to_string(host.error())));
    // The parsed form is returned, not the text as read, so "Example.COM." comes back as
    // "example.com".
    return host->text();
}

Read<float> read_confidence(Reader& r) {
    const float value = TAMSEL_TRY(r.read_f32());
    // The range is checked after rounding to 32 bits, so 1.00000001 becomes 1.0 and passes while
    // 1.01 fails.
    auto confidence = domain::Confidence::make(value);
    if (!confidence) return fail(r.error(json::Code::Custom, domain::to_string(confidence.error())));
    return confidence->value();
}

}  // namespace tamsel::store::doc
