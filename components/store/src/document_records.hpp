#pragma once
// The member tables of every JSON document the store keeps: decisions, traces and the stage
// readings inside them, host candidates, and (from domain) the page context and media digests.
// Records read as objects (members in any order, unknown ones skipped, none twice) or as arrays in
// declared order; words as a string or a one-member object; all failures worded in the json
// module's `Variants` dialect, which is how the stored documents have always been read.
//
// The tables are declared in domain's namespace, beside the types, where the json module finds
// them; only the store reads and writes these types as JSON.

#include <string>
#include <string_view>
#include <vector>

#include "tamsel/domain/decision.hpp"
#include "tamsel/domain/media_json.hpp"
#include "tamsel/domain/page_context_json.hpp"
#include "tamsel/json/schema.hpp"
#include "tamsel/store/error.hpp"

namespace tamsel::store::doc {

inline constexpr json::Dialect kDialect = json::Dialect::Variants;

// A host name, checked and normalised (one trailing dot dropped, lowercased).
Result<void, json::Error> read_hostname(json::Reader& reader, std::string& out);
// Any JSON number as a 32-bit float that must then be a confidence: finite and within [0, 1].
Result<void, json::Error> read_confidence(json::Reader& reader, float& out);

template <class T, std::string T::*M>
Result<void, json::Error> read_host_member(json::Reader& reader, T& out) {
    return read_hostname(reader, out.*M);
}
template <class T, float T::*M>
Result<void, json::Error> read_confidence_member(json::Reader& reader, T& out) {
    return read_confidence(reader, out.*M);
}
template <class T, auto M>
void write_member(json::Writer& writer, const T& value) {
    json::write(writer, value.*M);
}

// A score that is not finite is written as null, which is what it reads back as.
Result<void, json::Error> read_model_score(json::Reader& reader, domain::TextModelReading& out);
void write_model_score(json::Writer& writer, const domain::TextModelReading& model);

// Writers refuse, before writing anything, what the readers would refuse for good: INVALID
// "cannot serialise value: {what}".
StoreError unserialisable(std::string_view what);
Result<void, StoreError> check_writable_host(std::string_view host);
Result<void, StoreError> check_writable(const std::vector<domain::HostCandidate>& hosts);
Result<void, StoreError> check_writable(const domain::Trace& trace);

}  // namespace tamsel::store::doc

