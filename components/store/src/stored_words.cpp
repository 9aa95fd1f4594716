#include "tamsel/store/stored_words.hpp"

#include <fmt/format.h>

#include <array>
#include <cstddef>

namespace tamsel::store {

namespace {

template <class E, std::size_t N>
struct Words {
    std::array<std::string_view, N> words;

    std::string_view of(E value) const {
        auto index = static_cast<std::size_t>(value);
        return index < N ? words[index] : std::string_view{};
    }

    const std::string_view* find(std::string_view word) const {
        for (const auto& w : words) {
            if (w == word) return &w;
        }
        return nullptr;
    }

    Result<E, StoreError> from_column(std::string_view text) const {
        if (const auto* w = find(text)) return static_cast<E>(w - words.data());
        return fail(StoreError::corrupt(fmt::format("unknown stored value `{}`", text)));
    }

    Result<E, std::string> from_word(std::string_view word) const {
        if (const auto* w = find(word)) return static_cast<E>(w - words.data());
        std::string expected;
        for (std::size_t i = 0; i < N; ++i) {
            if (i > 0) expected.append(N == 2 ? " or " : ", ");
            expected.append(fmt::format("`{}`", words[i]));
        }
        return fail(fmt::format("unknown variant `{}`, expected {}{}", word, N > 2 ? "one of " : "", expected));
    }
};

constexpr Words<Feature, 10> k_features{{
    "broad_nsfw",
    "pornographic_content",
    "explicit_anatomical_exposure",
    "covered_intimate_anatomy",
    "sexual_activity",
    "sexualized_clothing",
    "suggestive_acts",
    "adult_content_promotion",
    "subscription_solicitation",
    "nonsexual_context",
}};
constexpr Words<FeedbackReason, 4> k_feedback_reasons{
    {"pornography", "pornography_promotion", "sexualized_clothing", "sexualized_behavior"}};
constexpr Words<FeedbackKind, 3> k_feedback_kinds{{"block", "fine", "undo"}};
constexpr Words<HostRole, 2> k_host_roles{{"linked", "contextual"}};
constexpr Words<BrowserFamily, 3> k_browser_families{{"firefox", "chromium", "safari"}};
constexpr Words<ActivationReason, 2> k_activation_reasons{{"promote", "rollback"}};
constexpr Words<Capability, 3> k_capabilities{{"image_filtering", "context_extraction", "feedback"}};
constexpr Words<Verdict, 3> k_verdicts{{"allow", "block", "conceal"}};
constexpr Words<Reason, 10> k_reasons{{
    "dns_blocked_domain",
    "manual_block",
    "marqo_clearly_sfw",
    "nudenet_exposed_anatomy",
    "marqo_nsfw_with_text_signal",
    "user_marked_safe",
    "clean_after_full_cascade",
    "personalized_scrutiny",
    "undecided",
    "evidence_unavailable",
}};

}  // namespace

std::string_view feature_to_string(Feature value) { return k_features.of(value); }
std::string_view feedback_reason_to_string(FeedbackReason value) { return k_feedback_reasons.of(value); }
std::string_view feedback_kind_to_string(FeedbackKind value) { return k_feedback_kinds.of(value); }
std::string_view host_role_to_string(HostRole value) { return k_host_roles.of(value); }
std::string_view browser_family_to_string(BrowserFamily value) { return k_browser_families.of(value); }
std::string_view capability_to_string(Capability value) { return k_capabilities.of(value); }
std::string_view verdict_to_string(Verdict value) { return k_verdicts.of(value); }
std::string_view reason_to_string(Reason value) { return k_reasons.of(value); }
std::string_view activation_reason_name(ActivationReason value) { return k_activation_reasons.of(value); }

Result<Feature, StoreError> feature_from_column(std::string_view text) { return k_features.from_column(text); }
Result<FeedbackReason, StoreError> feedback_reason_from_column(std::string_view text) {
    return k_feedback_reasons.from_column(text);
}
Result<FeedbackKind, StoreError> feedback_kind_from_column(std::string_view text) {
    return k_feedback_kinds.from_column(text);
}
Result<HostRole, StoreError> host_role_from_column(std::string_view text) { return k_host_roles.from_column(text); }
Result<BrowserFamily, StoreError> browser_family_from_column(std::string_view text) {
    return k_browser_families.from_column(text);
}
Result<ActivationReason, StoreError> activation_reason_from_column(std::string_view text) {
    return k_activation_reasons.from_column(text);
}
Result<Capability, StoreError> capability_from_column(std::string_view text) {
    return k_capabilities.from_column(text);
}

Result<Feature, std::string> feature_from_word(std::string_view word) { return k_features.from_word(word); }
Result<FeedbackReason, std::string> feedback_reason_from_word(std::string_view word) {
    return k_feedback_reasons.from_word(word);
}
Result<FeedbackKind, std::string> feedback_kind_from_word(std::string_view word) {
    return k_feedback_kinds.from_word(word);
}
Result<HostRole, std::string> host_role_from_word(std::string_view word) { return k_host_roles.from_word(word); }
Result<BrowserFamily, std::string> browser_family_from_word(std::string_view word) {
    return k_browser_families.from_word(word);
}
Result<ActivationReason, std::string> activation_reason_from_word(std::string_view word) {
    return k_activation_reasons.from_word(word);
}
Result<Capability, std::string> capability_from_word(std::string_view word) {
    return k_capabilities.from_word(word);
}
Result<Verdict, std::string> verdict_from_word(std::string_view word) { return k_verdicts.from_word(word); }
Result<Reason, std::string> reason_from_word(std::string_view word) { return k_reasons.from_word(word); }

}  // namespace tamsel::store
