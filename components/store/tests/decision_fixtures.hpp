/*
 * Builds domain values in memory, without any JSON, for tests to write out, read back and compare.
 * Two small helpers wrap evidence or a skip reason into a stage record, and another fills a
 * subject from the bytes of an image. The larger builders combine these into a trace and hand it
 * to `make_decision`. The functions are inline so that several test files can include this header
 * without clashing definitions.
 */
#pragma once
// Decisions for tests: one that holds every stage outcome and every kind of evidence, and small
// ones for the recording tests.

#include <string>
#include <vector>

#include "tamsel/domain/decision.hpp"

namespace tamsel::store::decision_testing {

// Nothing here ties the stage to the kind of evidence, so a test may pair them freely. The
// evidence is taken by value and moved into the record.
inline domain::StageRecord ran(domain::Stage stage, domain::StageEvidence evidence) {
    return {stage, {domain::Ran{std::move(evidence)}}};
}

inline domain::StageRecord skipped(domain::Stage stage, domain::SkipReason reason) {
    return {stage, {domain::Skipped{reason}}};
}

// The image text serves only for its byte count and its digest and is not stored itself. For
// example, `abc` gives a count of 3 and the SHA-256 of those three bytes.
inline domain::SubjectSnapshot snapshot_of(std::string_view image, std::vector<domain::HostCandidate> hosts = {}) {
    domain::SubjectSnapshot subject;
    subject.media_url = "https://img.example/photo.jpg";
    subject.page_url = "https://news.example/story?id=7";
    // The quotes and the tab need escaping in JSON, and the description below adds characters
    // outside ASCII.
    subject.context.title = "A \"quoted\" title\twith a tab";
    subject.context.description = "Beschreibung mit Umlauten: äöü";
    subject.context.nearby_text = "nearby";
    subject.context.alt_text = "alt";
    subject.context.hashtags = {"#one", "#two"};
    subject.context.cues.page_host = "news.example";
    subject.context.cues.og_type = "article";
    subject.context.cues.schema_types = {"NewsArticle"};
    subject.context.cues.breadcrumbs = {"Home", "World"};
    subject.context.cues.shop.checkout = true;
    subject.hosts = std::move(hosts);
    subject.image_bytes = image.size();
    subject.image_sha256 = domain::sha256_of(image);
    // The top bit is set, so the value lies beyond the range of a signed 64-bit integer and would
    // be damaged by code that passes it through one.
    subject.perceptual_hash = domain::PerceptualHash{0x8f00ff00aa5500e2ULL};
    return subject;
}

// Every outcome (ran, skipped for each reason, failed) and every evidence kind.
inline std::vector<domain::StageRecord> every_kind_of_stage() {
    using namespace domain;
    TextReading text;
    text.signal = Evidence::present(0.25F);
    text.features = {Feature::SexualizedClothing, Feature::AdultContentPromotion, Feature::SexualizedClothing};
    // One hit names no suppressor and the other does, which covers both states of the optional
    // member.
    text.fired = {TextSignalHit{"rule.onlyfans", 0, true, std::nullopt},
                  TextSignalHit{"rule.swimwear", 1, false, std::string("suppress.sport")}};
    // 0.61 has no exact binary form, unlike 0.25 above, so the written digits must be enough to
    // give back the same float.
    text.model = TextModelReading{TextMode::Shadow,
                                  TextOutcome::Hint,
                                  0.61F,
                                  {Feature::SuggestiveActs},
                                  true,
                                  "text-embed-prototypes-v1",
                                  std::nullopt,
                                  std::string("prototype 3")};
    text.suppression = SuppressionTrace{"context-suppressors-v2",
                                        {SuppressorFiring{"suppress.sport", {"stadium", "match"}}},
                                        {"veto.medical"}};
    ScrutinyReview review{ScrutinyOutcome::Elevated,
                          {ScrutinyFinding{"logistic", true, 0.8125, 0.5,
                                           {ScrutinyContribution{Feature::BroadNsfw, 1.25},
                                            ScrutinyContribution{Feature::NonsexualContext, -3.0}}}}};
    // The order is not that of a real run, and stages repeat: override appears once for each of
    // the five subject kinds, once without a match and once skipped. A new evidence kind, subject
    // kind or skip reason needs a record here, or the round-trip test will not cover it. The hash
    // 0xff also needs leading zeros to fill its 16 hexadecimal digits.
    return {
        ran(Stage::Mark, {std::optional<MarkMatch>(MarkMatch{sha256_of(std::string_view("marked"))})}),
        ran(Stage::Override, {std::optional<BlockMatch>(BlockMatch{Subject{ImageOnPage{"https://a.example/x.png",
                                                                                         "https://a.example/"}}})}),
        ran(Stage::Dns, {DnsReading{{DnsHostResult{"cdn.example", false}, DnsHostResult{"adult.example", true}}}}),
        ran(Stage::Marqo, {MarqoReading{0.1F}}),
        ran(Stage::Text, {text}),
        ran(Stage::Nudenet, {AnatomyReading{Evidence::absent(0.9F)}}),
        ran(Stage::Scrutiny, {review}),
        ran(Stage::Scrutiny, {ScrutinyOutcome::Normal}),
        ran(Stage::Mark, {std::optional<MarkMatch>{}}),
        ran(Stage::Override, {std::optional<BlockMatch>{}}),
        ran(Stage::Override, {std::optional<BlockMatch>(BlockMatch{Subject{ExactMedia{sha256_of(std::string_view("x"))}}})}),
        ran(Stage::Override, {std::optional<BlockMatch>(BlockMatch{Subject{MediaUrl{"https://m.example/a"}}})}),
        ran(Stage::Override, {std::optional<BlockMatch>(BlockMatch{Subject{ContentItem{"post-42"}}})}),
        ran(Stage::Override, {std::optional<BlockMatch>(BlockMatch{Subject{NearDuplicate{PerceptualHash{0xff}}}})}),
        ran(Stage::Nudenet, {AnatomyReading{Evidence::unknown()}}),
        ran(Stage::Text, {TextReading{Evidence::unknown(), {}, {}, std::nullopt, std::nullopt}}),
        skipped(Stage::Dns, SkipReason::no_hosts()),
        skipped(Stage::Mark, SkipReason::not_configured()),
        skipped(Stage::Override, SkipReason::outranked_by_mark()),
        skipped(Stage::Scrutiny, SkipReason::decided_earlier(Reason::PersonalizedScrutiny)),
        {Stage::Marqo, {Failed{StageError{"model unavailable: \"marqo\""}}}},
    };
}

inline domain::Decision full_decision(std::string_view image = "image bytes") {
    domain::Trace trace;
    // These are the two hosts that the dns record in the stage list reports on.
    trace.subject = snapshot_of(image, {{"cdn.example", domain::HostRole::Linked},
                                        {"adult.example", domain::HostRole::Contextual}});
    trace.stages = every_kind_of_stage();
    // The reason is chosen here and not worked out from the records, which even include an absent
    // anatomy reading. The trace is moved, so it must not be used after this call.
    return domain::make_decision(domain::Reason::NudenetExposedAnatomy, std::move(trace));
}

}  // namespace tamsel::store::decision_testing
