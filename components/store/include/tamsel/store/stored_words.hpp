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

// Writers: the member's word. Every member has one, so they cannot fail.
std::string_view feature_to_string(Feature value);
std::string_view feedback_reason_to_string(FeedbackReason value);
std::string_view feedback_kind_to_string(FeedbackKind value);
std::string_view host_role_to_string(HostRole value);
std::string_view browser_family_to_string(BrowserFamily value);
std::string_view capability_to_string(Capability value);
std::string_view verdict_to_string(Verdict value);
std::string_view reason_to_string(Reason value);
std::string_view activation_reason_name(ActivationReason value);

// Column readers: the member whose word equals the text, else CORRUPT "unknown stored value `text`".
Result<Feature, StoreError> feature_from_column(std::string_view text);
Result<FeedbackReason, StoreError> feedback_reason_from_column(std::string_view text);
Result<FeedbackKind, StoreError> feedback_kind_from_column(std::string_view text);
Result<HostRole, StoreError> host_role_from_column(std::string_view text);
Result<BrowserFamily, StoreError> browser_family_from_column(std::string_view text);
Result<ActivationReason, StoreError> activation_reason_from_column(std::string_view text);
Result<Capability, StoreError> capability_from_column(std::string_view text);

// Word readers for stored JSON: the member, or the reader's message
// "unknown variant `x`, expected one of `a`, `b`, ...".
Result<Feature, std::string> feature_from_word(std::string_view word);
Result<FeedbackReason, std::string> feedback_reason_from_word(std::string_view word);
Result<FeedbackKind, std::string> feedback_kind_from_word(std::string_view word);
Result<HostRole, std::string> host_role_from_word(std::string_view word);
Result<BrowserFamily, std::string> browser_family_from_word(std::string_view word);
Result<ActivationReason, std::string> activation_reason_from_word(std::string_view word);
Result<Capability, std::string> capability_from_word(std::string_view word);
Result<Verdict, std::string> verdict_from_word(std::string_view word);
Result<Reason, std::string> reason_from_word(std::string_view word);

}  // namespace tamsel::store
