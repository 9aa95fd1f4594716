// Hand-read members of the stored documents: tagged values, checked values, and the checks that
// keep a writer from storing what its reader would refuse.

#include "document_records.hpp"

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <type_traits>
#include <variant>

#include "tamsel/domain/confidence.hpp"
#include "tamsel/domain/hostname.hpp"

namespace tamsel::store::doc {

// Fills a member in place: out is assigned after parsing succeeds, so on failure it keeps its
// earlier value. What it receives is the parser's text, not the string as read.
Result<void, json::Error> read_hostname(json::Reader& reader, std::string& out) {
    const std::string_view text = TAMSEL_TRY(reader.read_string());
    auto host = domain::parse_hostname(text);
    if (!host) return fail(reader.error(json::Code::Custom, domain::to_string(host.error())));
    out = host->text();
    return {};
}

Result<void, json::Error> read_confidence(json::Reader& reader, float& out) {
    const float value = TAMSEL_TRY(reader.read_f32());
    auto confidence = domain::Confidence::make(value);
    if (!confidence) return fail(reader.error(json::Code::Custom, domain::to_string(confidence.error())));
    out = confidence->value();
    return {};
}

Result<void, json::Error> read_model_score(json::Reader& reader, domain::TextModelReading& out) {
    return json::read(reader, out.score);
}

// JSON has no NaN or infinity, so a non-finite score is written as null, the same as an absent
// one, and the difference is lost. Unlike the confidences, it is not refused by the checks below.
void write_model_score(json::Writer& writer, const domain::TextModelReading& model) {
    if (model.score && std::isfinite(*model.score)) {
        writer.f32(*model.score);
    } else {
        writer.null();
    }
}

StoreError unserialisable(std::string_view what) {
    return StoreError::invalid(fmt::format("cannot serialise value: {}", what));
}

// Runs the parser that read_hostname uses and drops its result: the host is tested, not
// normalised, so the caller still holds its original text.
Result<void, StoreError> check_writable_host(std::string_view host) {
    auto parsed = domain::parse_hostname(host);
    if (!parsed) return fail(unserialisable(fmt::format("host: {}", domain::to_string(parsed.error()))));
    return {};
}

Result<void, StoreError> check_writable(const std::vector<domain::HostCandidate>& hosts) {
    for (const auto& host : hosts) TAMSEL_TRY(check_writable_host(host.host));
    return {};
}

namespace {

using Check = Result<void, StoreError>;

Check check_confidence(float value, std::string_view what) {
    // NaN compares false with both bounds, so the isfinite test is what catches it. The ends count
    // as valid: 0.0 and 1.0 pass, 1.01 is refused.
    if (!std::isfinite(value) || value < 0.0F || value > 1.0F) {
        return fail(unserialisable(fmt::format("{} is not a confidence within [0, 1]", what)));
    }
    return {};
}

Check check_finite(double value, std::string_view what) {
    if (!std::isfinite(value)) return fail(unserialisable(fmt::format("{} is not a finite number", what)));
    return {};
}

Check check_evidence(const domain::Evidence& evidence, std::string_view what) {
    // The writer leaves out the confidence of Unknown evidence, so whatever number it holds never
    // reaches the document and is not checked.
    if (evidence.state == domain::EvidenceState::Unknown) return {};
    return check_confidence(evidence.confidence, what);
}

// In the order the writer meets the values, so that the first refused is the one named.
Check check_reading(const domain::StageEvidence& evidence) {
    using namespace domain;
    // Readings of a type not named here pass unchecked; a new reading with a host, confidence or
    // other number that its reader may refuse needs a branch of its own.
    return std::visit(
        [](const auto& reading) -> Check {
            using T = std::decay_t<decltype(reading)>;
            if constexpr (std::is_same_v<T, DnsReading>) {
                for (const auto& result : reading.results) TAMSEL_TRY(check_writable_host(result.host));
            } else if constexpr (std::is_same_v<T, MarqoReading>) {
                TAMSEL_TRY(check_confidence(reading.nsfw_score, "the Marqo score"));
            } else if constexpr (std::is_same_v<T, TextReading>) {
                TAMSEL_TRY(check_evidence(reading.signal, "the text signal's confidence"));
            } else if constexpr (std::is_same_v<T, AnatomyReading>) {
                TAMSEL_TRY(check_evidence(reading.exposed_anatomy, "the anatomy confidence"));
            } else if constexpr (std::is_same_v<T, ScrutinyReview>) {
                for (const auto& finding : reading.findings) {
                    // Scores, thresholds and weights need only be finite; they may be negative or
                    // above 1, unlike a confidence.
                    TAMSEL_TRY(check_finite(finding.score, "the score of a scrutiny finding"));
                    TAMSEL_TRY(check_finite(finding.threshold, "the threshold of a scrutiny finding"));
                    for (const auto& contribution : finding.contributions)
                        TAMSEL_TRY(check_finite(contribution.weight, "the weight of a scrutiny contribution"));
                }
            }
            return {};
        },
        evidence.reading);
}

}  // namespace

// Checks the subject's hosts first and then the stages in their order, and returns the first
// refusal. Stages whose outcome is not Ran are passed over.
Result<void, StoreError> check_writable(const domain::Trace& trace) {
    TAMSEL_TRY(check_writable(trace.subject.hosts));
    for (const auto& record : trace.stages) {
        if (const auto* ran = std::get_if<domain::Ran>(&record.outcome.value)) TAMSEL_TRY(check_reading(ran->evidence));
    }
    return {};
}

}  // namespace tamsel::store::doc

