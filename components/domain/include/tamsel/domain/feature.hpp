#pragma once
// The ten features a decision can point to. Sets of features are ordered by byte value; the
// preference model's weights follow the same order.

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

#include "tamsel/core/words.hpp"

namespace tamsel::domain {

enum class Feature : std::uint8_t {
    BroadNsfw = 0,
    PornographicContent = 1,
    ExplicitAnatomicalExposure = 2,
    CoveredIntimateAnatomy = 3,
    SexualActivity = 4,
    SexualizedClothing = 5,
    SuggestiveActs = 6,
    AdultContentPromotion = 7,
    SubscriptionSolicitation = 8,
    NonsexualContext = 9,
};
constexpr auto enum_words(core::WordsOf<Feature>) {
    return core::word_table<Feature>("broad_nsfw", "pornographic_content", "explicit_anatomical_exposure", "covered_intimate_anatomy", "sexual_activity", "sexualized_clothing", "suggestive_acts", "adult_content_promotion", "subscription_solicitation", "nonsexual_context");
}

inline constexpr std::size_t kFeatureCount = 10;

using FeatureSet = std::set<Feature>;

}  // namespace tamsel::domain
