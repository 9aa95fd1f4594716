/*
 * Does the first steps of URL normalisation on raw text: cut the fragment, split off the scheme,
 * then lower-case the authority and drop its default port. `split_scheme` comes first because it
 * supplies the port that `settle_authority` removes.
 */
#include "url_text.hpp"

#include "tamsel/core/utf8.hpp"

namespace tamsel::domain::detail {
LowerKey::LowerKey(std::string_view key) noexcept {
    if (key.size() > k_capacity) {
        m_too_long = true;
        return;
    }
    for (const char c : key) m_bytes[m_size++] = core::ascii_lower(c);
}

std::optional<SchemeSplit> split_scheme(std::string_view url) {
    std::string_view text = core::trim_white_space(url);
    text = text.substr(0, text.find('#'));
    const std::size_t separator = text.find("://");
    if (separator == std::string_view::npos) return std::nullopt;
    SchemeSplit split{std::string(text.substr(0, separator)), {}, text.substr(separator + 3)};
    core::lower_ascii_in_place(split.scheme);
    if (split.scheme == "https") {
        split.default_port = ":443";
    } else if (split.scheme == "http") {
        split.default_port = ":80";
    } else {
        return std::nullopt;
    }
    return split;
}

bool settle_authority(std::string& authority, std::string_view default_port) {
    core::lower_ascii_in_place(authority);
    // The port text includes its colon, so ":443" is removed from "example.com:443" but does not
    // match the end of "example.com:8443".
    if (std::string_view(authority).ends_with(default_port)) {
        authority.resize(authority.size() - default_port.size());
    }
    return !authority.empty() && authority.front() != ':';
}

}  // namespace tamsel::domain::detail
