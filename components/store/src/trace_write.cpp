// Writers of the decision and trace documents and of every stage reading inside them.

#include <cmath>

#include "document_members.hpp"
#include "tamsel/json/writer.hpp"
#include "tamsel/store/decision_json.hpp"

namespace tamsel::store {
namespace {

using namespace domain;
using doc::unserialisable;
using Write = Result<void, StoreError>;

Write check_confidence(float value, std::string_view what) {
    if (!std::isfinite(value) || value < 0.0F || value > 1.0F) {
        return fail(unserialisable(fmt::format("{} is not a confidence within [0, 1]", what)));
    }
    return {};
}

Write check_finite(double value, std::string_view what) {
    if (!std::isfinite(value)) return fail(unserialisable(fmt::format("{} is not a finite number", what)));
    return {};
}

void optional_text(json::Writer& w, const std::optional<std::string>& text) {
    if (text) {
        w.string(*text);
    } else {
        w.null();
    }
}

Write write_evidence(json::Writer& w, const Evidence& evidence, std::string_view what) {
    w.begin_object();
    w.key("state");
    w.string(to_string(evidence.state));
    if (evidence.state != EvidenceState::Unknown) {
        TAMSEL_TRY(check_confidence(evidence.confidence, what));
        w.key("confidence");
        w.f32(evidence.confidence);
    }
    w.end_object();
    return {};
}

void write_subject(json::Writer& w, const Subject& subject) {
    w.begin_object();
    w.key("kind");
    w.string(to_string(subject.kind()));
    w.key("value");
    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, ExactMedia>) {
                w.string(sha256_to_hex(value.digest));
            } else if constexpr (std::is_same_v<T, MediaUrl>) {
                w.string(value.url);
            } else if constexpr (std::is_same_v<T, ContentItem>) {
                w.string(value.id);
            } else if constexpr (std::is_same_v<T, ImageOnPage>) {
                w.begin_object();
                w.key("media_url");
                w.string(value.media_url);
                w.key("page_url");
                w.string(value.page_url);
                w.end_object();
            } else {
                w.string(perceptual_hash_to_hex(value.hash));
            }
        },
        subject.value);
    w.end_object();
}

Write write_text_reading(json::Writer& w, const TextReading& text) {
    w.begin_object();
    w.key("signal");
    TAMSEL_TRY(write_evidence(w, text.signal, "the text signal's confidence"));
    w.key("features");
    doc::write_feature_list(w, text.features);
    w.key("fired");
    w.begin_array();
    for (const auto& hit : text.fired) {
        w.begin_object();
        w.key("rule_id");
        w.string(hit.rule_id);
        w.key("strength");
        w.u64(hit.strength);
        w.key("counted");
        w.boolean(hit.counted);
        w.key("suppressed_by");
        optional_text(w, hit.suppressed_by);
        w.end_object();
    }
    w.end_array();
    w.key("model");
    if (const auto& model = text.model) {
        w.begin_object();
        w.key("mode");
        w.string(to_string(model->mode));
        w.key("outcome");
        w.string(to_string(model->outcome));
        w.key("score");
        // A score that is not finite reads back as none, which is what it means.
        if (model->score && std::isfinite(*model->score)) {
            w.f32(*model->score);
        } else {
            w.null();
        }
        w.key("features");
        doc::write_feature_list(w, model->features);
        w.key("counted");
        w.boolean(model->counted);
        w.key("prototypes_version");
        w.string(model->prototypes_version);
        w.key("suppressed_by");
        optional_text(w, model->suppressed_by);
        w.key("detail");
        optional_text(w, model->detail);
        w.end_object();
    } else {
        w.null();
    }
    w.key("suppression");
    if (const auto& suppression = text.suppression) {
        w.begin_object();
        w.key("version");
        w.string(suppression->version);
        w.key("fired");
        w.begin_array();
        for (const auto& firing : suppression->fired) {
            w.begin_object();
            w.key("suppressor");
            w.string(firing.suppressor);
            w.key("cues");
            doc::write_texts(w, firing.cues);
            w.end_object();
        }
        w.end_array();
        w.key("vetoed_by");
        doc::write_texts(w, suppression->vetoed_by);
        w.end_object();
    } else {
        w.null();
    }
    w.end_object();
    return {};
}

Write write_review(json::Writer& w, const ScrutinyReview& review) {
    w.begin_object();
    w.key("outcome");
    w.string(to_string(review.outcome));
    w.key("findings");
    w.begin_array();
    for (const auto& finding : review.findings) {
        TAMSEL_TRY(check_finite(finding.score, "the score of a scrutiny finding"));
        TAMSEL_TRY(check_finite(finding.threshold, "the threshold of a scrutiny finding"));
        w.begin_object();
        w.key("method");
        w.string(finding.method);
        w.key("elevated");
        w.boolean(finding.elevated);
        w.key("score");
        w.f64(finding.score);
        w.key("threshold");
        w.f64(finding.threshold);
        w.key("contributions");
        w.begin_array();
        for (const auto& contribution : finding.contributions) {
            TAMSEL_TRY(check_finite(contribution.weight, "the weight of a scrutiny contribution"));
            w.begin_object();
            w.key("feature");
            w.string(to_string(contribution.feature));
            w.key("weight");
            w.f64(contribution.weight);
            w.end_object();
        }
        w.end_array();
        w.end_object();
    }
    w.end_array();
    w.end_object();
    return {};
}

