/*
 * Supplies the list entry for a browser that was not detected, and the extension store links from
 * a JSON document. A link passes through read_url, split and a check for its store before it is
 * handed out, so a malformed document, a missing link and a link of the wrong shape all end as no
 * value. The name and the links from the embedded data are worked out once, on first use, and kept
 * for the life of the program.
 */
#include "tamsel/shell/other_browser.hpp"

#include <algorithm>

#include "embedded.hpp"
#include "tamsel/json/reader.hpp"

namespace tamsel::shell {
namespace {

constexpr std::string_view k_firefox_store_host = "addons.mozilla.org";
constexpr std::string_view k_chrome_store_host = "chromewebstore.google.com";
constexpr std::string_view k_chrome_store_old_host = "chrome.google.com";
constexpr std::size_t k_extension_id_length = 32;

// The text of member "url" of the member `family` of the document.
Result<std::optional<std::string>, json::Error> read_url(std::string_view document, std::string_view family) {
    json::Reader reader(document);
    std::optional<std::string> url;
    TAMSEL_TRY(reader.begin_object());
    while (const auto key = TAMSEL_TRY(reader.next_member())) {
        if (*key != family) {
            TAMSEL_TRY(reader.skip());
            continue;
        }
        // A repeated family replaces the earlier one entirely, so a later object without "url"
        // leaves no link.
        url.reset();
        TAMSEL_TRY(reader.begin_object());
        while (const auto inner = TAMSEL_TRY(reader.next_member())) {
            if (*inner == "url") {
                url = std::string(TAMSEL_TRY(reader.read_string()));
            } else {
                TAMSEL_TRY(reader.skip());
            }
        }
    }
    // finish runs before the link is returned, so a document that goes wrong after the link still
    // yields an error.
    TAMSEL_TRY(reader.finish());
    return url;
}

// The views point into the string given to split, which must outlive them.
struct SplitUrl {
    std::string_view host;
    std::string_view before_segment;  // everything up to the last path segment
    std::string_view segment;
};

// "https://", a host up to the next "/", and the last path segment with trailing slashes ignored.
std::optional<SplitUrl> split(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (!url.starts_with(scheme)) return std::nullopt;
    const std::size_t host_end = url.find('/', scheme.size());
    if (host_end == std::string_view::npos) return std::nullopt;
    std::string_view trimmed = url;
    while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
    const std::size_t last = trimmed.rfind('/');
    if (last < host_end || last == std::string_view::npos) return std::nullopt;
    return SplitUrl{url.substr(scheme.size(), host_end - scheme.size()), trimmed.substr(0, last + 1),
                    trimmed.substr(last + 1)};
}

std::optional<std::string> checked_url(std::string_view document, std::string_view family,
                                       bool (*accepts)(const SplitUrl&)) {
    auto url = read_url(document, family);
    if (!url || !*url) return std::nullopt;
    const std::optional<SplitUrl> parts = split(**url);
    if (!parts || !accepts(*parts)) return std::nullopt;
    // The string is moved only after the check, because parts still views it until then.
    return std::move(**url);
}

bool is_firefox_store_page(const SplitUrl& url) {
    if (url.host != k_firefox_store_host || url.segment.empty() || !url.before_segment.ends_with("/addon/"))
        return false;
    return std::all_of(url.segment.begin(), url.segment.end(),
                       [](char c) { return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

// Chrome extension identifiers are 32 letters from a to p. The path between host and identifier is
// not examined, so both store hosts share one rule.
bool is_chrome_store_page(const SplitUrl& url) {
    if (url.host != k_chrome_store_host && url.host != k_chrome_store_old_host) return false;
    return url.segment.size() == k_extension_id_length &&
           std::all_of(url.segment.begin(), url.segment.end(), [](char c) { return c >= 'a' && c <= 'p'; });
}

}  // namespace

std::string other_browser_name_from(const i18n::Catalog& catalog) {
    const auto name = i18n::catalog_get(catalog, "other.name");
    return name ? std::string(*name) : std::string(k_other_browser_fallback_name);
}

const std::string& other_browser_name() {
    static const std::string name = other_browser_name_from(i18n::embedded_catalog());
    return name;
}

std::optional<DetectedBrowser> other_browser_entry(OtherFlowEngine engine) {
    switch (engine) {
        case OtherFlowEngine::Chromium:
            return DetectedBrowser{"other-chromium", other_browser_name(), std::nullopt,
                                   BrowserEngine::Chromium};
        case OtherFlowEngine::Gecko:
            return DetectedBrowser{"other-gecko", other_browser_name(), std::nullopt, BrowserEngine::Gecko};
        // No engine means there is no entry to offer.
        case OtherFlowEngine::None:
            break;
    }
    return std::nullopt;
}

std::optional<std::string> chromium_store_url(std::string_view document) {
    return checked_url(document, "chromium", is_chrome_store_page);
}

std::optional<std::string> firefox_store_url(std::string_view document) {
    return checked_url(document, "firefox", is_firefox_store_page);
}

// Each link is read in its own pass, so a family of the wrong shape costs only its own link, while
// broken JSON costs both.
StoreLinks store_links_from(std::string_view document) {
    return {chromium_store_url(document), firefox_store_url(document)};
}

const StoreLinks& store_links() {
    static const StoreLinks links = store_links_from(embedded::store_links_json);
    return links;
}

}  // namespace tamsel::shell
