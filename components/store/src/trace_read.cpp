// Readers of the decision and trace documents. The envelope, the trace, its subject and its stage
// records are read straight from the text; a stage's outcome is taken in whole first (its tag may
// stand anywhere among its members) and everything inside it is read from that held-back value,
// whose failures carry the place where the outcome ends.

#include <array>

#include "document_members.hpp"
#include "tamsel/store/decision_json.hpp"

namespace tamsel::store {
namespace {

using namespace domain;
using doc::Read;
using doc::Reader;
using doc::RecordShape;
using W = std::string_view;

constexpr std::array<W, 3> kWireMembers{"verdict", "reason", "trace"};
constexpr std::array<W, 2> kTraceMembers{"subject", "stages"};
constexpr std::array<W, 2> kRecordMembers{"stage", "outcome"};
constexpr std::array<W, 3> kStatusWords{"ran", "skipped", "failed"};
constexpr std::array<W, 1> kRanMembers{"evidence"};
constexpr std::array<W, 1> kSkippedMembers{"reason"};
constexpr std::array<W, 1> kFailedMembers{"error"};
constexpr std::array<W, 4> kWhyWords{"decided_earlier", "no_hosts", "not_configured", "outranked_by_mark"};
constexpr std::array<W, 1> kByMembers{"by"};
constexpr std::array<W, 1> kMessageMembers{"message"};
constexpr std::array<W, 3> kStateWords{"present", "absent", "unknown"};
constexpr std::array<W, 1> kConfidenceMembers{"confidence"};
constexpr std::array<W, 7> kStageWords{"mark", "override", "dns", "marqo", "text", "nudenet", "scrutiny"};
constexpr std::array<W, 8> kKindWords{"mark", "override", "dns", "marqo", "text", "nudenet", "scrutiny", "scrutiny_review"};
constexpr std::array<W, 5> kSubjectWords{"exact_media", "media_url", "content_item", "image_on_page", "near_duplicate"};
constexpr std::array<W, 2> kImageOnPageMembers{"media_url", "page_url"};
constexpr std::array<W, 1> kDigestMembers{"digest"};
constexpr std::array<W, 1> kSubjectMembers{"subject"};
constexpr std::array<W, 1> kResultsMembers{"results"};
constexpr std::array<W, 2> kHostResultMembers{"host", "blocked"};
constexpr std::array<W, 1> kScoreMembers{"nsfw_score"};
constexpr std::array<W, 1> kAnatomyMembers{"exposed_anatomy"};
constexpr std::array<W, 2> kScrutinyWords{"normal", "elevated"};
constexpr std::array<W, 2> kReviewMembers{"outcome", "findings"};
constexpr std::array<W, 5> kFindingMembers{"method", "elevated", "score", "threshold", "contributions"};
constexpr std::array<W, 2> kContributionMembers{"feature", "weight"};
constexpr std::array<W, 5> kTextMembers{"signal", "features", "fired", "model", "suppression"};
constexpr std::array<W, 4> kHitMembers{"rule_id", "strength", "counted", "suppressed_by"};
constexpr std::array<W, 8> kModelMembers{"mode",   "outcome", "score", "features", "counted", "prototypes_version",
                                         "suppressed_by", "detail"};
constexpr std::array<W, 3> kSuppressionMembers{"version", "fired", "vetoed_by"};
constexpr std::array<W, 2> kFiringMembers{"suppressor", "cues"};
constexpr std::array<W, 3> kTextModeWords{"off", "shadow", "active"};
constexpr std::array<W, 7> kTextOutcomeWords{"skipped_rules_present", "skipped_no_text", "below", "hint",
                                             "signal", "unavailable", "failed"};

// ---- values inside a stage reading -------------------------------------------------------------

Read<Evidence> read_evidence(Reader& r) {
    auto tagged = TAMSEL_TRY(json::read_tagged(r, "state", "internally tagged enum Evidence"));
    const auto state = static_cast<EvidenceState>(
        TAMSEL_TRY(doc::tag_index(tagged.tag, tagged.end, kStateWords, r.reads_held_content())));
    if (state == EvidenceState::Unknown) return Evidence::unknown();
    Evidence evidence{state, 0.0F};
    Reader content(tagged.rest, tagged.end);
    const RecordShape shape = doc::strict_shape(state == EvidenceState::Present ? "variant Evidence::Present"
                                                                                : "variant Evidence::Absent",
                                                kConfidenceMembers);
    TAMSEL_TRY(doc::read_record(content, shape, [&](std::size_t) -> Read<void> {
        evidence.confidence = TAMSEL_TRY(doc::read_confidence(content));
        return {};
    }));
    return evidence;
}

// The tag of an adjacently tagged value inside its array form: the word or the variant's index.
Read<std::size_t> read_array_tag(Reader& r, std::span<const W> words) {
    const auto kind = TAMSEL_TRY(r.peek());
    if (kind == json::Kind::String) return doc::read_word_index(r, words);
    const auto number = TAMSEL_TRY(r.read_number());
    if (number.form != json::Number::Form::U64) return fail(r.error(json::Code::InvalidType,
                                                                    "invalid type: number, expected variant index"));
    if (number.u >= words.size()) {
        return fail(r.invalid_value(fmt::format("integer `{}`", number.u),
                                    fmt::format("variant index 0 <= i < {}", words.size())));
    }
    return static_cast<std::size_t>(number.u);
}

// An adjacently tagged value {"kind":..., content_member:...} or [tag, content]. `content(kind, r)`
// reads the content; `absent(kind)` gives the value for a missing content member, if it may be missing.
template <class T, class Content, class Absent>
Read<T> read_adjacent(Reader& r, std::string_view name, std::span<const W> words, std::string_view content_member,
                      Content&& content, Absent&& absent) {
    const auto kind = TAMSEL_TRY(r.peek());
    auto expecting = [&] { return fmt::format("adjacently tagged enum {}", name); };
    if (kind == json::Kind::Object) {
        TAMSEL_TRY(r.begin_object());
        std::optional<std::size_t> tag;
        std::optional<json::Value> held;
        while (const auto member = TAMSEL_TRY(r.next_member())) {
            if (*member == "kind") {
                if (tag) return fail(r.error(json::Code::DuplicateField, "duplicate field `kind`"));
                tag = TAMSEL_TRY(doc::read_word_index(r, words));
            } else if (*member == content_member) {
                if (held) {
                    return fail(r.error(json::Code::DuplicateField, fmt::format("duplicate field `{}`", content_member)));
                }
                held = TAMSEL_TRY(r.read_value());
            } else {
                TAMSEL_TRY(r.skip());
            }
        }
        if (!tag) return fail(doc::missing_field(r, "kind"));
        if (!held) {
            std::optional<T> fallback = absent(*tag);
            if (!fallback) return fail(doc::missing_field(r, content_member));
            return std::move(*fallback);
        }
        Reader inner(*held, r.position());
        return content(*tag, inner);
    }
    if (kind == json::Kind::Array) {
        TAMSEL_TRY(r.begin_array());
        if (!TAMSEL_TRY(r.next_item())) return fail(doc::invalid_length(r, 0, expecting()));
        const std::size_t tag = TAMSEL_TRY(read_array_tag(r, words));
        if (!TAMSEL_TRY(r.next_item())) return fail(doc::invalid_length(r, 1, expecting()));
        T value = TAMSEL_TRY(content(tag, r));
        std::size_t count = 2;
        while (TAMSEL_TRY(r.next_item())) {
            TAMSEL_TRY(r.skip());
            ++count;
        }
        if (count != 2) return fail(doc::invalid_length(r, count, expecting()));
        return value;
    }
    return fail(r.invalid_type(expecting()));
}

Read<Subject> read_subject(Reader& r) {
    auto content = [](std::size_t tag, Reader& c) -> Read<Subject> {
        switch (static_cast<SubjectKind>(tag)) {
            case SubjectKind::ExactMedia: return Subject{ExactMedia{TAMSEL_TRY(doc::read_sha256(c))}};
            case SubjectKind::MediaUrl: return Subject{MediaUrl{TAMSEL_TRY(doc::read_text(c))}};
            case SubjectKind::ContentItem: return Subject{ContentItem{TAMSEL_TRY(doc::read_text(c))}};
            case SubjectKind::ImageOnPage: {
                ImageOnPage page;
                RecordShape shape = doc::strict_shape("variant Subject::ImageOnPage", kImageOnPageMembers);
                shape.object_only = true;
                TAMSEL_TRY(doc::read_record(c, shape, [&](std::size_t i) -> Read<void> {
                    (i == 0 ? page.media_url : page.page_url) = TAMSEL_TRY(doc::read_text(c));
                    return {};
                }));
                return Subject{std::move(page)};
            }
            case SubjectKind::NearDuplicate: return Subject{NearDuplicate{TAMSEL_TRY(doc::read_perceptual_hash(c))}};
        }
        return fail(c.error(json::Code::Custom, "unknown subject kind"));
    };
    return read_adjacent<Subject>(r, "Subject", kSubjectWords, "value", content,
                                  [](std::size_t) { return std::optional<Subject>{}; });
}

Read<TextSignalHit> read_hit(Reader& r) {
    TextSignalHit hit;
    TAMSEL_TRY(doc::read_record(r, RecordShape{"TextSignalHit", kHitMembers, 3, 0b111}, [&](std::size_t i) -> Read<void> {
        switch (i) {
            case 0: hit.rule_id = TAMSEL_TRY(doc::read_text(r)); break;
            case 1: hit.strength = TAMSEL_TRY(r.read_u8()); break;
            case 2: hit.counted = TAMSEL_TRY(doc::read_flag(r)); break;
            default: hit.suppressed_by = TAMSEL_TRY(doc::read_optional_text(r)); break;
        }
        return {};
    }));
    return hit;
}

Read<std::optional<TextModelReading>> read_model(Reader& r) {
    if (TAMSEL_TRY(r.peek()) == json::Kind::Null) {
        TAMSEL_TRY(r.read_null());
        return std::optional<TextModelReading>{};
    }
    TextModelReading model;
    const RecordShape shape{"TextModelReading", kModelMembers, 2, 0b11};
    TAMSEL_TRY(doc::read_record(r, shape, [&](std::size_t i) -> Read<void> {
        switch (i) {
            case 0: model.mode = TAMSEL_TRY(doc::read_word<TextMode>(r, kTextModeWords)); break;
            case 1: model.outcome = TAMSEL_TRY(doc::read_word<TextOutcome>(r, kTextOutcomeWords)); break;
            case 2:
                if (TAMSEL_TRY(r.peek()) == json::Kind::Null) {
                    TAMSEL_TRY(r.read_null());
                    model.score.reset();
                } else {
                    model.score = TAMSEL_TRY(r.read_f32());
                }
                break;
            case 3: model.features = TAMSEL_TRY(doc::read_feature_list(r)); break;
            case 4: model.counted = TAMSEL_TRY(doc::read_flag(r)); break;
            case 5: model.prototypes_version = TAMSEL_TRY(doc::read_text(r)); break;
            case 6: model.suppressed_by = TAMSEL_TRY(doc::read_optional_text(r)); break;
            default: model.detail = TAMSEL_TRY(doc::read_optional_text(r)); break;
        }
        return {};
    }));
    return std::optional<TextModelReading>(std::move(model));
}

Read<std::optional<SuppressionTrace>> read_suppression(Reader& r) {
    if (TAMSEL_TRY(r.peek()) == json::Kind::Null) {
        TAMSEL_TRY(r.read_null());
        return std::optional<SuppressionTrace>{};
    }
    SuppressionTrace trace;
    const RecordShape shape{"SuppressionTrace", kSuppressionMembers, 1, 0b1};
    TAMSEL_TRY(doc::read_record(r, shape, [&](std::size_t i) -> Read<void> {
        switch (i) {
            case 0: trace.version = TAMSEL_TRY(doc::read_text(r)); break;
            case 1:
                TAMSEL_TRY(doc::read_list(r, [&]() -> Read<void> {
                    SuppressorFiring firing;
                    TAMSEL_TRY(doc::read_record(r, doc::strict_shape("SuppressorFiring", kFiringMembers),
                                                [&](std::size_t j) -> Read<void> {
                                                    if (j == 0) {
                                                        firing.suppressor = TAMSEL_TRY(doc::read_text(r));
                                                    } else {
                                                        firing.cues = TAMSEL_TRY(doc::read_texts(r));
                                                    }
                                                    return {};
                                                }));
                    trace.fired.push_back(std::move(firing));
                    return {};
                }));
                break;
            default: trace.vetoed_by = TAMSEL_TRY(doc::read_texts(r)); break;
        }
        return {};
    }));
    return std::optional<SuppressionTrace>(std::move(trace));
}

Read<TextReading> read_text_reading(Reader& r) {
    TextReading text;
    TAMSEL_TRY(doc::read_record(r, RecordShape{"TextReading", kTextMembers, 2, 0b11}, [&](std::size_t i) -> Read<void> {
        switch (i) {
            case 0: text.signal = TAMSEL_TRY(read_evidence(r)); break;
            case 1: text.features = TAMSEL_TRY(doc::read_feature_list(r)); break;
            case 2:
                TAMSEL_TRY(doc::read_list(r, [&]() -> Read<void> {
                    text.fired.push_back(TAMSEL_TRY(read_hit(r)));
                    return {};
                }));
                break;
            case 3: text.model = TAMSEL_TRY(read_model(r)); break;
            default: text.suppression = TAMSEL_TRY(read_suppression(r)); break;
        }
        return {};
    }));
    return text;
}

Read<ScrutinyReview> read_review(Reader& r) {
    ScrutinyReview review;
    TAMSEL_TRY(doc::read_record(r, RecordShape{"ScrutinyReview", kReviewMembers, 1, 0b1}, [&](std::size_t i) -> Read<void> {
        if (i == 0) {
            review.outcome = TAMSEL_TRY(doc::read_word<ScrutinyOutcome>(r, kScrutinyWords));
            return {};
        }
        return doc::read_list(r, [&]() -> Read<void> {
            ScrutinyFinding finding;
            TAMSEL_TRY(doc::read_record(r, doc::strict_shape("ScrutinyFinding", kFindingMembers),
                                        [&](std::size_t j) -> Read<void> {
                switch (j) {
                    case 0: finding.method = TAMSEL_TRY(doc::read_text(r)); break;
                    case 1: finding.elevated = TAMSEL_TRY(doc::read_flag(r)); break;
                    case 2: finding.score = TAMSEL_TRY(r.read_f64()); break;
                    case 3: finding.threshold = TAMSEL_TRY(r.read_f64()); break;
                    default:
                        TAMSEL_TRY(doc::read_list(r, [&]() -> Read<void> {
                            ScrutinyContribution contribution;
                            TAMSEL_TRY(doc::read_record(r, doc::strict_shape("ScrutinyContribution", kContributionMembers),
                                                        [&](std::size_t k) -> Read<void> {
                                if (k == 0) {
                                    contribution.feature = TAMSEL_TRY(doc::read_feature(r));
                                } else {
                                    contribution.weight = TAMSEL_TRY(r.read_f64());
                                }
                                return {};
                            }));
                            finding.contributions.push_back(contribution);
                            return {};
                        }));
                        break;
                }
                return {};
            }));
            review.findings.push_back(std::move(finding));
            return {};
        });
    }));
    return review;
}

template <class T, std::size_t N>
Read<T> read_single(Reader& r, std::string_view name, const std::array<W, N>& members, auto&& read_member) {
    T value{};
    TAMSEL_TRY(doc::read_record(r, doc::strict_shape(name, members), [&](std::size_t) -> Read<void> {
        TAMSEL_TRY(read_member(value));
        return {};
    }));
    return value;
}

Read<StageEvidence> read_reading(std::size_t tag, Reader& r) {
    switch (static_cast<EvidenceKind>(tag)) {
        case EvidenceKind::Mark: {
            if (TAMSEL_TRY(r.peek()) == json::Kind::Null) {
                TAMSEL_TRY(r.read_null());
                return StageEvidence{std::optional<MarkMatch>{}};
            }
            auto mark = TAMSEL_TRY(read_single<MarkMatch>(r, "MarkMatch", kDigestMembers, [&](MarkMatch& m) -> Read<void> {
                m.digest = TAMSEL_TRY(doc::read_sha256(r));
                return {};
            }));
            return StageEvidence{std::optional<MarkMatch>(mark)};
        }
        case EvidenceKind::Override: {
            if (TAMSEL_TRY(r.peek()) == json::Kind::Null) {
                TAMSEL_TRY(r.read_null());
                return StageEvidence{std::optional<BlockMatch>{}};
            }
            auto block = TAMSEL_TRY(read_single<BlockMatch>(r, "BlockMatch", kSubjectMembers, [&](BlockMatch& b) -> Read<void> {
                b.subject = TAMSEL_TRY(read_subject(r));
                return {};
            }));
            return StageEvidence{std::optional<BlockMatch>(std::move(block))};
        }
        case EvidenceKind::Dns: {
            auto dns = TAMSEL_TRY(read_single<DnsReading>(r, "DnsReading", kResultsMembers, [&](DnsReading& d) -> Read<void> {
                return doc::read_list(r, [&]() -> Read<void> {
                    DnsHostResult result;
                    TAMSEL_TRY(doc::read_record(r, doc::strict_shape("DnsHostResult", kHostResultMembers),
                                                [&](std::size_t i) -> Read<void> {
                                                    if (i == 0) {
                                                        result.host = TAMSEL_TRY(doc::read_hostname(r));
                                                    } else {
                                                        result.blocked = TAMSEL_TRY(doc::read_flag(r));
                                                    }
                                                    return {};
                                                }));
                    d.results.push_back(std::move(result));
                    return {};
                });
            }));
            return StageEvidence{std::move(dns)};
        }
        case EvidenceKind::Marqo: {
            auto marqo = TAMSEL_TRY(read_single<MarqoReading>(r, "MarqoReading", kScoreMembers, [&](MarqoReading& m) -> Read<void> {
                m.nsfw_score = TAMSEL_TRY(doc::read_confidence(r));
                return {};
            }));
            return StageEvidence{marqo};
        }
        case EvidenceKind::Text: return StageEvidence{TAMSEL_TRY(read_text_reading(r))};
        case EvidenceKind::Nudenet: {
            auto anatomy = TAMSEL_TRY(read_single<AnatomyReading>(r, "AnatomyReading", kAnatomyMembers,
                                                                  [&](AnatomyReading& a) -> Read<void> {
                a.exposed_anatomy = TAMSEL_TRY(read_evidence(r));
                return {};
            }));
            return StageEvidence{anatomy};
        }
        case EvidenceKind::Scrutiny:
            return StageEvidence{TAMSEL_TRY(doc::read_word<ScrutinyOutcome>(r, kScrutinyWords))};
        case EvidenceKind::ScrutinyReview: return StageEvidence{TAMSEL_TRY(read_review(r))};
    }
    return fail(r.error(json::Code::Custom, "unknown evidence kind"));
}

Read<StageEvidence> read_stage_evidence(Reader& r) {
    return read_adjacent<StageEvidence>(r, "StageEvidence", kKindWords, "reading", read_reading,
                                        [](std::size_t tag) -> std::optional<StageEvidence> {
                                            if (tag == 0) return StageEvidence{std::optional<MarkMatch>{}};
                                            if (tag == 1) return StageEvidence{std::optional<BlockMatch>{}};
                                            return std::nullopt;
                                        });
}

// ---- stage records -----------------------------------------------------------------------------

Read<SkipReason> read_skip_reason(Reader& r) {
    auto tagged = TAMSEL_TRY(json::read_tagged(r, "why", "internally tagged enum SkipReason"));
    const auto why = static_cast<SkipKind>(
        TAMSEL_TRY(doc::tag_index(tagged.tag, tagged.end, kWhyWords, r.reads_held_content())));
    switch (why) {
        case SkipKind::NoHosts: return SkipReason::no_hosts();
        case SkipKind::NotConfigured: return SkipReason::not_configured();
        case SkipKind::OutrankedByMark: return SkipReason::outranked_by_mark();
        case SkipKind::DecidedEarlier: break;
    }
    Reader content(tagged.rest, tagged.end);
    Reason by = Reason::Undecided;
    TAMSEL_TRY(doc::read_record(content, doc::strict_shape("variant SkipReason::DecidedEarlier", kByMembers),
                                [&](std::size_t) -> Read<void> {
                                    by = TAMSEL_TRY(doc::read_word<Reason>(content, reason_words()));
                                    return {};
                                }));
    return SkipReason::decided_earlier(by);
}

Read<StageOutcome> read_outcome(Reader& r) {
    auto tagged = TAMSEL_TRY(json::read_tagged(r, "status", "internally tagged enum StageOutcome"));
    const auto status = static_cast<OutcomeStatus>(
        TAMSEL_TRY(doc::tag_index(tagged.tag, tagged.end, kStatusWords, r.reads_held_content())));
    Reader content(tagged.rest, tagged.end);
    switch (status) {
        case OutcomeStatus::Ran: {
            StageEvidence evidence;
            TAMSEL_TRY(doc::read_record(content, doc::strict_shape("variant StageOutcome::Ran", kRanMembers),
                                        [&](std::size_t) -> Read<void> {
                                            evidence = TAMSEL_TRY(read_stage_evidence(content));
                                            return {};
                                        }));
            return StageOutcome{Ran{std::move(evidence)}};
        }
        case OutcomeStatus::Skipped: {
            SkipReason reason = SkipReason::not_configured();
            TAMSEL_TRY(doc::read_record(content, doc::strict_shape("variant StageOutcome::Skipped", kSkippedMembers),
                                        [&](std::size_t) -> Read<void> {
                                            reason = TAMSEL_TRY(read_skip_reason(content));
                                            return {};
                                        }));
            return StageOutcome{Skipped{reason}};
        }
        case OutcomeStatus::Failed: {
            StageError error;
            TAMSEL_TRY(doc::read_record(content, doc::strict_shape("variant StageOutcome::Failed", kFailedMembers),
                                        [&](std::size_t) -> Read<void> {
                                            return doc::read_record(content, doc::strict_shape("StageError", kMessageMembers),
                                                                    [&](std::size_t) -> Read<void> {
                                                                        error.message = TAMSEL_TRY(doc::read_text(content));
                                                                        return {};
                                                                    });
                                        }));
            return StageOutcome{Failed{std::move(error)}};
        }
    }
    return fail(content.error(json::Code::Custom, "unknown stage status"));
}

Read<Trace> read_trace(Reader& r) {
    Trace trace;
    TAMSEL_TRY(doc::read_record(r, doc::strict_shape("Trace", kTraceMembers), [&](std::size_t i) -> Read<void> {
        if (i == 0) {
            trace.subject = TAMSEL_TRY(doc::read_subject_snapshot(r));
            return {};
        }
        return doc::read_list(r, [&]() -> Read<void> {
            StageRecord record;
            TAMSEL_TRY(doc::read_record(r, doc::strict_shape("StageRecord", kRecordMembers), [&](std::size_t j) -> Read<void> {
                if (j == 0) {
                    record.stage = TAMSEL_TRY(doc::read_word<Stage>(r, kStageWords));
                } else {
                    record.outcome = TAMSEL_TRY(read_outcome(r));
                }
                return {};
            }));
            trace.stages.push_back(std::move(record));
            return {};
        });
    }));
    return trace;
}

}  // namespace

Result<Decision, json::Error> parse_decision_json(std::string_view text) {
    Reader r(text);
    DecisionWire wire;
    TAMSEL_TRY(doc::read_record(r, doc::strict_shape("DecisionWire", kWireMembers), [&](std::size_t i) -> Read<void> {
        switch (i) {
            case 0: wire.verdict = TAMSEL_TRY(doc::read_word<Verdict>(r, verdict_words())); break;
            case 1: wire.reason = TAMSEL_TRY(doc::read_word<Reason>(r, reason_words())); break;
            default: wire.trace = TAMSEL_TRY(read_trace(r)); break;
        }
        return {};
    }));
    // The verdict rule is checked before trailing text, and its failure belongs to no place.
    auto decision = decision_from_wire(std::move(wire));
    if (!decision) return fail(json::Error{json::Code::Custom, std::move(decision).error().message, {0, 0}});
    TAMSEL_TRY(r.finish());
    return std::move(*decision);
}

Result<Trace, json::Error> parse_trace_json(std::string_view text) {
    Reader r(text);
    Trace trace = TAMSEL_TRY(read_trace(r));
    TAMSEL_TRY(r.finish());
    return trace;
}

}  // namespace tamsel::store
