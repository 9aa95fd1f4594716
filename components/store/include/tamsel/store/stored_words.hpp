#pragma once
// The store keeps enumerations as words: each member's word in its enumeration's one table (declared
// beside the enum), its only stored and JSON form. Reading a column matches the stored text exactly
// (no trimming, no case folding) and an unknown word is CORRUPT with the text quoted, so the cause can
// be found in the file.

#include "tamsel/core/result.hpp"
#include "tamsel/core/words.hpp"
#include "tamsel/domain/browser.hpp"
#include "tamsel/domain/feature.hpp"
#include "tamsel/domain/feedback_reason.hpp"
#include "tamsel/domain/page_context.hpp"
#include "tamsel/domain/verdict.hpp"
#include "tamsel/store/error.hpp"

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace tamsel::store {

using domain::Feature;
using domain::FeatureSet;
using domain::HostRole;
using domain::Reason;
using domain::Verdict;
// The add-on's words: the store keeps the same members under the same words.
using domain::BrowserFamily;
using domain::Capability;
using domain::FeedbackReason;

// `kind` of feedback_events.
enum class FeedbackKind : std::uint8_t { Block = 0, Fine = 1, Undo = 2 };
constexpr auto enum_words(core::WordsOf<FeedbackKind>) {
    return core::word_table<FeedbackKind>("block", "fine", "undo");
}

// `reason` of model_activations.
enum class ActivationReason : std::uint8_t { Promote = 0, Rollback = 1 };
constexpr auto enum_words(core::WordsOf<ActivationReason>) {
    return core::word_table<ActivationReason>("promote", "rollback");
}

using CapabilitySet = std::set<Capability>;

// A column's word read back: the member whose word equals the text, else CORRUPT
// "unknown stored <what> `text`". Members are written as their word, `core::word`.
template <core::HasWords E>
Result<E, StoreError> word_from_column(std::string_view text, std::string_view what = "value") {
    if (const auto value = core::parse_word<E>(text)) return *value;
    std::string message = "unknown stored ";
    message += what;
    message += " `";
    message += text;
    message += '`';
    return fail(StoreError::corrupt(std::move(message)));
}

}  // namespace tamsel::store
