#pragma once
// The seven stages of the cascade and what became of each in one decision: it ran (with its
// evidence), it was skipped (and why), or it failed (with the component's message).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "tamsel/core/words.hpp"

#include "tamsel/domain/readings.hpp"
#include "tamsel/domain/verdict.hpp"

namespace tamsel::domain {

enum class Stage : std::uint8_t {
    Mark = 0,
    Override = 1,
    Dns = 2,
    Marqo = 3,
    Text = 4,
    Nudenet = 5,
    Scrutiny = 6,
};
constexpr auto enum_words(core::WordsOf<Stage>) {
    return core::word_table<Stage>("mark", "override", "dns", "marqo", "text", "nudenet", "scrutiny");
}

inline constexpr std::size_t kStageCount = 7;

enum class SkipKind : std::uint8_t { DecidedEarlier = 0, NoHosts = 1, NotConfigured = 2, OutrankedByMark = 3 };
constexpr auto enum_words(core::WordsOf<SkipKind>) {
    return core::word_table<SkipKind>("decided_earlier", "no_hosts", "not_configured", "outranked_by_mark");
}

// One byte: 0 to 9 are "decided earlier" by the reason of that index, then 10 no hosts,
// 11 not configured, 12 outranked by a safe mark.
class SkipReason {
public:
    [[nodiscard]] static SkipReason decided_earlier(Reason by) noexcept { return SkipReason(static_cast<std::uint8_t>(by)); }
    [[nodiscard]] static SkipReason no_hosts() noexcept { return SkipReason(10); }
    [[nodiscard]] static SkipReason not_configured() noexcept { return SkipReason(11); }
    [[nodiscard]] static SkipReason outranked_by_mark() noexcept { return SkipReason(12); }
    // Refuses bytes above 12.
    [[nodiscard]] static std::optional<SkipReason> from_byte(std::uint8_t byte) noexcept;

    [[nodiscard]] std::uint8_t byte() const noexcept { return m_byte; }
    [[nodiscard]] SkipKind kind() const noexcept;
    // The decision's reason for DecidedEarlier, none otherwise.
    [[nodiscard]] std::optional<Reason> decided_by() const noexcept;

    friend bool operator==(const SkipReason&, const SkipReason&) = default;

private:
    explicit SkipReason(std::uint8_t byte) noexcept : m_byte(byte) {}
    std::uint8_t m_byte;
};

struct StageError {
    std::string message;
    friend bool operator==(const StageError&, const StageError&) = default;
};

enum class EvidenceKind : std::uint8_t {
    Mark = 0,
    Override = 1,
    Dns = 2,
    Marqo = 3,
    Text = 4,
    Nudenet = 5,
    Scrutiny = 6,        // a review without findings: the bare outcome
    ScrutinyReview = 7,  // a review with at least one finding
};
constexpr auto enum_words(core::WordsOf<EvidenceKind>) {
    return core::word_table<EvidenceKind>("mark", "override", "dns", "marqo", "text", "nudenet", "scrutiny", "scrutiny_review");
}

inline constexpr std::size_t kEvidenceKindCount = 8;

// The reading of a stage that ran; alternatives in EvidenceKind order.
struct StageEvidence {
    std::variant<std::optional<MarkMatch>, std::optional<BlockMatch>, DnsReading, MarqoReading,
                 TextReading, AnatomyReading, ScrutinyOutcome, ScrutinyReview>
        reading;

    [[nodiscard]] EvidenceKind kind() const noexcept { return static_cast<EvidenceKind>(reading.index()); }

    friend bool operator==(const StageEvidence&, const StageEvidence&) = default;
};

struct Ran {
    StageEvidence evidence;
    friend bool operator==(const Ran&, const Ran&) = default;
};
struct Skipped {
    SkipReason reason = SkipReason::not_configured();
    friend bool operator==(const Skipped&, const Skipped&) = default;
};
struct Failed {
    StageError error;
    friend bool operator==(const Failed&, const Failed&) = default;
};

enum class OutcomeStatus : std::uint8_t { Ran = 0, Skipped = 1, Failed = 2 };
constexpr auto enum_words(core::WordsOf<OutcomeStatus>) {
    return core::word_table<OutcomeStatus>("ran", "skipped", "failed");
}

struct StageOutcome {
    std::variant<Ran, Skipped, Failed> value;

    [[nodiscard]] OutcomeStatus status() const noexcept { return static_cast<OutcomeStatus>(value.index()); }

    friend bool operator==(const StageOutcome&, const StageOutcome&) = default;
};

struct StageRecord {
    Stage stage = Stage::Mark;
    StageOutcome outcome;
    friend bool operator==(const StageRecord&, const StageRecord&) = default;
};

}  // namespace tamsel::domain
