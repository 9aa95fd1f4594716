/*
 * Converts the store's enums to and from their words, using the word tables that core keeps for
 * each enum. Writing goes straight through core::word, while reading goes through one of two
 * templates that differ only in how they fail. Text from a column fails as a corrupt store, and a
 * word from elsewhere fails with a plain message. The named functions fix the enum type, so
 * callers need not use the templates.
 */
#include "tamsel/store/stored_words.hpp"

#include <fmt/format.h>

namespace tamsel::store {

namespace {

// An unknown word in a column means that the row holds something this enum cannot express, so the
// caller gets a CORRUPT error quoting the text and no default value is put in its place.
template <core::HasWords E>
Result<E, StoreError> from_column(std::string_view text) {
    if (const auto value = core::parse_word<E>(text)) return *value;
    return fail(StoreError::corrupt(fmt::format("unknown stored value `{}`", text)));
}

// The failure is a string and not a StoreError, because here the word is the caller's input and
// says nothing about the state of the database. The message is built from the refused word and the
// enum's full word list.
template <core::HasWords E>
Result<E, std::string> from_word(std::string_view word) {
    if (const auto value = core::parse_word<E>(word)) return *value;
    return fail(core::unknown_variant(word, core::words<E>()));
}

}  // namespace

// These return views and build no strings. The same word tables serve the readers below, so a
// changed word also changes what can be read back from existing rows.
std::string_view feature_to_string(Feature value) { return core::word(value); }
std::string_view feedback_reason_to_string(FeedbackReason value) { return core::word(value); }
std::string_view feedback_kind_to_string(FeedbackKind value) { return core::word(value); }
std::string_view host_role_to_string(HostRole value) { return core::word(value); }
std::string_view browser_family_to_string(BrowserFamily value) { return core::word(value); }
std::string_view capability_to_string(Capability value) { return core::word(value); }
std::string_view verdict_to_string(Verdict value) { return core::word(value); }
std::string_view reason_to_string(Reason value) { return core::word(value); }
std::string_view activation_reason_name(ActivationReason value) { return core::word(value); }

Result<Feature, StoreError> feature_from_column(std::string_view text) { return from_column<Feature>(text); }
Result<FeedbackReason, StoreError> feedback_reason_from_column(std::string_view text) {
    return from_column<FeedbackReason>(text);
}
Result<FeedbackKind, StoreError> feedback_kind_from_column(std::string_view text) {
    return from_column<FeedbackKind>(text);
}
Result<HostRole, StoreError> host_role_from_column(std::string_view text) { return from_column<HostRole>(text); }
Result<BrowserFamily, StoreError> browser_family_from_column(std::string_view text) {
    return from_column<BrowserFamily>(text);
}
Result<ActivationReason, StoreError> activation_reason_from_column(std::string_view text) {
    return from_column<ActivationReason>(text);
}
Result<Capability, StoreError> capability_from_column(std::string_view text) {
    return from_column<Capability>(text);
}

Result<Feature, std::string> feature_from_word(std::string_view word) { return from_word<Feature>(word); }
Result<FeedbackReason, std::string> feedback_reason_from_word(std::string_view word) {
    return from_word<FeedbackReason>(word);
}
Result<FeedbackKind, std::string> feedback_kind_from_word(std::string_view word) {
    return from_word<FeedbackKind>(word);
}
Result<HostRole, std::string> host_role_from_word(std::string_view word) { return from_word<HostRole>(word); }
Result<BrowserFamily, std::string> browser_family_from_word(std::string_view word) {
    return from_word<BrowserFamily>(word);
}
Result<ActivationReason, std::string> activation_reason_from_word(std::string_view word) {
    return from_word<ActivationReason>(word);
}
Result<Capability, std::string> capability_from_word(std::string_view word) {
    return from_word<Capability>(word);
}
// Verdict and Reason are read from words only; this file has no column reader for them.
Result<Verdict, std::string> verdict_from_word(std::string_view word) { return from_word<Verdict>(word); }
Result<Reason, std::string> reason_from_word(std::string_view word) { return from_word<Reason>(word); }

}  // namespace tamsel::store
