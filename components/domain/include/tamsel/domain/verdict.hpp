#pragma once
// What a decision says about an image (its verdict) and why (its reason). Every reason has
// exactly one verdict; `verdict_of` is that rule. Byte values and words are stored and sent.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "tamsel/core/words.hpp"

namespace tamsel::domain {

enum class Verdict : std::uint8_t { Allow = 0, Block = 1, Conceal = 2 };
constexpr auto enum_words(core::WordsOf<Verdict>) {
    return core::word_table<Verdict>("allow", "block", "conceal");
}

enum class Reason : std::uint8_t {
    DnsBlockedDomain = 0,
    ManualBlock = 1,
    MarqoClearlySfw = 2,
    NudenetExposedAnatomy = 3,
    MarqoNsfwWithTextSignal = 4,
    UserMarkedSafe = 5,
    CleanAfterFullCascade = 6,
    PersonalizedScrutiny = 7,
    Undecided = 8,
    EvidenceUnavailable = 9,
};
constexpr auto enum_words(core::WordsOf<Reason>) {
    return core::word_table<Reason>("dns_blocked_domain", "manual_block", "marqo_clearly_sfw", "nudenet_exposed_anatomy", "marqo_nsfw_with_text_signal", "user_marked_safe", "clean_after_full_cascade", "personalized_scrutiny", "undecided", "evidence_unavailable");
}

inline constexpr std::size_t kVerdictCount = 3;
inline constexpr std::size_t kReasonCount = 10;

[[nodiscard]] Verdict verdict_of(Reason reason) noexcept;

// Display forms used in messages: "Allow", "DnsBlockedDomain", ...
[[nodiscard]] std::string_view display_name(Verdict verdict) noexcept;
[[nodiscard]] std::string_view display_name(Reason reason) noexcept;

}  // namespace tamsel::domain
