#pragma once
// Display of digests and perceptual hashes in messages: the same lowercase hexadecimal text as
// their text forms ("{}" with fmt).

#include <fmt/format.h>

#include <string_view>

#include "tamsel/domain/media.hpp"

template <>
struct fmt::formatter<tamsel::domain::Sha256Digest> : fmt::formatter<std::string_view> {
    template <class Context>
    auto format(const tamsel::domain::Sha256Digest& digest, Context& context) const {
        return fmt::formatter<std::string_view>::format(tamsel::domain::sha256_to_hex(digest), context);
    }
};

template <>
struct fmt::formatter<tamsel::domain::PerceptualHash> : fmt::formatter<std::string_view> {
    template <class Context>
    auto format(tamsel::domain::PerceptualHash hash, Context& context) const {
        return fmt::formatter<std::string_view>::format(tamsel::domain::perceptual_hash_to_hex(hash), context);
    }
};
