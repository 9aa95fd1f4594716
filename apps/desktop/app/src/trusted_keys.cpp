/*
 * Collects the key texts that parse, in the order given; a text that does not parse is left out
 * without an error.
 */
#include "tamsel/desktop/trusted_keys.hpp"

namespace tamsel::desktop {

std::vector<update::TrustedKey> collect_trusted_keys(std::span<const std::string_view> texts) {
    std::vector<update::TrustedKey> keys;
    keys.reserve(texts.size());
    for (const std::string_view text : texts)
        if (std::optional<update::TrustedKey> key = update::parse_trusted_key(text))
            keys.push_back(std::move(*key));
    return keys;
}

}  // namespace tamsel::desktop
