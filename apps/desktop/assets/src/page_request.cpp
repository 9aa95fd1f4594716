#include "tamsel/desktop/page_request.hpp"

#include <algorithm>

#include "tamsel/core/ascii.hpp"
#include "tamsel/desktop/page_assets.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/observe/fields.hpp"

namespace tamsel::desktop {

namespace {

constexpr int k_ok = 200;
constexpr int k_not_found = 404;

bool is_token_char(char c) {
    return core::is_ascii_alnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Field values may hold tabs and visible bytes, never line breaks or other control characters.
bool is_field_value(std::string_view value) {
    return std::ranges::none_of(value, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && c != '\t') || byte == 0x7F;
    });
}

// The length of a leading "scheme:" with its "//authority", or 0 for a path.
std::size_t authority_end(std::string_view uri) {
    const std::size_t colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0 || !core::is_ascii_alpha(uri[0])) return 0;
    const bool scheme_chars = std::ranges::all_of(uri.substr(0, colon), [](char c) {
        return core::is_ascii_alnum(c) || c == '+' || c == '-' || c == '.';
    });
    if (!scheme_chars || uri.substr(colon + 1, 2) != "//") return 0;
    const std::size_t path = uri.find_first_of("/?#", colon + 3);
    return path == std::string_view::npos ? uri.size() : path;
}

}  // namespace

std::optional<std::string_view> PageResponse::header(std::string_view name) const {
    for (const PageHeader& header : headers) {
        if (core::equals_ignoring_ascii_case(header.name, name)) return header.value;
    }
    return std::nullopt;
}

Result<PageResponse, std::string> build_page_response(int status, std::vector<PageHeader> headers,
                                                      PageBody body) {
    for (const auto& [name, value] : headers) {
        if (name.empty() || !std::ranges::all_of(name, is_token_char)) {
            return fail("invalid HTTP header name `" + std::string(name) + "`");
        }
        if (!is_field_value(value)) return fail("invalid HTTP header value for `" + std::string(name) + "`");
    }
    return PageResponse{status, std::move(headers), std::move(body)};
}

std::optional<PageResponse> asset_response_or_report(Result<PageResponse, std::string> result) {
    if (result) return std::move(result).value();
    observe::emit_app_step_failed(
        "asset_response", observe::cause_from_display("assets", "build_failed", std::move(result).error()));
    return std::nullopt;
}

std::string_view page_request_path(std::string_view uri) {
    uri.remove_prefix(authority_end(uri));
    uri = uri.substr(0, uri.find_first_of("?#"));
    return uri.empty() ? std::string_view("/") : uri;
}

PageResponse serve_page_request(const PageRequest& request) {
    auto asset = page_asset(page_request_path(request.uri));
    auto built = asset ? build_page_response(
                             k_ok, {{"Content-Type", asset->mime}, {"Content-Security-Policy", k_page_csp}},
                             std::move(asset->body))
                       : build_page_response(k_not_found, {}, PageBody{});
    if (auto response = asset_response_or_report(std::move(built))) return std::move(*response);
    return PageResponse{};
}

}  // namespace tamsel::desktop
