#pragma once
// The family-safe resolver that the destination check asks about hosts, or off (the home network's
// own resolver). The words name the setting and key the stored answers.

#include <cstdint>

#include "tamsel/core/words.hpp"

namespace tamsel::domain {

enum class ResolverChoice : std::uint8_t {
    AdguardFamily = 0,
    CleanbrowsingFamily = 1,
    OpendnsFamilyshield = 2,
    CloudflareFamily = 3,
    Off = 4,
};
constexpr auto enum_words(core::WordsOf<ResolverChoice>) {
    return core::word_table<ResolverChoice>("adguard-family", "cleanbrowsing-family", "opendns-familyshield",
                                            "cloudflare-family", "off");
}

}  // namespace tamsel::domain
