/*
 * Turns a JSON document into the key-to-text map and answers lookups from it, filling placeholders
 * where asked. Errors travel upward as results: reader errors are wrapped as Invalid, and lookup
 * errors pass through catalog_format to the fallback functions, which report them and return the
 * key. Only the built-in document is treated differently, as a parse failure there ends the
 * program.
 */
#include "tamsel/i18n/catalog.hpp"

#include <fmt/format.h>

#include "tamsel/json/reader.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/observe/fields.hpp"
#include "tamsel/observe/panic.hpp"

namespace tamsel::i18n {

namespace embedded {
// Needs `extern`, since a const at namespace scope otherwise has internal linkage.
extern const std::string_view en_json;
}

namespace {

CatalogError invalid(const json::Error& error) {
    return {CatalogErrorCode::Invalid, json::to_string(error), {}};
}

Result<Catalog, json::Error> read_catalog(std::string_view text) {
    json::Reader reader(text);
    Catalog catalog;
    TAMSEL_TRY(reader.begin_object());
    // An empty key marks the end of the object and stops the loop; a reader error leaves the
    // function through TAMSEL_TRY.
    while (const auto key = TAMSEL_TRY(reader.next_member())) {
        // The key view is only valid until the next call, so it is copied first.
        std::string name(*key);
        const std::string_view value = TAMSEL_TRY(reader.read_string());
        catalog.insert_or_assign(std::move(name), std::string(value));
    }
    // Without this step, text after the closing brace, as in `{} {}`, would go unnoticed.
    TAMSEL_TRY(reader.finish());
    return catalog;
}

void report_missing(const CatalogError& error) {
    const std::string display = to_string(error);
    observe::emit_app_string_missing(observe::Cause{
        .domain = "catalog", .kind = core::word(error.code), .code = std::nullopt, .message = display});
}

const Param* find_param(Params params, std::string_view name) {
    // The first match wins, so for a repeated name the earlier value is used.
    for (const Param& param : params)
        if (param.name == name) return &param;
    return nullptr;
}

}  // namespace

std::string to_string(const CatalogError& error) {
    switch (error.code) {
        case CatalogErrorCode::Invalid:
            return "invalid catalog: " + error.text;
        case CatalogErrorCode::MissingKey:
            return fmt::format("missing translation key `{}`", error.text);
        case CatalogErrorCode::MissingValue:
            return fmt::format("missing value for placeholder `{}` in `{}`", error.placeholder, error.text);
    }
    // Reached only by a code outside the three named values.
    return "unknown catalog error";
}

Result<Catalog, CatalogError> parse_catalog(std::string_view text) {
    auto catalog = read_catalog(text);
    if (!catalog) return fail(invalid(catalog.error()));
    return std::move(catalog).value();
}

const Catalog& embedded_catalog() {
    // A local static is initialized once, even when several threads arrive together; later calls
    // only return the reference.
    static const Catalog catalog = [] {
        auto parsed = parse_catalog(embedded::en_json);
        if (!parsed) observe::panic("embedded en.json is valid: " + to_string(parsed.error()));
        return std::move(parsed).value();
    }();
    return catalog;
}

std::string_view embedded_catalog_text() { return embedded::en_json; }

Result<std::string_view, CatalogError> catalog_get(const Catalog& catalog, std::string_view key) {
    const auto found = catalog.find(key);
    if (found == catalog.end()) return fail(CatalogError{CatalogErrorCode::MissingKey, std::string(key), {}});
    // Points into the map's own string, so it must not outlive the catalog or a change to that
    // entry.
    return std::string_view(found->second);
}

Result<std::string, CatalogError> catalog_format(const Catalog& catalog, std::string_view key,
                                                 Params params) {
    const std::string_view text = TAMSEL_TRY(catalog_get(catalog, key));
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    // Each round copies the text before a placeholder, then its value. For `{{x}}` the braces
    // found are at 0 and 3, the name is `{x`, and the last `}` is left for the tail.
    while (true) {
        const std::size_t open = text.find('{', at);
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find('}', open + 1);
        if (close == std::string_view::npos) break;
        out.append(text, at, open - at);
        const std::string_view name = text.substr(open + 1, close - open - 1);
        const Param* param = find_param(params, name);
        // Returning here discards what was built so far, so a half-filled text never gets out.
        if (param == nullptr)
            return fail(CatalogError{CatalogErrorCode::MissingValue, std::string(key), std::string(name)});
        out.append(param->value);
        // The search goes on in the catalog text, not in the output, so braces inside a value are
        // never read as placeholders.
        at = close + 1;
    }
    // The tail, or the whole text when no placeholder was found.
    out.append(text, at);
    return out;
}

std::string catalog_text(const Catalog& catalog, std::string_view key) {
    auto text = catalog_get(catalog, key);
    if (text) return std::string(*text);
    report_missing(text.error());
    return std::string(key);
}

std::string catalog_text_with(const Catalog& catalog, std::string_view key, Params params) {
    auto text = catalog_format(catalog, key, params);
    if (text) return std::move(text).value();
    report_missing(text.error());
    return std::string(key);
}

}  // namespace tamsel::i18n
