/*
 * Supplies the small text checks that decide whether a piece of a link or of free text can name a
 * destination. Each works on its argument alone and keeps no state; the two that can refuse their
 * input return an empty optional. The trimmed view points into the caller's text and must not
 * outlive it.
 */
#include "url_text.hpp"

#include <sodium.h>
#include <unicode/uchar.h>

#include "tables.hpp"
#include "tamsel/core/ascii.hpp"
#include "tamsel/core/utf8.hpp"
#include "tamsel/domain/hostname.hpp"

namespace tamsel::dns_filter {

std::string_view trim_white(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = core::white_space_length(text, 0);
        if (length == 0) break;
        text.remove_prefix(length);
    }
    // White space may take several bytes, such as C2 A0 for a no-break space, so the end is
    // examined by whole characters.
    while (!text.empty()) {
        // Step back to the start of the last character.
        std::size_t at = text.size() - 1;
        while (at > 0 && core::is_continuation_byte(text[at])) --at;
        const std::size_t length = core::white_space_length(text, at);
        if (length == 0 || at + length != text.size()) break;
        text.remove_suffix(length);
    }
    return text;
}

bool starts_with_web_scheme(std::string_view text) {
    const auto prefix = [&](std::string_view p) {
        return text.size() >= p.size() && core::ascii_lowered(text.substr(0, p.size())) == p;
    };
    return prefix("http://") || prefix("https://") || text.starts_with("//");
}

std::optional<std::string> base64url_decode(std::string_view text) {
    // libsodium's padded variant demands the padding and the other rejects it.
    const int variant = text.find('=') == std::string_view::npos ? sodium_base64_VARIANT_URLSAFE_NO_PADDING
                                                                 : sodium_base64_VARIANT_URLSAFE;
    // Rounded up: 6 characters get 6 bytes of room for the 4 they decode to.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium reports success even when it stops early, so the end is
    // compared too.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          nullptr, &length, &end, variant) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

std::optional<std::string> bare_host(std::string_view text) {
    // Cuts off port, path, query and fragment: cdn.example:8080/a leaves cdn.example.
    const std::string_view host = text.substr(0, text.find_first_of("/?:#"));
    if (host.empty() || host.find('.') == std::string_view::npos) return std::nullopt;
    for (std::size_t at = 0; at < host.size();) {
        const core::DecodedScalar scalar = core::decode_utf8(host, at);
        const bool allowed = scalar.value == '-' || scalar.value == '.' ||
                             (scalar.value != core::k_replacement_character &&
                              u_isalnum(static_cast<UChar32>(scalar.value)) != 0);
        if (!allowed) return std::nullopt;
        at += scalar.length;
    }
    std::optional<std::string> ascii = domain::ascii_host(host);
    if (!ascii) return std::nullopt;
    const auto dot = ascii->rfind('.');
    const std::string_view last = std::string_view(*ascii).substr(dot == std::string::npos ? 0 : dot + 1);
    if (!last.starts_with("xn--")) {
        if (last.size() < 2 || last.size() > 24) return std::nullopt;
        for (const char c : last)
            if (c < 'a' || c > 'z') return std::nullopt;
        if (is_file_extension(last)) return std::nullopt;
    }
    auto parsed = domain::parse_hostname(*ascii);
    if (!parsed) return std::nullopt;
    return parsed->text();
}

}  // namespace tamsel::dns_filter
