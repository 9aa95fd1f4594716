// The document checks run on every request before any work is spent on it, and allocate nothing.
// This binary replaces the global allocation functions to count allocations while a check runs.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "tamsel/protocol/classify.hpp"
#include "tamsel/protocol/feedback.hpp"
#include "tamsel/protocol/lookup.hpp"
#include "tamsel/protocol/pairing.hpp"
#include "tamsel/protocol/sites.hpp"
#include "test_text.hpp"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

// g++ takes the free() in these replacements for a mismatch with the operator new they pair with.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete[](p); }

namespace tamsel::protocol {
namespace {

using testing::hex;
using testing::wide;

template <class Check>
long allocations_of(Check check) {
    const long before = g_allocations.load();
    check();
    return g_allocations.load() - before;
}

TEST(NoAllocation, ChecksAllocateNothing) {
    ClassifyMetadata metadata;
    metadata.protocol_version = 1;
    metadata.image_sha256 = hex(64);
    metadata.context.title = wide(500);
    metadata.context.hashtags.assign(32, wide(100));
    metadata.candidates.link_hrefs.assign(64, wide(2048));
    ClassifyMetadata too_long = metadata;
    too_long.candidates.destination_hints = {wide(2049)};

    FeedbackRequest feedback{1,   hex(32), FeedbackAction::Block, FeedbackReason::Pornography, hex(64), "m",
                             "p", "c"};

    LinkCheckRequest links{1, "https://s.example", std::nullopt, {}};
    for (int i = 0; i < 100; ++i) links.entries.push_back({"id" + std::to_string(i), {"https://a/"}, {"a"}});
    LinkCheckRequest duplicate = links;
    duplicate.entries.back().id = "id0";

    SiteSnapshot sites{1, 1, {}};
    for (int i = 0; i < 200; ++i)
        sites.entries.push_back({"s" + std::to_string(i) + ".example", SiteScope::Host, 0});

    const FeedbackUndoRequest undo{1, hex(32)};
    const MarkMetadata mark{1, hex(32), hex(64), PayloadForm::Original, "m", "p"};

    bool ok = true;
    EXPECT_EQ(allocations_of([&] { ok &= validate_classify_metadata(metadata).has_value(); }), 0);
    EXPECT_EQ(allocations_of([&] { ok &= !validate_classify_metadata(too_long).has_value(); }), 0);
    EXPECT_EQ(allocations_of([&] { ok &= validate_feedback_request(feedback).has_value(); }), 0);
    EXPECT_EQ(allocations_of([&] { ok &= validate_feedback_followup(undo).has_value(); }), 0);
    EXPECT_EQ(allocations_of([&] { ok &= validate_link_check_request(links).has_value(); }), 0);
    EXPECT_EQ(allocations_of([&] { ok &= !validate_link_check_request(duplicate).has_value(); }), 0);
    EXPECT_EQ(allocations_of([&] { ok &= validate_site_snapshot(sites).has_value(); }), 0);
    EXPECT_EQ(allocations_of([&] { ok &= validate_mark_metadata(mark).has_value(); }), 0);
    EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace tamsel::protocol
