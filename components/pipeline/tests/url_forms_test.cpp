#include "tamsel/pipeline/url_forms.hpp"

#include <gtest/gtest.h>

namespace tamsel::pipeline {
namespace {

// The store reaches the rules only through its port; two spellings of one picture must key the
// same safe-mark link and the same block subject.
TEST(UrlForms, GivesTheStoreThePipelineRules) {
    const UrlForms forms;
    const store::SubjectUrlForms& port = forms;
    constexpr std::string_view first = "https://CDN.example:443/p/cat.jpg?X-Amz-Signature=1&b=2&a=1#x";
    constexpr std::string_view second = "https://cdn.example/p/cat.jpg?a=1&b=2&X-Amz-Signature=9";
    EXPECT_EQ(port.canonical_media_url(first), "https://cdn.example/p/cat.jpg?a=1&b=2");
    EXPECT_EQ(store::media_url_digest(port, first), store::media_url_digest(port, second));
    EXPECT_EQ(store::media_url_digest(port, first),
              domain::sha256_of(std::string_view("https://cdn.example/p/cat.jpg?a=1&b=2")));
    EXPECT_EQ(store::media_url_digest(port, "https://u@cdn.example/p/cat.jpg"), std::nullopt);

    EXPECT_EQ(port.normalize_media_url("https://i.imgur.com/abcdefgm.jpg?w=5"),
              "https://i.imgur.com/abcdefg.jpg");
    EXPECT_EQ(port.normalize_page_url("https://i.imgur.com/abcdefgm.jpg?w=5"),
              "https://i.imgur.com/abcdefgm.jpg?w=5");
}

}  // namespace
}  // namespace tamsel::pipeline