Write write_reading(json::Writer& w, const StageEvidence& evidence) {
    switch (evidence.kind()) {
        case EvidenceKind::Mark: {
            const auto& mark = std::get<std::optional<MarkMatch>>(evidence.reading);
            if (!mark) {
                w.null();
                return {};
            }
            w.begin_object();
            w.key("digest");
            w.string(sha256_to_hex(mark->digest));
            w.end_object();
            return {};
        }
        case EvidenceKind::Override: {
            const auto& block = std::get<std::optional<BlockMatch>>(evidence.reading);
            if (!block) {
                w.null();
                return {};
            }
            w.begin_object();
            w.key("subject");
            write_subject(w, block->subject);
            w.end_object();
            return {};
        }
        case EvidenceKind::Dns: {
            w.begin_object();
            w.key("results");
            w.begin_array();
            for (const auto& result : std::get<DnsReading>(evidence.reading).results) {
                TAMSEL_TRY(doc::check_writable_host(result.host));
                w.begin_object();
                w.key("host");
                w.string(result.host);
                w.key("blocked");
                w.boolean(result.blocked);
                w.end_object();
            }
            w.end_array();
            w.end_object();
            return {};
        }
        case EvidenceKind::Marqo: {
            const float score = std::get<MarqoReading>(evidence.reading).nsfw_score;
            TAMSEL_TRY(check_confidence(score, "the Marqo score"));
            w.begin_object();
            w.key("nsfw_score");
            w.f32(score);
            w.end_object();
            return {};
        }
        case EvidenceKind::Text: return write_text_reading(w, std::get<TextReading>(evidence.reading));
        case EvidenceKind::Nudenet:
            w.begin_object();
            w.key("exposed_anatomy");
            TAMSEL_TRY(write_evidence(w, std::get<AnatomyReading>(evidence.reading).exposed_anatomy,
                                      "the anatomy confidence"));
            w.end_object();
            return {};
        case EvidenceKind::Scrutiny: w.string(to_string(std::get<ScrutinyOutcome>(evidence.reading))); return {};
        case EvidenceKind::ScrutinyReview: return write_review(w, std::get<ScrutinyReview>(evidence.reading));
    }
    return {};
}

Write write_outcome(json::Writer& w, const StageOutcome& outcome) {
    w.begin_object();
    w.key("status");
    w.string(to_string(outcome.status()));
    if (const auto* ran = std::get_if<Ran>(&outcome.value)) {
        w.key("evidence");
        w.begin_object();
        w.key("kind");
        w.string(to_string(ran->evidence.kind()));
        w.key("reading");
        TAMSEL_TRY(write_reading(w, ran->evidence));
        w.end_object();
    } else if (const auto* skipped = std::get_if<Skipped>(&outcome.value)) {
        w.key("reason");
        w.begin_object();
        w.key("why");
        w.string(to_string(skipped->reason.kind()));
        if (const auto by = skipped->reason.decided_by()) {
            w.key("by");
            w.string(to_string(*by));
        }
        w.end_object();
    } else {
        w.key("error");
        w.begin_object();
        w.key("message");
        w.string(std::get<Failed>(outcome.value).error.message);
        w.end_object();
    }
    w.end_object();
    return {};
}

Write write_trace(json::Writer& w, const Trace& trace) {
    w.begin_object();
    w.key("subject");
    TAMSEL_TRY(doc::write_subject_snapshot(w, trace.subject));
    w.key("stages");
    w.begin_array();
    for (const auto& record : trace.stages) {
        w.begin_object();
        w.key("stage");
        w.string(to_string(record.stage));
        w.key("outcome");
        TAMSEL_TRY(write_outcome(w, record.outcome));
        w.end_object();
    }
    w.end_array();
    w.end_object();
    return {};
}

}  // namespace

// On failure `out` is left as it was.
Result<void, StoreError> serialize_trace(const Trace& trace, std::string& out) {
    const std::size_t before = out.size();
    json::Writer w(out);
    auto written = write_trace(w, trace);
    if (!written) out.resize(before);
    return written;
}

Result<void, StoreError> serialize_decision_wire(const Decision& decision, std::string& out) {
    const std::size_t before = out.size();
    json::Writer w(out);
    w.begin_object();
    w.key("verdict");
    w.string(to_string(decision.verdict()));
    w.key("reason");
    w.string(to_string(decision.reason()));
    w.key("trace");
    auto written = write_trace(w, decision.trace());
    if (!written) {
        out.resize(before);
        return written;
    }
    w.end_object();
    return {};
}

}  // namespace tamsel::store
