/*
 * Pins the exact wording and the numeric tags of the error families, and checks the helpers that
 * turn a bad stored entry, a blown budget or a swallowed I/O failure into an error or an event.
 * The texts are compared whole, so a change of wording fails here first. Store errors can be
 * wrapped by the acquire and host families, and both keep the store's text and tag. The event
 * tests set up a CaptureSink before the call whose event they look for, then read the record back
 * by its name.
 */
#include "tamsel/inference/errors.hpp"

#include <gtest/gtest.h>

#include "tamsel/observe/testing.hpp"

namespace tamsel::inference {
namespace {

// The character has to be a hex digit: the parse result is dereferenced without a check.
domain::Sha256Digest digest_of(char c) { return *parse_sha256_digest(std::string(64, c)); }

TEST(ErrorTexts, EveryKindOfEveryFamily) {
    using namespace store_error;
    struct Row {
        const char* name;
        std::string text;
        std::string expected;
    };
    const std::string key = "minilm-l6-v2-int8-tokenizer";
    // Expected and actual values differ in the mismatch rows, so that swapping them would show:
    // expected 200 and actual 100 must read "100 bytes, expected 200". In the list of provider
    // failures the reasons are quoted and escaped, so a quote and a line break inside one come out
    // as \" and \n and the message stays on one line; an empty list prints as []. The final true
    // of the sources row leaves no trace in its text.
    const Row rows[] = {
        {"store io", to_string(Io{"disk gone"}), "model store I/O: disk gone"},
        {"store corrupt", to_string(StateCorrupt{"bad"}), "model store state is corrupt: bad"},
        {"store model", to_string(ModelNotInstalled{ImageModel::NudeNet}),
         "model nudenet-320n is not installed"},
        {"store artifact", to_string(ArtifactNotInstalled{key}),
         "artifact minilm-l6-v2-int8-tokenizer is not installed"},
        {"store size, actual first", to_string(SizeMismatch{.expected = 200, .actual = 100}),
         "installed model file is 100 bytes, expected 200"},
        {"store digest, actual first",
         to_string(DigestMismatch{.expected = digest_of('a'), .actual = digest_of('b')}),
         "installed model file digest " + std::string(64, 'b') + " does not match expected " +
             std::string(64, 'a')},
        {"store verified", to_string(VerifiedFileMismatch{}),
         "verified file does not match the manifest"},
        {"acquire store", to_string({ModelStoreError(Io{"x"})}), "model store I/O: x"},
        {"acquire cancelled", to_string({acquire_error::Cancelled{}}), "acquisition cancelled"},
        {"acquire failed", to_string({acquire_error::DownloadFailed{"HTTP 404"}}),
         "download failed: HTTP 404"},
        {"acquire attempts", to_string({acquire_error::FailedAfterAttempts{3, "HTTP 503"}}),
         "download failed after 3 attempts: HTTP 503"},
        {"acquire sources", to_string({acquire_error::AllSourcesFailed{2, "HTTP 500", true}}),
         "download failed from all 2 sources: HTTP 500"},
        {"acquire io", to_string({acquire_error::DownloadIo{"full"}}), "download I/O: full"},
        {"provider unavailable", to_string(unavailable_provider(ExecutionProvider::CoreMl)),
         "execution provider CoreMl is unavailable"},
        {"provider create", to_string(create_session_error("m")), "could not create session: m"},
        {"provider inference", to_string(inference_error("m")), "inference failed: m"},
        {"provider output", to_string(invalid_output_error("m")), "invalid model output: m"},
        {"host store", to_string({ModelStoreError(ArtifactNotInstalled{key})}),
         "artifact minilm-l6-v2-int8-tokenizer is not installed"},
        {"host no provider",
         to_string({host_error::NoWorkingProvider{
             ImageModel::Marqo,
             {{ExecutionProvider::DirectMl, "no \"gpu\"\n"}, {ExecutionProvider::Cpu, "bad"}}}}),
         "no execution provider produced a working session for marqo-nsfw-384: [ProviderFailure { provider: "
         "DirectMl, reason: \"no \\\"gpu\\\"\\n\" }, ProviderFailure { provider: Cpu, reason: \"bad\" }]"},
        {"host no text provider", to_string({host_error::NoWorkingTextProvider{}}),
         "no execution provider produced a working session for minilm-l6-v2-int8: []"},
        {"host over budget", to_string({host_error::OverBudget{"nudenet-320n", 10, 5}}),
         "model nudenet-320n needs 10 bytes resident but the budget is 5"},
        {"host footprint", to_string({host_error::FootprintOverBudget{"nudenet-320n", 10, 5}}),
         "footprint 10 bytes after loading nudenet-320n is over the 5 byte budget"},
        {"session image", to_string(session_error::ImageNotLoaded{ImageModel::Marqo}),
         "model marqo-nsfw-384 is not loaded"},
        {"session provider", to_string(inference_error("m")), "inference failed: m"},
        {"session text", to_string(session_error::TextNotLoaded{}),
         "text model minilm-l6-v2-int8 is not loaded"},
        {"session resident", to_string(session_error::NotResident{"nudenet-320n", "why"}),
         "model nudenet-320n could not be made resident: why"},
    };
    // The texts were already made when the table was built; the trace names the row, since a
    // failed comparison alone would not say which error it was.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.text, row.expected);
    }
}

// A wrapped store error reports the store's own number: a size mismatch is 4 inside an
// AcquireError, and a verified file mismatch is 6 inside a ModelHostError. The wrapping families
// number their own kinds above those, each for itself, so 11 is DownloadIo in one and
// FootprintOverBudget in the other. A tag therefore means something only together with its family.
// The numbers are written out so that reordering the alternatives fails here.
TEST(ErrorTags, WrappingFamiliesKeepTheStoreTags) {
    EXPECT_EQ(AcquireError{ModelStoreError(store_error::SizeMismatch{})}.tag(), 4);
    EXPECT_EQ(AcquireError{acquire_error::Cancelled{}}.tag(), 7);
    EXPECT_EQ(AcquireError{acquire_error::DownloadIo{}}.tag(), 11);
    EXPECT_EQ(ModelHostError{ModelStoreError(store_error::VerifiedFileMismatch{})}.tag(), 6);
    EXPECT_EQ(ModelHostError{host_error::NoWorkingTextProvider{}}.tag(), 8);
    EXPECT_EQ(ModelHostError{host_error::OverBudget{}}.tag(), 10);
    EXPECT_EQ(ModelHostError{host_error::FootprintOverBudget{}}.tag(), 11);
}

TEST(EntryFromStored, BadEntriesAreACorruptState) {
    auto none = entry_from_stored(std::nullopt);
    ASSERT_TRUE(none);
    // Two layers: the call succeeded, and what it holds is an empty optional. An absent entry is
    // an ordinary state, unlike an unreadable one.
    EXPECT_EQ(*none, std::nullopt);
    // A branch-like name is refused because a revision has to be a full 40-digit hex commit id.
    // The error is reported as corrupt state and quotes the offending value.
    auto bad = entry_from_stored(StoredEntry{.revision = "HEAD", .sha256 = "", .size_bytes = 1});
    ASSERT_FALSE(bad);
    EXPECT_EQ(to_string(bad.error()),
              "model store state is corrupt: revision `HEAD` is not a 40-hex commit id");
}

TEST(OverBudgetError, EmitsTheEventWithItsCause) {
    observe::CaptureSink events;
    const ModelHostError error = over_budget_error("nudenet-320n", 300, 200);
    // Building the error is what emits the event, so a caller that makes one and drops it has
    // still reported it. The arguments are the needed bytes, then the budget.
    EXPECT_EQ(error.tag(), 10);
    const auto record = events.last("models.over_budget");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->fields.at("needed_bytes").as_int(), 300u);
    // The cause is the error's family and kind, then the same text that to_string gives, so the
    // log can be matched with the message.
    EXPECT_EQ(record->fields.at("cause").as_text(),
              "residency/OVER_BUDGET: model nudenet-320n needs 300 bytes resident but the budget is 200");
}

TEST(SwallowIoResult, ReportsFailuresOnlyAndPassesSuccessThrough) {
    observe::CaptureSink events;
    const Result<int, std::string> ok = 1;
    const Result<int, std::string> failed = fail(std::string("closed"));
    EXPECT_TRUE(swallow_io_result(ok, SwallowReason::ClosedPipe, TAMSEL_SOURCE_SITE));
    // Counted before the failing call, so the 0 speaks for the success alone.
    EXPECT_EQ(events.count("observe.swallowed"), 0u);
    // The result is handed back still failed: swallowing reports the error but does not turn it
    // into a success. The site is written by hand to get a fixed path and line number.
    EXPECT_FALSE(
        swallow_io_result(failed, SwallowReason::ClosedPipe, SourceSite{"/x/components/a/b.cpp", 7}));
    const auto record = events.last("observe.swallowed");
    ASSERT_TRUE(record);
    // The path is shortened to start at "components/", so "/x/components/a/b.cpp" loses its "/x/"
    // and the message does not depend on where the tree was built.
    EXPECT_EQ(record->msg, "ignored at components/a/b.cpp:7: closed_pipe");
}

}  // namespace
}  // namespace tamsel::inference
