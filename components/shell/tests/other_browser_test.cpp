/*
 * Checks how store links are picked out of a small JSON document and how the entry for an unlisted
 * browser is built. Each link passes its own check on host, path and slug or id, and a refused
 * link comes back as nullopt. The table tests wrap a URL in a one-family document and expect
 * either that exact URL or nothing. The last tests cover the built-in document and the translated
 * name with its English fallback.
 */
#include "tamsel/shell/other_browser.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tamsel::shell {
namespace {

// The letters a to p twice, 32 in all. The rows derive their bad ids from it: substr(1) gives 31
// letters, and a leading "a" gives 33.
constexpr std::string_view k_id = "abcdefghijklmnopabcdefghijklmnop";

// Doubled braces are fmt's escape for a literal brace, so ("firefox", "u") gives
// {"firefox":{"url":"u"}}. Nothing is escaped for JSON, so the arguments must hold no quotes or
// backslashes.
std::string document(std::string_view family, std::string_view url) {
    return fmt::format("{{\"{}\":{{\"url\":\"{}\"}}}}", family, url);
}

struct StoreRow {
    const char* name;
    std::string url;
    bool accepted;
};

TEST(FirefoxStoreUrl, AcceptsOnlyAnAddonPageOnTheStore) {
    const StoreRow rows[] = {
        {"trailing slash", "https://addons.mozilla.org/firefox/addon/tamsel/", true},
        {"no trailing slash", "https://addons.mozilla.org/en-US/firefox/addon/tamsel-2", true},
        {"another host", "https://addons.example.org/firefox/addon/tamsel/", false},
        {"upper-case slug", "https://addons.mozilla.org/firefox/addon/Tamsel/", false},
        {"not under /addon/", "https://addons.mozilla.org/firefox/addons/tamsel/", false},
        {"no slug", "https://addons.mozilla.org/firefox/addon/", false},
        {"plain http", "http://addons.mozilla.org/firefox/addon/tamsel/", false},
        {"nothing after the host", "https://addons.mozilla.org", false},
    };
    for (const StoreRow& row : rows) {
        SCOPED_TRACE(row.name);
        const auto url = firefox_store_url(document("firefox", row.url));
        EXPECT_EQ(url, row.accepted ? std::optional<std::string>(row.url) : std::nullopt);
        // The document has no chromium member, so even an accepted Firefox URL must not turn up as
        // the other family's link.
        EXPECT_EQ(chromium_store_url(document("firefox", row.url)), std::nullopt);
    }
}

TEST(ChromiumStoreUrl, AcceptsOnlyAnExtensionIdOnEitherStoreHost) {
    // The "q" row joins one letter to 31 others, so its length is right and the letter range alone
    // refuses it. Both hosts are accepted, with or without a name segment before the id in the
    // newer host's path.
    const StoreRow rows[] = {
        {"store host", fmt::format("https://chromewebstore.google.com/detail/tamsel/{}", k_id), true},
        {"older host", fmt::format("https://chrome.google.com/webstore/detail/tamsel/{}", k_id), true},
        {"trailing slash", fmt::format("https://chromewebstore.google.com/detail/{}/", k_id), true},
        {"31 letters", fmt::format("https://chromewebstore.google.com/detail/{}", k_id.substr(1)), false},
        {"33 letters", fmt::format("https://chromewebstore.google.com/detail/a{}", k_id), false},
        {"a letter past p", fmt::format("https://chromewebstore.google.com/detail/q{}", k_id.substr(1)),
         false},
        {"another host", fmt::format("https://webstore.example.com/detail/{}", k_id), false},
    };
    for (const StoreRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(chromium_store_url(document("chromium", row.url)),
                  row.accepted ? std::optional<std::string>(row.url) : std::nullopt);
    }
}

TEST(StoreLinks, DocumentsThatAreNotTheTableGiveNone) {
    // These fail at different depths: no JSON at all, a wrong top-level type, a url that is a
    // number, a family that is a string. The last one holds a valid table, yet text after the
    // object voids the whole document.
    for (const char* text :
         {"", "not json", "[]", "{\"firefox\":{\"url\":7}}", "{\"firefox\":\"x\"}",
          "{\"firefox\":{\"url\":\"https://addons.mozilla.org/firefox/addon/tamsel/\"}} trailing"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(store_links_from(text), StoreLinks{});
    }
}

TEST(StoreLinks, TheBuiltInDocumentPassesBothChecks) {
    EXPECT_TRUE(store_links().chromium.has_value());
    EXPECT_TRUE(store_links().firefox.has_value());
    // Equal addresses show that the call returns a reference to one lasting object and does not
    // build a new one each time.
    EXPECT_EQ(&store_links(), &store_links());
}

TEST(OtherBrowser, TheNameComesFromTheCatalogWithAFallback) {
    // An empty catalog has no "other.name", which is what brings in the fallback text.
    EXPECT_EQ(other_browser_name_from(i18n::Catalog{}), "Other browser");
    EXPECT_EQ(other_browser_name_from(i18n::Catalog{{"other.name", "Anderer Browser"}}), "Anderer Browser");
    EXPECT_EQ(other_browser_name(), "Other browser");

    // The id depends on the engine while the name is shared. None has no entry, so callers must
    // handle nullopt.
    EXPECT_EQ(other_browser_entry(OtherFlowEngine::Chromium),
              (DetectedBrowser{"other-chromium", "Other browser", std::nullopt, BrowserEngine::Chromium}));
    EXPECT_EQ(other_browser_entry(OtherFlowEngine::Gecko),
              (DetectedBrowser{"other-gecko", "Other browser", std::nullopt, BrowserEngine::Gecko}));
    EXPECT_EQ(other_browser_entry(OtherFlowEngine::None), std::nullopt);
}

}  // namespace
}  // namespace tamsel::shell
