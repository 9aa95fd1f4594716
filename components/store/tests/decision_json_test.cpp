/*
 * Pins down the JSON form of decisions and traces from both sides. Built decisions are written,
 * read back and compared, and one is checked against its exact text. Small string helpers nest a
 * hand-written outcome or piece of evidence inside an otherwise valid document, so a table row
 * needs to spell out only the part it is about. The refusal tables hold the reader to its error
 * messages, the lenient table to the alternative shapes it accepts, and the last test to its
 * nesting limit.
 */
#include <gtest/gtest.h>

#include <string>

#include "decision_fixtures.hpp"
#include "tamsel/store/context_json.hpp"
#include "tamsel/store/decision_json.hpp"

namespace tamsel::store {
namespace {

using namespace domain;

// The SHA-256 of the three bytes `abc` in lower-case hexadecimal. It has to agree with the subject
// built from `abc` and with the row that gives the same digest in capitals.
const std::string kDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// A short subject that the reader accepts: `perceptual_hash` is left out, as are the id and cues
// of the context. It is built from `kDigest`, so it must stay below it, since globals in one file
// are initialised from top to bottom.
const std::string kSubject =
    R"({"media_url":"m","page_url":"p","context":{"title":"","description":"","nearby_text":"","alt_text":"",)"
    R"("hashtags":[]},"hosts":[],"image_bytes":3,"image_sha256":")" + kDigest + R"("})";

// Puts the outcome in as raw text, so it may be malformed. The stage is `dns` whatever evidence
// follows; the reader does not demand that the two agree, and many rows rely on this.
std::string trace_with(const std::string& outcome) {
    return R"({"subject":)" + kSubject + R"(,"stages":[{"stage":"dns","outcome":)" + outcome + "}]}";
}
// `head` holds the members before the trace, without a comma at its end, because one is added
// here. Rows replace it to test the verdict, the reason or an extra member.
std::string decision_with(const std::string& outcome, const std::string& head = R"("verdict":"conceal","reason":"undecided")") {
    return "{" + head + R"(,"trace":)" + trace_with(outcome) + "}";
}
std::string ran_with(const std::string& evidence) { return R"({"status":"ran","evidence":)" + evidence + "}"; }
// Puts quotes around the kind, so it suits only kinds given by name. Rows that give the kind as a
// number, an object or not at all go through `ran_with` instead.
std::string evidence_of(const std::string& kind, const std::string& reading) {
    return ran_with(R"({"kind":")" + kind + R"(","reading":)" + reading + "}");
}

// A document that was read gives a fixed marker, so a comparison with an expected error fails with
// a readable text and never asks a successful result for its error.
std::string message_of(const Result<Decision, json::Error>& result) {
    return result ? std::string("(read)") : document_error_text(result.error());
}

// Reads through the trace reader, so no verdict or reason plays a part. A read error is passed on
// to the caller; otherwise the single stage that `trace_with` writes is at index 0.
Result<StageOutcome, json::Error> outcome_of(const std::string& outcome) {
    auto trace = TAMSEL_TRY(parse_trace_json(trace_with(outcome)));
    return trace.stages.at(0).outcome;
}

// Compares values first and then text. Writing the decision that was read back must give the same
// bytes, which also catches a difference that equality of decisions might not show. The trace goes
// through its own writer and reader separately.
TEST(DecisionJson, FullDecisionRoundTrips) {
    const Decision decision = decision_testing::full_decision();
    std::string text;
    ASSERT_TRUE(serialize_decision_wire(decision, text).has_value());
    const auto back = parse_decision_json(text);
    ASSERT_TRUE(back.has_value()) << document_error_text(back.error());
    EXPECT_EQ(*back, decision);

    std::string again;
    ASSERT_TRUE(serialize_decision_wire(*back, again).has_value());
    EXPECT_EQ(again, text);

    std::string trace_text;
    ASSERT_TRUE(serialize_trace(decision.trace(), trace_text).has_value());
    const auto trace = parse_trace_json(trace_text);
    ASSERT_TRUE(trace.has_value()) << document_error_text(trace.error());
    EXPECT_EQ(*trace, decision.trace());
}

// Fixes the exact bytes: no spaces, members in a set order, and null for empty optionals instead
// of leaving them out. Anything that compares or stores this text depends on these details.
TEST(DecisionJson, WritesTheCompactFormInDeclaredOrder) {
    Trace trace;
    // The three bytes of `abc` account for the `image_bytes` of 3 and for `kDigest` in the
    // expected text. The helper fills many other members, so the lines below empty or shorten
    // them.
    trace.subject = decision_testing::snapshot_of("abc");
    trace.subject.perceptual_hash.reset();
    trace.subject.context = PageContext{};
    trace.subject.media_url = "m";
    trace.subject.page_url = "p";
    // Covers a skip that carries a `by` member, a mark stage that ran without a match, a
    // confidence with a fraction, a whole one, and a scrutiny outcome without findings.
    trace.stages = {decision_testing::skipped(Stage::Dns, SkipReason::decided_earlier(Reason::PersonalizedScrutiny)),
                    decision_testing::ran(Stage::Mark, {std::optional<MarkMatch>{}}),
                    decision_testing::ran(Stage::Nudenet, {AnatomyReading{Evidence::absent(0.9F)}}),
                    decision_testing::ran(Stage::Text, {TextReading{Evidence::present(1.0F), {Feature::BroadNsfw}, {}, {}, {}}}),
                    decision_testing::ran(Stage::Scrutiny, {ScrutinyOutcome::Elevated})};
    std::string text;
    ASSERT_TRUE(serialize_decision_wire(make_decision(Reason::PersonalizedScrutiny, trace), text).has_value());
    // Floats are written with the digits a float needs: 0.9F appears as 0.9, where widening it to
    // double first would give about 0.89999998. A whole number keeps its fraction, so 1.0F appears
    // as 1.0. The verdict `conceal` was not passed in; it follows from the reason.
    EXPECT_EQ(text,
              R"({"verdict":"conceal","reason":"personalized_scrutiny","trace":{"subject":{"media_url":"m","page_url":"p",)"
              R"("context":{"title":"","description":"","nearby_text":"","alt_text":"","hashtags":[],"content_item_id":null,)"
              R"("cues":{"page_host":"","og_type":"","og_site_name":"","schema_types":[],"meta_keywords":"","breadcrumbs":[],)"
              R"("shop":{"price_markup":false,"add_to_cart":false,"checkout":false,"product_grid":false}}},"hosts":[],)"
              R"("image_bytes":3,"image_sha256":")" + kDigest + R"(","perceptual_hash":null},"stages":[)"
              R"({"stage":"dns","outcome":{"status":"skipped","reason":{"why":"decided_earlier","by":"personalized_scrutiny"}}},)"
              R"({"stage":"mark","outcome":{"status":"ran","evidence":{"kind":"mark","reading":null}}},)"
              R"({"stage":"nudenet","outcome":{"status":"ran","evidence":{"kind":"nudenet","reading":{"exposed_anatomy":)"
              R"({"state":"absent","confidence":0.9}}}}},)"
              R"({"stage":"text","outcome":{"status":"ran","evidence":{"kind":"text","reading":{"signal":{"state":"present",)"
              R"("confidence":1.0},"features":["broad_nsfw"],"fired":[],"model":null,"suppression":null}}}},)"
              R"({"stage":"scrutiny","outcome":{"status":"ran","evidence":{"kind":"scrutiny","reading":"elevated"}}}]}})");
}

// Bad numbers and hosts must be stopped on writing, since a stored document that cannot be read
// back is lost to its readers.
TEST(DecisionJson, WriterRefusesValuesItsReaderWouldRefuse) {
    // JSON has no literal for infinity or NaN, so such a value has no valid number to be written
    // as.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        StageEvidence evidence;
        const char* text;
    };
    // Two different rules apply. Scores, thresholds and weights in a scrutiny finding need only be
    // finite, while the Marqo score and the anatomy confidence must lie within [0, 1]. So 1.5 is
    // refused as a Marqo score but would pass as the score of a finding. Hosts go through the host
    // name check with the message prefixed by `host:`.
    const Row rows[] = {
        {"infinite score",
         {ScrutinyReview{ScrutinyOutcome::Normal, {ScrutinyFinding{"m", false, inf, 0.5, {}}}}},
         "cannot serialise value: the score of a scrutiny finding is not a finite number"},
        {"NaN threshold",
         {ScrutinyReview{ScrutinyOutcome::Normal, {ScrutinyFinding{"m", false, 0.5, nan, {}}}}},
         "cannot serialise value: the threshold of a scrutiny finding is not a finite number"},
        {"infinite weight",
         {ScrutinyReview{ScrutinyOutcome::Normal,
                         {ScrutinyFinding{"m", false, 0.5, 0.5, {ScrutinyContribution{Feature::BroadNsfw, -inf}}}}}},
         "cannot serialise value: the weight of a scrutiny contribution is not a finite number"},
        {"score above one", {MarqoReading{1.5F}}, "cannot serialise value: the Marqo score is not a confidence within [0, 1]"},
        {"NaN confidence", {AnatomyReading{Evidence::present(std::numeric_limits<float>::quiet_NaN())}},
         "cannot serialise value: the anatomy confidence is not a confidence within [0, 1]"},
        {"IP literal host", {DnsReading{{DnsHostResult{"10.0.0.1", true}}}},
         "cannot serialise value: host: IP address literals are not hostnames"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Trace trace;
        // All rows are recorded under the scrutiny stage, including the Marqo, anatomy and dns
        // evidence. The expected error depends on the evidence alone.
        trace.stages = {decision_testing::ran(Stage::Scrutiny, row.evidence)};
        // A marker that must still be there after the refusal: the writer may not leave half a
        // document in the caller's string.
        std::string text = "kept";
        const auto written = serialize_decision_wire(make_decision(Reason::Undecided, trace), text);
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error().code, StoreErrorCode::Invalid);
        // Compared in full, unlike the reader's errors, because a value being written has no place
        // in a text to report.
        EXPECT_EQ(written.error().message, row.text);
        EXPECT_EQ(text, "kept");
    }
}

TEST(DecisionJson, ReaderRefusesMalformedDocuments) {
    // The input and the message are owned strings because many inputs are put together at run
    // time; a `const char*` would point into a temporary that is already gone.
    struct Row {
        const char* name;
        std::string text;
        std::string message;  // the error text must contain this
    };
    // The smallest outcome used here that reads without error. Rows about the verdict, the reason
    // or the end of the text build on it, so the fault they name is the only one in the document.
    const std::string ok_outcome = R"({"status":"skipped","reason":{"why":"no_hosts"}})";
    const std::string good = decision_with(ok_outcome);
    // The closing checks use the entries at index 0 and 2, so new rows belong after those. An
    // index equal to the number of variants is the first one refused: 4 for `why`, 8 for evidence,
    // 5 for subjects and 3 for states. Numbers never stand for booleans, nor strings for numbers.
    // A strength must be an integer that fits in 8 bits, so 256 is an invalid value while 1.5 is
    // an invalid type. A skipped unknown member must still be well-formed JSON.
    const Row rows[] = {
        {"verdict disagrees with reason", decision_with(ok_outcome, R"("verdict":"allow","reason":"manual_block")"),
         "verdict Allow is inconsistent with reason ManualBlock"},
        {"disagreement wins over trailing text",
         decision_with(ok_outcome, R"("verdict":"allow","reason":"dns_blocked_domain")") + " x",
         "verdict Allow is inconsistent with reason DnsBlockedDomain"},
        {"trailing characters", good + " {}", "trailing characters"},
        {"empty text", "", "EOF while parsing a value"},
        {"two-element array", R"(["block","manual_block"])", "invalid length 2, expected struct DecisionWire with 3 elements"},
        {"member named in other case", decision_with(ok_outcome, R"("Verdict":"conceal","reason":"undecided")"),
         "missing field `verdict`"},
        {"unknown verdict", decision_with(ok_outcome, R"("verdict":"maybe","reason":"undecided")"),
         "unknown variant `maybe`, expected one of `allow`, `block`, `conceal`"},
        {"malformed unknown member", decision_with(ok_outcome, R"("x":[1,},"verdict":"conceal","reason":"undecided")"),
         "expected value"},
        {"status twice", decision_with(R"({"status":"skipped","status":"skipped","reason":{"why":"no_hosts"}})"),
         "duplicate field `status`"},
        {"status missing", decision_with(R"({"reason":{"why":"no_hosts"}})"), "missing field `status`"},
        {"outcome as empty array", decision_with("[]"), "missing field `status`"},
        {"status as integer", decision_with(R"({"status":1,"reason":{"why":"no_hosts"}})"), "invalid type"},
        {"unknown status", decision_with(R"({"status":"done"})"), "unknown variant `done`"},
        {"outcome as string", decision_with(R"("ran")"), "expected internally tagged enum StageOutcome"},
        {"decided earlier without by", decision_with(R"({"status":"skipped","reason":{"why":"decided_earlier"}})"),
         "missing field `by`"},
        {"why index beyond", decision_with(R"({"status":"skipped","reason":{"why":4}})"), "variant index 0 <= i < 4"},
        {"by as number", decision_with(R"({"status":"skipped","reason":{"why":"decided_earlier","by":3}})"),
         "string or map"},
        {"failed without message", decision_with(R"({"status":"failed","error":{}})"), "missing field `message`"},
        {"dns without reading", decision_with(ran_with(R"({"kind":"dns"})")), "missing field `reading`"},
        {"evidence without kind", decision_with(ran_with(R"({"reading":null})")), "missing field `kind`"},
        {"kind twice", decision_with(ran_with(R"({"kind":"mark","kind":"mark"})")), "duplicate field `kind`"},
        {"mark array with kind alone", decision_with(ran_with(R"(["mark"])")), "invalid length 1"},
        {"evidence array too long", decision_with(ran_with(R"(["mark",null,null])")), "invalid length 3"},
        {"kind with two members", decision_with(ran_with(R"({"kind":{"mark":null,"dns":null}})")), "map with a single key"},
        {"kind as empty object", decision_with(ran_with(R"({"kind":{}})")), "map with a single key"},
        {"kind as number", decision_with(ran_with(R"({"kind":3})")), "string or map"},
        {"evidence index beyond", decision_with(ran_with(R"([8,null])")), "variant index 0 <= i < 8"},
        {"subject index beyond",
         decision_with(evidence_of("override", R"({"subject":[5,"x"]})")), "variant index 0 <= i < 5"},
        {"image on page as array",
         decision_with(evidence_of("override", R"({"subject":{"kind":"image_on_page","value":["a","b"]}})")),
         "expected struct variant Subject::ImageOnPage"},
        {"short digest", decision_with(evidence_of("mark", R"({"digest":")" + kDigest.substr(1) + R"("})")),
         "a SHA-256 digest is 64 hexadecimal characters"},
        {"15-digit hash",
         decision_with(evidence_of("override", R"({"subject":{"kind":"near_duplicate","value":"000000000000000"}})")),
         "a perceptual hash is 16 hexadecimal characters"},
        {"score above one", decision_with(evidence_of("marqo", R"({"nsfw_score":1.5})")),
         "confidence must be finite and within [0, 1], got 1.5"},
        {"negative score", decision_with(evidence_of("marqo", R"({"nsfw_score":-0.1})")),
         "confidence must be finite and within [0, 1], got -0.1"},
        {"null score", decision_with(evidence_of("marqo", R"({"nsfw_score":null})")), "invalid type"},
        {"blocked as 0", decision_with(evidence_of("dns", R"({"results":[{"host":"a.example","blocked":0}]})")),
         "invalid type"},
        {"IP literal host", decision_with(evidence_of("dns", R"({"results":[{"host":"10.1.2.3","blocked":true}]})")),
         "IP address literals are not hostnames"},
        {"state index beyond", decision_with(evidence_of("nudenet", R"({"exposed_anatomy":{"state":3}})")),
         "variant index 0 <= i < 3"},
        {"absent without confidence", decision_with(evidence_of("nudenet", R"({"exposed_anatomy":{"state":"absent"}})")),
         "missing field `confidence`"},
        {"unknown state", decision_with(evidence_of("nudenet", R"({"exposed_anatomy":{"state":"maybe"}})")),
         "unknown variant `maybe`, expected one of `present`, `absent`, `unknown`"},
        {"text without features", decision_with(evidence_of("text", R"({"signal":{"state":"unknown"}})")),
         "missing field `features`"},
        {"strength 256",
         decision_with(evidence_of("text", R"({"signal":{"state":"unknown"},"features":[],"fired":[["r",256,true]]})")),
         "invalid value"},
        {"strength 1.5",
         decision_with(evidence_of("text", R"({"signal":{"state":"unknown"},"features":[],"fired":[["r",1.5,true]]})")),
         "invalid type"},
        {"model without outcome",
         decision_with(evidence_of("text", R"({"signal":{"state":"unknown"},"features":[],"model":{"mode":"off"}})")),
         "missing field `outcome`"},
        {"mode in capitals",
         decision_with(evidence_of("text", R"({"signal":{"state":"unknown"},"features":[],"model":["Shadow","hint"]})")),
         "unknown variant `Shadow`"},
        {"model score as string",
         decision_with(evidence_of("text", R"({"signal":{"state":"unknown"},"features":[],"model":["off","hint","0.5"]})")),
         "invalid type"},
        {"counted as string",
         decision_with(evidence_of("text", R"({"signal":{"state":"unknown"},"features":[],"fired":[["r",0,"true"]]})")),
         "invalid type"},
        {"suppression without version",
         decision_with(evidence_of("text", R"({"signal":{"state":"unknown"},"features":[],"suppression":{}})")),
         "missing field `version`"},
        {"firing without cues",
         decision_with(evidence_of("text",
                                   R"({"signal":{"state":"unknown"},"features":[],"suppression":["v",[{"suppressor":"s"}]]})")),
         "missing field `cues`"},
        {"unknown feature", decision_with(evidence_of("text", R"({"signal":{"state":"unknown"},"features":["nsfw"]})")),
         "unknown variant `nsfw`, expected one of `broad_nsfw`, `pornographic_content`"},
        {"finding score null",
         decision_with(evidence_of("scrutiny_review",
                                   R"({"outcome":"normal","findings":[["m",false,null,0.5,[]]]})")),
         "invalid type"},
        {"snapshot array of six", R"({"verdict":"conceal","reason":"undecided","trace":{"subject":["m","p",)"
                                  R"({"title":"","description":"","nearby_text":"","alt_text":"","hashtags":[]},[],3,")" +
                                      kDigest + R"("],"stages":[]}})",
         "invalid length 6, expected struct SubjectSnapshot with 7 elements"},
    };
    // Swaps the byte count inside the finished text. The pattern `"image_bytes":3` is 15
    // characters long, which is the length passed to `replace`, and it matches only while
    // `kSubject` has a count of 3. Were it not found, `replace` would throw `std::out_of_range`.
    const auto with_bytes = [&](const std::string& bytes) {
        std::string text = decision_with(ok_outcome);
        return text.replace(text.find(R"("image_bytes":3)"), 15, R"("image_bytes":)" + bytes);
    };
    // The last count is 2 to the power of 64, one more than an unsigned 64-bit integer can hold.
    // Like the negative count it has the right type but a bad value, whereas 1.5 is not an integer
    // at all.
    const Row sizes[] = {
        {"negative byte count", with_bytes("-1"), "invalid value"},
        {"fractional byte count", with_bytes("1.5"), "invalid type"},
        {"byte count beyond 64 bits", with_bytes("18446744073709551616"), "invalid value"},
    };
    // The expected message is only searched for within the error text, which leaves room for the
    // position the reader adds.
    for (const Row& row : sizes) {
        SCOPED_TRACE(row.name);
        const auto result = parse_decision_json(row.text);
        ASSERT_FALSE(result.has_value()) << row.text;
        EXPECT_NE(document_error_text(result.error()).find(row.message), std::string::npos)
            << document_error_text(result.error());
    }
    // Zero is a valid count. This also shows that the swapped text is otherwise readable, so the
    // refusals above come from the number itself.
    ASSERT_TRUE(parse_decision_json(with_bytes("0")).has_value());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = parse_decision_json(row.text);
        ASSERT_FALSE(result.has_value()) << row.text;
        EXPECT_NE(document_error_text(result.error()).find(row.message), std::string::npos)
            << document_error_text(result.error());
    }
    // The disagreement names no place in the text; reader failures do.
    EXPECT_EQ(message_of(parse_decision_json(rows[0].text)), "verdict Allow is inconsistent with reason ManualBlock");
    // Index 2 is the row with trailing characters, a failure found in the text itself, so its
    // message ends with a line and column.
    EXPECT_NE(message_of(parse_decision_json(rows[2].text)).find(" at line 1 column "), std::string::npos);
}

