// The values the build system hands in; everything else of the engine takes them from here.

#include "tamsel/update/release.hpp"

#include <cstdlib>

#ifndef TAMSEL_UPDATE_KEY_1
#define TAMSEL_UPDATE_KEY_1 ""
#endif
#ifndef TAMSEL_UPDATE_KEY_2
#define TAMSEL_UPDATE_KEY_2 ""
#endif
#ifndef TAMSEL_RELEASE_BASE_URL
#define TAMSEL_RELEASE_BASE_URL ""
#endif
#ifndef TAMSEL_VERSION
#define TAMSEL_VERSION ""
#endif

namespace tamsel::update {

std::array<std::string_view, 2> builtin_update_keys() { return {TAMSEL_UPDATE_KEY_1, TAMSEL_UPDATE_KEY_2}; }

std::vector<TrustedKey> collect_trusted_keys(std::span<const std::string_view> texts) {
    std::vector<TrustedKey> keys;
    keys.reserve(texts.size());
    for (const std::string_view text : texts)
        if (std::optional<TrustedKey> key = parse_trusted_key(text)) keys.push_back(std::move(*key));
    return keys;
}

ReleaseConfig release_config() {
    const std::array<std::string_view, 2> texts = builtin_update_keys();
    return ReleaseConfig{
        .base_url = TAMSEL_RELEASE_BASE_URL, .keys = collect_trusted_keys(texts), .ca_file = std::nullopt};
}

std::string_view current_version_text() { return TAMSEL_VERSION; }

Version current_version() {
    // The build refuses a version that does not read (see the update component's CMake file).
    static const Version version = [] {
        const std::optional<Version> parsed = parse_version(TAMSEL_VERSION);
        if (!parsed) std::abort();
        return *parsed;
    }();
    return version;
}

}  // namespace tamsel::update