namespace tamsel::domain {
namespace {

using Read = Result<void, json::Error>;
constexpr auto kDialect = store::doc::kDialect;

// The content of a present or absent piece of evidence, as its own record.
template <EvidenceState S>
struct EvidenceConfidence {
    float confidence = 0.0F;
};
// Present and absent evidence share this layout; S chooses just the record's name. The confidence
// goes through custom functions, not the plain json::member that DecidedEarlier uses.
template <EvidenceState S>
constexpr auto json_record(json::Tag<EvidenceConfidence<S>>) {
    using store::doc::read_confidence_member;
    using store::doc::write_member;
    return json::record<EvidenceConfidence<S>>(
        S == EvidenceState::Present ? "variant Evidence::Present" : "variant Evidence::Absent",
        json::custom<EvidenceConfidence<S>>("confidence", &read_confidence_member<EvidenceConfidence<S>, &EvidenceConfidence<S>::confidence>,
                                    &write_member<EvidenceConfidence<S>, &EvidenceConfidence<S>::confidence>));
}

// What a DecidedEarlier skip carries beside its "why" tag, read as a record by itself once the tag
// is known.
struct DecidedEarlier {
    Reason by = Reason::Undecided;
};
constexpr auto json_record(json::Tag<DecidedEarlier>) {
    return json::record<DecidedEarlier>("variant SkipReason::DecidedEarlier",
                                        json::member("by", &DecidedEarlier::by));
}

}  // namespace

Read json_read(json::Tag<Subject>, json::Reader& reader, Subject& out) {
    using Value = decltype(Subject::value);
    // The tag and the content are separate members, and the tag picks the variant alternative that
    // the content is read into. The last lambda offers no substitute for any kind, so a subject
    // without its value is refused.
    out.value = TAMSEL_TRY(json::read_adjacent<Value, SubjectKind>(
        reader, "Subject", "kind", "value",
        [](SubjectKind kind, json::Reader& content) {
            // The enumerator's number is used as the variant index, so SubjectKind and the
            // alternatives of Subject::value must keep the same order.
            return json::read_alternative<Value>(static_cast<std::size_t>(kind), content);
        },
        [](SubjectKind) { return std::optional<Value>{}; }));
    return {};
}

void json_write(json::Writer& writer, const Subject& subject) {
    writer.begin_object();
    writer.key("kind");
    json::write(writer, subject.kind());
    writer.key("value");
    std::visit([&](const auto& value) { json::write(writer, value); }, subject.value);
    writer.end_object();
}

// These four wrappers are read and written as their bare inner value, with no object around it, so
// giving one a second field would change its stored form.
Read json_read(json::Tag<ExactMedia>, json::Reader& reader, ExactMedia& out) { return json::read(reader, out.digest); }
void json_write(json::Writer& writer, const ExactMedia& value) { json::write(writer, value.digest); }
Read json_read(json::Tag<MediaUrl>, json::Reader& reader, MediaUrl& out) { return json::read(reader, out.url); }
void json_write(json::Writer& writer, const MediaUrl& value) { json::write(writer, value.url); }
Read json_read(json::Tag<ContentItem>, json::Reader& reader, ContentItem& out) { return json::read(reader, out.id); }
void json_write(json::Writer& writer, const ContentItem& value) { json::write(writer, value.id); }
Read json_read(json::Tag<NearDuplicate>, json::Reader& reader, NearDuplicate& out) {
    return json::read(reader, out.hash);
}
void json_write(json::Writer& writer, const NearDuplicate& value) { json::write(writer, value.hash); }

Read json_read(json::Tag<Evidence>, json::Reader& reader, Evidence& out) {
    // The state decides how the rest is read, so the other members are held in tagged.rest until
    // it is known.
    auto tagged = TAMSEL_TRY(json::read_tagged(reader, "state", "internally tagged enum Evidence"));
    const auto state = TAMSEL_TRY(json::read_tag<EvidenceState>(tagged, reader.reads_held_content()));
    // Unknown evidence carries nothing; whatever stands beside its tag is passed over.
    if (state == EvidenceState::Unknown) {
        out = Evidence::unknown();
    } else if (state == EvidenceState::Present) {
        out = Evidence::present(
            TAMSEL_TRY(json::read_held<EvidenceConfidence<EvidenceState::Present>>(tagged.rest, tagged.end, kDialect))
                .confidence);
    } else {
        out = Evidence::absent(
            TAMSEL_TRY(json::read_held<EvidenceConfidence<EvidenceState::Absent>>(tagged.rest, tagged.end, kDialect))
                .confidence);
    }
    return {};
}

void json_write(json::Writer& writer, const Evidence& evidence) {
    writer.begin_object();
    writer.key("state");
    json::write(writer, evidence.state);
    // Mirrors json_read: Present at 0.5 gives state and confidence, while Unknown gives the state
    // alone.
    if (evidence.state != EvidenceState::Unknown) {
        writer.key("confidence");
        writer.f32(evidence.confidence);
    }
    writer.end_object();
}

Read json_read(json::Tag<StageEvidence>, json::Reader& reader, StageEvidence& out) {
    using Value = decltype(StageEvidence::reading);
    out.reading = TAMSEL_TRY(json::read_adjacent<Value, EvidenceKind>(
        reader, "StageEvidence", "kind", "reading",
        [](EvidenceKind kind, json::Reader& content) {
            // As with SubjectKind, the number of the kind is the index of the alternative; a kind
            // added in the middle of one list and not the other would read content as the wrong
            // type.
            return json::read_alternative<Value>(static_cast<std::size_t>(kind), content);
        },
        [](EvidenceKind kind) -> std::optional<Value> {
            // Mark and Override hold optional matches, so a missing reading is taken as no match;
            // the other kinds have no such substitute.
            if (kind == EvidenceKind::Mark) return Value{std::optional<MarkMatch>{}};
            if (kind == EvidenceKind::Override) return Value{std::optional<BlockMatch>{}};
            return std::nullopt;
        }));
    return {};
}

void json_write(json::Writer& writer, const StageEvidence& evidence) {
    writer.begin_object();
    writer.key("kind");
    json::write(writer, evidence.kind());
    writer.key("reading");
    std::visit([&](const auto& reading) { json::write(writer, reading); }, evidence.reading);
    writer.end_object();
}

Read json_read(json::Tag<SkipReason>, json::Reader& reader, SkipReason& out) {
    auto tagged = TAMSEL_TRY(json::read_tagged(reader, "why", "internally tagged enum SkipReason"));
    switch (TAMSEL_TRY(json::read_tag<SkipKind>(tagged, reader.reads_held_content()))) {
        // These three kinds carry nothing, so they return at once and members left beside the tag
        // are not looked at.
        case SkipKind::NoHosts: out = SkipReason::no_hosts(); return {};
        case SkipKind::NotConfigured: out = SkipReason::not_configured(); return {};
        case SkipKind::OutrankedByMark: out = SkipReason::outranked_by_mark(); return {};
        case SkipKind::DecidedEarlier: break;
    }
    const auto content = TAMSEL_TRY(json::read_held<DecidedEarlier>(tagged.rest, tagged.end, kDialect));
    out = SkipReason::decided_earlier(content.by);
    return {};
}

void json_write(json::Writer& writer, const SkipReason& reason) {
    writer.begin_object();
    writer.key("why");
    json::write(writer, reason.kind());
    // The "by" member appears only when decided_by has a value, in line with json_read, which
    // looks for it under DecidedEarlier alone.
    if (const auto by = reason.decided_by()) {
        writer.key("by");
        json::write(writer, *by);
    }
    writer.end_object();
}

Read json_read(json::Tag<StageOutcome>, json::Reader& reader, StageOutcome& out) {
    auto tagged = TAMSEL_TRY(json::read_tagged(reader, "status", "internally tagged enum StageOutcome"));
    const auto status = TAMSEL_TRY(json::read_tag<OutcomeStatus>(tagged, reader.reads_held_content()));
    // The outcome's fields sit beside "status" and not in a nested object, so the alternative is
    // read straight from the members left after the tag.
    json::Reader content(tagged.rest, tagged.end, kDialect);
    // OutcomeStatus must list its values in the order of the alternatives of out.value, since its
    // number picks one.
    out.value = TAMSEL_TRY(json::read_alternative<decltype(out.value)>(static_cast<std::size_t>(status), content));
    return {};
}

void json_write(json::Writer& writer, const StageOutcome& outcome) {
    writer.begin_object();
    writer.key("status");
    json::write(writer, outcome.status());
    // write_members adds the fields to the object already open; json::write would start a value of
    // its own where a key is due, and json_read expects the fields beside the tag.
    std::visit([&](const auto& value) { json::write_members(writer, value); }, outcome.value);
    writer.end_object();
}

}  // namespace tamsel::domain
