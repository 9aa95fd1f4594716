#pragma once
// The copy catalog: every text the desktop program shows a person, looked up by a dotted key
// ("status.hold.title") in one built-in document. Texts may name placeholders between braces
// ("Step {current} of {total}") that the caller fills in. A text that is missing or cannot be filled
// never stops the program: the fallback lookups show the key itself and raise `app.string_missing`.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "tamsel/core/result.hpp"
#include "tamsel/core/words.hpp"

namespace tamsel::i18n {

// Key to text, both UTF-8, ordered by the key's bytes. Immutable once built; read from any thread.
using Catalog = std::map<std::string, std::string, std::less<>>;

// One value for a placeholder; a lookup takes them as an ordered list and uses the first of a name.
struct Param {
    std::string_view name;
    std::string_view value;
};
using Params = std::span<const Param>;

enum class CatalogErrorCode : std::uint8_t {
    Invalid = 0,       // the document is not a catalog
    MissingKey = 1,    // the key is not in the catalog
    MissingValue = 2,  // the key's text names a placeholder the caller gave no value for
};
// The cause words that `app.string_missing` carries.
constexpr auto enum_words(core::WordsOf<CatalogErrorCode>) {
    return core::word_table<CatalogErrorCode>("invalid_catalog", "missing_key", "missing_value");
}

struct CatalogError {
    CatalogErrorCode code = CatalogErrorCode::Invalid;
    std::string text;         // Invalid: the JSON reader's description; otherwise the key
    std::string placeholder;  // MissingValue: the placeholder's name as written

    bool operator==(const CatalogError&) const = default;
};

// "invalid catalog: ...", "missing translation key `k`", "missing value for placeholder `p` in `k`".
std::string to_string(const CatalogError& error);

// One JSON object whose members are all strings, optionally followed by white space. A key given
// twice keeps the later text.
Result<Catalog, CatalogError> parse_catalog(std::string_view text);

// The built-in document, parsed on first use and shared from then on. A built-in document that does
// not parse is a broken build: the program stops with "embedded en.json is valid".
const Catalog& embedded_catalog();
// The built-in document's text, as it was built in.
std::string_view embedded_catalog_text();

// The key's text, a view into the catalog.
Result<std::string_view, CatalogError> catalog_get(const Catalog& catalog, std::string_view key);

// The key's text with every placeholder replaced by its value. Braces have no escape: the name runs
// from an opening brace to the next closing brace (it may be empty or begin with a brace); an
// opening brace with no closing brace after it, and a lone closing brace, stay as they are. Values
// are inserted unchanged; parameters the text does not name are ignored.
Result<std::string, CatalogError> catalog_format(const Catalog& catalog, std::string_view key, Params params);

// Always a text: the key's text, or on any failure the key itself after raising `app.string_missing`
// (one event per call).
std::string catalog_text(const Catalog& catalog, std::string_view key);
std::string catalog_text_with(const Catalog& catalog, std::string_view key, Params params);
inline std::string catalog_text_with(const Catalog& catalog, std::string_view key,
                                     std::initializer_list<Param> params) {
    return catalog_text_with(catalog, key, Params(params.begin(), params.size()));
}

}  // namespace tamsel::i18n
