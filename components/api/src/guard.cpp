/*
 * Judges the headers of an HTTP request and assigns its ids. The checks are small functions over
 * string views that share one rule for which header bytes are acceptable; the only state kept
 * between requests is the sequence counter. Some bad values, such as a rejected origin, get a
 * verdict of their own, while others, such as a malformed priority, are read as absent.
 */
#include "tamsel/api/guard.hpp"

#include <atomic>
#include <charconv>

#include "tamsel/api/responders.hpp"
#include "tamsel/core/ascii.hpp"
#include "tamsel/core/split.hpp"
#include "tamsel/core/utf8.hpp"
#include "tamsel/observe/fields.hpp"

namespace tamsel::api {

namespace {

std::atomic<std::uint64_t> g_request_sequence{0};

}  // namespace

bool is_visible_header_value(std::string_view value) noexcept {
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        // Tab and the range 0x20 to 0x7E pass, which leaves out other control bytes, DEL and all
        // non-ASCII bytes. An empty value passes too.
        if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return false;
    }
    return true;
}

std::optional<std::string_view> visible(std::optional<std::string_view> value) noexcept {
    if (value && !is_visible_header_value(*value)) return std::nullopt;
    return value;
}

bool is_extension_origin(std::string_view origin, bool allow_safari) noexcept {
    const auto at = origin.find("://");
    if (at == std::string_view::npos) return false;
    // Only the scheme is compared, by exact case; what follows the separator plays no part.
    const std::string_view scheme = origin.substr(0, at);
    return scheme == "chrome-extension" || scheme == "moz-extension" ||
           (allow_safari && scheme == "safari-web-extension");
}

bool is_loopback_host(std::string_view host) noexcept {
    // An IPv6 host carries colons of its own, so the port is cut at the bracket: [::1]:8080
    // becomes [::1]. Other hosts are cut at the first colon, so localhost:8080 becomes localhost.
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        if (close == std::string_view::npos) return false;
        return host.substr(0, close + 1) == "[::1]";
    }
    const std::string_view name = host.substr(0, host.find(':'));
    return name == "127.0.0.1" || name == "localhost";
}

std::optional<std::uint64_t> declared_length(std::optional<std::string_view> content_length) noexcept {
    if (!content_length || !is_visible_header_value(*content_length)) return std::nullopt;
    std::string_view digits = *content_length;
    // One leading plus is accepted, so +42 reads as 42, while a lone plus or ++42 gives no length.
    // A number too large for 64 bits also gives none.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (const char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

TransferFraming transfer_framing(std::span<const std::string_view> lines, bool has_content_length,
                                 bool http_1_0) {
    if (lines.empty()) return TransferFraming::None;
    if (has_content_length || http_1_0) return TransferFraming::Unframeable;
    std::size_t codings = 0;
    std::size_t chunked = 0;
    bool chunked_last = false;
    // Several header lines are read as one continuous list, so chunked_last describes the final
    // coding across all of them.
    for (const std::string_view line : lines) {
        for (const std::string_view piece : core::split(line, ',')) {
            const std::string_view coding = core::trim_white_space(piece);
            if (coding.empty()) continue;  // an empty list element counts for nothing
            ++codings;
            chunked_last = core::equals_ignoring_ascii_case(coding, "chunked");
            if (chunked_last) ++chunked;
        }
    }
    // Chunked must appear once and come last. Thus "chunked, gzip" is Unframeable, "gzip, chunked"
    // is NotImplemented, and "chunked," with its empty last element is still Chunked.
    if (codings == 0 || !chunked_last || chunked > 1) return TransferFraming::Unframeable;
    return codings == 1 ? TransferFraming::Chunked : TransferFraming::NotImplemented;
}

bool declared_length_ok(std::optional<std::string_view> content_length, std::uint64_t limit) noexcept {
    const std::optional<std::uint64_t> value = declared_length(content_length);
    // A missing or unreadable length passes as well, so true does not mean that a length is known.
    return !value || *value <= limit;
}

OriginState judge_origin(std::optional<std::string_view> origin, bool allow_safari) noexcept {
    if (!origin) return OriginState::None;
    if (!is_visible_header_value(*origin)) return OriginState::Rejected;
    return is_extension_origin(*origin, allow_safari) ? OriginState::Allowed : OriginState::Rejected;
}

RequestMeta read_request_meta(std::optional<std::string_view> priority,
                              std::optional<std::string_view> request_id,
                              std::optional<std::string_view> batch_id) {
    RequestMeta meta;
    meta.priority = protocol::parse_priority(visible(priority));
    // Both ids are copied as they came; the filtering by visible happens in assign_request_ids.
    if (request_id) meta.request_id = std::string(*request_id);
    if (batch_id) meta.batch_id = std::string(*batch_id);
    return meta;
}

RequestIds assign_request_ids(std::optional<std::string_view> request_id,
                              std::optional<std::string_view> batch_id) {
    RequestIds ids;
    ids.sequence = g_request_sequence.fetch_add(1, std::memory_order_relaxed) + 1;
    ids.request_id = request_id_token(visible(request_id), ids.sequence);
    if (const auto batch = visible(batch_id)) {
        if (const auto token = observe::token_from_str(core::trim_white_space(*batch)))
            ids.batch_id = std::string(token->text());
    }
    return ids;
}

bool echoable(std::string_view request_id) noexcept {
    for (const char c : request_id) {
        // Tab and bytes from 128 up pass, so this accepts more than is_visible_header_value does.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 8 || (byte >= 10 && byte <= 31) || byte == 127) return false;
    }
    return true;
}

}  // namespace tamsel::api
