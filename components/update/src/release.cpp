// The engine's view of the release unit the program links (see release_source.hpp).

#include "tamsel/update/release.hpp"

#include <cstdlib>

#include "tamsel/update/release_source.hpp"

namespace tamsel::update {

std::array<std::string_view, 2> builtin_update_keys() {
    const ReleaseSource& source = release_source();
    return {source.key_texts[0], source.key_texts[1]};
}

std::vector<TrustedKey> collect_trusted_keys(std::span<const std::string_view> texts) {
    std::vector<TrustedKey> keys;
    keys.reserve(texts.size());
    for (const std::string_view text : texts)
        if (std::optional<TrustedKey> key = parse_trusted_key(text)) keys.push_back(std::move(*key));
    return keys;
}

ReleaseConfig release_config() {
    const std::array<std::string_view, 2> texts = builtin_update_keys();
    const ReleaseSource& source = release_source();
    return ReleaseConfig{
        .base_url = source.base_url, .keys = collect_trusted_keys(texts), .ca_file = source.ca_file};
}

std::string_view current_version_text() { return release_source().version_text; }

Version current_version() {
    // A version that does not read is refused when the program is built (the product's by the top
    // CMake file, the test programs' by theirs).
    static const Version version = [] {
        const std::optional<Version> parsed = parse_version(current_version_text());
        if (!parsed) std::abort();
        return *parsed;
    }();
    return version;
}

}  // namespace tamsel::update
