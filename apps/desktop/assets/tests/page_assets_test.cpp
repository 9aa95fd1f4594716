/*
 * Checks the asset table, the request handler, the generated documents and the header check
 * against expectations that are mostly written out in full. Types, paths, policy and font rules
 * are repeated here as literals, so a change to the sources has to be made a second time, on
 * purpose. Static files are compared with the files in the source folders, and generated ones with
 * a fresh call of their generator.
 */
#include "tamsel/desktop/assets/page_assets.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "tamsel/desktop/assets/page_request.hpp"
#include "tamsel/i18n/catalog.hpp"
#include "tamsel/icon/render.hpp"
#include "tamsel/icon/style.hpp"
#include "tamsel/json/value.hpp"
#include "tamsel/observe/testing.hpp"
#include "tamsel_build_paths.hpp"

namespace tamsel::desktop {
namespace {

// Binary mode keeps line endings as they are. A file that cannot be opened reads as empty, which
// then fails the comparison with a non-empty asset.
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Listed {
    const char* path;
    const char* mime;
};
// The order counts: the first test compares these paths with page_asset_paths() as a sequence.
constexpr Listed k_listed[] = {
    {"index.html", "text/html; charset=utf-8"},
    {"tokens.css", "text/css; charset=utf-8"},
    {"fonts.css", "text/css; charset=utf-8"},
    {"styles.css", "text/css; charset=utf-8"},
    {"app.js", "text/javascript; charset=utf-8"},
    {"i18n.js", "text/javascript; charset=utf-8"},
    {"render.js", "text/javascript; charset=utf-8"},
    {"locales.json", "application/json; charset=utf-8"},
    {"mark-full.svg", "image/svg+xml"},
    {"mark-compact.svg", "image/svg+xml"},
    {"fonts/PlusJakartaSans-Regular.ttf", "font/ttf"},
    {"fonts/PlusJakartaSans-Bold.ttf", "font/ttf"},
};

TEST(PageAsset, EveryListedPathIsServedWithItsTypeAndThePolicy) {
    for (const Listed& listed : k_listed) {
        SCOPED_TRACE(listed.path);
        const auto asset = page_asset(listed.path);
        ASSERT_TRUE(asset);
        EXPECT_EQ(asset->mime, listed.mime);
        EXPECT_FALSE(asset->body.view().empty());
        const PageResponse response =
            serve_page_request(PageRequest{std::string("http://tamsel.localhost/") + listed.path});
        EXPECT_EQ(response.status, 200);
        // Asked in lower case on purpose, as the lookup by name ignores ASCII case.
        EXPECT_EQ(response.header("content-type"), listed.mime);
        // Spelled out instead of using k_page_csp, so that an edit of the constant fails here.
        EXPECT_EQ(response.header("Content-Security-Policy"),
                  "default-src 'self'; script-src 'self'; object-src 'none'; base-uri 'none'; "
                  "frame-ancestors 'none'; img-src 'self' data:");
        EXPECT_EQ(response.body.view(), asset->body.view());
    }
    std::vector<std::string_view> listed_paths;
    for (const Listed& listed : k_listed) listed_paths.push_back(listed.path);
    // Catches a row added to the table but not listed here, which the loop above cannot see.
    EXPECT_EQ(page_asset_paths(), listed_paths);
}

TEST(PageAsset, PathsAreNormalisedThenMatchedExactly) {
    struct Row {
        const char* path;
        const char* asset;  // null: not found
    };
    // Only leading slashes, the query and the fragment are dropped. Letter case, a doubled or
    // trailing slash inside the path, dot segments and percent escapes ("%73" stands for "s") are
    // left as they are, so those rows find nothing.
    const Row rows[] = {
        {"/", "index.html"},
        {"", "index.html"},
        {"///", "index.html"},
        {"/index.html", "index.html"},
        {"//index.html?x=1", "index.html"},
        {"?v=1", "index.html"},
        {"/styles.css?v=2", "styles.css"},
        {"/styles.css#x", "styles.css"},
        {"/fonts/PlusJakartaSans-Bold.ttf", "fonts/PlusJakartaSans-Bold.ttf"},
        {"/Styles.css", nullptr},
        {"/locales/en.json", nullptr},
        {"/styles.css/", nullptr},
        {"/./styles.css", nullptr},
        {"/fonts//PlusJakartaSans-Bold.ttf", nullptr},
        {"/%73tyles.css", nullptr},
        {"/../styles.css", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const auto found = page_asset(row.path);
        if (!row.asset) {
            EXPECT_FALSE(found);
            continue;
        }
        ASSERT_TRUE(found);
        // An asset does not carry its path, so the bytes tell which one was found.
        EXPECT_EQ(found->body.view(), page_asset(row.asset)->body.view());
    }
}

TEST(ServePageRequest, AnswersThePathOfAnyFormOfTheUri) {
    struct Row {
        const char* uri;
        int status;
        const char* asset;
    };
    const Row rows[] = {
        {"http://tamsel.localhost/", 200, "index.html"},
        {"http://tamsel.localhost", 200, "index.html"},
        {"http://tamsel.localhost//index.html?x=1", 200, "index.html"},
        {"tamsel://localhost/app.js?x", 200, "app.js"},
        {"//index.html?x=1", 200, "index.html"},
        {"/render.js", 200, "render.js"},
        {"http://tamsel.localhost/Styles.css", 404, nullptr},
        {"http://tamsel.localhost/locales/en.json", 404, nullptr},
        {"http://tamsel.localhost/../../etc/passwd", 404, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.uri);
        const PageResponse response = serve_page_request(PageRequest{row.uri});
        EXPECT_EQ(response.status, row.status);
        if (row.asset) {
            EXPECT_EQ(response.body.view(), page_asset(row.asset)->body.view());
        } else {
            EXPECT_TRUE(response.body.view().empty());
            EXPECT_TRUE(response.headers.empty());
        }
    }
}

TEST(PageAsset, StaticFilesAreTheFilesAsBuiltIn) {
    const std::string page = TAMSEL_PAGE_DIR;
    const std::string fonts = TAMSEL_FONT_DIR;
    for (const auto& [path, file] : std::vector<std::pair<std::string, std::string>>{
             {"index.html", page + "/index.html"},
             {"app.js", page + "/app.js"},
             {"i18n.js", page + "/i18n.js"},
             {"render.js", page + "/render.js"},
             {"styles.css", page + "/styles.css"},
             {"fonts/PlusJakartaSans-Regular.ttf", fonts + "/PlusJakartaSans-Regular.ttf"},
             {"fonts/PlusJakartaSans-Bold.ttf", fonts + "/PlusJakartaSans-Bold.ttf"},
         }) {
        SCOPED_TRACE(path);
        // The asset is a temporary, but its body borrows static bytes, so the view stays valid.
        EXPECT_EQ(page_asset(path)->body.view(), file_bytes(file));
    }
    // TrueType files as the font package distributes them.
    const auto regular = page_asset("fonts/PlusJakartaSans-Regular.ttf")->body.view();
    // These views are used after their assets are gone, which works only while the font bodies are
    // borrowed; a body that owned its string would leave them dangling.
    const auto bold = page_asset("fonts/PlusJakartaSans-Bold.ttf")->body.view();
    // The length is given because the literal begins with a zero byte and would otherwise end
    // there, as an empty view.
    EXPECT_EQ(regular.substr(0, 4), std::string_view("\0\1\0\0", 4));
    EXPECT_EQ(bold.substr(0, 4), std::string_view("\0\1\0\0", 4));
    // Fails if both rows were wired to the same font.
    EXPECT_NE(regular, bold);
}

TEST(PageAsset, GeneratedFilesComeFromTheThemeTheMarkAndTheCatalog) {
    // The left side is the copy kept since the first request and the right side is built now, so
    // the generators must give the same bytes each time.
    EXPECT_EQ(page_asset("tokens.css")->body.view(), icon::page_tokens_css());
    EXPECT_EQ(page_asset("fonts.css")->body.view(), page_fonts_css(icon::theme()));
    EXPECT_EQ(page_asset("mark-full.svg")->body.view(), icon::render_svg(false, true));
    EXPECT_EQ(page_asset("mark-compact.svg")->body.view(), icon::render_svg(true, true));
    EXPECT_EQ(page_asset("locales.json")->body.view(),
              page_catalog_json(i18n::embedded_catalog_text(), false));
}

TEST(PageFontsCss, TwoFacesOfTheThemesFamily) {
    const std::string family = icon::theme().value()->typography.family.name;
    EXPECT_EQ(page_fonts_css(icon::theme()),
              "@font-face {\n"
              "  font-family: \"" +
                  family +
                  "\";\n"
                  "  src: url(\"fonts/PlusJakartaSans-Regular.ttf\") format(\"truetype\");\n"
                  "  font-weight: normal;\n"
                  "  font-display: swap;\n"
                  "}\n"
                  "@font-face {\n"
                  "  font-family: \"" +
                  family +
                  "\";\n"
                  "  src: url(\"fonts/PlusJakartaSans-Bold.ttf\") format(\"truetype\");\n"
                  "  font-weight: bold;\n"
                  "  font-display: swap;\n"
                  "}\n");
    // The expected text above is built from the theme's own name, so it would hold for any family;
    // this line pins the name.
    EXPECT_EQ(family, "Plus Jakarta Sans");
    // An empty object is not a valid theme, which gives a real error to hand to page_fonts_css.
    const auto invalid = icon::parse_theme("{}");
    ASSERT_FALSE(invalid);
    EXPECT_EQ(page_fonts_css(fail(invalid.error())), "");
}

TEST(PageCatalogJson, DropsTheOtherPlatformsKeysAndSortsTheRest) {
    const std::string_view text = i18n::embedded_catalog_text();
    // With the flag set the text is not even parsed, so it comes back byte for byte.
    EXPECT_EQ(page_catalog_json(text, true), text);

    const std::string served = page_catalog_json(text, false);
    const auto parsed = json::parse_value(served);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed.value().kind(), json::Kind::Object);
    const std::set<std::string> removed{"browser.state.site_access_missing",
                                        "browser.notice.safari_site_access", "browser.notice.private_windows",
                                        "connect.steps.safari.1", "connect.steps.safari.2"};
    std::vector<std::string> keys;
    for (const auto& member : parsed.value().members()) {
        keys.push_back(member.name);
        EXPECT_FALSE(removed.contains(member.name)) << member.name;
        // Dropping and sorting must not part a key from its text.
        EXPECT_EQ(member.value.as_string(), i18n::embedded_catalog().at(member.name));
    }
    EXPECT_TRUE(std::ranges::is_sorted(keys));
    // The sum fits only if all five removed keys exist in the catalog, so a key renamed there but
    // not in the list of removed keys fails here too.
    EXPECT_EQ(keys.size() + removed.size(), i18n::embedded_catalog().size()) << "every other key kept";
    // Line breaks inside a text are written as the escape \n, so a raw one could only come from
    // formatting.
    EXPECT_EQ(served.find('\n'), std::string::npos) << "compact";

    struct Row {
        const char* text;
        const char* served;
    };
    const Row rows[] = {
        {R"({"b":"2","a":"1","connect.steps.safari.1":"x"})", R"({"a":"1","b":"2"})"},
        {R"( { "z" : "\u00e9\n" } )", "{\"z\":\"\xc3\xa9\\n\"}"},
        {"{}", "{}"},
        {"[]", "{}"},
        {"\"text\"", "{}"},
        {"not json", "{}"},
        {R"({"a":"1"} trailing)", "{}"},
        {"", "{}"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(page_catalog_json(row.text, false), row.served);
    }
}

// Header names are checked when the program is compiled ("Bad Name" does not compile).
TEST(BuildPageResponse, RefusesHeaderValuesThatWouldBreakTheResponse) {
    // Tabs and bytes from 0x80 up are allowed. "text/html; charset=utf-8" fills three words of
    // eight bytes, so the tab opens the fourth and sends the check to its byte loop, which must
    // accept it.
    const PageHeader good[] = {{"X-Ok", "a\tb"},
                               {"X-Long", "text/html; charset=utf-8\t\xc3\xa9\xff and more"}};
    EXPECT_TRUE(build_page_response(200, good, {}));
    // The bad bytes sit at different places of the eight-byte scan: the carriage return at 9 is in
    // the second word, \x01 at 16 opens the third, and the \x7f at 8 and the line feed at 19 are
    // in the short rest after the last full word. The value with a zero byte needs its length
    // given, or it would end after "a".
    const PageHeader bad[] = {{"Content-Type", "text/html\r\nSet-Cookie: x"},
                              {"X", std::string_view("a\0b", 3)},
                              {"X", "a\x7f"},
                              {"X", "sixteen bytes ok\x01 and more after it"},
                              {"X", "eight by\x7f"},
                              {"X", "eight byteseight by\ntes"}};
    for (const PageHeader& header : bad) {
        SCOPED_TRACE(header.value);
        // Each header goes in alone, so one refusal cannot hide another that is missing.
        EXPECT_FALSE(build_page_response(200, std::span(&header, 1), {}));
    }
    // Created before the failing call so that its event is captured. The refusals above add
    // nothing to the count, since build_page_response only returns the error and
    // asset_response_or_report records it.
    observe::CaptureSink events;
    const PageHeader broken[] = {{"X", "a\nb"}};
    EXPECT_FALSE(asset_response_or_report(build_page_response(200, broken, {})));
    ASSERT_EQ(events.count("app.step_failed"), 1u);
    // The message names the header but does not repeat the refused value.
    EXPECT_EQ(events.last("app.step_failed")->msg,
              "asset_response failed: \"assets/build_failed: invalid HTTP header value for `X`\"");
}

}  // namespace
}  // namespace tamsel::desktop