// These shapes are read but not written, so the round-trip test does not reach them. Expected
// values are given as built outcomes, not as text.
TEST(DecisionJson, ReaderAcceptsTheLenientForms) {
    struct Row {
        const char* name;
        std::string outcome;
        StageOutcome expected;
    };
    // A tag may follow the members it governs, so those must be held until it is known. Variants
    // may be given by index: evidence 7 is `scrutiny_review`, subject 1 is `media_url`, state 1 is
    // `absent` and `why` 0 is `decided_earlier`. Members that do not apply are ignored, such as
    // `by` with `no_hosts` or a confidence with `unknown`. The value 1.00000001 passes because it
    // becomes 1.0 as a float, whose next larger value is about 1.00000012, so the range check must
    // not reject it beforehand.
    const Row rows[] = {
        {"status after its member", R"({"reason":{"why":"no_hosts"},"status":"skipped"})", {Skipped{SkipReason::no_hosts()}}},
        {"array form of an outcome", R"(["skipped",{"why":"not_configured"}])", {Skipped{SkipReason::not_configured()}}},
        {"no hosts ignores by", R"({"status":"skipped","reason":{"why":"no_hosts","by":"manual_block"}})",
         {Skipped{SkipReason::no_hosts()}}},
        {"why as index with by", R"({"status":"skipped","reason":{"why":0,"by":"undecided"}})",
         {Skipped{SkipReason::decided_earlier(Reason::Undecided)}}},
        {"by as single-key object", R"({"status":"skipped","reason":{"why":"decided_earlier","by":{"manual_block":{}}}})",
         {Skipped{SkipReason::decided_earlier(Reason::ManualBlock)}}},
        {"mark without reading", ran_with(R"({"kind":"mark"})"), {Ran{{std::optional<MarkMatch>{}}}}},
        {"override reading null", ran_with(R"({"reading":null,"kind":"override","extra":[1]})"),
         {Ran{{std::optional<BlockMatch>{}}}}},
        {"kind as single-key object", ran_with(R"({"kind":{"scrutiny":null},"reading":{"elevated":null}})"),
         {Ran{{ScrutinyOutcome::Elevated}}}},
        {"kind as single-key empty object", ran_with(R"({"kind":{"scrutiny":{}},"reading":"normal"})"),
         {Ran{{ScrutinyOutcome::Normal}}}},
        {"evidence by index", ran_with(R"([7,["elevated"]])"), {Ran{{ScrutinyReview{ScrutinyOutcome::Elevated, {}}}}}},
        {"review without findings", evidence_of("scrutiny_review", R"({"outcome":"normal"})"),
         {Ran{{ScrutinyReview{ScrutinyOutcome::Normal, {}}}}}},
        {"weights as integers", evidence_of("scrutiny_review", R"({"outcome":"normal","findings":[)"
                                                               R"({"method":"m","elevated":false,"score":1000,"threshold":-3,)"
                                                               R"("contributions":[["broad_nsfw",2]]}]})"),
         {Ran{{ScrutinyReview{ScrutinyOutcome::Normal,
                              {ScrutinyFinding{"m", false, 1000.0, -3.0, {ScrutinyContribution{Feature::BroadNsfw, 2.0}}}}}}}}},
        {"subject by index", evidence_of("override", R"({"subject":[1,"https://m.example/"]})"),
         {Ran{{std::optional<BlockMatch>(BlockMatch{Subject{MediaUrl{"https://m.example/"}}})}}}},
        {"digest in capitals", evidence_of("mark", R"({"digest":"BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"})"),
         {Ran{{std::optional<MarkMatch>(MarkMatch{sha256_of(std::string_view("abc"))})}}}},
        {"state by index, integer confidence", evidence_of("nudenet", R"({"exposed_anatomy":{"confidence":1,"state":1}})"),
         {Ran{{AnatomyReading{Evidence::absent(1.0F)}}}}},
        {"confidence rounding to one", evidence_of("nudenet", R"({"exposed_anatomy":["present",1.00000001]})"),
         {Ran{{AnatomyReading{Evidence::present(1.0F)}}}}},
        {"unknown ignores confidence", evidence_of("nudenet", R"({"exposed_anatomy":{"state":"unknown","confidence":0.3}})"),
         {Ran{{AnatomyReading{Evidence::unknown()}}}}},
        {"host normalised", evidence_of("dns", R"({"results":[{"host":"CDN.Example.","blocked":true}]})"),
         {Ran{{DnsReading{{DnsHostResult{"cdn.example", true}}}}}}},
        {"short text reading", evidence_of("text", R"([{"state":"unknown"},[]])"),
         {Ran{{TextReading{Evidence::unknown(), {}, {}, std::nullopt, std::nullopt}}}}},
        {"short model and hit", evidence_of("text", R"({"signal":{"state":"unknown"},"features":[{"sexual_activity":null}],)"
                                                    R"("fired":[["r",7,true]],"model":["shadow","below"],"suppression":["v"]})"),
         {Ran{{TextReading{Evidence::unknown(),
                           {Feature::SexualActivity},
                           {TextSignalHit{"r", 7, true, std::nullopt}},
                           TextModelReading{TextMode::Shadow, TextOutcome::Below, std::nullopt, {}, false, "", {}, {}},
                           SuppressionTrace{"v", {}, {}}}}}}},
        {"model score as integer", evidence_of("text", R"({"signal":{"state":"unknown"},"features":[],)"
                                                       R"("model":{"mode":"active","outcome":"signal","score":1}})"),
         {Ran{{TextReading{Evidence::unknown(), {}, {},
                           TextModelReading{TextMode::Active, TextOutcome::Signal, 1.0F, {}, false, "", {}, {}},
                           std::nullopt}}}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto outcome = outcome_of(row.outcome);
        ASSERT_TRUE(outcome.has_value()) << document_error_text(outcome.error());
        // Compares the whole outcome, so members that the short forms leave out must have taken
        // exactly the defaults spelled out in the row.
        EXPECT_EQ(*outcome, row.expected);
    }
}

// The tests above put the verdict and reason ahead of the trace. Here the order is turned round,
// then the names are dropped altogether, and both must give the same decision.
TEST(DecisionJson, ReadsTheEnvelopeInAnyOrderAndInArrayForm) {
    const std::string outcome = R"({"status":"skipped","reason":{"why":"no_hosts"}})";
    const auto canonical = parse_decision_json(decision_with(outcome, R"("verdict":"block","reason":"manual_block")"));
    ASSERT_TRUE(canonical.has_value());
    // The unknown member comes first and holds nested values, so the reader has to skip all of it
    // and still find the rest. The newline at the end is accepted because only white space may
    // follow the document.
    const auto reordered = parse_decision_json(R"({"unknown":{"deep":[1,2,{"x":null}]},"trace":)" + trace_with(outcome) +
                                               R"(,"reason":"manual_block","verdict":"block"})" + "\n");
    ASSERT_TRUE(reordered.has_value()) << document_error_text(reordered.error());
    EXPECT_EQ(*reordered, *canonical);
    // Without names, position decides: verdict, reason, then trace. All three are required, as the
    // refused array of two shows.
    const auto array = parse_decision_json(R"(["block","manual_block",)" + trace_with(outcome) + "]");
    ASSERT_TRUE(array.has_value()) << document_error_text(array.error());
    EXPECT_EQ(*array, *canonical);

    // The `stages` member may be an empty list, which gives a trace without records.
    const auto empty_stages = parse_trace_json(R"({"subject":)" + kSubject + R"(,"stages":[]})");
    ASSERT_TRUE(empty_stages.has_value());
    EXPECT_TRUE(empty_stages->stages.empty());
    // To the trace reader, `verdict`, `reason` and `trace` are unknown members and are skipped.
    // What it reports is therefore the first member it misses, not the extra ones it met.
    const auto whole_decision = parse_trace_json(decision_with(outcome));
    ASSERT_FALSE(whole_decision.has_value());
    EXPECT_EQ(whole_decision.error().message, "missing field `subject`");
}

TEST(DecisionJson, NestingOf127LevelsIsReadAnd128Refused) {
    // The document, trace, stages array, record and outcome make 5 levels; the rest is an
    // unknown member of the outcome, held back with it.
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // Left open after `"x":` so that the nested arrays can follow; the calls below add the closing
    // brace.
    const std::string base = R"({"status":"skipped","reason":{"why":"no_hosts"},"x":)";
    // 5 levels around the value plus 122 arrays make 127, the deepest nesting that is read.
    // Another object or array in the wrapping text of `decision_with` would shift this sum and
    // both depths would need adjusting.
    const auto at_127 = parse_decision_json(decision_with(base + nested(122) + "}"));
    EXPECT_TRUE(at_127.has_value()) << document_error_text(at_127.error());
    // One more array makes 5 + 123 = 128. The member is unknown and its content unused, yet its
    // depth still counts.
    const auto at_128 = parse_decision_json(decision_with(base + nested(123) + "}"));
    ASSERT_FALSE(at_128.has_value());
    // Checks the code and not the message, so that some other failure to read the text cannot pass
    // for the depth limit.
    EXPECT_EQ(at_128.error().code, json::Code::RecursionLimitExceeded);
}

}  // namespace
}  // namespace tamsel::store
