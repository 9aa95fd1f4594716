/*
 * Checks the page that a browser shows while it connects: the escaping of its texts, its markup,
 * its style sheet and the headers of its three answers. The markup tests fill the page from a
 * catalog of bracketed keys, so the output shows which text landed where. The style test compares
 * the sheet with the theme it is built from.
 */
#include "tamsel/api/connect_page.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "tamsel/icon/style.hpp"

namespace tamsel::api {
namespace {

// An apostrophe passes unchanged, so the result suits text and double-quoted attributes but not
// single-quoted ones. Escaping is not idempotent: "&amp;" becomes "&amp;amp;", so a text must go
// through once only. Bytes of UTF-8 letters are left as they are.
TEST(EscapeHtml, EscapesTheFourMarkupCharactersOnly) {
    struct Row {
        std::string_view text;
        std::string_view escaped;
    };
    const Row rows[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"<b>&\"x\"</b>", "&lt;b&gt;&amp;&quot;x&quot;&lt;/b&gt;"},
        {"it's", "it's"},
        {"&amp;", "&amp;amp;"},
        {"gr\xc3\xbc\xc3\x9f", "gr\xc3\xbc\xc3\x9f"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(escape_html(row.text), row.escaped);
    }
}

// Gives every key the page asks for its own name in brackets as text. A key newly used by the page
// has to be added here too, or connect_page_html fails with MissingKey.
i18n::Catalog page_catalog() {
    i18n::Catalog catalog;
    for (const char* key : {"pairing.page.title", "app.name", "pairing.page.heading", "pairing.page.body",
                            "pairing.page.done.heading", "pairing.page.done.body",
                            "pairing.page.failed.heading", "pairing.page.failed.body", "pairing.page.note"})
        catalog.emplace(key, std::string("[") + key + "]");
    return catalog;
}

TEST(ConnectPage, FillsItsSectionsWithEscapedCatalogTexts) {
    i18n::Catalog catalog = page_catalog();
    catalog["pairing.page.heading"] = "Tom's <Tamsel> & \"you\"";
    const auto page = connect_page_html(catalog);
    ASSERT_TRUE(page.has_value());
    EXPECT_TRUE(page->starts_with("<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"));
    EXPECT_NE(page->find("<h1>Tom's &lt;Tamsel&gt; &amp; &quot;you&quot;</h1>\n"), std::string::npos);
    EXPECT_NE(page->find("<title>[pairing.page.title]</title>\n"), std::string::npos);
    EXPECT_NE(page->find("<link rel=\"icon\" type=\"image/svg+xml\" href=\"/v1/extension/favicon.svg\">\n"),
              std::string::npos);
    EXPECT_NE(page->find("<link rel=\"stylesheet\" href=\"/v1/extension/connect.css\">\n"),
              std::string::npos);
    // The sections the add-on switches between, in order; only the first is shown.
    const auto connecting = page->find("<section id=\"pairing-connecting\">\n<h1>");
    // The match runs through the closing tag, so it also pins that the section starts hidden and
    // holds nothing but its heading and one paragraph.
    const auto done = page->find(
        "<section id=\"pairing-done\" hidden>\n<h1>[pairing.page.done.heading]</h1>\n"
        "<p>[pairing.page.done.body]</p>\n</section>\n");
    const auto failed =
        page->find("<section id=\"pairing-failed\" hidden>\n<h1>[pairing.page.failed.heading]</h1>");
    ASSERT_NE(connecting, std::string::npos);
    ASSERT_NE(done, std::string::npos);
    ASSERT_NE(failed, std::string::npos);
    // find() returns offsets into the page, so comparing them compares the order of the sections.
    EXPECT_LT(connecting, done);
    EXPECT_LT(done, failed);
    EXPECT_TRUE(page->ends_with("<p class=\"note\">[pairing.page.note]</p>\n</main>\n</body>\n</html>\n"));
    EXPECT_EQ(page->find("<script"), std::string::npos);
}

TEST(ConnectPage, AMissingTextFailsThePageAndItsAnswer) {
    i18n::Catalog catalog = page_catalog();
    // One absent text fails the whole page, and the error names the key; no page with a gap is
    // produced.
    catalog.erase("pairing.page.failed.body");
    const auto page = connect_page_html(catalog);
    ASSERT_FALSE(page.has_value());
    EXPECT_EQ(page.error().code, i18n::CatalogErrorCode::MissingKey);
    EXPECT_EQ(page.error().text, "pairing.page.failed.body");
    // The built-in catalog has every text.
    EXPECT_EQ(connect_page_answer().status, 200);
}

TEST(ConnectPage, TheStyleSheetIsTheThemeThenRulesThatOnlyReferToIt) {
    const auto sheet = connect_page_css();
    ASSERT_TRUE(sheet.has_value());
    const std::string properties = icon::theme_css(**icon::theme());
    ASSERT_TRUE(properties.starts_with(":root {"));
    ASSERT_TRUE(sheet->starts_with(properties + "\n/*"));
    // The extra 1 skips the newline, so the rules begin at their opening comment.
    const std::string rules = sheet->substr(properties.size() + 1);
    // The exact size and the 17 references below are pinned, so an edit to the rules usually means
    // updating both numbers.
    EXPECT_EQ(rules.size(), 1043u);

    std::set<std::string> defined;
    const std::regex definition("(--qv-[a-z0-9-]+):");
    // Capture group 1 is the property name without its colon, the same form that the reference
    // pattern captures from var(...), so the two can be compared directly.
    for (std::sregex_iterator it(properties.begin(), properties.end(), definition), end; it != end; ++it)
        defined.insert((*it)[1]);
    const std::regex reference("var\\((--qv-[a-z0-9-]+)\\)");
    std::size_t references = 0;
    // Each reference must name a property that the theme defines. A property used twice counts
    // twice, as the counter follows matches and not names.
    for (std::sregex_iterator it(rules.begin(), rules.end(), reference), end; it != end; ++it, ++references)
        EXPECT_TRUE(defined.contains((*it)[1])) << (*it)[1];
    EXPECT_EQ(references, 17u);
    // No literal colour, length or font outside the references.
    const std::string without_references = std::regex_replace(rules, reference, "");
    // The cut at the end of the opening comment keeps its prose out of the search for literals.
    // The references were removed first, because digits in their names could look like a length.
    const std::string body = without_references.substr(without_references.find("*/"));
    EXPECT_FALSE(std::regex_search(body, std::regex("#[0-9a-fA-F]{3}|[0-9]+(px|rem|em)|rgb\\(")));
}

TEST(ConnectPage, AnswersCarryTheSecurityHeadersInOrder) {
    // The headers are compared by index, so adding or reordering one breaks this test even if its
    // value is right.
    for (const HttpAnswer& answer : {connect_page_answer(), connect_style_answer(), connect_icon_answer()}) {
        ASSERT_EQ(answer.status, 200);
        ASSERT_EQ(answer.headers.size(), 5u);
        EXPECT_EQ(answer.headers[0], (std::pair<std::string, std::string>{"Cache-Control", "no-store"}));
        EXPECT_EQ(answer.headers[1], (std::pair<std::string, std::string>{"Referrer-Policy", "no-referrer"}));
        EXPECT_EQ(answer.headers[2],
                  (std::pair<std::string, std::string>{"X-Content-Type-Options", "nosniff"}));
        EXPECT_EQ(answer.headers[3].second, k_connect_page_policy);
        EXPECT_EQ(answer.headers[4].first, "Content-Type");
    }
    EXPECT_TRUE(connect_icon_answer().body.starts_with("<svg"));
}

}  // namespace
}  // namespace tamsel::api