namespace tamsel::domain {

constexpr auto json_record(json::Tag<HostCandidate>) {
    using store::doc::read_host_member;
    using store::doc::write_member;
    return json::record<HostCandidate>(
        "HostCandidate",
        json::custom<HostCandidate>("host", &read_host_member<HostCandidate, &HostCandidate::host>,
                                    &write_member<HostCandidate, &HostCandidate::host>),
        json::member("role", &HostCandidate::role));
}

constexpr auto json_record(json::Tag<SubjectSnapshot>) {
    return json::record<SubjectSnapshot>("SubjectSnapshot",  //
                                         json::member("media_url", &SubjectSnapshot::media_url),
                                         json::member("page_url", &SubjectSnapshot::page_url),
                                         json::member("context", &SubjectSnapshot::context),
                                         json::member("hosts", &SubjectSnapshot::hosts),
                                         json::member("image_bytes", &SubjectSnapshot::image_bytes),
                                         json::member("image_sha256", &SubjectSnapshot::image_sha256),
                                         json::member("perceptual_hash", &SubjectSnapshot::perceptual_hash));
}

// Subjects: adjacently tagged {"kind","value"}; the value of each kind is its one member.
Result<void, json::Error> json_read(json::Tag<Subject>, json::Reader& reader, Subject& out);
void json_write(json::Writer& writer, const Subject& subject);
Result<void, json::Error> json_read(json::Tag<ExactMedia>, json::Reader& reader, ExactMedia& out);
void json_write(json::Writer& writer, const ExactMedia& value);
Result<void, json::Error> json_read(json::Tag<MediaUrl>, json::Reader& reader, MediaUrl& out);
void json_write(json::Writer& writer, const MediaUrl& value);
Result<void, json::Error> json_read(json::Tag<ContentItem>, json::Reader& reader, ContentItem& out);
void json_write(json::Writer& writer, const ContentItem& value);
Result<void, json::Error> json_read(json::Tag<NearDuplicate>, json::Reader& reader, NearDuplicate& out);
void json_write(json::Writer& writer, const NearDuplicate& value);

constexpr auto json_record(json::Tag<ImageOnPage>) {
    return json::record<ImageOnPage>("variant Subject::ImageOnPage",  //
                                     json::member("media_url", &ImageOnPage::media_url),
                                     json::member("page_url", &ImageOnPage::page_url))
        .object_only();
}

// Evidence: internally tagged by "state"; Present and Absent carry "confidence".
Result<void, json::Error> json_read(json::Tag<Evidence>, json::Reader& reader, Evidence& out);
void json_write(json::Writer& writer, const Evidence& evidence);

// ---- stage readings ----------------------------------------------------------------------------

constexpr auto json_record(json::Tag<MarkMatch>) {
    return json::record<MarkMatch>("MarkMatch", json::member("digest", &MarkMatch::digest));
}
constexpr auto json_record(json::Tag<BlockMatch>) {
    return json::record<BlockMatch>("BlockMatch", json::member("subject", &BlockMatch::subject));
}
constexpr auto json_record(json::Tag<DnsHostResult>) {
    using store::doc::read_host_member;
    using store::doc::write_member;
    return json::record<DnsHostResult>(
        "DnsHostResult",
        json::custom<DnsHostResult>("host", &read_host_member<DnsHostResult, &DnsHostResult::host>,
                                    &write_member<DnsHostResult, &DnsHostResult::host>),
        json::member("blocked", &DnsHostResult::blocked));
}
constexpr auto json_record(json::Tag<DnsReading>) {
    return json::record<DnsReading>("DnsReading", json::member("results", &DnsReading::results));
}
constexpr auto json_record(json::Tag<MarqoReading>) {
    using store::doc::read_confidence_member;
    using store::doc::write_member;
    return json::record<MarqoReading>(
        "MarqoReading", json::custom<MarqoReading>("nsfw_score",
                                                   &read_confidence_member<MarqoReading, &MarqoReading::nsfw_score>,
                                                   &write_member<MarqoReading, &MarqoReading::nsfw_score>));
}
constexpr auto json_record(json::Tag<AnatomyReading>) {
    return json::record<AnatomyReading>("AnatomyReading",
                                        json::member("exposed_anatomy", &AnatomyReading::exposed_anatomy));
}

constexpr auto json_record(json::Tag<TextSignalHit>) {
    return json::record<TextSignalHit>("TextSignalHit",  //
                                       json::member("rule_id", &TextSignalHit::rule_id),
                                       json::member("strength", &TextSignalHit::strength),
                                       json::member("counted", &TextSignalHit::counted),
                                       json::member("suppressed_by", &TextSignalHit::suppressed_by, json::defaulted));
}
constexpr auto json_record(json::Tag<TextModelReading>) {
    using json::defaulted;
    using M = TextModelReading;
    return json::record<M>("TextModelReading",  //
                           json::member("mode", &M::mode), json::member("outcome", &M::outcome),
                           json::custom<M>("score", &store::doc::read_model_score, &store::doc::write_model_score,
                                           defaulted),
                           json::member("features", &M::features, defaulted),
                           json::member("counted", &M::counted, defaulted),
                           json::member("prototypes_version", &M::prototypes_version, defaulted),
                           json::member("suppressed_by", &M::suppressed_by, defaulted),
                           json::member("detail", &M::detail, defaulted));
}
constexpr auto json_record(json::Tag<SuppressorFiring>) {
    return json::record<SuppressorFiring>("SuppressorFiring",  //
                                          json::member("suppressor", &SuppressorFiring::suppressor),
                                          json::member("cues", &SuppressorFiring::cues));
}
constexpr auto json_record(json::Tag<SuppressionTrace>) {
    using json::defaulted;
    return json::record<SuppressionTrace>("SuppressionTrace",  //
                                          json::member("version", &SuppressionTrace::version),
                                          json::member("fired", &SuppressionTrace::fired, defaulted),
                                          json::member("vetoed_by", &SuppressionTrace::vetoed_by, defaulted));
}
constexpr auto json_record(json::Tag<TextReading>) {
    using json::defaulted;
    return json::record<TextReading>("TextReading",  //
                                     json::member("signal", &TextReading::signal),
                                     json::member("features", &TextReading::features),
                                     json::member("fired", &TextReading::fired, defaulted),
                                     json::member("model", &TextReading::model, defaulted),
                                     json::member("suppression", &TextReading::suppression, defaulted));
}

constexpr auto json_record(json::Tag<ScrutinyContribution>) {
    return json::record<ScrutinyContribution>("ScrutinyContribution",  //
                                              json::member("feature", &ScrutinyContribution::feature),
                                              json::member("weight", &ScrutinyContribution::weight));
}
constexpr auto json_record(json::Tag<ScrutinyFinding>) {
    return json::record<ScrutinyFinding>("ScrutinyFinding",  //
                                         json::member("method", &ScrutinyFinding::method),
                                         json::member("elevated", &ScrutinyFinding::elevated),
                                         json::member("score", &ScrutinyFinding::score),
                                         json::member("threshold", &ScrutinyFinding::threshold),
                                         json::member("contributions", &ScrutinyFinding::contributions));
}
constexpr auto json_record(json::Tag<ScrutinyReview>) {
    return json::record<ScrutinyReview>("ScrutinyReview",  //
                                        json::member("outcome", &ScrutinyReview::outcome),
                                        json::member("findings", &ScrutinyReview::findings, json::defaulted));
}

// The evidence of a stage: adjacently tagged {"kind","reading"}, the reading in EvidenceKind order;
// the reading of a mark or an override may be left out (none matched).
Result<void, json::Error> json_read(json::Tag<StageEvidence>, json::Reader& reader, StageEvidence& out);
void json_write(json::Writer& writer, const StageEvidence& evidence);

// ---- stage records -----------------------------------------------------------------------------

// Internally tagged by "why"; only decided_earlier carries "by".
Result<void, json::Error> json_read(json::Tag<SkipReason>, json::Reader& reader, SkipReason& out);
void json_write(json::Writer& writer, const SkipReason& reason);

constexpr auto json_record(json::Tag<StageError>) {
    return json::record<StageError>("StageError", json::member("message", &StageError::message));
}
constexpr auto json_record(json::Tag<Ran>) {
    return json::record<Ran>("variant StageOutcome::Ran", json::member("evidence", &Ran::evidence));
}
constexpr auto json_record(json::Tag<Skipped>) {
    return json::record<Skipped>("variant StageOutcome::Skipped", json::member("reason", &Skipped::reason));
}
constexpr auto json_record(json::Tag<Failed>) {
    return json::record<Failed>("variant StageOutcome::Failed", json::member("error", &Failed::error));
}

// Internally tagged by "status", the members of Ran, Skipped or Failed beside it.
Result<void, json::Error> json_read(json::Tag<StageOutcome>, json::Reader& reader, StageOutcome& out);
void json_write(json::Writer& writer, const StageOutcome& outcome);

constexpr auto json_record(json::Tag<StageRecord>) {
    return json::record<StageRecord>("StageRecord",  //
                                     json::member("stage", &StageRecord::stage),
                                     json::member("outcome", &StageRecord::outcome));
}
constexpr auto json_record(json::Tag<Trace>) {
    return json::record<Trace>("Trace",  //
                               json::member("subject", &Trace::subject), json::member("stages", &Trace::stages));
}
constexpr auto json_record(json::Tag<DecisionWire>) {
    return json::record<DecisionWire>("DecisionWire",  //
                                      json::member("verdict", &DecisionWire::verdict),
                                      json::member("reason", &DecisionWire::reason),
                                      json::member("trace", &DecisionWire::trace));
}

}  // namespace tamsel::domain
