/*
 * Builds one filled CascadeInput and compares the records derived from it: page subject, media
 * identity and snapshot. The snapshot carries the image as byte count and digest.
 */
#include <gtest/gtest.h>

#include "tamsel/domain/cascade_input.hpp"

namespace tamsel::domain {
namespace {

// The media and page URLs differ, so a derived record that swapped them would fail the comparison.
CascadeInput input_with(std::string_view bytes) {
    CascadeInput input;
    input.media_url = "https://img.example/a.jpg";
    input.page_url = "https://news.example/";
    input.context.title = "t";
    input.context.content_item_id = "post-1";
    input.hosts = {{"cdn.example", HostRole::Linked}};
    input.perceptual_hash = PerceptualHash{0x10};
    input.image.checked = check_image(std::string(bytes));
    return input;
}

TEST(CascadeInput, DerivedRecordsCopyTheInputAndHashTheImage) {
    const CascadeInput input = input_with("abc");
    EXPECT_EQ(page_subject_of(input), (PageSubject{"https://img.example/a.jpg", "https://news.example/", "post-1"}));
    EXPECT_EQ(media_identity_of(input), (MediaIdentity{PerceptualHash{0x10}, sha256_of(std::string_view("abc"))}));

    const SubjectSnapshot snapshot = snapshot_of(input);
    EXPECT_EQ(snapshot.media_url, input.media_url);
    EXPECT_EQ(snapshot.page_url, input.page_url);
    EXPECT_EQ(snapshot.context, input.context);
    EXPECT_EQ(snapshot.hosts, input.hosts);
    EXPECT_EQ(snapshot.image_bytes, 3U);
    // A fixed digest of "abc", written out so that this check does not depend on sha256_of, which
    // the media identity check above uses.
    EXPECT_EQ(sha256_to_hex(snapshot.image_sha256), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(snapshot.perceptual_hash, PerceptualHash{0x10});
}

}  // namespace
}  // namespace tamsel::domain
