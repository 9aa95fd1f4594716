// The cascade's walk through its stages. Each stage writes exactly one record, or none when an
// earlier stage settled the decision; `finish_decision` fills in the rest.

#include "tamsel/pipeline/cascade.hpp"

#include <algorithm>
#include <bitset>

#include "reading_checks.hpp"

namespace tamsel::pipeline {
namespace {

using domain::Reason;
using domain::Stage;
using domain::StageEvidence;

// Holds one decision in the making. The stage methods append to m_trace as they go and return a
// reason once one is settled, or an empty optional to go on. It keeps references to the caller's
// ports and input, so it must not outlive the call that made it.
class Walk {
public:
    // m_trace is built before the body runs, and m_media is filled from its snapshot, so the mark
    // and media questions carry the same digest the trace keeps.
    Walk(const domain::CascadePorts& ports, const domain::CascadeInput& input)
        : m_ports(ports), m_input(input), m_trace{domain::snapshot_of(input), {}} {
        m_trace.stages.reserve(domain::kStageCount);
        // The snapshot already holds the digest: the bytes are hashed once.
        m_media = domain::MediaIdentity{m_trace.subject.perceptual_hash, m_trace.subject.image_sha256};
    }

    // Callable on an rvalue only, because the trace is moved out and the object is spent. The
    // reason is computed in its own statement: the order in which function arguments are evaluated
    // is not fixed, so a decide() call beside the move could run after the trace was taken.
    domain::Decision run() && {
        const Reason reason = decide();
        return finish_decision(std::move(m_trace), reason);
    }

private:
    // A mark takes the manual block out of play but not the DNS check, which is why DNS runs
    // before m_marked is turned into a reason. The image stages are reached only without a mark.
    Reason decide() {
        mark_stage();
        if (!m_marked) {
            if (auto settled = override_stage()) return *settled;
        }
        if (auto settled = dns_stage()) return *settled;
        if (m_marked) return Reason::UserMarkedSafe;
        return image_stages();
    }

    void ran(Stage stage, StageEvidence evidence) {
        m_trace.stages.push_back({stage, {domain::Ran{std::move(evidence)}}});
    }
    void skipped(Stage stage, domain::SkipReason reason) {
        m_trace.stages.push_back({stage, {domain::Skipped{reason}}});
    }
    // Recording and settling are one step, so a stage can end with a single return. mark_stage
    // writes its failure by hand because there a failure settles nothing.
    Reason failed(Stage stage, std::string message) {
        m_trace.stages.push_back({stage, {domain::Failed{{std::move(message)}}}});
        return Reason::EvidenceUnavailable;
    }
    Reason missing(Stage stage) {
        return failed(stage,
                      std::string("no ") + std::string(core::word(stage)) + " port is configured");
    }

    void mark_stage() {
        if (!m_ports.mark) {
            skipped(Stage::Mark, domain::SkipReason::not_configured());
            return;
        }
        auto answer = m_ports.mark->find_safe_mark(m_media);
        if (!answer) {
            // A mark that cannot be read is passed over: the image is judged on its other evidence.
            m_trace.stages.push_back({Stage::Mark, {domain::Failed{{std::move(answer.error().message)}}}});
            return;
        }
        m_marked = answer->has_value();
        ran(Stage::Mark, {std::move(*answer)});
        // override_stage is not entered for a marked image, so its record is written here. Left
        // out, finish_decision would fill the gap as decided earlier and the trace would lose the
        // real cause.
        if (m_marked) skipped(Stage::Override, domain::SkipReason::outranked_by_mark());
    }

    std::optional<Reason> override_stage() {
        // Both ports are required before either is asked, so a missing media port fails the stage
        // even where the page question alone might have found a block.
        if (!m_ports.page_override || !m_ports.media_override) return missing(Stage::Override);
        auto page = m_ports.page_override->find_page_block(domain::page_subject_of(m_input));
        if (!page) return failed(Stage::Override, std::move(page.error().message));
        std::optional<domain::BlockMatch> match = std::move(*page);
        if (!match) {
            auto answer = m_ports.media_override->find_media_block(m_media);
            if (!answer) return failed(Stage::Override, std::move(answer.error().message));
            match = std::move(*answer);
        }
        const bool blocked = match.has_value();
        ran(Stage::Override, {std::move(match)});
        if (blocked) return Reason::ManualBlock;
        return std::nullopt;
    }

    std::optional<Reason> dns_stage() {
        if (m_input.hosts.empty()) {
            skipped(Stage::Dns, domain::SkipReason::no_hosts());
            return std::nullopt;
        }
        if (!m_ports.dns) return missing(Stage::Dns);
        auto answer = m_ports.dns->check_hosts(m_input.hosts);
        if (!answer) return failed(Stage::Dns, std::move(answer.error().message));
        std::vector<domain::DnsHostResult> results = std::move(*answer);
        if (results.empty()) return failed(Stage::Dns, std::string(k_incomplete_dns_message));
        // A block stands even when the filter stopped before answering for every host.
        const bool blocked = std::any_of(results.begin(), results.end(),
                                         [](const domain::DnsHostResult& r) { return r.blocked; });
        // With a.example and b.example requested and only a.example answered, a clear answer fails
        // the stage, while a blocked one gets past this test and settles the decision below.
        if (!blocked && !includes_all_hosts(results, m_input.hosts)) {
            return failed(Stage::Dns, std::string(k_incomplete_dns_message));
        }
        ran(Stage::Dns, {domain::DnsReading{std::move(results)}});
        if (blocked) return Reason::DnsBlockedDomain;
        return std::nullopt;
    }

