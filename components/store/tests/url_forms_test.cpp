#include "tamsel/store/url_forms.hpp"

#include <gtest/gtest.h>

#include "tamsel/domain/media_url.hpp"
#include "tamsel/domain/subject_url.hpp"

namespace tamsel::store {
namespace {

// The store takes domain's URL rules; two spellings of one picture must key the same safe-mark link
// and the same block subject.
TEST(UrlForms, TheStoreKeysLinksAndSubjectsByDomainsRules) {
    constexpr std::string_view first = "https://CDN.example:443/p/cat.jpg?X-Amz-Signature=1&b=2&a=1#x";
    constexpr std::string_view second = "https://cdn.example/p/cat.jpg?a=1&b=2&X-Amz-Signature=9";
    EXPECT_EQ(domain::canonical_media_url(first), "https://cdn.example/p/cat.jpg?a=1&b=2");
    EXPECT_EQ(media_url_digest(first), media_url_digest(second));
    EXPECT_EQ(media_url_digest(first),
              domain::sha256_of(std::string_view("https://cdn.example/p/cat.jpg?a=1&b=2")));
    EXPECT_EQ(media_url_digest("https://u@cdn.example/p/cat.jpg"), std::nullopt);

    EXPECT_EQ(domain::normalize_media_url("https://i.imgur.com/abcdefgm.jpg?w=5"),
              "https://i.imgur.com/abcdefg.jpg");
    EXPECT_EQ(domain::normalize_page_url("https://i.imgur.com/abcdefgm.jpg?w=5"),
              "https://i.imgur.com/abcdefgm.jpg?w=5");
}

}  // namespace
}  // namespace tamsel::store
