/*
 * Checks which override subjects a page and an image yield, and how the block ports answer from
 * them. A table of pages covers the subjects, including URLs that have no override form and so
 * yield none. The port test then removes the override table midway, which shows which answers need
 * the store and which were fixed earlier.
 */
#include <gtest/gtest.h>

#include "decision_fixture.hpp"
#include "decision_ports.hpp"
#include "tamsel/store/overrides.hpp"

namespace tamsel::decision {
namespace {

using namespace domain;

TEST(LookupSubjects, ListsOnlyWhatNormalises) {
    struct SubjectRow {
        const char* name;
        PageSubject page;
        std::vector<Subject> expected;
    };
    // In the second row the image URL loses its outer space, capitals, default port, size suffix,
    // query and fragment, while the page URL loses only fbclid and keeps id=7. An image on a page
    // needs both URLs, so a missing form on either side drops it, but the content item stands
    // without them.
    const SubjectRow rows[] = {
        {"all three",
         {"https://i.example/a.jpg", "https://p.example/", std::string("item")},
         {{MediaUrl{"https://i.example/a.jpg"}},
          {ContentItem{"item"}},
          {ImageOnPage{"https://i.example/a.jpg", "https://p.example/"}}}},
        {"both URLs in their override forms",
         {" HTTPS://Img.Example:443/photo-640x480.jpg?width=300&utm_source=x#top",
          "https://News.Example/story?fbclid=1&id=7", std::string("post-7")},
         {{MediaUrl{"https://img.example/photo.jpg"}},
          {ContentItem{"post-7"}},
          {ImageOnPage{"https://img.example/photo.jpg", "https://news.example/story?id=7"}}}},
        {"an empty content item is left out",
         {"https://i.example/a.jpg", "https://p.example/", std::string()},
         {{MediaUrl{"https://i.example/a.jpg"}},
          {ImageOnPage{"https://i.example/a.jpg", "https://p.example/"}}}},
        {"a page URL without a form",
         {"https://i.example/a.jpg", "about:blank", std::nullopt},
         {{MediaUrl{"https://i.example/a.jpg"}}}},
        {"a media URL without a form",
         {"blob:x", "https://p.example/", std::string("item")},
         {{ContentItem{"item"}}}},
        {"nothing", {"data:x", "https://p.example/", std::nullopt}, {}},
    };
    for (const SubjectRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(lookup_subjects(row.page), row.expected);
    }
    const Sha256Digest digest{{1, 2, 3}};
    EXPECT_EQ(media_subjects({std::nullopt, digest}), (std::vector<Subject>{{ExactMedia{digest}}}));
    // The exact digest comes first although the identity names the perceptual hash first.
    EXPECT_EQ(media_subjects({PerceptualHash{8}, digest}),
              (std::vector<Subject>{{ExactMedia{digest}}, {NearDuplicate{{8}}}}));
    const PageSubject page{"https://i.example/a.jpg", "about:blank", std::nullopt};
    // Page subjects come before media subjects; about:blank has no form, so no image on a page is
    // listed.
    EXPECT_EQ(override_subjects(page, {PerceptualHash{8}, digest}),
              (std::vector<Subject>{
                  {MediaUrl{"https://i.example/a.jpg"}}, {ExactMedia{digest}}, {NearDuplicate{{8}}}}));
}

// The store's manual blocks are asked each time; what a request read before its cascade is
// answered as it was read, whatever the store says by then.
TEST(BlockPorts, TheStoreIsAskedOnlyForWhatHasSubjectsAndTheReadAnswerStays) {
    testing::DecisionFixture f;
    const PageSubject page{"https://i.example/a.jpg", "https://p.example/", std::nullopt};
    const PageSubject nowhere{"data:x", "about:blank", std::nullopt};
    detail::StoredBlocks stored(*f.store);
    auto clear = stored.find_page_block(page);
    ASSERT_TRUE(clear);
    EXPECT_FALSE(clear->has_value());
    // Has to be read while the table still exists, since the last checks rely on this answer.
    detail::PageBlockAsRead read(detail::read_page_override(*f.store, page));

    {
        auto connection = f.store->checkout_connection();
        ASSERT_TRUE(connection);
        ASSERT_TRUE(connection->get().execute_script("DROP TABLE manual_overrides"));
    }
    // A false result here is a store error, which is different from a successful answer holding no
    // block.
    EXPECT_FALSE(stored.find_page_block(page));
    EXPECT_FALSE(stored.find_media_block({std::nullopt, Sha256Digest{{4}}}));
    // A page without override subjects needs no store to answer.
    auto none = stored.find_page_block(nowhere);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
    // Still answers that there is no block, although the same question to the store now fails.
    auto as_read = read.find_page_block(page);
    ASSERT_TRUE(as_read);
    EXPECT_FALSE(as_read->has_value());
}

}  // namespace
}  // namespace tamsel::decision
