/*
 * Builds the three answers behind the browser pairing page: the HTML page, its style sheet and its
 * icon. The page's texts come from the embedded message catalog and are escaped before they meet
 * the markup; the sheet joins the theme's CSS to the embedded rules. A catalog or theme failure
 * becomes a JSON error with status 500, so a half-built page is not sent. Successful and failed
 * answers pass through the same header step, which gives them one caching, referrer and content
 * policy.
 */
#include "tamsel/api/connect_page.hpp"

#include <array>

#include "embedded.hpp"
#include "tamsel/core/escape.hpp"
#include "tamsel/icon/render.hpp"
#include "tamsel/icon/style.hpp"
#include "tamsel/protocol/api_error.hpp"

namespace tamsel::api {

namespace {

// The page's texts, in the order the page is built from them.
constexpr std::array<std::string_view, 9> k_page_keys = {
    "pairing.page.title",          "app.name",
    "pairing.page.heading",        "pairing.page.body",
    "pairing.page.done.heading",   "pairing.page.done.body",
    "pairing.page.failed.heading", "pairing.page.failed.body",
    "pairing.page.note",
};

HttpAnswer with_page_headers(HttpAnswer answer, std::string_view content_type) {
    answer.set_header("Cache-Control", "no-store");
    answer.set_header("Referrer-Policy", "no-referrer");
    // With nosniff, browsers refuse a style sheet whose declared type is not text/css, so the
    // content type passed in has to be exact.
    answer.set_header("X-Content-Type-Options", "nosniff");
    answer.set_header("Content-Security-Policy", std::string(k_connect_page_policy));
    answer.set_header("Content-Type", std::string(content_type));
    return answer;
}

HttpAnswer asset(std::string body, std::string_view content_type) {
    HttpAnswer answer;
    answer.status = 200;
    answer.body = std::move(body);
    return with_page_headers(std::move(answer), content_type);
}

HttpAnswer cannot_build() {
    HttpAnswer answer;
    answer.status = 500;
    answer.body = protocol::serialize_api_error(protocol::ApiError::of(protocol::ApiErrorCode::Internal));
    return with_page_headers(std::move(answer), "application/json");
}

}  // namespace

std::string escape_html(std::string_view text) { return core::markup_escaped(text); }

// One missing key fails the whole page with the catalog's error instead of leaving a gap in it.
Result<std::string, i18n::CatalogError> connect_page_html(const i18n::Catalog& catalog) {
    std::array<std::string, k_page_keys.size()> text;
    for (std::size_t i = 0; i < k_page_keys.size(); ++i) {
        auto found = i18n::catalog_get(catalog, k_page_keys[i]);
        if (!found) return fail(found.error());
        // Escaping happens here, once, because the pieces below are joined without further
        // treatment; a "<" in a translation would otherwise open a tag.
        text[i] = escape_html(*found);
    }
    // The names bind by position, so their order and number must match k_page_keys: swapping two
    // keys there would swap two texts on the page without a compile error.
    const auto& [title, app, heading, body, done_heading, done_body, failed_heading, failed_body, note] =
        text;
    std::string page;
    page.reserve(1024);
    // The views in parts are read only during the call, so passing literals and the strings of
    // `text` together copies nothing but the characters appended.
    const auto line = [&page](std::initializer_list<std::string_view> parts) {
        for (const std::string_view part : parts) page += part;
        page += '\n';
    };
    line({"<!doctype html>"});
    line({"<html lang=\"en\">"});
    line({"<head>"});
    line({"<meta charset=\"utf-8\">"});
    line({"<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"});
    line({"<meta name=\"referrer\" content=\"no-referrer\">"});
    line({"<title>", title, "</title>"});
    line({"<link rel=\"icon\" type=\"image/svg+xml\" href=\"/v1/extension/favicon.svg\">"});
    line({"<link rel=\"stylesheet\" href=\"/v1/extension/connect.css\">"});
    line({"</head>"});
    line({"<body>"});
    line({"<main>"});
    line({"<p class=\"brand\">", app, "</p>"});
    // All three states are sent at once and only this one is visible. The page loads no script, so
    // it stays here unless something outside it changes the hidden attributes.
    line({"<section id=\"pairing-connecting\">"});
    line({"<h1>", heading, "</h1>"});
    line({"<p>", body, "</p>"});
    line({"</section>"});
    line({"<section id=\"pairing-done\" hidden>"});
    line({"<h1>", done_heading, "</h1>"});
    line({"<p>", done_body, "</p>"});
    line({"</section>"});
    line({"<section id=\"pairing-failed\" hidden>"});
    line({"<h1>", failed_heading, "</h1>"});
    line({"<p>", failed_body, "</p>"});
    line({"</section>"});
    line({"<p class=\"note\">", note, "</p>"});
    line({"</main>"});
    line({"</body>"});
    line({"</html>"});
    return page;
}

Result<std::string, icon::ThemeError> connect_page_css() {
    auto theme = icon::theme();
    if (!theme) return fail(theme.error());
    std::string sheet = icon::theme_css(**theme);
    // The line break keeps the embedded rules from running on from the theme block's last line.
    sheet += '\n';
    sheet += embedded::connect_css;
    return sheet;
}

HttpAnswer connect_page_answer() {
    auto page = connect_page_html(i18n::embedded_catalog());
    if (!page) return cannot_build();
    return asset(std::move(page).value(), "text/html; charset=utf-8");
}

HttpAnswer connect_style_answer() {
    auto sheet = connect_page_css();
    if (!sheet) return cannot_build();
    return asset(std::move(sheet).value(), "text/css; charset=utf-8");
}

HttpAnswer connect_icon_answer() { return asset(icon::render_svg(true, true), "image/svg+xml"); }

}  // namespace tamsel::api
