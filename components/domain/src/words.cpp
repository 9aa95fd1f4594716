// Display forms of the decision vocabulary, the verdict of each reason, and the skip reasons' bytes.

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
// Indexed by the byte value of `Reason`, so the order must follow the enumeration: value 5 reads
// the sixth entry, Allow. A new or moved reason needs its verdict at the same position.
constexpr std::array<Verdict, kReasonCount> kVerdictOfReason{
    Verdict::Block, Verdict::Block, Verdict::Allow, Verdict::Block, Verdict::Block,
    Verdict::Allow, Verdict::Allow, Verdict::Conceal, Verdict::Conceal, Verdict::Conceal};

}  // namespace

// The lookup has no range check; the reason must be below `kReasonCount`.
Verdict verdict_of(Reason reason) noexcept { return kVerdictOfReason[static_cast<std::size_t>(reason)]; }

std::string_view display_name(Verdict v) noexcept { return kVerdictDisplay.word(v); }
std::string_view display_name(Reason r) noexcept { return kReasonDisplay.word(r); }

std::string_view to_string(Error::Code code) noexcept {
    // Without a default case, compilers can warn about an enumerator that has no word. The final
    // return serves values outside the enumeration.
    switch (code) {
        case Error::Code::NoPixels: return "no_pixels";
        case Error::Code::DimensionMismatch: return "dimension_mismatch";
        case Error::Code::InvalidPerceptualHash: return "invalid_perceptual_hash";
        case Error::Code::InvalidSha256: return "invalid_sha256";
        case Error::Code::InconsistentDecision: return "inconsistent_decision";
    }
    return "unknown";
}

// The only range check on the byte here; `kind` casts without one and relies on it.
std::optional<SkipReason> SkipReason::from_byte(std::uint8_t byte) noexcept {
    if (byte > 12) return std::nullopt;
    return SkipReason(byte);
}

SkipKind SkipReason::kind() const noexcept {
    if (m_byte < kReasonCount) return SkipKind::DecidedEarlier;
    // Bytes after the reasons map to the kinds from 1 upwards. With ten reasons, byte 10 gives 1
    // and byte 12 gives 3.
    return static_cast<SkipKind>(m_byte - kReasonCount + 1);
}

// Holds a reason exactly when `kind` returns DecidedEarlier, as both test the same bound.
std::optional<Reason> SkipReason::decided_by() const noexcept {
    if (m_byte < kReasonCount) return static_cast<Reason>(m_byte);
    return std::nullopt;
}

}  // namespace tamsel::domain
