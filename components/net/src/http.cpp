/*
 * Reads HTTP responses into memory and parses the start of a Content-Range value. `fetch` opens a
 * request through the client and hands the response to `read_body`, which pulls pieces until an
 * empty one marks the end. An error from either step ends the fetch with no partial reply.
 * Cancelling goes through a shared atomic flag, which `stop_when` turns into a check of the kind
 * `fetch` passes to `open`.
 */
#include <fmt/format.h>

#include <algorithm>

#include "tamsel/net/http.hpp"

namespace tamsel::net {
namespace {

// Names compare byte for byte, so letter case matters; the first match wins.
const std::string* find_in(const Headers& headers, std::string_view name) {
    for (const auto& [key, value] : headers)
        if (key == name) return &value;
    return nullptr;
}

}  // namespace

std::string to_string(const Error& error) { return error.message; }

CancelFlag cancel_flag_new() { return std::make_shared<std::atomic<bool>>(false); }

bool is_cancelled(const CancelFlag& flag) noexcept { return flag && flag->load(); }

StopCheck stop_when(CancelFlag flag) {
    // The lambda dereferences the flag unchecked, so a null one gives an empty check instead.
    if (!flag) return {};
    return [flag = std::move(flag)] { return flag->load(); };
}

const std::string* Response::header(std::string_view name) const { return find_in(headers(), name); }

const std::string* Reply::header(std::string_view name) const { return find_in(headers, name); }

Result<std::string, Error> read_body(Response& response, std::size_t limit) {
    std::string body;
    for (;;) {
        const std::span<const std::uint8_t> piece = TAMSEL_TRY(response.next_piece());
        if (piece.empty()) return body;
        // Subtracting only after the first test keeps the sizes from wrapping: with a limit of 10
        // and 6 bytes held, a piece of 5 fails as 6 > 5, while a piece of 4 fits exactly.
        if (piece.size() > limit || body.size() > limit - piece.size())
            return fail(Error{ErrorCode::BodyTooLarge, fmt::format("the body is longer than {} bytes", limit)});
        body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    }
}

Result<Reply, Error> fetch(HttpClient& client, const Request& request, std::size_t limit, StopCheck stop) {
    std::unique_ptr<Response> response = TAMSEL_TRY(client.open(request, std::move(stop)));
    Reply reply{.status = response->status(), .headers = response->headers(), .body = {}};
    reply.body = TAMSEL_TRY(read_body(*response, limit));
    return reply;
}

bool is_visible_ascii(std::string_view text) noexcept {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

std::optional<std::uint64_t> content_range_start(std::string_view value, RangeReading reading) noexcept {
    if (!is_visible_ascii(value)) return std::nullopt;
    const bool lenient = reading == RangeReading::Lenient;
    constexpr std::string_view kSpace = " \t";
    const auto strip = [&](std::string_view text) {
        if (!lenient) return text;
        const std::size_t first = text.find_first_not_of(kSpace);
        if (first == std::string_view::npos) return std::string_view{};
        return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
    };
    value = strip(value);
    constexpr std::string_view kUnit = "bytes ";
    if (!value.starts_with(kUnit)) return std::nullopt;
    const std::string_view rest = value.substr(kUnit.size());
    const std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos && !lenient) return std::nullopt;
    // Without a dash `substr` takes the whole rest, so a lenient "bytes 42" gives 42; "bytes
    // -5/10" leaves nothing and is refused below.
    std::string_view first = strip(rest.substr(0, dash));
    if (lenient && first.starts_with('+')) first.remove_prefix(1);
    if (first.empty()) return std::nullopt;
    std::uint64_t start = 0;
    for (const char c : first) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // After 1844674407370955161 a digit 5 still fits, while 6 lowers the bound to
        // 1844674407370955160 and is refused.
        if (start > (UINT64_MAX - digit) / 10) return std::nullopt;
        start = start * 10 + digit;
    }
    return start;
}

}  // namespace tamsel::net
