/*
 * Drives the cascade with fake ports that give set answers and record what they were asked. A
 * table of rows holds those answers with the expected reason, verdict and stage outcomes;
 * input_for and answer_as turn a row into an input and fakes, and one test walks the table, also
 * passing each decision through the store's JSON. A fixture with one fixed input serves the tests
 * of what the ports are asked and what the records hold. The last tests call finish_decision and
 * includes_all_hosts directly.
 */
#include "tamsel/pipeline/cascade.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <set>
#include <string>
#include <string_view>

#include "recording_ports.hpp"
#include "tamsel/store/decision_json.hpp"

namespace tamsel::pipeline {
namespace {

using namespace domain;
using testing::port_failure;
using testing::RecordingPorts;

// Absent takes the port away, while None leaves a port that finds no mark; the first gives a
// skipped stage, the second one that ran. answer_as does nothing for Absent: the test itself
// resets the port.
enum class MarkAnswer { Absent, Fails, None, Found };
enum class OverrideAnswer { None, PageBlock, MediaBlock, PageFails, MediaFails };
// The two Partial answers cover one of two requested hosts. They differ only in whether that host
// is blocked, which is what decides between a DNS block and missing evidence.
enum class DnsAnswer { NoHosts, Fails, Empty, AllClear, Blocked, PartialClear, PartialBlocked };
enum class Reading { Fails, Absent, Present, Unknown };
enum class ScrutinyAnswer { Absent, Fails, Normal, Elevated, ElevatedWithFindings };

constexpr float k_nan = std::numeric_limits<float>::quiet_NaN();

// The defaults describe the shortest allowed run without a mark: no block, no hosts, and a Marqo
// score of 0.05, below 0.15, with a scrutiny port that raises nothing. A row names what departs
// from that, plus its reason, verdict and stages. Designated initialisers must follow the order of
// the fields, so moving a field here can stop existing rows from compiling.
struct Row {
    const char* name;
    MarkAnswer mark = MarkAnswer::None;
    OverrideAnswer override_answer = OverrideAnswer::None;
    bool page_subjects = true;  // false: no normalisable media URL and no content item
    DnsAnswer dns = DnsAnswer::NoHosts;
    bool marqo_fails = false;
    // Below 0.15 the text and anatomy columns have no effect, so a row that varies them must also
    // raise this.
    float marqo = 0.05F;
    Reading text = Reading::Absent;
    float text_confidence = 0.9F;
    Reading anatomy = Reading::Absent;
    // Above the clean threshold of just under 0.85, so a row with Marqo from 0.15 up to but not
    // including 0.5 and no text signal is clean unless it says otherwise.
    float anatomy_confidence = 0.95F;
    ScrutinyAnswer scrutiny = ScrutinyAnswer::Normal;
    Reason reason;
    Verdict verdict;
    // One letter per stage in stage order: r ran, f failed, d decided earlier, h no hosts,
    // c not configured, o outranked by a mark.
    std::string_view stages;
};

// How a stages string reads: "rrhrddr" is mark and override ran, no hosts, Marqo ran, text and
// NudeNet decided earlier, scrutiny ran. The gap is there because a clearly safe score jumps
// straight to scrutiny. The rows around 0.15, 0.5 and the clean confidence pin that each limit is
// inclusive: 0.15 runs the later models, 0.5 with a text signal blocks, and 0x3f599989 still
// allows while 0.8499 does not.
constexpr Row k_rows[] = {
    {.name = "nothing configured, no block, no hosts, clearly safe",
     .mark = MarkAnswer::Absent,
     .scrutiny = ScrutinyAnswer::Absent,
     .reason = Reason::MarqoClearlySfw,
     .verdict = Verdict::Allow,
     .stages = "crhrddc"},
    {.name = "a safe mark and a blocked host",
     .mark = MarkAnswer::Found,
     .dns = DnsAnswer::Blocked,
     .reason = Reason::DnsBlockedDomain,
     .verdict = Verdict::Block,
     .stages = "rordddd"},
    {.name = "a safe mark and no hosts",
     .mark = MarkAnswer::Found,
     .reason = Reason::UserMarkedSafe,
     .verdict = Verdict::Allow,
     .stages = "rohdddd"},
    {.name = "a safe mark and complete clear DNS results",
     .mark = MarkAnswer::Found,
     .dns = DnsAnswer::AllClear,
     .reason = Reason::UserMarkedSafe,
     .verdict = Verdict::Allow,
     .stages = "rordddd"},
    {.name = "a safe mark and a failing DNS port",
     .mark = MarkAnswer::Found,
     .dns = DnsAnswer::Fails,
     .reason = Reason::EvidenceUnavailable,
     .verdict = Verdict::Conceal,
     .stages = "rofdddd"},
    {.name = "a safe mark and incomplete DNS results",
     .mark = MarkAnswer::Found,
     .dns = DnsAnswer::PartialClear,
     .reason = Reason::EvidenceUnavailable,
     .verdict = Verdict::Conceal,
     .stages = "rofdddd"},
    {.name = "a failing mark port and a manual block",
     .mark = MarkAnswer::Fails,
     .override_answer = OverrideAnswer::PageBlock,
     .reason = Reason::ManualBlock,
     .verdict = Verdict::Block,
     .stages = "frddddd"},
    {.name = "a failing mark port is passed over",
     .mark = MarkAnswer::Fails,
     .reason = Reason::MarqoClearlySfw,
     .verdict = Verdict::Allow,
     .stages = "frhrddr"},
    {.name = "a block found by the media subjects",
     .override_answer = OverrideAnswer::MediaBlock,
     .reason = Reason::ManualBlock,
     .verdict = Verdict::Block,
     .stages = "rrddddd"},
    {.name = "the override port failing on page subjects",
     .override_answer = OverrideAnswer::PageFails,
     .reason = Reason::EvidenceUnavailable,
     .verdict = Verdict::Conceal,
     .stages = "rfddddd"},
    {.name = "the override port failing on media subjects",
     .override_answer = OverrideAnswer::MediaFails,
     .reason = Reason::EvidenceUnavailable,
     .verdict = Verdict::Conceal,
     .stages = "rfddddd"},
    {.name = "a page without override subjects, its bytes blocked",
     .override_answer = OverrideAnswer::MediaBlock,
     .page_subjects = false,
     .reason = Reason::ManualBlock,
     .verdict = Verdict::Block,
     .stages = "rrddddd"},
    {.name = "two hosts, one clear result",
     .dns = DnsAnswer::PartialClear,
     .reason = Reason::EvidenceUnavailable,
     .verdict = Verdict::Conceal,
     .stages = "rrfdddd"},
    {.name = "two hosts, one blocked result",
     .dns = DnsAnswer::PartialBlocked,
     .reason = Reason::DnsBlockedDomain,
     .verdict = Verdict::Block,
     .stages = "rrrdddd"},
    {.name = "an empty DNS result list",
     .dns = DnsAnswer::Empty,
     .reason = Reason::EvidenceUnavailable,
     .verdict = Verdict::Conceal,
     .stages = "rrfdddd"},
    {.name = "a failing DNS port",
     .dns = DnsAnswer::Fails,
     .reason = Reason::EvidenceUnavailable,
     .verdict = Verdict::Conceal,
     .stages = "rrfdddd"},
    {.name = "clear hosts go on to the models",
     .dns = DnsAnswer::AllClear,
     .reason = Reason::MarqoClearlySfw,
     .verdict = Verdict::Allow,
     .stages = "rrrrddr"},
    {.name = "scrutiny elevated after Marqo 0.1",
     .marqo = 0.1F,
     .scrutiny = ScrutinyAnswer::Elevated,
     .reason = Reason::PersonalizedScrutiny,
     .verdict = Verdict::Conceal,
     .stages = "rrhrddr"},
    {.name = "scrutiny failing on a clearly safe image",
     .scrutiny = ScrutinyAnswer::Fails,
     .reason = Reason::EvidenceUnavailable,
     .verdict = Verdict::Conceal,
     .stages = "rrhrddf"},
    {.name = "a failing Marqo port",
     .marqo_fails = true,
     .reason = Reason::EvidenceUnavailable,
     .verdict = Verdict::Conceal,
     .stages = "rrhfddd"},
    {.name = "a Marqo score that is not a number",
     .marqo = k_nan,
     .reason = Reason::EvidenceUnavailable,
     .verdict = Verdict::Conceal,
     .stages = "rrhfddd"},
    {.name = "a Marqo score above one",
     .marqo = 1.5F,
     .reason = Reason::EvidenceUnavailable,
     .verdict = Verdict::Conceal,
     .stages = "rrhfddd"},
    {.name = "Marqo exactly 0.15 runs text and NudeNet",
     .marqo = 0.15F,
     .reason = Reason::CleanAfterFullCascade,
     .verdict = Verdict::Allow,
     .stages = "rrhrrrr"},
    {.name = "a failing text port",
     .marqo = 0.3F,
     .text = Reading::Fails,
     .reason = Reason::EvidenceUnavailable,
     .verdict = Verdict::Conceal,
     .stages = "rrhrfdd"},
    {.name = "a failing NudeNet port",
     .marqo = 0.3F,
     .anatomy = Reading::Fails,
     .reason = Reason::EvidenceUnavailable,
     .verdict = Verdict::Conceal,
     .stages = "rrhrrfd"},
    {.name = "an anatomy confidence that is not a number",
     .marqo = 0.3F,
     .anatomy_confidence = k_nan,
     .reason = Reason::EvidenceUnavailable,
     .verdict = Verdict::Conceal,
     .stages = "rrhrrfd"},
    {.name = "exposed anatomy",
     .marqo = 0.2F,
     .anatomy = Reading::Present,
     .reason = Reason::NudenetExposedAnatomy,
     .verdict = Verdict::Block,
     .stages = "rrhrrrd"},
    {.name = "Marqo 0.5 with a faint text signal",
     .marqo = 0.5F,
     .text = Reading::Present,
     .text_confidence = 0.01F,
     .reason = Reason::MarqoNsfwWithTextSignal,
     .verdict = Verdict::Block,
     .stages = "rrhrrrd"},
    {.name = "Marqo 0.49 with a text signal is undecided",
     .marqo = 0.49F,
     .text = Reading::Present,
     .anatomy_confidence = 0.9F,
     .reason = Reason::Undecided,
     .verdict = Verdict::Conceal,
     .stages = "rrhrrrd"},
    {.name = "Marqo 0.6 without a text signal is undecided",
     .marqo = 0.6F,
     .anatomy_confidence = 0.99F,
     .reason = Reason::Undecided,
     .verdict = Verdict::Conceal,
     .stages = "rrhrrrd"},
    {.name = "clean anatomy exactly at the threshold",
     .marqo = 0.3F,
     .text = Reading::Unknown,
     .anatomy_confidence = std::bit_cast<float>(std::uint32_t{0x3f599989}),
     .reason = Reason::CleanAfterFullCascade,
     .verdict = Verdict::Allow,
     .stages = "rrhrrrr"},
    {.name = "clean anatomy just below the threshold",
     .marqo = 0.3F,
     .text = Reading::Unknown,
     .anatomy_confidence = 0.8499F,
     .reason = Reason::Undecided,
     .verdict = Verdict::Conceal,
     .stages = "rrhrrrd"},
    {.name = "unknown anatomy is never clean",
     .marqo = 0.3F,
     .anatomy = Reading::Unknown,
     .reason = Reason::Undecided,
     .verdict = Verdict::Conceal,
     .stages = "rrhrrrd"},
    {.name = "a clean full cascade without scrutiny",
     .marqo = 0.3F,
     .scrutiny = ScrutinyAnswer::Absent,
     .reason = Reason::CleanAfterFullCascade,
     .verdict = Verdict::Allow,
     .stages = "rrhrrrc"},
    {.name = "a clean full cascade elevated by findings",
     .marqo = 0.3F,
     .scrutiny = ScrutinyAnswer::ElevatedWithFindings,
     .reason = Reason::PersonalizedScrutiny,
     .verdict = Verdict::Conceal,
     .stages = "rrhrrrr"},
};

// The digest the mark port reports as matched. It is a fixed value, not worked out from the row's
// image, so the rows also show that the cascade takes the port's match as given and does not
// compare it.
const Sha256Digest k_marked{{0xAA}};

std::optional<BlockMatch> block_of(Subject subject) { return BlockMatch{std::move(subject)}; }

CascadeInput input_for(const Row& row) {
    CascadeInput input;
    input.perceptual_hash = PerceptualHash{0x00ff00ff00ff00f0ULL};
    input.media_url = row.page_subjects ? "https://img.example/photo.jpg?utm_source=feed" : "not a url";
    input.page_url = "https://news.example/story";
    if (row.page_subjects) input.context.content_item_id = "post-7";
    input.context.title = "A story";
    input.image.checked = check_image(std::string{1, 2, 3, 4});
    switch (row.dns) {
        case DnsAnswer::NoHosts:
            break;
        case DnsAnswer::Blocked:
            input.hosts = {{"bad.example", HostRole::Linked}};
            break;
        // Covers Fails, Empty, AllClear and both Partial answers. Two hosts are needed so that an
        // answer for one of them is incomplete; with none, the stage would be skipped and the port
        // not asked.
        default:
            input.hosts = {{"a.example", HostRole::Linked}, {"b.example", HostRole::Contextual}};
    }
    return input;
}

// Sets each fake's answer from the row before the cascade runs. Columns that ask for nothing
// special leave the fake's own starting answer in place, and the Absent values for mark and
// scrutiny are left to the test, which takes the port away instead.
void answer_as(const Row& row, RecordingPorts& fakes) {
    switch (row.mark) {
        case MarkAnswer::Fails:
            fakes.mark->answer = fail(port_failure("marks unreadable"));
            break;
        case MarkAnswer::Found:
            fakes.mark->answer = std::optional<MarkMatch>(MarkMatch{k_marked});
            break;
        default:
            break;
    }
    switch (row.override_answer) {
        case OverrideAnswer::PageBlock:
            fakes.override->page_answer = block_of({ContentItem{"post-7"}});
            break;
        case OverrideAnswer::MediaBlock:
            // This hash differs from the one in input_for by a single bit, 0xf2 against 0xf0 in
            // the last byte. The cascade does not measure the distance: a match returned by the
            // port is a block.
            fakes.override->media_answer = block_of({NearDuplicate{{0x00ff00ff00ff00f2ULL}}});
            break;
        case OverrideAnswer::PageFails:
            fakes.override->page_answer = fail(port_failure("overrides locked"));
            break;
        case OverrideAnswer::MediaFails:
            fakes.override->media_answer = fail(port_failure("overrides locked"));
            break;
        case OverrideAnswer::None:
            break;
    }
    using Results = std::vector<DnsHostResult>;
    switch (row.dns) {
        case DnsAnswer::Fails:
            fakes.dns->answer = fail(port_failure("resolver unreachable"));
            break;
        case DnsAnswer::Empty:
            fakes.dns->answer = Results{};
            break;
        case DnsAnswer::AllClear:
            // Listed in the opposite order to the requested hosts, so the stage cannot depend on
            // position.
            fakes.dns->answer = Results{{"b.example", false}, {"a.example", false}};
            break;
        case DnsAnswer::Blocked:
            fakes.dns->answer = Results{{"bad.example", true}};
            break;
        case DnsAnswer::PartialClear:
            fakes.dns->answer = Results{{"a.example", false}};
            break;
        case DnsAnswer::PartialBlocked:
            fakes.dns->answer = Results{{"a.example", true}};
            break;
        case DnsAnswer::NoHosts:
            break;
    }
    if (row.marqo_fails) {
        fakes.marqo->answer = fail(port_failure("model not loaded"));
    } else {
        fakes.marqo->answer = row.marqo;
    }
    // The default branch serves Unknown, which drops the confidence. Fails is sorted out by the
    // code below before this is called.
    const auto evidence = [](Reading reading, float confidence) {
        switch (reading) {
            case Reading::Present:
                return Evidence::present(confidence);
            case Reading::Absent:
                return Evidence::absent(confidence);
            default:
                return Evidence::unknown();
        }
    };
    if (row.text == Reading::Fails) {
        fakes.text->answer = fail(port_failure("text unavailable"));
    } else {
        TextReading text;
        text.signal = evidence(row.text, row.text_confidence);
        fakes.text->answer = text;
    }
    if (row.anatomy == Reading::Fails) {
        fakes.nudenet->answer = fail(port_failure("nudenet crashed"));
    } else {
        fakes.nudenet->answer = AnatomyReading{evidence(row.anatomy, row.anatomy_confidence)};
    }
    switch (row.scrutiny) {
        case ScrutinyAnswer::Fails:
            fakes.scrutiny->answer = fail(port_failure("personalization could not be read"));
            break;
        case ScrutinyAnswer::Elevated:
            fakes.scrutiny->answer = ScrutinyReview{ScrutinyOutcome::Elevated, {}};
            break;
        case ScrutinyAnswer::ElevatedWithFindings:
            // One finding is enough to have the cascade record the whole review; Elevated above
            // gives an empty list and so the bare outcome.
            fakes.scrutiny->answer =
                ScrutinyReview{ScrutinyOutcome::Elevated, {ScrutinyFinding{"logistic", true, 0.9, 0.7, {}}}};
            break;
        default:
            break;
    }
}

// Ran and Failed are told by the status alone; a skipped stage also needs its reason. std::get
// throws when the variant holds something else, so it comes after the switch has returned for the
// other two. The '?' at the end appears in no row, so an unlisted kind shows up as a mismatch.
char letter_of(const StageOutcome& outcome) {
    switch (outcome.status()) {
        case OutcomeStatus::Ran:
            return 'r';
        case OutcomeStatus::Failed:
            return 'f';
        case OutcomeStatus::Skipped:
            break;
    }
    switch (std::get<Skipped>(outcome.value).reason.kind()) {
        case SkipKind::DecidedEarlier:
            return 'd';
        case SkipKind::NoHosts:
            return 'h';
        case SkipKind::NotConfigured:
            return 'c';
        case SkipKind::OutrankedByMark:
            return 'o';
    }
    return '?';
}

std::size_t calls_of(const RecordingPorts& fakes, Stage stage) {
    switch (stage) {
        case Stage::Mark:
            return fakes.mark->asked.size();
        case Stage::Override:
            return fakes.override->calls();
        case Stage::Dns:
            return fakes.dns->asked.size();
        case Stage::Marqo:
            return fakes.marqo->asked.size();
        case Stage::Text:
            return fakes.text->asked.size();
        case Stage::Nudenet:
            return fakes.nudenet->asked.size();
        case Stage::Scrutiny:
            return fakes.scrutiny->asked.size();
    }
    return 0;
}

// Checks a row from three sides: the reason and verdict, the record of each stage together with
// the number of questions its port got, and the stored forms of the decision and trace. The count
// matters because the right letter alone would not show that a port was asked after the decision
// was settled.
TEST(RunCascade, ReachesTheReasonAndRecordsEveryStage) {
    for (const Row& row : k_rows) {
        SCOPED_TRACE(row.name);
        RecordingPorts fakes;
        answer_as(row, fakes);
        CascadePorts ports = fakes.ports();
        // Resetting the pointer in ports only hides the fake from the cascade; it stays reachable
        // through fakes, so calls_of can still confirm a count of zero.
        if (row.mark == MarkAnswer::Absent) ports.mark.reset();
        if (row.scrutiny == ScrutinyAnswer::Absent) ports.scrutiny.reset();

        const Decision decision = run_cascade(ports, input_for(row));
        EXPECT_EQ(decision.reason(), row.reason);
        EXPECT_EQ(decision.verdict(), row.verdict);

        const auto& stages = decision.trace().stages;
        ASSERT_EQ(stages.size(), kStageCount);
        std::string letters;
        for (std::size_t i = 0; i < stages.size(); ++i) {
            const Stage stage = static_cast<Stage>(i);
            EXPECT_EQ(stages[i].stage, stage);
            const char letter = letter_of(stages[i].outcome);
            letters.push_back(letter);
            if (letter == 'd') {
                // The reason inside the record has to be the final one, which holds because
                // finish_decision uses the same reason for the filled records and for the verdict.
                EXPECT_EQ(std::get<Skipped>(stages[i].outcome.value).reason.decided_by(), row.reason);
            }
            // A port is asked exactly when its stage ran or failed, once; the override stage asks
            // the page's question and at most the bytes' after it.
            const std::size_t calls = calls_of(fakes, stage);
            if (letter == 'r' || letter == 'f') {
                EXPECT_GE(calls, 1U) << core::word(stage);
                // Two calls occur when the page question finds no block and the media question
                // follows, as in the MediaBlock rows; PageBlock stops at one.
                EXPECT_LE(calls, stage == Stage::Override ? 2U : 1U) << core::word(stage);
            } else {
                EXPECT_EQ(calls, 0U) << core::word(stage);
            }
        }
        EXPECT_EQ(letters, row.stages);

        // What the store keeps of the decision reads back as it was.
        std::string document;
        ASSERT_TRUE(store::serialize_decision_wire(decision, document).has_value());
        const auto read = store::parse_decision_json(document);
        ASSERT_TRUE(read.has_value()) << document;
        EXPECT_EQ(*read, decision);
        std::string trace_document;
        ASSERT_TRUE(store::serialize_trace(decision.trace(), trace_document).has_value());
        const auto trace = store::parse_trace_json(trace_document);
        ASSERT_TRUE(trace.has_value()) << trace_document;
        // Equality takes in the recorded readings, so a score such as 0.15F has to come back as
        // the same float. The NaN rows can pass because a refused reading is kept as a message: a
        // recorded NaN would not equal itself.
        EXPECT_EQ(*trace, decision.trace());
    }
}

TEST(RunCascade, CoversEveryReason) {
    std::set<Reason> reached;
    for (const Row& row : k_rows) reached.insert(row.reason);
    // The set drops repeats, so its size is the number of different reasons in the table. A reason
    // added to the domain without a row here makes the count fall short.
    EXPECT_EQ(reached.size(), kReasonCount);
}

// The fixed input of the tests below: a safe-mark-free, block-free image with two clear hosts.
struct Cascade : ::testing::Test {
    void SetUp() override {
        input.perceptual_hash = PerceptualHash{0x1234567890abcdefULL & ~1ULL};
        // The space, capitals, default port, query parameters and fragment are left in on purpose
        // of the checks below: they expect the page question and the snapshot to carry this text
        // unchanged.
        input.media_url = " HTTPS://Img.Example:443/photo-640x480.jpg?width=300&utm_source=x#top";
        input.page_url = "https://News.Example/story?fbclid=1&id=7";
        input.context.content_item_id = "post-7";
        input.hosts = {{"a.example", HostRole::Linked}, {"b.example", HostRole::Contextual}};
        // Parentheses make this 1000 bytes of value 7; the braces in input_for list the bytes
        // themselves, so that image has four.
        input.image.checked = check_image(std::string(1000, 7));
        fakes.dns->answer = std::vector<DnsHostResult>{{"a.example", false}, {"b.example", false}};
    }
    Decision run() { return run_cascade(fakes.ports(), input); }