    Reason image_stages() {
        if (!m_ports.marqo) return missing(Stage::Marqo);
        auto marqo = m_ports.marqo->score_nsfw(m_input.image);
        if (!marqo) return failed(Stage::Marqo, std::move(marqo.error().message));
        const float score = *marqo;
        // This must come before the threshold test: the negated comparison below is true for NaN,
        // which would send the image down the allow path.
        if (auto refused = detail::check_score(score)) return failed(Stage::Marqo, std::move(*refused));
        ran(Stage::Marqo, {domain::MarqoReading{score}});
        if (!(score >= k_clearly_safe_score)) return scrutiny_stage(Reason::MarqoClearlySfw);

        if (!m_ports.text) return missing(Stage::Text);
        auto text = m_ports.text->read_text(m_input.context);
        if (!text) return failed(Stage::Text, std::move(text.error().message));
        if (auto refused = detail::check_text(*text)) return failed(Stage::Text, std::move(*refused));
        // Only Present counts as a signal, whatever its confidence; Unknown is treated like Absent
        // here.
        const bool text_signal = text->signal.state == domain::EvidenceState::Present;
        ran(Stage::Text, {std::move(*text)});

        if (!m_ports.nudenet) return missing(Stage::Nudenet);
        auto anatomy = m_ports.nudenet->read_anatomy(m_input.image);
        if (!anatomy) return failed(Stage::Nudenet, std::move(anatomy.error().message));
        if (auto refused = detail::check_anatomy(*anatomy))
            return failed(Stage::Nudenet, std::move(*refused));
        const domain::Evidence exposed = anatomy->exposed_anatomy;
        ran(Stage::Nudenet, {*anatomy});

        const bool nsfw = score >= k_nsfw_score;
        // The blocks are tried before the clean allow. Score 0.6 with no text signal and anatomy
        // Absent at 0.99 meets neither block, and nsfw keeps it from the allow, so it ends
        // Undecided. Score 0.3 with the same readings is clean and goes to scrutiny.
        if (exposed.state == domain::EvidenceState::Present) return Reason::NudenetExposedAnatomy;
        if (nsfw && text_signal) return Reason::MarqoNsfwWithTextSignal;
        if (exposed.state == domain::EvidenceState::Absent && !nsfw && !text_signal &&
            exposed.confidence >= k_clean_anatomy_confidence) {
            return scrutiny_stage(Reason::CleanAfterFullCascade);
        }
        return Reason::Undecided;
    }

    // `candidate` is the allow reason the earlier stages reached.
    Reason scrutiny_stage(Reason candidate) {
        // Scrutiny is optional: without its port the candidate stands, unlike the other model
        // stages, where a missing port settles on EvidenceUnavailable.
        if (!m_ports.scrutiny) {
            skipped(Stage::Scrutiny, domain::SkipReason::not_configured());
            return candidate;
        }
        // The review is handed the records so far: four when Marqo was clearly safe, six after the
        // full cascade.
        auto review = m_ports.scrutiny->review(m_input, m_trace.stages);
        if (!review) return failed(Stage::Scrutiny, std::move(review.error().message));
        if (auto refused = detail::check_review(*review)) return failed(Stage::Scrutiny, std::move(*refused));
        const bool elevated = review->outcome == domain::ScrutinyOutcome::Elevated;
        if (review->findings.empty()) {
            ran(Stage::Scrutiny, {review->outcome});
        } else {
            ran(Stage::Scrutiny, {std::move(*review)});
        }
        return elevated ? Reason::PersonalizedScrutiny : candidate;
    }

    const domain::CascadePorts& m_ports;
    const domain::CascadeInput& m_input;
    domain::Trace m_trace;
    domain::MediaIdentity m_media;
    bool m_marked = false;
};

}  // namespace

domain::Decision run_cascade(const domain::CascadePorts& ports, const domain::CascadeInput& input) {
    return Walk(ports, input).run();
}

bool includes_all_hosts(std::span<const domain::DnsHostResult> results,
                        std::span<const domain::HostCandidate> requested) noexcept {
    if (requested.empty()) return true;
    if (results.empty()) return false;
    // Extra result hosts are ignored, and one result serves a host that was requested twice.
    return std::all_of(requested.begin(), requested.end(), [&](const domain::HostCandidate& candidate) {
        return std::any_of(results.begin(), results.end(), [&](const domain::DnsHostResult& result) {
            return result.host == candidate.host;
        });
    });
}

domain::Decision finish_decision(domain::Trace trace, Reason reason) {
    std::bitset<domain::kStageCount> recorded;
    for (const domain::StageRecord& record : trace.stages) {
        const auto index = static_cast<std::size_t>(record.stage);
        if (index < domain::kStageCount) recorded.set(index);
    }
    for (std::size_t index = 0; index < domain::kStageCount; ++index) {
        if (recorded.test(index)) continue;
        trace.stages.push_back(
            {static_cast<Stage>(index), {domain::Skipped{domain::SkipReason::decided_earlier(reason)}}});
    }
    // The filled records were appended at the end. After a clearly safe score, Scrutiny is already
    // recorded when Text and Nudenet are added, so they have to move in front of it.
    std::stable_sort(
        trace.stages.begin(), trace.stages.end(),
        [](const domain::StageRecord& a, const domain::StageRecord& b) { return a.stage < b.stage; });
    return domain::make_decision(reason, std::move(trace));
}

}  // namespace tamsel::pipeline
