#pragma once
// The handler of the window's custom scheme: every request of the web view is answered from the
// page's asset table, with the content type and the content security policy that keep the page to
// its own files. Pure over the built-in assets; any thread may call it.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "tamsel/core/ascii.hpp"
#include "tamsel/core/result.hpp"

namespace tamsel::desktop {

// Borrowed static bytes or bytes built for this answer.
struct PageBody {
    std::variant<std::string_view, std::string> bytes{std::string_view{}};

    [[nodiscard]] std::string_view view() const {
        if (const auto* borrowed = std::get_if<std::string_view>(&bytes)) return *borrowed;
        return std::get<std::string>(bytes);
    }
};

struct PageRequest {
    std::string uri;  // absolute ("http://tamsel.localhost/app.js") or a path with any query
};

// A header name, checked when the program is compiled: a token, so that no response can carry a
// malformed name.
class HeaderName {
public:
    consteval HeaderName(const char* text) : m_text(text) {  // NOLINT: implicit, like a literal
        bool token = !m_text.empty();
        for (const char c : m_text) {
            token = token && (core::is_ascii_alnum(c) ||
                              std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos);
        }
        if (!token) throw "not an HTTP header name";
    }
    [[nodiscard]] constexpr std::string_view text() const { return m_text; }
    bool operator==(const HeaderName&) const = default;

private:
    std::string_view m_text;
};

struct PageHeader {
    HeaderName name;
    std::string_view value;
    bool operator==(const PageHeader&) const = default;
};

struct PageResponse {
    int status = 200;
    std::span<const PageHeader> headers{};  // static: the asset table's
    PageBody body{};

    // The value of the first header of that name (compared without regard to ASCII case).
    [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const;
};

inline constexpr std::string_view k_page_scheme = "tamsel";
inline constexpr std::string_view k_page_origin = "http://tamsel.localhost";
inline constexpr std::string_view k_page_url = "http://tamsel.localhost/";
inline constexpr std::string_view k_page_csp =
    "default-src 'self'; script-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'; "
    "img-src 'self' data:";

// A response whose header values hold no control characters; otherwise the error names the refused
// header.
[[nodiscard]] Result<PageResponse, std::string> build_page_response(int status,
                                                                    std::span<const PageHeader> headers,
                                                                    PageBody body);

// The response, or none after app.step_failed "asset_response" (cause assets / build_failed).
[[nodiscard]] std::optional<PageResponse> asset_response_or_report(Result<PageResponse, std::string> result);

// The request's path without query or fragment ("/" when empty).
[[nodiscard]] std::string_view page_request_path(std::string_view uri);

// 200 with the asset's type, the policy and its bytes; 404 with an empty body for any other path.
[[nodiscard]] PageResponse serve_page_request(const PageRequest& request);

}  // namespace tamsel::desktop
