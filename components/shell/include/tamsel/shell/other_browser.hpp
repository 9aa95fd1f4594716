#pragma once
// The entry of a browser that discovery did not find ("My browser isn't listed") and the add-on's
// store pages, each built once per process from the copy catalog and the built-in store document.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tamsel/i18n/catalog.hpp"
#include "tamsel/shell/discovery.hpp"

namespace tamsel::shell {

// The engine the person picks in the other-browser flow. Its numbers are the flow's own, not those
// of BrowserEngine.
enum class OtherFlowEngine : std::uint8_t { Chromium = 0, Gecko = 1, None = 2 };
constexpr auto enum_words(core::WordsOf<OtherFlowEngine>) {
    return core::word_table<OtherFlowEngine>("chromium", "gecko", "none");
}

inline constexpr std::string_view k_other_browser_fallback_name = "Other browser";

// The catalog's "other.name", or "Other browser" when it has none.
std::string other_browser_name_from(const i18n::Catalog& catalog);
// The same from the built-in catalog, looked up once.
const std::string& other_browser_name();

// "other-chromium" or "other-gecko", named by other_browser_name, without a program; none when no
// engine was picked.
std::optional<DetectedBrowser> other_browser_entry(OtherFlowEngine engine);

// The store document's Chromium page when it is a Chrome Web Store address ending in an extension
// id (32 letters a to p).
std::optional<std::string> chromium_store_url(std::string_view document);
// Its Firefox page when it is an add-on store address ending in "/addon/" and a slug of lower-case
// letters, digits and hyphens (a trailing slash allowed).
std::optional<std::string> firefox_store_url(std::string_view document);

struct StoreLinks {
    std::optional<std::string> chromium;
    std::optional<std::string> firefox;

    bool operator==(const StoreLinks&) const = default;
};

StoreLinks store_links_from(std::string_view document);
// From the built-in document, read once.
const StoreLinks& store_links();

}  // namespace tamsel::shell
