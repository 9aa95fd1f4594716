/*
 * Exercises the limits of classify metadata with a table of small edits. Each case starts from the
 * same valid request, applies its change and compares the outcome of `validate_classify_metadata`
 * with the exact error expected, or with none. The expected errors name the member and its limit,
 * so a check that fires on the wrong field fails the test too. The last rows hold two faults at
 * once and fix which of them is reported.
 */
#include <gtest/gtest.h>

#include "tamsel/protocol/classify.hpp"
#include "test_text.hpp"

namespace tamsel::protocol {
namespace {

using testing::ascii;
using testing::hex;
using testing::wide;

// The base that the rows edit: version 1 and a 64-digit digest, with texts and lists left at their
// defaults. It has to pass by itself, which the first row checks; otherwise a row could report a
// fault of the base in place of its own.
ClassifyMetadata valid_metadata() {
    ClassifyMetadata m;
    m.protocol_version = 1;
    m.image_sha256 = hex(64);
    return m;
}

struct CheckCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything; they work
    // only on the request handed to them.
    void (*change)(ClassifyMetadata&);
    // Empty when the changed request must still pass.
    std::optional<ValidationError> expected;
};

// Rows that sit on a limit show that it is inclusive: a `media_url` of 2048 passes and one of 2049
// is refused. For lists, the count and the item length are separate limits: 32 hashtags of 100
// pass, 33 empty ones fail on the count, and a single one of 101 fails on the length.
TEST(ClassifyMetadataCheck, LimitsAtTheMaximumAndOneAbove) {
    const CheckCase cases[] = {
        {"empty texts pass", [](ClassifyMetadata&) {}, std::nullopt},
        {"version 2", [](ClassifyMetadata& m) { m.protocol_version = 2; },
         ValidationError::unsupported_version(2)},
        {"uppercase digest", [](ClassifyMetadata& m) { m.image_sha256 = "ABCDEF" + hex(58); },
         ValidationError::not_hex("image_sha256", 64)},
        {"63 digits", [](ClassifyMetadata& m) { m.image_sha256 = hex(63); },
         ValidationError::not_hex("image_sha256", 64)},
        {"65 digits", [](ClassifyMetadata& m) { m.image_sha256 = hex(65); },
         ValidationError::not_hex("image_sha256", 64)},
        {"media_url 2048", [](ClassifyMetadata& m) { m.media_url = wide(2048); }, std::nullopt},
        {"media_url 2049", [](ClassifyMetadata& m) { m.media_url = ascii(2049); },
         ValidationError::too_long("media_url", 2048)},
        {"page_url 2049", [](ClassifyMetadata& m) { m.page_url = wide(2049); },
         ValidationError::too_long("page_url", 2048)},
        {"title 500 wide", [](ClassifyMetadata& m) { m.context.title = wide(500); }, std::nullopt},
        {"title 501 wide", [](ClassifyMetadata& m) { m.context.title = wide(501); },
         ValidationError::too_long("title", 500)},
        {"description 4000", [](ClassifyMetadata& m) { m.context.description = wide(4000); }, std::nullopt},
        {"description 4001", [](ClassifyMetadata& m) { m.context.description = ascii(4001); },
         ValidationError::too_long("description", 4000)},
        {"nearby_text 4001", [](ClassifyMetadata& m) { m.context.nearby_text = wide(4001); },
         ValidationError::too_long("nearby_text", 4000)},
        {"alt_text 501", [](ClassifyMetadata& m) { m.context.alt_text = ascii(501); },
         ValidationError::too_long("alt_text", 500)},
        {"32 hashtags of 100", [](ClassifyMetadata& m) { m.context.hashtags.assign(32, wide(100)); },
         std::nullopt},
        {"33 empty hashtags", [](ClassifyMetadata& m) { m.context.hashtags.assign(33, ""); },
         ValidationError::too_many("hashtags", 32)},
        {"hashtag of 101",
         [](ClassifyMetadata& m) {
             // The first item is good, so the check has to go past it to find the long one. The
             // error names the list, not the position of the item.
             m.context.hashtags = {"ok", wide(101)};
         },
         ValidationError::too_long("hashtags", 100)},
        {"content_item_id 512", [](ClassifyMetadata& m) { m.context.content_item_id = wide(512); },
         std::nullopt},
        {"content_item_id 513", [](ClassifyMetadata& m) { m.context.content_item_id = ascii(513); },
         ValidationError::too_long("content_item_id", 512)},
        {"og_type 101", [](ClassifyMetadata& m) { m.context.page_cues.og_type = ascii(101); },
         ValidationError::too_long("og_type", 100)},
        {"og_site_name 101", [](ClassifyMetadata& m) { m.context.page_cues.og_site_name = wide(101); },
         ValidationError::too_long("og_site_name", 100)},
        {"meta_keywords 501", [](ClassifyMetadata& m) { m.context.page_cues.meta_keywords = ascii(501); },
         ValidationError::too_long("meta_keywords", 500)},
        {"33 schema types", [](ClassifyMetadata& m) { m.context.page_cues.schema_types.assign(33, "T"); },
         ValidationError::too_many("schema_types", 32)},
        {"schema type of 65", [](ClassifyMetadata& m) { m.context.page_cues.schema_types = {wide(65)}; },
         ValidationError::too_long("schema_types", 64)},
        {"17 breadcrumbs", [](ClassifyMetadata& m) { m.context.page_cues.breadcrumbs.assign(17, ""); },
         ValidationError::too_many("breadcrumbs", 16)},
        {"breadcrumb of 101", [](ClassifyMetadata& m) { m.context.page_cues.breadcrumbs = {ascii(101)}; },
         ValidationError::too_long("breadcrumbs", 100)},
        {"64 links of 2048", [](ClassifyMetadata& m) { m.candidates.link_hrefs.assign(64, wide(2048)); },
         std::nullopt},
        {"65 links", [](ClassifyMetadata& m) { m.candidates.link_hrefs.assign(65, ""); },
         ValidationError::too_many("link_hrefs", 64)},
        {"embed of 2049", [](ClassifyMetadata& m) { m.candidates.embed_urls = {ascii(2049)}; },
         ValidationError::too_long("embed_urls", 2048)},
        {"65 redirects", [](ClassifyMetadata& m) { m.candidates.redirect_targets.assign(65, ""); },
         ValidationError::too_many("redirect_targets", 64)},
        {"hint of 2049", [](ClassifyMetadata& m) { m.candidates.destination_hints = {wide(2049)}; },
         ValidationError::too_long("destination_hints", 2048)},
        {"content_type is free", [](ClassifyMetadata& m) { m.content_type = ascii(100000); }, std::nullopt},
        {"earlier step wins",
         [](ClassifyMetadata& m) {
             // A `page_url` of 3000 is over its limit of 2048 as well, yet the version error is
             // expected, because the version is checked before the lengths. The order of these two
             // assignments plays no part.
             m.page_url = ascii(3000);
             m.protocol_version = 0;
         },
         ValidationError::unsupported_version(0)},
        {"first list over its count wins over a later long item",
         [](ClassifyMetadata& m) {
             // 33 hashtags exceed the count of 32 and an `og_type` of 101 exceeds its 100; the
             // count must be the one reported.
             m.context.hashtags.assign(33, "");
             m.context.page_cues.og_type = ascii(101);
         },
         ValidationError::too_many("hashtags", 32)},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new request for each row keeps one row's change from reaching the next.
        ClassifyMetadata metadata = valid_metadata();
        c.change(metadata);
        const Validated result = validate_classify_metadata(metadata);
        if (c.expected) {
            // This must be an ASSERT, since the next line reads `error()`, which a passing result
            // does not hold. A failure here ends the whole test, so the remaining rows do not run.
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), *c.expected);
        } else {
            EXPECT_TRUE(result.has_value());
        }
        // The check keeps no state: a second run gives the same answer.
        EXPECT_EQ(validate_classify_metadata(metadata), result);
    }
}

}  // namespace
}  // namespace tamsel::protocol
