// Words and display forms of the decision vocabulary, indexed by byte value.

#include "tamsel/domain/error.hpp"
#include "tamsel/domain/evidence.hpp"
#include "tamsel/domain/feature.hpp"
#include "tamsel/domain/page_context.hpp"
#include "tamsel/domain/readings.hpp"
#include "tamsel/domain/stage.hpp"
#include "tamsel/domain/verdict.hpp"

namespace tamsel::domain {
namespace {

// Display forms, as diagnostics name the members.
constexpr auto kVerdictDisplay = core::word_table<Verdict>("Allow", "Block", "Conceal");

constexpr auto kReasonDisplay = core::word_table<Reason>(
    "DnsBlockedDomain",      "ManualBlock",        "MarqoClearlySfw",      "NudenetExposedAnatomy",
    "MarqoNsfwWithTextSignal", "UserMarkedSafe",   "CleanAfterFullCascade", "PersonalizedScrutiny",
    "Undecided",             "EvidenceUnavailable");
constexpr std::array<Verdict, kReasonCount> kVerdictOfReason{
    Verdict::Block, Verdict::Block, Verdict::Allow, Verdict::Block, Verdict::Block,
    Verdict::Allow, Verdict::Allow, Verdict::Conceal, Verdict::Conceal, Verdict::Conceal};

}  // namespace

Verdict verdict_of(Reason reason) noexcept { return kVerdictOfReason[static_cast<std::size_t>(reason)]; }

std::string_view to_string(Verdict v) noexcept { return core::word(v); }
std::string_view to_string(Reason r) noexcept { return core::word(r); }
std::optional<Verdict> parse_verdict(std::string_view w) noexcept { return core::parse_word<Verdict>(w); }
std::optional<Reason> parse_reason(std::string_view w) noexcept { return core::parse_word<Reason>(w); }
std::string_view display_name(Verdict v) noexcept { return kVerdictDisplay.word(v); }
std::string_view display_name(Reason r) noexcept { return kReasonDisplay.word(r); }
const std::array<std::string_view, kVerdictCount>& verdict_words() noexcept { return core::word_table_of<Verdict>.list; }
const std::array<std::string_view, kReasonCount>& reason_words() noexcept { return core::word_table_of<Reason>.list; }

std::string_view to_string(Feature f) noexcept { return core::word(f); }
std::optional<Feature> parse_feature(std::string_view w) noexcept { return core::parse_word<Feature>(w); }
const std::array<std::string_view, kFeatureCount>& feature_words() noexcept { return core::word_table_of<Feature>.list; }

std::string_view to_string(Stage s) noexcept { return core::word(s); }
std::optional<Stage> parse_stage(std::string_view w) noexcept { return core::parse_word<Stage>(w); }
std::string_view to_string(SkipKind k) noexcept { return core::word(k); }
std::optional<SkipKind> parse_skip_kind(std::string_view w) noexcept { return core::parse_word<SkipKind>(w); }
std::string_view to_string(EvidenceKind k) noexcept { return core::word(k); }
std::optional<EvidenceKind> parse_evidence_kind(std::string_view w) noexcept {
    return core::parse_word<EvidenceKind>(w);
}
std::string_view to_string(OutcomeStatus s) noexcept { return core::word(s); }
std::optional<OutcomeStatus> parse_outcome_status(std::string_view w) noexcept {
    return core::parse_word<OutcomeStatus>(w);
}

std::string_view to_string(EvidenceState s) noexcept { return core::word(s); }
std::optional<EvidenceState> parse_evidence_state(std::string_view w) noexcept {
    return core::parse_word<EvidenceState>(w);
}
std::string_view to_string(SubjectKind k) noexcept { return core::word(k); }
std::optional<SubjectKind> parse_subject_kind(std::string_view w) noexcept {
    return core::parse_word<SubjectKind>(w);
}

std::string_view to_string(ScrutinyOutcome o) noexcept { return core::word(o); }
std::optional<ScrutinyOutcome> parse_scrutiny_outcome(std::string_view w) noexcept {
    return core::parse_word<ScrutinyOutcome>(w);
}
std::string_view to_string(TextMode m) noexcept { return core::word(m); }
std::optional<TextMode> parse_text_mode(std::string_view w) noexcept { return core::parse_word<TextMode>(w); }
std::string_view to_string(TextOutcome o) noexcept { return core::word(o); }
std::optional<TextOutcome> parse_text_outcome(std::string_view w) noexcept {
    return core::parse_word<TextOutcome>(w);
}

std::string_view to_string(HostRole r) noexcept { return core::word(r); }
std::optional<HostRole> parse_host_role(std::string_view w) noexcept { return core::parse_word<HostRole>(w); }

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
