/*
 * Checks which hosts destination_candidates draws from links, a media URL and free text, and also
 * covers registrable_domain and the extraction fingerprint. Most tests are tables of rows run
 * through one loop, with SCOPED_TRACE naming the row that failed. Expected hosts are compared as
 * ordered lists, so a change in the order of discovery fails as well as a missing or extra host.
 * The helpers build encoded links, so the readable target stays visible in the row.
 */
#include "tamsel/dns-filter/candidates.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

namespace tamsel::dns_filter {
namespace {

// The computed length includes the terminating zero that libsodium writes, so the string is cut at
// that zero afterwards. Otherwise the links built from it would carry a zero byte.
std::string base64url(std::string_view bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(out.find('\0'));
    return out;
}

// Writes the high half of the byte first: ':' is 0x3A and becomes %3A. The cast to unsigned keeps
// a byte above 0x7F from turning into a negative index.
std::string percent_encoded(char c) {
    constexpr std::string_view hex = "0123456789ABCDEF";
    const auto byte = static_cast<unsigned char>(c);
    return {'%', hex[byte >> 4U], hex[byte & 0x0FU]};
}

// Drops kind and nesting but keeps order and repeats, so a host listed twice would show up in the
// comparison.
std::vector<std::string> hosts_of(const std::vector<Candidate>& candidates) {
    std::vector<std::string> hosts;
    for (const Candidate& c : candidates) hosts.push_back(c.host);
    return hosts;
}

// One page with its links, and the hosts expected in the order they are first found.
struct LinkCase {
    const char* name;
    std::string page;
    std::vector<std::string> links;
    std::vector<std::string> hosts;
};

TEST(DestinationCandidates, LinksOfAPage) {
    const std::vector<LinkCase> cases{
        {"own host dropped",
         "https://www.example.com/a",
         {"https://www.example.com/b", "https://other.net/"},
         {"other.net"}},
        {"same registrable domain dropped on an unknown site",
         "https://blog.example.co.uk/",
         {"https://cdn.example.co.uk/x.jpg", "https://example.org/"},
         {"example.org"}},
        {"known site's domains dropped",
         "https://www.reddit.com/r/pics",
         {"https://i.redd.it/a.jpg", "https://preview.redditmedia.com/b", "https://imgur.com/c"},
         {"imgur.com"}},
        {"google under a two-label suffix",
         "https://www.google.co.uk/search?q=x",
         {"https://maps.google.co.uk/", "https://www.google.com.au/", "https://news.example/"},
         {"news.example"}},
        {"google.* refuses a private suffix",
         "https://www.google.com/search?q=x",
         {"https://google.blogspot.com/"},
         {"google.blogspot.com"}},
        {"tumblr *. pattern matches a subdomain only",
         "https://www.tumblr.com/dashboard",
         {"https://64.media.tumblr.com/a.jpg", "https://media.tumblr.com/b", "https://api.tumblr.com/"},
         {"media.tumblr.com"}},
        {"wrapper yields only its destination",
         "https://news.example/",
         {"https://l.facebook.com/l.php?u=https%3A%2F%2Fdest.example%2Fpage&h=AT0"},
         {"dest.example"}},
        {"a1 + base64 under u",
         "https://news.example/",
         {"https://www.bing.com/ck/a?u=a1" + base64url("https://target.example/x") + "&ntb=1"},
         {"www.bing.com", "target.example"}},
        {"bare host with a path under imgurl",
         "https://news.example/",
         {"https://images.example/i?imgurl=cdn.pics.example/a/b.jpg"},
         {"images.example", "cdn.pics.example"}},
        {"bare host under url is no destination",
         "https://news.example/",
         {"https://images.example/i?url=cdn.pics.example/a/b.jpg"},
         {"images.example"}},
        {"bare host ending in png refused",
         "https://news.example/",
         {"https://images.example/i?imgurl=picture.png"},
         {"images.example"}},
        {"same host listed once",
         "https://news.example/",
         {"https://a.example/1", "https://a.example/2", "https://b.example/?url=https://a.example/3"},
         {"a.example", "b.example"}},
        {"relative links resolve against the page",
         "https://news.example/section/",
         {"/local", "//cdn.other.example/x"},
         {"cdn.other.example"}},
        {"path parameter and embedded URL",
         "https://news.example/",
         {"https://out.example/redirect=https%3A%2F%2Fp.example%2F",
          "https://wrap.example/go/https://q.example/z"},
         {"out.example", "p.example", "wrap.example", "q.example"}},
        {"base64 path segment with an extension",
         "https://news.example/",
         {"https://r.example/c/" + base64url("https://seg.example/path") + ".html"},
         {"r.example", "seg.example"}},
        {"non-web schemes and IP hosts give nothing",
         "https://news.example/",
         {"ftp://files.example/", "https://192.0.2.1/x", "javascript:alert(1)", "mailto:a@b.example"},
         {}},
        {"brackets in the query",
         "https://news.example/",
         {"https://shop.example/list?ids[]=1&next=https://more.example/"},
         {"shop.example", "more.example"}},
        {"a link resolved against a page without an authority",
         "https:/.//x/https://inner.example/",
         {"", "?q=1"},
         {"inner.example"}},
        {"an empty query before a fragment",
         "https://news.example/",
         {"https://q.example/?#x", "https://r.example/a?&#y"},
         {"q.example", "r.example"}},
        {"plus signs in a query value",
         "https://news.example/",
         {"https://webcache.googleusercontent.com/search?q=cache:Ab1:plus.example/page+more"},
         {"plus.example"}},
        {"IDN host converted to ASCII",
         "https://news.example/",
         {"https://bücher.example/"},
         {"xn--bcher-kva.example"}},
    };
    for (const LinkCase& row : cases) {
        SCOPED_TRACE(row.name);
        const auto candidates = destination_candidates({.page_url = row.page, .urls = row.links});
        EXPECT_EQ(hosts_of(candidates), row.hosts);
    }
}

// The same host is treated differently by source: as a link it is dropped for being the page's
// own, as the media URL it is kept.
TEST(DestinationCandidates, MediaUrlKeepsThePageHostButNotTheSiteDomains) {
    const std::vector<std::string> links{"https://news.example/article"};
    const std::string_view media = "https://news.example/img.jpg";
    auto own =
        destination_candidates({.page_url = "https://news.example/", .direct_url = media, .urls = links});
    // A single entry shows that the article link on news.example added nothing, and the kind shows
    // that the entry came from the media URL.
    ASSERT_EQ(own.size(), 1U);
    EXPECT_EQ(own[0], (Candidate{.host = "news.example", .nested = false, .kind = CandidateKind::Media}));

    // The page is on reddit.com and the media on redd.it, so comparing registrable domains would
    // not match them. The result is empty because the reddit row lists both.
    const std::string_view reddit_media = "https://i.redd.it/abc.jpg";
    EXPECT_TRUE(
        destination_candidates({.page_url = "https://old.reddit.com/", .direct_url = reddit_media}).empty());
}

// dest.example occurs twice, first as the target inside the go.example link and again as a bare
// name in the text. It is expected once, with the kind and nesting of the link, so links are
// handled before texts and later findings do not overwrite earlier ones.
TEST(DestinationCandidates, KindAndNestingOfTheFirstFinding) {
    const std::vector<std::string> links{"https://go.example/?target=https://dest.example/"};
    const std::vector<std::string> texts{"see dest.example and https://third.example/x"};
    const auto candidates =
        destination_candidates({.page_url = "https://news.example/", .urls = links, .texts = texts});
    const std::vector<Candidate> expected{
        {.host = "go.example", .nested = false, .kind = CandidateKind::Link},
        {.host = "dest.example", .nested = true, .kind = CandidateKind::Link},
        {.host = "third.example", .nested = false, .kind = CandidateKind::FreeText},
    };
    EXPECT_EQ(candidates, expected);
}

TEST(DestinationCandidates, FreeTextTokens) {
    struct Row {
        const char* name;
        std::string text;
        std::vector<std::string> hosts;
    };
    const std::vector<Row> rows{
        {"escaped JSON", R"({"u":"https:\/\/json.example\/a?x=1\u0026y=2"})", {"json.example"}},
        {"punctuation trimmed",
         "Visit (shop.example)! Or shop2.example...",
         {"shop.example", "shop2.example"}},
        {"separators",
         "a.example|b.example\xC2\xB7"
         "c.example\xE2\x80\xBA"
         "d.example",
         {"a.example", "b.example", "c.example", "d.example"}},
        {"file names are no hosts", "photo.jpg index.html notes.md", {}},
        {"image file names of every image extension are no hosts", "photo.jfif scan.heif", {}},
        {"words without a dot", "hello world", {}},
        {"protocol-relative", "//cdn.example/x", {"cdn.example"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<std::string> texts{row.text};
        // The page host page.example appears in none of the texts, so an empty result comes from
        // the token rules and not from dropping the page's own host.
        EXPECT_EQ(hosts_of(destination_candidates({.page_url = "https://page.example/", .texts = texts})),
                  row.hosts);
    }
}

TEST(DestinationCandidates, Limits) {
    std::vector<std::string> links;
    // All 80 hosts differ, so the shorter result comes from the cap and not from merging repeats.
    // The number has to stay above k_max_candidates for the check to mean anything.
    for (int i = 0; i < 80; ++i) links.push_back("https://h" + std::to_string(i) + ".example/");
    EXPECT_EQ(destination_candidates({.urls = links}).size(), k_max_candidates);

    // The host ends 3 bytes before the limit and the whole text runs 6 bytes past it. Cutting the
    // text at the limit would still find overlong.example, so the empty result shows that a text
    // over the limit is skipped entirely.
    const std::vector<std::string> long_text{std::string(k_max_text_bytes - 20, ' ') +
                                             " overlong.example and more"};
    EXPECT_TRUE(destination_candidates({.texts = long_text}).empty());

    // Each level wraps the previous one; the innermost is at depth 5 and is not followed.
    std::string url = "https://d5.example/";
    // Builds from the inside out: d5 is wrapped by d4 first and d0 ends up outermost.
    for (int level = 4; level >= 0; --level) {
        std::string escaped;
        for (const char c : url) {
            // '%' is escaped along with the delimiters, so every wrapping adds one layer: ':'
            // becomes %3A, then %253A. Decoding a value once therefore reveals just the next URL,
            // not all of them together.
            if (c == ':' || c == '/' || c == '?' || c == '=' || c == '%' || c == '&') {
                escaped += percent_encoded(c);
            } else {
                escaped += c;
            }
        }
        url = "https://d" + std::to_string(level) + ".example/?url=" + escaped;
    }
    const std::vector<std::string> nested{url};
    // Five hosts, d0 to d4, with d5.example absent.
    EXPECT_EQ(
        hosts_of(destination_candidates({.urls = nested})),
        (std::vector<std::string>{"d0.example", "d1.example", "d2.example", "d3.example", "d4.example"}));
}

TEST(RegistrableDomain, PublicSuffixSections) {
    struct Row {
        const char* host;
        const char* expected;
    };
    // Suffixes of the private section count here, so a.b.foo.blogspot.com gives foo.blogspot.com.
    // A host that is itself a suffix, or has a single label, comes back unchanged, as co.uk and
    // localhost do. An unlisted ending falls back to its last label: a.b.example gives b.example.
    // A trailing dot is kept in the result.
    constexpr Row rows[] = {
        {"www.example.co.uk", "example.co.uk"},
        {"example.co.uk", "example.co.uk"},
        {"co.uk", "co.uk"},
        {"a.b.foo.blogspot.com", "foo.blogspot.com"},
        {"blogspot.com", "blogspot.com"},
        {"www.example.com.", "example.com."},
        {"a.b.example", "b.example"},
        {"localhost", "localhost"},
        {"xn--bcher-kva.de", "xn--bcher-kva.de"},
        {"m.news.xn--p1ai", "news.xn--p1ai"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.host);
        EXPECT_EQ(registrable_domain(row.host), row.expected);
    }
}

// Compares rendered text, so reordering the first sites or altering the wrapper domains breaks it.
// A site added between x and baidu passes unnoticed, because the middle of the list is not
// checked.
TEST(ExtractionFingerprint, NamesEveryTable) {
    const std::string fingerprint = extraction_fingerprint();
    EXPECT_TRUE(fingerprint.starts_with(
        "extraction=1;sites=[Site { id: \"reddit\", pages: [\"reddit.com\", \"redd.it\"], domains: "
        "[\"reddit.com\", "
        "\"redd.it\", \"redditmedia.com\", \"redditstatic.com\"], hosts: [] }, Site { id: \"x\""))
        << fingerprint;
    // The closing bracket right after baidu makes it the last site, and the text that follows
    // fixes the first wrapper host.
    EXPECT_NE(fingerprint.find(
                  "Site { id: \"baidu\", pages: [\"baidu.com\"], domains: [\"baidu.com\"], hosts: [] }];"
                  "wrapper_hosts=[\"t.umblr.com\", "),
              std::string::npos);
    // Matches the complete domain list up to the end of the string, so nothing may be appended
    // after it.
    EXPECT_TRUE(fingerprint.ends_with(
        ";wrapper_domains=[\"googleadservices.com\", \"translate.goog\", \"ampproject.org\"]"));
}

}  // namespace
}  // namespace tamsel::dns_filter
