#pragma once
// Why the person hides an image: the reason the add-on sends with a block and the store keeps with
// the feedback event. Words are sent and stored.

#include <cstdint>

#include "tamsel/core/words.hpp"

namespace tamsel::domain {

enum class FeedbackReason : std::uint8_t {
    Pornography = 0,
    PornographyPromotion = 1,
    SexualizedClothing = 2,
    SexualizedBehavior = 3,
};
constexpr auto enum_words(core::WordsOf<FeedbackReason>) {
    return core::word_table<FeedbackReason>("pornography", "pornography_promotion", "sexualized_clothing",
                                            "sexualized_behavior");
}

}  // namespace tamsel::domain
