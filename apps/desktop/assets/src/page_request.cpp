/*
 * Turns a request URI into a finished response: the URI is cut down to its path, the path is
 * looked up among the assets, and the header values are checked before a response is made of them.
 * A path without an asset takes the same road with status 404, no headers and no body. A refused
 * header value travels as an error naming the header until it is recorded as an event.
 */
#include "tamsel/desktop/assets/page_request.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "path_end.hpp"
#include "tamsel/core/ascii.hpp"
#include "tamsel/desktop/assets/page_assets.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/observe/fields.hpp"

namespace tamsel::desktop {

namespace {

constexpr int k_ok = 200;
constexpr int k_not_found = 404;

// The bytes allowed in a header value: tabs and visible bytes, never line breaks or other control
// characters.
constexpr std::array<bool, 256> k_value_chars = [] {
    std::array<bool, 256> table{};
    // Bytes from 0x80 up pass, so UTF-8 text is allowed.
    for (int c = 0; c < 256; ++c) table[static_cast<std::size_t>(c)] = (c >= 0x20 && c != 0x7F) || c == '\t';
    return table;
}();

bool all_of_table(std::string_view text, const std::array<bool, 256>& table) {
    for (const char c : text) {
        // Where char is signed, the byte 0xE9 would be -23 and index before the table; the cast
        // makes it 233.
        if (!table[static_cast<unsigned char>(c)]) return false;
    }
    return true;
}

// Eight bytes at a time: a word without a byte below 0x20 and without 0x7F is clean; another word
// is looked at byte by byte (it may hold a tab).
bool is_header_value(std::string_view text) {
    constexpr std::uint64_t k_ones = 0x0101010101010101;
    constexpr std::uint64_t k_highs = 0x8080808080808080;
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word = 0;
        // The text may start at any address, so the word is copied rather than read through a cast
        // pointer.
        std::memcpy(&word, text.data() + at, 8);
        // A 0x7F byte becomes zero here, which turns the second half of the test below into a
        // search for a zero byte.
        const std::uint64_t delete_bytes = word ^ (0x7F * k_ones);
        // A line feed gives 0x0A - 0x20 = 0xEA, whose high bit marks it; "A" gives 0x21 and
        // passes, and 0xC3 is masked out by ~word. A borrow can mark the neighbour of a bad byte
        // too, which only costs the slower loop; no bad byte is missed.
        const std::uint64_t suspect =
            ((word - 0x20 * k_ones) & ~word & k_highs) | ((delete_bytes - k_ones) & ~delete_bytes & k_highs);
        if (suspect != 0) break;
    }
    // Covers the word that stopped the loop and all after it, or else the last bytes, fewer than
    // eight.
    return all_of_table(text.substr(at), k_value_chars);
}

// The length of a leading "scheme:" with its "//authority", or 0 for a path.
std::size_t authority_end(std::string_view uri) {
    const std::size_t colon = uri.find(':');
    // An empty URI has no colon, so uri[0] is not reached.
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
        if (core::equals_ignoring_ascii_case(header.name.text(), name)) return header.value;
    }
    return std::nullopt;
}

Result<PageResponse, std::string> build_page_response(int status, std::span<const PageHeader> headers,
                                                      PageBody body) {
    for (const auto& [name, value] : headers) {
        // The body is moved only after all values pass. The headers stay borrowed, so the span
        // must outlive the response.
        if (!is_header_value(value))
            return fail("invalid HTTP header value for `" + std::string(name.text()) + "`");
    }
    return PageResponse{status, headers, std::move(body)};
}

std::optional<PageResponse> asset_response_or_report(Result<PageResponse, std::string> result) {
    if (result) return std::move(result).value();
    observe::emit_app_step_failed(
        "asset_response", observe::cause_from_display("assets", "build_failed", std::move(result).error()));
    return std::nullopt;
}

std::string_view page_request_path(std::string_view uri) {
    uri.remove_prefix(authority_end(uri));
    uri = uri.substr(0, path_end(uri));
    // The result points into `uri` or at a literal, so the URI must outlive it.
    return uri.empty() ? std::string_view("/") : uri;
}

PageResponse serve_page_request(const PageRequest& request) {
    auto asset = page_asset(page_request_path(request.uri));
    auto built = asset ? build_page_response(k_ok, asset->headers, std::move(asset->body))
                       : build_page_response(k_not_found, {}, PageBody{});
    if (auto response = asset_response_or_report(std::move(built))) return std::move(*response);
    return PageResponse{};
}

}  // namespace tamsel::desktop
