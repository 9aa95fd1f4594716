#pragma once
// A decision of the cascade: its verdict, the one reason that produced it, and the trace of
// what the service knew about the image and what each stage found. `DecisionWire` is the same
// record before the verdict/reason rule has been checked, as it is read from a document.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/domain/error.hpp"
#include "tamsel/domain/feature.hpp"
#include "tamsel/domain/media.hpp"
#include "tamsel/domain/page_context.hpp"
#include "tamsel/domain/stage.hpp"
#include "tamsel/domain/verdict.hpp"

namespace tamsel::domain {

// What was classified; never the image bytes themselves.
struct SubjectSnapshot {
    std::string media_url;
    std::string page_url;
    PageContext context;
    std::vector<HostCandidate> hosts;
    std::uint64_t image_bytes = 0;
    Sha256Digest image_sha256;
    std::optional<PerceptualHash> perceptual_hash;
    friend bool operator==(const SubjectSnapshot&, const SubjectSnapshot&) = default;
};

struct Trace {
    SubjectSnapshot subject;
    std::vector<StageRecord> stages;  // in the order they were appended
    friend bool operator==(const Trace&, const Trace&) = default;
};

struct DecisionWire {
    Verdict verdict = Verdict::Conceal;
    Reason reason = Reason::EvidenceUnavailable;
    Trace trace;
    friend bool operator==(const DecisionWire&, const DecisionWire&) = default;
};

// Invariant: verdict == verdict_of(reason). Build one with `make_decision` or `decision_from_wire`.
class Decision {
public:
    Decision() = default;

    [[nodiscard]] Verdict verdict() const noexcept { return m_verdict; }
    [[nodiscard]] Reason reason() const noexcept { return m_reason; }
    [[nodiscard]] const Trace& trace() const& noexcept { return m_trace; }
    [[nodiscard]] Trace& trace() & noexcept { return m_trace; }

    friend Decision make_decision(Reason reason, Trace trace);
    friend bool operator==(const Decision&, const Decision&) = default;

private:
    Verdict m_verdict = Verdict::Conceal;
    Reason m_reason = Reason::EvidenceUnavailable;
    Trace m_trace;
};

// The decision for `reason`, its verdict taken from `verdict_of`.
[[nodiscard]] Decision make_decision(Reason reason, Trace trace);

// Accepts the wire value when its verdict is `verdict_of` its reason; otherwise fails with
// InconsistentDecision, "verdict Allow is inconsistent with reason DnsBlockedDomain".
[[nodiscard]] Result<Decision, Error> decision_from_wire(DecisionWire wire);
[[nodiscard]] DecisionWire to_wire(const Decision& decision);

// The first record of the trace for `stage`, by a linear search.
[[nodiscard]] const StageRecord* stage_record_of(const Decision& decision, Stage stage) noexcept;

// The features that the stages which ran point to: broad_nsfw for a Marqo score of at least
// 0.15, every feature of a text reading, explicit_anatomical_exposure for present anatomy.
[[nodiscard]] FeatureSet stage_features(std::span<const StageRecord> stages);
[[nodiscard]] FeatureSet decision_features(const Decision& decision);

}  // namespace tamsel::domain
