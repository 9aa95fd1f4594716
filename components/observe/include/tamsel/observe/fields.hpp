#pragma once
// What a typed emitter collects before a record exists: the fields in push order and the names of
// the values that were shortened. Text pushes withhold binary payloads and cut at 4096 bytes, so an
// emitter never holds more than that of one text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "tamsel/observe/inline_vector.hpp"
#include "tamsel/observe/value.hpp"

namespace tamsel::observe {

inline constexpr std::size_t k_push_limit = 4096;

// `name` is a catalogue field name: a static text that outlives every record.
struct Field {
    std::string_view name{};
    Value value{};

    bool operator==(const Field&) const = default;
};

// Every catalogue event's fields fit inside (the generated table checks it), so that raising an
// event allocates nothing for its field list.
inline constexpr std::size_t k_pending_inline_fields = 11;
using FieldList = InlineVector<Field, k_pending_inline_fields>;

struct FieldSet {
    FieldList fields{};                     // push order; a name may occur twice
    std::vector<std::string_view> trunc{};  // names of values shortened while pushed

    bool operator==(const FieldSet&) const = default;
};

// Why something failed. `domain` and `kind` are static words ("io", "NotFound"); the message is
// free text and is scrubbed of user names, URLs, addresses and hosts before it is recorded.
struct Cause {
    std::string_view domain{};
    std::optional<std::string_view> kind{};
    std::optional<std::int32_t> code{};
    std::optional<std::string> message{};

    bool operator==(const Cause&) const = default;
};

// domain, then "/kind", "#code" and ": message" for the parts that are present (message unscrubbed).
[[nodiscard]] std::string cause_text(const Cause& cause);

// Domain "io", the error's category name as kind ("NotFound", ..., "Other"), its number as code
// when it is an operating-system error, and its display text as message.
[[nodiscard]] Cause cause_from_io_error(const std::error_code& error);

// A failure known only by its display text: `area` as domain and `code` as kind (static words, such
// as "theme" and "invalid"), no OS code, and the text as message.
[[nodiscard]] Cause cause_from_display(std::string_view area, std::string_view code, std::string text);

struct CutText {
    std::string text{};
    bool cut = false;
};

// Shortens a text to at most `limit` bytes on a character boundary and appends
// "...[+N bytes]", N being the number of bytes removed.
[[nodiscard]] CutText cut_text(std::string_view text, std::size_t limit);

void fields_push_text(FieldSet& set, std::string_view name, std::string_view text);
void fields_push_cause(FieldSet& set, std::string_view name, const Cause& cause);
// Both fill the new field in place (see Value::assign_int).
inline void fields_push_bool(FieldSet& set, std::string_view name, bool value) {
    Field& field = set.fields.emplace_back();
    field.name = name;
    field.value.assign_bool(value);
}
inline void fields_push_int(FieldSet& set, std::string_view name, std::uint64_t value) {
    Field& field = set.fields.emplace_back();
    field.name = name;
    field.value.assign_int(value);
}

// A short identifier: 1 to 24 bytes of a-z, 0-9 and "-".
class Token {
public:
    [[nodiscard]] std::string_view text() const noexcept { return m_text; }
    bool operator==(const Token&) const = default;

private:
    friend std::optional<Token> token_from_str(std::string_view text);
    friend Token fixed_token(std::string_view text);
    explicit Token(std::string text) : m_text(std::move(text)) {}
    std::string m_text;
};

inline constexpr std::size_t k_token_max = 24;

[[nodiscard]] std::optional<Token> token_from_str(std::string_view text);

// Fixed tokens for callers whose derived token cannot be formed.
[[nodiscard]] Token token_unknown();           // "unknown"
[[nodiscard]] Token token_browser_fallback();  // "unknown": a browser-name token could not be formed
[[nodiscard]] Token token_p_7f3a();            // "p-7f3a": the "p-" id of a SHA-256 prefix
[[nodiscard]] Token token_c91e04();            // "c91e04": the 6-digit id of a SHA-256
[[nodiscard]] Token token_r_2();               // "r-2": a request id "r-" and a number

}  // namespace tamsel::observe
