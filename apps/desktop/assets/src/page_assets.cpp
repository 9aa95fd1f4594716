/*
 * Answers a path from one fixed table, in which each row pairs an exact path with its headers and
 * a function that yields its bytes. A lookup trims the path, compares it with the rows in turn and
 * calls the body function only on a match, so a generated asset is not built before something asks
 * for it. The bodies are views, either into the compiled-in files or into function-local static
 * strings. The catalog and font builders take their input as arguments, which lets them run on
 * other texts and themes than the built-in ones.
 */
#include "tamsel/desktop/assets/page_assets.hpp"

#include <algorithm>
#include <array>

#include "page_files.hpp"
#include "path_end.hpp"
#include "tamsel/i18n/catalog.hpp"
#include "tamsel/icon/render.hpp"
#include "tamsel/icon/style.hpp"
#include "tamsel/json/value.hpp"
#include "tamsel/json/writer.hpp"

namespace tamsel::desktop {

namespace {

constexpr std::string_view k_html = "text/html; charset=utf-8";
constexpr std::string_view k_css = "text/css; charset=utf-8";
constexpr std::string_view k_js = "text/javascript; charset=utf-8";
constexpr std::string_view k_json = "application/json; charset=utf-8";
constexpr std::string_view k_svg = "image/svg+xml";
constexpr std::string_view k_ttf = "font/ttf";

// Each type used gets its own static array, so a span over it stays valid for the whole program.
// Content-Type must stay first, because page_asset reads the mime from the front entry.
template <const std::string_view& mime>
constexpr std::array<PageHeader, 2> k_headers{
    {{"Content-Type", mime}, {"Content-Security-Policy", k_page_csp}}};

// Both names must match the table's "fonts/" rows: the style sheet's relative url comes back as a
// request for that path.
constexpr std::string_view k_regular_file = "PlusJakartaSans-Regular.ttf";
constexpr std::string_view k_bold_file = "PlusJakartaSans-Bold.ttf";

// The keys whose texts describe what only another platform shows.
constexpr std::array<std::string_view, 5> k_other_platform_keys{
    "browser.state.site_access_missing",
    "browser.notice.safari_site_access",
    "browser.notice.private_windows",
    "connect.steps.safari.1",
    "connect.steps.safari.2",
};

struct AssetEntry {
    std::string_view path;
    std::span<const PageHeader> headers;  // the content type first
    // Runs on each match, not when the table is built.
    PageBody (*body)();
};

// Nothing is copied, so the bytes must outlive the returned body; compiled-in data and static
// strings do.
PageBody borrowed(std::string_view bytes) { return PageBody{bytes}; }

// The generated assets depend only on built-in documents, so each is built once, on first use.
PageBody tokens_css() {
    // C++ initialises a local static under a guard, so of two threads that come first together one
    // builds the string and the other waits.
    static const std::string bytes = icon::page_tokens_css();
    return borrowed(bytes);
}
PageBody fonts_css() {
    // An invalid theme gives an empty sheet, which is then kept and still served as a found asset.
    static const std::string bytes = page_fonts_css(icon::theme());
    return borrowed(bytes);
}
PageBody locales_json() {
    static const std::string bytes = page_catalog_json(i18n::embedded_catalog_text(), false);
    return borrowed(bytes);
}
PageBody mark_full_svg() {
    static const std::string bytes = icon::render_svg(false, true);
    return borrowed(bytes);
}
PageBody mark_compact_svg() {
    static const std::string bytes = icon::render_svg(true, true);
    return borrowed(bytes);
}

// Keep the 12 in step with the rows: a surplus row does not compile, but a missing one does and
// leaves an entry with an empty path and a null body function.
const std::array<AssetEntry, 12>& asset_table() {
    static const std::array<AssetEntry, 12> table{{
        {"index.html", k_headers<k_html>, [] { return borrowed(page_files::index_html); }},
        {"tokens.css", k_headers<k_css>, tokens_css},
        {"fonts.css", k_headers<k_css>, fonts_css},
        {"styles.css", k_headers<k_css>, [] { return borrowed(page_files::styles_css); }},
        {"app.js", k_headers<k_js>, [] { return borrowed(page_files::app_js); }},
        {"i18n.js", k_headers<k_js>, [] { return borrowed(page_files::i18n_js); }},
        {"render.js", k_headers<k_js>, [] { return borrowed(page_files::render_js); }},
        {"locales.json", k_headers<k_json>, locales_json},
        {"mark-full.svg", k_headers<k_svg>, mark_full_svg},
        {"mark-compact.svg", k_headers<k_svg>, mark_compact_svg},
        {"fonts/PlusJakartaSans-Regular.ttf", k_headers<k_ttf>,
         [] { return borrowed(page_files::font_regular); }},
        {"fonts/PlusJakartaSans-Bold.ttf", k_headers<k_ttf>, [] { return borrowed(page_files::font_bold); }},
    }};
    return table;
}

std::string_view normalised(std::string_view path) {
    // For "" or "///" the search gives npos, and min turns that into the full length, since
    // remove_prefix past the end is undefined. "//index.html?x=1" loses its two slashes here and
    // "?x=1" on the next line.
    path.remove_prefix(std::min(path.find_first_not_of('/'), path.size()));
    path = path.substr(0, path_end(path));
    return path.empty() ? std::string_view("index.html") : path;
}

void append_font_face(std::string& out, const std::string& family, std::string_view file,
                      std::string_view weight) {
    out += "@font-face {\n";
    out += "  font-family: \"";
    out += family;
    out += "\";\n";
    out += "  src: url(\"fonts/";
    out += file;
    out += "\") format(\"truetype\");\n";
    out += "  font-weight: ";
    out += weight;
    out += ";\n";
    out += "  font-display: swap;\n";
    out += "}\n";
}

}  // namespace

std::optional<PageAsset> page_asset(std::string_view path) {
    const std::string_view name = normalised(path);
    for (const AssetEntry& entry : asset_table()) {
        // Nothing in the result points into the caller's path, so the asset may outlive it.
        if (entry.path == name) return PageAsset{entry.body(), entry.headers.front().value, entry.headers};
    }
    return std::nullopt;
}

std::vector<std::string_view> page_asset_paths() {
    std::vector<std::string_view> paths;
    for (const AssetEntry& entry : asset_table()) paths.push_back(entry.path);
    return paths;
}

std::string page_catalog_json(std::string_view catalog_text, bool keep_platform_keys) {
    if (keep_platform_keys) return std::string(catalog_text);
    auto parsed = json::parse_value(catalog_text, json::Duplicates::LastWins);
    if (!parsed || parsed.value().kind() != json::Kind::Object) return "{}";
    std::vector<json::Member> members = std::move(parsed.value().members());
    // Whole names are compared, not prefixes: "connect.steps.safari.1" goes, a key
    // "connect.steps.safari.10" would stay.
    std::erase_if(members, [](const json::Member& member) {
        return std::ranges::find(k_other_platform_keys, member.name) != k_other_platform_keys.end();
    });
    std::ranges::stable_sort(members, {}, &json::Member::name);
    std::string out;
    json::Writer writer(out);
    write_value(writer, json::Value::object(std::move(members)));
    return out;
}

std::string page_fonts_css(const Result<const icon::Theme*, icon::ThemeError>& theme) {
    if (!theme) return {};
    const std::string& family = theme.value()->typography.family.name;
    std::string out;
    append_font_face(out, family, k_regular_file, "normal");
    append_font_face(out, family, k_bold_file, "bold");
    return out;
}

}  // namespace tamsel::desktop
