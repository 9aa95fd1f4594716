/*
 * Runs the page and media normalizers over a table of URLs and compares each result with the
 * expected text, or with nullopt where the input has no normal form. The page form tidies the
 * address: host case, default port, tracking keys and query order. The media form also removes
 * size hints, so that variants of one picture can share one text. Two further tests compare the
 * media normalizer with canonical_media_url on an address with user information, and call the
 * query-key filter alone with a key, a form and a host. No test sets up state for another, so rows
 * can be added or moved freely.
 */
#include "tamsel/domain/subject_url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "tamsel/domain/media_url.hpp"

namespace tamsel::domain {
namespace {

// One input with its expected result in both forms. The table names its fields, so its
// initializers must keep the order declared here: name, url, page, media. A page or media left out
// of a row would be a null pointer, which the test reads as "no normal form".
struct Row {
    const char* name;
    std::string_view url;
    const char* page;   // nullptr: no normal form
    // Differs from page only where a media rule applies: `photo-640x480.jpg` stays as it is in
    // page and becomes `photo.jpg` in media.
    const char* media;  // nullptr: no normal form
};

// General rules come first, then rules bound to certain hosts, then the size suffix. Many rows sit
// just beside a limit. On the image-sharing host `abcdefgm` is seven characters plus the size
// letter `m`, so the media form is `abcdefg`; `abcdefm` (seven), `abcdefghm` (nine) and `abcdefgq`
// (no size letter) stay whole. Query keys sort with capitals before small letters, as in `Format`,
// `id`, `width`, and repeated keys are kept: `k=&j&k` gives `j&k&k`.
constexpr Row k_rows[] = {
    {.name = "tracking keys go in both forms, the rest is ordered by key",
     .url = "https://news.example/story?z=1&utm_source=x&UTM_Medium=y&fbclid=abc&a=2",
     .page = "https://news.example/story?a=2&z=1",
     .media = "https://news.example/story?a=2&z=1"},
    {.name = "every listed tracking key goes",
     .url = "https://n.example/?gclid=1&MSCLKID=2&ref_src=3&gbraid=4&k=5",
     .page = "https://n.example/?k=5",
     .media = "https://n.example/?k=5"},
    {.name = "size keys go only in the media form",
     .url = "https://cdn.example/p/a.jpg?width=300&Format=webp&id=9",
     .page = "https://cdn.example/p/a.jpg?Format=webp&id=9&width=300",
     .media = "https://cdn.example/p/a.jpg?id=9"},
    {.name = "user information is dropped up to the last at",
     .url = "https://u:p@x@Img.Example/a.jpg",
     .page = "https://img.example/a.jpg",
     .media = "https://img.example/a.jpg"},
    {.name = "only user information leaves no host",
     .url = "https://user@/a.jpg",
     .page = nullptr,
     .media = nullptr},
    {.name = "a bare key and an empty value are both the bare key",
     .url = "https://n.example/p?k=&j&k",
     .page = "https://n.example/p?j&k&k",
     .media = "https://n.example/p?j&k&k"},
    {.name = "an emptied query has no question mark",
     .url = "https://n.example/p?utm_x=1&&",
     .page = "https://n.example/p",
     .media = "https://n.example/p"},
    {.name = "default port goes, another port stays and host rules still match",
     .url = "https://i.imgur.com:443/abcdefgm.jpg",
     .page = "https://i.imgur.com/abcdefgm.jpg",
     .media = "https://i.imgur.com/abcdefg.jpg"},
    {.name = "host rules match the host without its port",
     .url = "https://i.imgur.com:8443/abcdefgm.jpg",
     .page = "https://i.imgur.com:8443/abcdefgm.jpg",
     .media = "https://i.imgur.com:8443/abcdefg.jpg"},
    {.name = "no scheme separator", .url = "news.example/a", .page = nullptr, .media = nullptr},
    {.name = "another scheme", .url = "data://x/a", .page = nullptr, .media = nullptr},
    {.name = "an authority beginning with a colon", .url = "http://:81/a", .page = nullptr, .media = nullptr},
    {.name = "an authority that is only the default port",
     .url = "http://:80/a",
     .page = nullptr,
     .media = nullptr},
    {.name = "an empty authority", .url = "https:///a.jpg", .page = nullptr, .media = nullptr},
    // Social network image host.
    {.name = "a size word after the last colon goes",
     .url = "https://pbs.twimg.com/media/AbC.jpg:large?name=small&x=1",
     .page = "https://pbs.twimg.com/media/AbC.jpg:large?name=small&x=1",
     .media = "https://pbs.twimg.com/media/AbC.jpg?x=1"},
    {.name = "a colon last changes nothing",
     .url = "https://pbs.twimg.com/media/AbC.jpg:",
     .page = "https://pbs.twimg.com/media/AbC.jpg:",
     .media = "https://pbs.twimg.com/media/AbC.jpg:"},
    {.name = "name is dropped only on the social host",
     .url = "https://other.example/a.jpg?name=small",
     .page = "https://other.example/a.jpg?name=small",
     .media = "https://other.example/a.jpg?name=small"},
    // Blog network media hosts.
    {.name = "size segments become s and the width suffix goes",
     .url = "https://64.media.tumblr.com/abc/s640x960/tumblr_p0abc_1280.jpg",
     .page = "https://64.media.tumblr.com/abc/s640x960/tumblr_p0abc_1280.jpg",
     .media = "https://64.media.tumblr.com/abc/s/tumblr_p0abc.jpg"},
    {.name = "five digits change nothing",
     .url = "https://64.media.tumblr.com/tumblr_p0abc_12800.jpg",
     .page = "https://64.media.tumblr.com/tumblr_p0abc_12800.jpg",
     .media = "https://64.media.tumblr.com/tumblr_p0abc_12800.jpg"},
    {.name = "the underscore must lie after the prefix",
     .url = "https://64.media.tumblr.com/tumblr_12.jpg",
     .page = "https://64.media.tumblr.com/tumblr_12.jpg",
     .media = "https://64.media.tumblr.com/tumblr_12.jpg"},
    {.name = "the bare suffix is not a host of the suffix",
     .url = "https://media.tumblr.com/s640x960/a.jpg",
     .page = "https://media.tumblr.com/s640x960/a.jpg",
     .media = "https://media.tumblr.com/s640x960/a.jpg"},
    // Encyclopedia media host.
    {.name = "a thumbnail maps to its file",
     .url = "https://upload.wikimedia.org/wikipedia/commons/thumb/a/ab/Cat.jpg/220px-Cat.jpg",
     .page = "https://upload.wikimedia.org/wikipedia/commons/thumb/a/ab/Cat.jpg/220px-Cat.jpg",
     .media = "https://upload.wikimedia.org/wikipedia/commons/a/ab/Cat.jpg"},
    {.name = "a thumbnail of a converted file stays",
     .url = "https://upload.wikimedia.org/wikipedia/commons/thumb/a/ab/Map.svg/220px-Map.svg.png",
     .page = "https://upload.wikimedia.org/wikipedia/commons/thumb/a/ab/Map.svg/220px-Map.svg.png",
     .media = "https://upload.wikimedia.org/wikipedia/commons/thumb/a/ab/Map.svg/220px-Map.svg.png"},
    {.name = "one segment between thumb and the last is too few",
     .url = "https://upload.wikimedia.org/thumb/Cat.jpg/220px-Cat.jpg",
     .page = "https://upload.wikimedia.org/thumb/Cat.jpg/220px-Cat.jpg",
     .media = "https://upload.wikimedia.org/thumb/Cat.jpg/220px-Cat.jpg"},
    // User-content hosts.
    {.name = "the size tail after the last equals sign goes",
     .url = "https://lh3.googleusercontent.com/a/AbC=s96-c",
     .page = "https://lh3.googleusercontent.com/a/AbC=s96-c",
     .media = "https://lh3.googleusercontent.com/a/AbC"},
    // Image-sharing host.
    {.name = "a 7-character name stays",
     .url = "https://i.imgur.com/abcdefm.png",
     .page = "https://i.imgur.com/abcdefm.png",
     .media = "https://i.imgur.com/abcdefm.png"},
    {.name = "a 9-character name stays",
     .url = "https://i.imgur.com/abcdefghm.png",
     .page = "https://i.imgur.com/abcdefghm.png",
     .media = "https://i.imgur.com/abcdefghm.png"},
    {.name = "an eighth letter that is no size stays",
     .url = "https://i.imgur.com/abcdefgq.png",
     .page = "https://i.imgur.com/abcdefgq.png",
     .media = "https://i.imgur.com/abcdefgq.png"},
    // Forum image hosts.
    {.name = "forum keys go on the forum hosts",
     .url = "https://preview.redd.it/abc.jpg?width=640&s=deadbeef&v=2&blur=40&id=1",
     .page = "https://preview.redd.it/abc.jpg?blur=40&id=1&s=deadbeef&v=2&width=640",
     .media = "https://preview.redd.it/abc.jpg?id=1"},
    {.name = "forum keys stay elsewhere",
     .url = "https://other.example/abc.jpg?s=1&frame=2",
     .page = "https://other.example/abc.jpg?frame=2&s=1",
     .media = "https://other.example/abc.jpg?frame=2&s=1"},
    // Size suffix, every host.
    {.name = "a width-by-height suffix goes",
     .url = "https://blog.example/uploads/photo-640x480.jpg",
     .page = "https://blog.example/uploads/photo-640x480.jpg",
     .media = "https://blog.example/uploads/photo.jpg"},
    {.name = "a name that starts with the suffix stays",
     .url = "https://blog.example/-640x480.jpg",
     .page = "https://blog.example/-640x480.jpg",
     .media = "https://blog.example/-640x480.jpg"},
    {.name = "digits without x stay",
     .url = "https://blog.example/photo-640.jpg",
     .page = "https://blog.example/photo-640.jpg",
     .media = "https://blog.example/photo-640.jpg"},
    {.name = "only the last dash counts",
     .url = "https://blog.example/photo-640x480-b.jpg",
     .page = "https://blog.example/photo-640x480-b.jpg",
     .media = "https://blog.example/photo-640x480-b.jpg"},
    {.name = "a suffix without extension",
     .url = "https://blog.example/photo-1x2",
     .page = "https://blog.example/photo-1x2",
     .media = "https://blog.example/photo"},
};

// Checking both forms of the same URL also shows that size rules stay out of the page form: the
// thumbnail row expects its page address unchanged, while the media address loses `thumb` and the
// last segment.
TEST(NormalizeSubjectUrl, FollowsThePageAndMediaRules) {
    for (const Row& row : k_rows) {
        // Puts the row's name into failure messages; without it, failures of different rows would
        // point to the same line of the lambda.
        SCOPED_TRACE(row.name);
        // ASSERT_TRUE returns from the function it stands in, which must therefore return void.
        // Here that is the lambda, so a missing page result ends only this one check, and the
        // media form and later rows are still tested.
        const auto check = [](const std::optional<std::string>& result, const char* expected) {
            // The null case must be split off first, because comparing a std::string with a null
            // `const char*` is undefined.
            if (expected == nullptr) {
                EXPECT_EQ(result, std::nullopt);
            } else {
                // Guards the dereference on the next line, since reading an empty optional is
                // undefined.
                ASSERT_TRUE(result.has_value());
                EXPECT_EQ(*result, expected);
            }
        };
        check(normalize_page_url(row.url), row.page);
        check(normalize_media_url(row.url), row.media);
        // The general entry point called with SubjectForm::Media must agree with
        // normalize_media_url on each row, also where both give nullopt. The row's own text is not
        // used here, so this means something only together with the check above it.
        EXPECT_EQ(normalize_subject_url(row.url, SubjectForm::Media), normalize_media_url(row.url));
    }
}

// Pins down how two media functions differ on an address with user information:
// normalize_media_url drops `someone@` and gives a result, while canonical_media_url gives none.
// One cannot stand in for the other in a caller.
TEST(NormalizeSubjectUrl, KeepsUserInformationTheCanonicalFormRefuses) {
    constexpr std::string_view url = "https://someone@img.example/a.jpg";
    EXPECT_EQ(normalize_media_url(url), "https://img.example/a.jpg");
    EXPECT_EQ(canonical_media_url(url), std::nullopt);
}

// Asks the filter about one key at a time, with no URL around it. Both form and host matter:
// `frame` is dropped in the media form on a forum host but kept in the page form on one, and
// `name` is dropped on the social host but kept on a forum host.
TEST(KeepSubjectQueryKey, DropsByFormAndHost) {
    struct KeyRow {
        const char* name;
        // The key alone, without `=` or a value. Capitals do not matter for the listed keys:
        // `TTCLID` and `DPR` are expected to be dropped as written.
        std::string_view key;
        SubjectForm form;
        std::string_view host;
        // True when the key stays in the query, false when it is dropped.
        bool kept;
    };
    // `Utm_Campaign` falls under the `utm_` prefix, while `utm` lacks the underscore and stays.
    // The last key begins with `format`, which is a size key in the media form, yet it is kept:
    // the whole key has to be compared, as shortening it first could turn it into a match.
    constexpr KeyRow rows[] = {
        {"utm prefix in any case", "Utm_Campaign", SubjectForm::Page, "a.example", false},
        {"utm alone is no prefix match", "utm", SubjectForm::Page, "a.example", true},
        {"tracking key", "TTCLID", SubjectForm::Page, "a.example", false},
        {"size key kept in the page form", "w", SubjectForm::Page, "a.example", true},
        {"size key dropped in the media form", "DPR", SubjectForm::Media, "a.example", false},
        {"forum key on a forum host", "frame", SubjectForm::Media, "external-preview.redd.it", false},
        {"forum key in the page form", "frame", SubjectForm::Page, "i.redd.it", true},
        {"social key on the social host", "Name", SubjectForm::Media, "pbs.twimg.com", false},
        {"social key on a forum host", "name", SubjectForm::Media, "i.redd.it", true},
        {"a long key is compared, not cut", "format-of-the-picture-that-was-asked-for", SubjectForm::Media,
         "a.example", true},
    };
    for (const KeyRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(keep_subject_query_key(row.key, row.form, row.host), row.kept);
    }
}

}  // namespace
}  // namespace tamsel::domain
