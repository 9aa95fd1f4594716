// The document checks run on every request before any work is spent on it, and allocate nothing.
// This binary links the test kit's counting operator new to count allocations while a check runs.

#include <gtest/gtest.h>

#include "tamsel/platform/testing/allocation_count.hpp"
#include "tamsel/protocol/classify.hpp"
#include "tamsel/protocol/feedback.hpp"
#include "tamsel/protocol/lookup.hpp"
#include "tamsel/protocol/pairing.hpp"
#include "tamsel/protocol/sites.hpp"
#include "test_text.hpp"

namespace tamsel::protocol {
namespace {

using testing::hex;
using testing::wide;

// Whatever the check needs must be built before this call, because an allocation made inside it is
// counted.
template <class Check>
long allocations_of(Check check) {
    // Created right before the check and read right after it, so the count covers little else.
    const platform::testing::ProcessAllocations allocations;
    check();
    return static_cast<long>(allocations.count());
}

TEST(NoAllocation, ChecksAllocateNothing) {
    // Long texts and full lists make an internal copy show up as an allocation; short strings
    // could hide one inside the string object.
    ClassifyMetadata metadata;
    metadata.protocol_version = 1;
    metadata.image_sha256 = hex(64);
    metadata.context.title = wide(500);
    metadata.context.hashtags.assign(32, wide(100));
    metadata.candidates.link_hrefs.assign(64, wide(2048));
    // Covers the failing path: one hint of 2049 characters must be refused without building an
    // error text on the heap.
    ClassifyMetadata too_long = metadata;
    too_long.candidates.destination_hints = {wide(2049)};

    FeedbackRequest feedback{1,   hex(32), FeedbackAction::Block, FeedbackReason::Pornography, hex(64), "m",
                             "p", "c"};

    LinkCheckRequest links{1, "https://s.example", std::nullopt, {}};
    // Uses 100 entries, the most a link check accepts, so the search for repeated ids runs at full
    // size.
    for (int i = 0; i < 100; ++i) links.entries.push_back({"id" + std::to_string(i), {"https://a/"}, {"a"}});
    LinkCheckRequest duplicate = links;
    // Repeats the first id in the last entry, the widest gap possible, and finding it must not
    // need a heap-based set.
    duplicate.entries.back().id = "id0";

    SiteSnapshot sites{1, 1, {}};
    for (int i = 0; i < 200; ++i)
        sites.entries.push_back({"s" + std::to_string(i) + ".example", SiteScope::Host, 0});

    const FeedbackUndoRequest undo{1, hex(32)};
    const MarkMetadata mark{1, hex(32), hex(64), PayloadForm::Original, "m", "p"};

    // Collects the outcomes so that no assertion runs inside a measured call. A count of zero
    // would prove little if a check had returned early with the wrong result.
    bool ok = true;
    // The count sees allocations at all: a copy of the metadata makes its texts again.
    EXPECT_GT(allocations_of([&] {
                  const ClassifyMetadata copy = metadata;
                  ok &= validate_classify_metadata(copy).has_value();
              }),
              0);
    EXPECT_EQ(allocations_of([&] { ok &= validate_classify_metadata(metadata).has_value(); }), 0);
    // The negation expects a refusal, here and for the duplicate ids below.
    EXPECT_EQ(allocations_of([&] { ok &= !validate_classify_metadata(too_long).has_value(); }), 0);
    EXPECT_EQ(allocations_of([&] { ok &= validate_feedback_request(feedback).has_value(); }), 0);
    EXPECT_EQ(allocations_of([&] { ok &= validate_feedback_followup(undo).has_value(); }), 0);
    EXPECT_EQ(allocations_of([&] { ok &= validate_link_check_request(links).has_value(); }), 0);
    EXPECT_EQ(allocations_of([&] { ok &= !validate_link_check_request(duplicate).has_value(); }), 0);
    EXPECT_EQ(allocations_of([&] { ok &= validate_site_snapshot(sites).has_value(); }), 0);
    EXPECT_EQ(allocations_of([&] { ok &= validate_mark_metadata(mark).has_value(); }), 0);
    // Fails if any outcome above was wrong, without telling which one.
    EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace tamsel::protocol