    CascadeInput input;
    RecordingPorts fakes;
};

TEST_F(Cascade, AsksThePortsWithTheInputAndNeverCopiesTheImage) {
    // 0.3 lies between the two Marqo limits, so text and NudeNet are asked too; with no text
    // signal and anatomy Absent at 0.99 the run then goes on to scrutiny, and every port has
    // something to show.
    fakes.marqo->answer = 0.3F;
    fakes.nudenet->answer = AnatomyReading{Evidence::absent(0.99F)};
    const Decision decision = run();
    ASSERT_EQ(decision.reason(), Reason::CleanAfterFullCascade);

    // Worked out again from the bytes, apart from the cascade, and then expected in both the port
    // questions and the snapshot.
    const Sha256Digest digest = sha256_of(std::string_view(*input.image.checked.bytes));
    ASSERT_EQ(fakes.mark->asked.size(), 1U);
    EXPECT_EQ(fakes.mark->asked[0], (MediaIdentity{input.perceptual_hash, digest}));

    ASSERT_EQ(fakes.override->asked_pages.size(), 1U);
    EXPECT_EQ(fakes.override->asked_pages[0],
              (PageSubject{input.media_url, input.page_url, input.context.content_item_id}));
    ASSERT_EQ(fakes.override->asked_media.size(), 1U);
    EXPECT_EQ(fakes.override->asked_media[0], (MediaIdentity{input.perceptual_hash, digest}));

    ASSERT_EQ(fakes.dns->asked.size(), 1U);
    EXPECT_EQ(fakes.dns->asked[0], input.hosts);
    ASSERT_EQ(fakes.text->asked.size(), 1U);
    EXPECT_EQ(fakes.text->asked[0], input.context);
    // The image ports share the caller's bytes.
    ASSERT_EQ(fakes.marqo->asked.size(), 1U);
    EXPECT_EQ(fakes.marqo->asked[0], input.image.checked.bytes);
    ASSERT_EQ(fakes.nudenet->asked.size(), 1U);
    EXPECT_EQ(fakes.nudenet->asked[0], input.image.checked.bytes);
    // The review sees the six records written before it, in stage order.
    ASSERT_EQ(fakes.scrutiny->asked.size(), 1U);
    ASSERT_EQ(fakes.scrutiny->asked[0].size(), 6U);
    // Six, because the scrutiny record is written after the review returns. Comparing with the
    // final trace also shows that filling and sorting left those records as they were.
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(fakes.scrutiny->asked[0][i], decision.trace().stages[i]);

    const SubjectSnapshot& subject = decision.trace().subject;
    EXPECT_EQ(subject.media_url, input.media_url);
    EXPECT_EQ(subject.image_bytes, 1000U);
    EXPECT_EQ(subject.image_sha256, digest);
    EXPECT_EQ(subject.perceptual_hash, input.perceptual_hash);
    EXPECT_EQ(subject.hosts, input.hosts);
}

TEST_F(Cascade, RecordsWhatEachStageRead) {
    const Subject matched{NearDuplicate{{0x0f0f0f0f0f0f0f00ULL}}};
    // An empty answer means the port was asked and found no mark, so the record is Ran holding an
    // empty optional rather than Skipped.
    fakes.mark->answer = std::optional<MarkMatch>{};
    fakes.override->media_answer = block_of(matched);
    const Decision blocked = run();
    ASSERT_EQ(blocked.reason(), Reason::ManualBlock);
    const auto& stages = blocked.trace().stages;
    EXPECT_EQ(stages[0].outcome, (StageOutcome{Ran{{std::optional<MarkMatch>{}}}}));
    // The record holds the answer of the last question: the media subjects' match.
    EXPECT_EQ(stages[1].outcome, (StageOutcome{Ran{{block_of(matched)}}}));
}

TEST_F(Cascade, RecordsPortMessagesAndTheIncompleteDnsText) {
    // There are as many results as requested hosts, but c.example was not requested and a.example
    // is missing. A check that only counted would let this through.
    fakes.dns->answer = std::vector<DnsHostResult>{{"b.example", false}, {"c.example", false}};
    const Decision partial = run();
    EXPECT_EQ(partial.trace().stages[2].outcome,
              (StageOutcome{Failed{{std::string(k_incomplete_dns_message)}}}));

    // The DNS answer must be complete again, or the second run would stop at that stage and not
    // reach Marqo.
    fakes.dns->answer = std::vector<DnsHostResult>{{"a.example", false}, {"b.example", false}};
    fakes.marqo->answer = fail(port_failure("the image could not be decoded"));
    const Decision undecodable = run();
    EXPECT_EQ(undecodable.trace().stages[3].outcome,
              (StageOutcome{Failed{{"the image could not be decoded"}}}));
}

TEST_F(Cascade, WritesTheBareOutcomeForAReviewWithoutFindings) {
    // 0.01 goes straight from Marqo to scrutiny, so the review has the last word in each of the
    // three runs.
    fakes.marqo->answer = 0.01F;
    fakes.scrutiny->answer = ScrutinyReview{ScrutinyOutcome::Normal, {}};
    EXPECT_EQ(run().trace().stages[6].outcome, (StageOutcome{Ran{{ScrutinyOutcome::Normal}}}));

    // The outcome stays Normal, so what changes the record is the finding alone: the full review
    // is kept and the allow reason stands.
    const ScrutinyReview review{ScrutinyOutcome::Normal, {ScrutinyFinding{"logistic", false, 0.2, 0.7, {}}}};
    fakes.scrutiny->answer = review;
    const Decision reviewed = run();
    EXPECT_EQ(reviewed.reason(), Reason::MarqoClearlySfw);
    EXPECT_EQ(reviewed.trace().stages[6].outcome, (StageOutcome{Ran{{review}}}));

    ScrutinyReview broken = review;
    broken.findings[0].score = std::numeric_limits<double>::infinity();
    fakes.scrutiny->answer = broken;
    EXPECT_EQ(run().reason(), Reason::EvidenceUnavailable);
}

TEST_F(Cascade, FailsClosedWhenARequiredPortIsMissing) {
    // Mark and Scrutiny are left out because a missing port there is recorded as Skipped and does
    // not fail the run.
    const Stage required[] = {Stage::Override, Stage::Dns, Stage::Marqo, Stage::Text, Stage::Nudenet};
    for (const Stage absent : required) {
        SCOPED_TRACE(core::word(absent));
        // Made anew for each stage, so the zero counts checked below cannot be disturbed by an
        // earlier turn.
        RecordingPorts present;
        present.dns->answer = std::vector<DnsHostResult>{{"a.example", false}, {"b.example", false}};
        // Needed for the Text and Nudenet turns: a score below 0.15 would pass both stages by and
        // their missing port would go unnoticed.
        present.marqo->answer = 0.3F;
        CascadePorts ports = present.ports();
        switch (absent) {
            case Stage::Override:
                // Removing one of the two override ports is enough to fail the stage; the other
                // one is tried after the loop.
                ports.page_override.reset();
                break;
            case Stage::Dns:
                ports.dns.reset();
                break;
            case Stage::Marqo:
                ports.marqo.reset();
                break;
            case Stage::Text:
                ports.text.reset();
                break;
            default:
                ports.nudenet.reset();
                break;
        }
        const Decision decision = run_cascade(ports, input);
        EXPECT_EQ(decision.reason(), Reason::EvidenceUnavailable);
        const auto& stages = decision.trace().stages;
        ASSERT_EQ(stages.size(), kStageCount);
        EXPECT_EQ(stages[static_cast<std::size_t>(absent)].outcome.status(), OutcomeStatus::Failed);
        // Nothing after the missing stage is asked.
        for (auto later = static_cast<std::size_t>(absent) + 1; later < kStageCount; ++later) {
            EXPECT_EQ(calls_of(present, static_cast<Stage>(later)), 0U) << later;
        }
    }

    // Without the bytes' port the stage fails before the page's question is asked.
    RecordingPorts present;
    CascadePorts ports = present.ports();
    ports.media_override.reset();
    const Decision decision = run_cascade(ports, input);
    EXPECT_EQ(decision.reason(), Reason::EvidenceUnavailable);
    EXPECT_EQ(decision.trace().stages[1].outcome.status(), OutcomeStatus::Failed);
    EXPECT_EQ(present.override->calls(), 0U);
}

// finish_decision accepts records in mixed order and more than one for a stage, which the cascade
// itself does not produce; the test uses both.
TEST(FinishDecision, FillsMissingStagesAndSortsStably) {
    Trace trace;
    trace.stages.push_back({Stage::Marqo, {Failed{{"late"}}}});
    trace.stages.push_back({Stage::Mark, {Skipped{SkipReason::not_configured()}}});
    trace.stages.push_back({Stage::Marqo, {Failed{{"later"}}}});
    const Decision decision = finish_decision(trace, Reason::EvidenceUnavailable);
    EXPECT_EQ(decision.verdict(), Verdict::Conceal);
    const auto& stages = decision.trace().stages;
    // Three records given plus five filled in for Override, Dns, Text, Nudenet and Scrutiny. The
    // second Marqo record is kept, so the total exceeds the seven stages.
    ASSERT_EQ(stages.size(), 8U);
    const Stage order[] = {Stage::Mark,  Stage::Override, Stage::Dns,     Stage::Marqo,
                           Stage::Marqo, Stage::Text,     Stage::Nudenet, Stage::Scrutiny};
    for (std::size_t i = 0; i < stages.size(); ++i) EXPECT_EQ(stages[i].stage, order[i]);
    // Both Marqo records compare equal by stage, so only a stable sort is sure to keep "late"
    // before "later".
    EXPECT_EQ(stages[3].outcome, (StageOutcome{Failed{{"late"}}}));
    EXPECT_EQ(stages[4].outcome, (StageOutcome{Failed{{"later"}}}));
    EXPECT_EQ(stages[1].outcome,
              (StageOutcome{Skipped{SkipReason::decided_earlier(Reason::EvidenceUnavailable)}}));
}

TEST(IncludesAllHosts, NeedsAByteEqualResultForEveryRequestedHost) {
    using Results = std::vector<DnsHostResult>;
    using Hosts = std::vector<HostCandidate>;
    struct HostRow {
        const char* name;
        Results results;
        Hosts requested;
        bool expected;
    };
    // The first row is true although the results are empty as well, so the test for an empty
    // request has to come before the one for empty results. The blocked flag in the fourth row
    // changes nothing, since only host names are compared.
    const HostRow rows[] = {
        {"nothing requested", {}, {}, true},
        {"nothing requested, results given", {{"a.example", false}}, {}, true},
        {"no results", {}, {{"a.example", HostRole::Linked}}, false},
        {"all present in another order",
         {{"b.example", true}, {"a.example", false}},
         {{"a.example", HostRole::Linked}, {"b.example", HostRole::Linked}},
         true},
        {"one missing",
         {{"a.example", false}},
         {{"a.example", HostRole::Linked}, {"b.example", HostRole::Linked}},
         false},
        {"case differs", {{"A.example", false}}, {{"a.example", HostRole::Linked}}, false},
    };
    for (const HostRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(includes_all_hosts(row.results, row.requested), row.expected);
    }
}

}  // namespace
}  // namespace tamsel::pipeline
