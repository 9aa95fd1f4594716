// Words and display forms of the decision vocabulary, indexed by byte value.

#include "tamsel/domain/error.hpp"
#include "tamsel/domain/evidence.hpp"
#include "tamsel/domain/feature.hpp"
#include "tamsel/domain/page_context.hpp"
#include "tamsel/domain/readings.hpp"
#include "tamsel/domain/stage.hpp"
#include "tamsel/domain/verdict.hpp"
#include "word_table.hpp"

namespace tamsel::domain {
namespace {

using detail::parse_word;
using detail::word_of;
using W = std::string_view;

constexpr std::array<W, kVerdictCount> kVerdictWords{"allow", "block", "conceal"};
constexpr std::array<W, kVerdictCount> kVerdictDisplay{"Allow", "Block", "Conceal"};

constexpr std::array<W, kReasonCount> kReasonWords{
    "dns_blocked_domain",      "manual_block",     "marqo_clearly_sfw",
    "nudenet_exposed_anatomy", "marqo_nsfw_with_text_signal", "user_marked_safe",
    "clean_after_full_cascade", "personalized_scrutiny", "undecided",
    "evidence_unavailable"};
constexpr std::array<W, kReasonCount> kReasonDisplay{
    "DnsBlockedDomain",      "ManualBlock",        "MarqoClearlySfw",      "NudenetExposedAnatomy",
    "MarqoNsfwWithTextSignal", "UserMarkedSafe",   "CleanAfterFullCascade", "PersonalizedScrutiny",
    "Undecided",             "EvidenceUnavailable"};
constexpr std::array<Verdict, kReasonCount> kVerdictOfReason{
    Verdict::Block, Verdict::Block, Verdict::Allow, Verdict::Block, Verdict::Block,
    Verdict::Allow, Verdict::Allow, Verdict::Conceal, Verdict::Conceal, Verdict::Conceal};

constexpr std::array<W, kFeatureCount> kFeatureWords{
    "broad_nsfw",       "pornographic_content", "explicit_anatomical_exposure",
    "covered_intimate_anatomy", "sexual_activity", "sexualized_clothing",
    "suggestive_acts",  "adult_content_promotion", "subscription_solicitation",
    "nonsexual_context"};

constexpr std::array<W, kStageCount> kStageWords{"mark", "override", "dns", "marqo", "text", "nudenet", "scrutiny"};
constexpr std::array<W, 4> kSkipWords{"decided_earlier", "no_hosts", "not_configured", "outranked_by_mark"};
constexpr std::array<W, kEvidenceKindCount> kEvidenceKindWords{"mark", "override", "dns", "marqo",
                                                                "text", "nudenet", "scrutiny", "scrutiny_review"};
constexpr std::array<W, 3> kStatusWords{"ran", "skipped", "failed"};
constexpr std::array<W, 3> kEvidenceStateWords{"present", "absent", "unknown"};
constexpr std::array<W, 5> kSubjectKindWords{"exact_media", "media_url", "content_item", "image_on_page",
                                             "near_duplicate"};
constexpr std::array<W, 2> kScrutinyWords{"normal", "elevated"};
constexpr std::array<W, 3> kTextModeWords{"off", "shadow", "active"};
constexpr std::array<W, 7> kTextOutcomeWords{"skipped_rules_present", "skipped_no_text", "below", "hint",
                                             "signal", "unavailable", "failed"};
constexpr std::array<W, 2> kHostRoleWords{"linked", "contextual"};

}  // namespace

Verdict verdict_of(Reason reason) noexcept { return kVerdictOfReason[static_cast<std::size_t>(reason)]; }

std::string_view to_string(Verdict v) noexcept { return word_of(kVerdictWords, v); }
std::string_view to_string(Reason r) noexcept { return word_of(kReasonWords, r); }
std::optional<Verdict> parse_verdict(std::string_view w) noexcept { return parse_word<Verdict>(kVerdictWords, w); }
std::optional<Reason> parse_reason(std::string_view w) noexcept { return parse_word<Reason>(kReasonWords, w); }
std::string_view display_name(Verdict v) noexcept { return word_of(kVerdictDisplay, v); }
std::string_view display_name(Reason r) noexcept { return word_of(kReasonDisplay, r); }
const std::array<std::string_view, kVerdictCount>& verdict_words() noexcept { return kVerdictWords; }
const std::array<std::string_view, kReasonCount>& reason_words() noexcept { return kReasonWords; }

std::string_view to_string(Feature f) noexcept { return word_of(kFeatureWords, f); }
std::optional<Feature> parse_feature(std::string_view w) noexcept { return parse_word<Feature>(kFeatureWords, w); }
const std::array<std::string_view, kFeatureCount>& feature_words() noexcept { return kFeatureWords; }

std::string_view to_string(Stage s) noexcept { return word_of(kStageWords, s); }
std::optional<Stage> parse_stage(std::string_view w) noexcept { return parse_word<Stage>(kStageWords, w); }
std::string_view to_string(SkipKind k) noexcept { return word_of(kSkipWords, k); }
std::optional<SkipKind> parse_skip_kind(std::string_view w) noexcept { return parse_word<SkipKind>(kSkipWords, w); }
std::string_view to_string(EvidenceKind k) noexcept { return word_of(kEvidenceKindWords, k); }
std::optional<EvidenceKind> parse_evidence_kind(std::string_view w) noexcept {
    return parse_word<EvidenceKind>(kEvidenceKindWords, w);
}
std::string_view to_string(OutcomeStatus s) noexcept { return word_of(kStatusWords, s); }
std::optional<OutcomeStatus> parse_outcome_status(std::string_view w) noexcept {
    return parse_word<OutcomeStatus>(kStatusWords, w);
}

std::string_view to_string(EvidenceState s) noexcept { return word_of(kEvidenceStateWords, s); }
std::optional<EvidenceState> parse_evidence_state(std::string_view w) noexcept {
    return parse_word<EvidenceState>(kEvidenceStateWords, w);
}
std::string_view to_string(SubjectKind k) noexcept { return word_of(kSubjectKindWords, k); }
std::optional<SubjectKind> parse_subject_kind(std::string_view w) noexcept {
    return parse_word<SubjectKind>(kSubjectKindWords, w);
}

std::string_view to_string(ScrutinyOutcome o) noexcept { return word_of(kScrutinyWords, o); }
std::optional<ScrutinyOutcome> parse_scrutiny_outcome(std::string_view w) noexcept {
    return parse_word<ScrutinyOutcome>(kScrutinyWords, w);
}
std::string_view to_string(TextMode m) noexcept { return word_of(kTextModeWords, m); }
std::optional<TextMode> parse_text_mode(std::string_view w) noexcept { return parse_word<TextMode>(kTextModeWords, w); }
std::string_view to_string(TextOutcome o) noexcept { return word_of(kTextOutcomeWords, o); }
std::optional<TextOutcome> parse_text_outcome(std::string_view w) noexcept {
    return parse_word<TextOutcome>(kTextOutcomeWords, w);
}

std::string_view to_string(HostRole r) noexcept { return word_of(kHostRoleWords, r); }
std::optional<HostRole> parse_host_role(std::string_view w) noexcept { return parse_word<HostRole>(kHostRoleWords, w); }

std::string_view to_string(Error::Code code) noexcept {
    switch (code) {
        case Error::Code::NoPixels: return "no_pixels";
        case Error::Code::DimensionMismatch: return "dimension_mismatch";
        case Error::Code::InvalidPerceptualHash: return "invalid_perceptual_hash";
        case Error::Code::InvalidSha256: return "invalid_sha256";
        case Error::Code::InconsistentDecision: return "inconsistent_decision";
    }
    return "unknown";
}

std::optional<SkipReason> SkipReason::from_byte(std::uint8_t byte) noexcept {
    if (byte > 12) return std::nullopt;
    return SkipReason(byte);
}

SkipKind SkipReason::kind() const noexcept {
    if (m_byte < kReasonCount) return SkipKind::DecidedEarlier;
    return static_cast<SkipKind>(m_byte - kReasonCount + 1);
}

std::optional<Reason> SkipReason::decided_by() const noexcept {
    if (m_byte < kReasonCount) return static_cast<Reason>(m_byte);
    return std::nullopt;
}

}  // namespace tamsel::domain
