/*
 * Drives canonical_media_url and path_has_image_extension through tables of inputs and expected
 * results. The canonical form trims the ends, drops the fragment, lower-cases scheme and host,
 * removes the scheme's own default port and rewrites the query, but leaves the path untouched.
 * What the query loses depends on the path: signature parameters go from a media-like path and
 * stay on a page-like one. Two addresses of the same image can thus meet in one text, while a page
 * keeps its parameters.
 */
#include "tamsel/domain/media_url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace tamsel::domain {
namespace {

struct Row {
    const char* name;
    // A view is enough because the rows point at string literals, which live as long as the
    // program.
    std::string_view url;
    // Null is distinct from an empty string: it expects the function to return no value.
    const char* expected;  // nullptr: no canonical form
};

// Rows come in pairs on either side of a limit. A mixed run of 20 characters makes a path
// media-like, 20 letters alone do not. t needs 10 digits to be dropped, ts needs 9. cb goes with
// six hex letters or a single digit, but stays with five hex letters. The shared-access names sv,
// se and sp go when sig and sv are both present; with sig and sp alone, sig goes and sp stays.
// Moving a limit by one should break one row of its pair.
constexpr Row k_rows[] = {
    {.name = "blanks and fragment go, scheme and host lower-cased, path keeps its case",
     .url = " \t HTTPS://IMG.Example.COM/Photos/A.JPG#frag \u3000",
     .expected = "https://img.example.com/Photos/A.JPG"},
    {.name = "white space outside ASCII goes at both ends",
     .url = "\u00A0\u2028https://img.example/a.jpg\u0085\u202F",
     .expected = "https://img.example/a.jpg"},
    {.name = "a truncated white-space character is not white space",
     .url = "https://img.example/a.jpg\xE3\x80",
     .expected = "https://img.example/a.jpg\xE3\x80"},
    {.name = "default https port goes",
     .url = "https://img.example:443/a.jpg",
     .expected = "https://img.example/a.jpg"},
    {.name = "the http port on https stays",
     .url = "https://img.example:80/a.jpg",
     .expected = "https://img.example:80/a.jpg"},
    {.name = "default http port goes",
     .url = "http://img.example:80/a.jpg",
     .expected = "http://img.example/a.jpg"},
    {.name = "no path gains a slash before the query",
     .url = "https://img.example?b=1&a=2",
     .expected = "https://img.example/?a=2&b=1"},
    {.name = "user information has no form", .url = "https://user:pw@img.example/a.jpg", .expected = nullptr},
    {.name = "no scheme separator", .url = "img.example/a.jpg", .expected = nullptr},
    {.name = "another scheme", .url = "ftp://img.example/a.jpg", .expected = nullptr},
    {.name = "an empty scheme", .url = "://img.example/a.jpg", .expected = nullptr},
    {.name = "an empty authority", .url = "https:///a.jpg", .expected = nullptr},
    {.name = "an authority that is only the default port", .url = "https://:443/a.jpg", .expected = nullptr},
    {.name = "an authority beginning with a colon", .url = "https://:8080/a.jpg", .expected = nullptr},
    {.name = "signed image loses its signature, keeps other parameters",
     .url = "https://bucket.example/p/cat.jpg?X-Amz-Signature=ab&x-amz-credential=c&X-Amz-Date=20240101"
            "&X-Amz-Expires=300&X-Amz-Algorithm=AWS4&X-Amz-SignedHeaders=host&X-Amz-Security-Token=t&format="
            "webp",
     .expected = "https://bucket.example/p/cat.jpg?format=webp"},
    {.name = "the same parameters on a page-like path are kept, only reordered",
     .url = "https://bucket.example/p/cat?X-Amz-Signature=ab&format=webp&X-Amz-Date=20240101",
     .expected = "https://bucket.example/p/cat?X-Amz-Date=20240101&X-Amz-Signature=ab&format=webp"},
    {.name = "a 32-digit hex segment is media-like without an extension",
     .url = "https://cdn.example/0123456789abcdef0123456789ABCDEF?sig=x&a=1",
     .expected = "https://cdn.example/0123456789abcdef0123456789ABCDEF?a=1"},
    {.name = "a 20-character mixed run is media-like",
     .url = "https://cdn.example/v/abc_def-ghi123jklmno?token=x",
     .expected = "https://cdn.example/v/abc_def-ghi123jklmno"},
    {.name = "a 20-character run of letters alone is not",
     .url = "https://cdn.example/v/abcdefghijklmnopqrst?token=x",
     .expected = "https://cdn.example/v/abcdefghijklmnopqrst?token=x"},
    {.name = "15 hex digits are not an id",
     .url = "https://cdn.example/v/0123456789abcde?token=x",
     .expected = "https://cdn.example/v/0123456789abcde?token=x"},
    {.name = "shared-access names go only with sig in signature mode",
     .url = "https://acct.example/c/a.png?sv=2020&se=2024&sp=r&sig=abc&keep=1",
     .expected = "https://acct.example/c/a.png?keep=1"},
    {.name = "without sig, sv se sp stay",
     .url = "https://acct.example/c/a.png?sv=2020&se=2024&sp=r",
     .expected = "https://acct.example/c/a.png?se=2024&sp=r&sv=2020"},
    {.name = "sig alone goes, sv stays without it counting",
     .url = "https://acct.example/c/a.png?sig=abc&sp=r",
     .expected = "https://acct.example/c/a.png?sp=r"},
    {.name = "sig and sv on a page-like path stay",
     .url = "https://acct.example/c/page?sig=abc&sv=1",
     .expected = "https://acct.example/c/page?sig=abc&sv=1"},
    {.name = "t with 10 digits goes",
     .url = "https://i.example/a.gif?t=1700000000",
     .expected = "https://i.example/a.gif"},
    {.name = "t with 9 digits stays",
     .url = "https://i.example/a.gif?t=170000000",
     .expected = "https://i.example/a.gif?t=170000000"},
    {.name = "ts with 9 digits goes",
     .url = "https://i.example/a.gif?ts=170000000",
     .expected = "https://i.example/a.gif"},
    {.name = "ts with 8 digits stays",
     .url = "https://i.example/a.gif?ts=17000000",
     .expected = "https://i.example/a.gif?ts=17000000"},
    {.name = "a timestamp with a letter stays",
     .url = "https://i.example/a.gif?timestamp=17000000000a",
     .expected = "https://i.example/a.gif?timestamp=17000000000a"},
    {.name = "a timestamp name without a value stays",
     .url = "https://i.example/a.gif?exp",
     .expected = "https://i.example/a.gif?exp"},
    {.name = "cb with six hex letters goes",
     .url = "https://i.example/a.webp?cb=abcdef",
     .expected = "https://i.example/a.webp"},
    {.name = "cb with five hex letters stays",
     .url = "https://i.example/a.webp?cb=abcde",
     .expected = "https://i.example/a.webp?cb=abcde"},
    {.name = "cb with a letter after f stays",
     .url = "https://i.example/a.webp?cb=abcdeg",
     .expected = "https://i.example/a.webp?cb=abcdeg"},
    {.name = "cb with an empty value stays",
     .url = "https://i.example/a.webp?cb=",
     .expected = "https://i.example/a.webp?cb="},
    {.name = "cb with one digit goes",
     .url = "https://i.example/a.webp?cb=7",
     .expected = "https://i.example/a.webp"},
    {.name = "cache-buster names compare lower-cased",
     .url = "https://i.example/a.webp?NoCache=123&RND=AbCdEf12",
     .expected = "https://i.example/a.webp"},
    {.name = "a percent in a name keeps the query raw",
     .url = "https://i.example/a.jpg?b=2&&x%20y=1&sig=s",
     .expected = "https://i.example/a.jpg?b=2&&x%20y=1&sig=s"},
    {.name = "a plus in a name keeps the query raw",
     .url = "https://i.example/a.jpg?a+b=1&cb=7",
     .expected = "https://i.example/a.jpg?a+b=1&cb=7"},
    {.name = "a percent only in a value does not",
     .url = "https://i.example/a.jpg?b=%20&a=1&cb=7",
     .expected = "https://i.example/a.jpg?a=1&b=%20"},
    {.name = "order by name then value, empty pieces skipped",
     .url = "https://i.example/a.jpg?b=2&a=1&&a=0",
     .expected = "https://i.example/a.jpg?a=0&a=1&b=2"},
    {.name = "a bare name and an empty value are kept as written, in arrival order",
     .url = "https://i.example/page?k=&k&a",
     .expected = "https://i.example/page?a&k=&k"},
    {.name = "a prefix sorts first, bytes compared unsigned",
     .url = "https://i.example/page?ab=1&a=1&\xC3\xA9=1&Z=1",
     .expected = "https://i.example/page?Z=1&a=1&ab=1&\xC3\xA9=1"},
    {.name = "an emptied query has no question mark",
     .url = "https://i.example/a.png?sig=1&_=2",
     .expected = "https://i.example/a.png"},
    {.name = "an empty query has no question mark",
     .url = "https://i.example/a.png?",
     .expected = "https://i.example/a.png"},
    {.name = "the path is never decoded or cleaned",
     .url = "https://i.example/A/../b%2F/./C.JPG",
     .expected = "https://i.example/A/../b%2F/./C.JPG"},
    {.name = "another port stays",
     .url = "https://I.example:8443/a.jpg",
     .expected = "https://i.example:8443/a.jpg"},
};

// A percent or plus sign in a parameter name switches off the query rewriting as a whole. In
// b=2&&x%20y=1&sig=s the order, the empty piece and even sig survive. The same sign in a value has
// no such effect: b=%20&a=1&cb=7 becomes a=1&b=%20.
TEST(CanonicalMediaUrl, FollowsTheCanonicalRules) {
    for (const Row& row : k_rows) {
        SCOPED_TRACE(row.name);
        const std::optional<std::string> result = canonical_media_url(row.url);
        // No value is expected for user information, a missing or foreign scheme, and an authority
        // without a host, including one that is empty once its default port is gone.
        if (row.expected == nullptr) {
            EXPECT_EQ(result, std::nullopt);
        } else {
            // Ends the test before an empty optional is dereferenced; rows after a failing one are
            // then not run.
            ASSERT_TRUE(result.has_value());
            // Parameters are ordered by name, then value: b=2&a=1&&a=0 becomes a=0&a=1&b=2. A bare
            // k and k= count as equal, so the sort must be stable to keep k=&k in arrival order.
            // Bytes compare as unsigned; with a signed char, a name starting with 0xC3 would sort
            // before Z instead of after ab.
            EXPECT_EQ(*result, row.expected);
        }
    }
}

// The text after the last dot of the last segment is looked up without regard to case.
// /a/b.jpg.php is therefore judged by php, and /a.jpg/b has no extension.
TEST(PathHasImageExtension, LooksAtTheLastSegmentOnly) {
    struct ExtRow {
        const char* name;
        std::string_view path;
        bool expected;
    };
    // The dotfile row fixes that a name may consist of nothing but the extension, while a trailing
    // dot leaves an empty one that does not match.
    constexpr ExtRow rows[] = {
        {"lower-case extension", "/a/b.jpg", true},
        {"upper-case extension", "/a/b.WEBP", true},
        {"every listed extension counts", "/x.jfif", true},
        {"an extension not in the table", "/a/b.html", false},
        {"a dot only in a directory", "/a.jpg/b", false},
        {"a trailing dot", "/a/b.", false},
        {"no dot at all", "/a/jpg", false},
        {"the text after the last dot counts", "/a/b.jpg.php", false},
        {"a dotfile named like an extension", "/.png", true},
    };
    for (const ExtRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(path_has_image_extension(row.path), row.expected);
    }
}

}  // namespace
}  // namespace tamsel::domain
