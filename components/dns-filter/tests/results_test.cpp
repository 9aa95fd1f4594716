/*
 * Checks how links are reduced to the hosts they really lead to. unwrap_result_link recognises a
 * few wrapper forms by URL shape, and result_page_hosts applies link handling to one search
 * result, drawing on its hrefs and its displayed URLs. Both report more than success or failure: a
 * recognised wrapper without a destination differs from an ordinary link, and a result records
 * where its hosts came from.
 */
#include "tamsel/dns-filter/results.hpp"

#include <gtest/gtest.h>

#include "tamsel/dns-filter/candidates.hpp"

namespace tamsel::dns_filter {
namespace {

using Links = std::vector<std::string>;

TEST(UnwrapResultLink, RecognisedForms) {
    struct Row {
        const char* name;
        const char* url;
        // No value means the URL is not a known wrapper; an empty list means it is one but yields
        // no usable destination. Callers must keep the two apart.
        std::optional<Links> expected;
    };
    // In a translation host a single dash stands for a dot and a doubled dash for a real dash:
    // a--b-c gives a-b.c, while a---b leaves a label with a dash at its edge and is refused. AMP
    // and translation links keep only the host, and an s segment in the AMP path selects https.
    // The web cache value loses its cache: prefix and optional id, then is cut at the decoded
    // space, so site.example/page%20more ends at /page.
    const std::vector<Row> rows{
        {"translation proxy", "https://a-b-c.translate.goog/page?_x_tr_sl=auto", Links{"https://a.b.c/"}},
        {"translation proxy with a doubled dash", "https://a--b-c.translate.goog/", Links{"https://a-b.c/"}},
        {"translation proxy that names no host", "https://nodots.translate.goog/", Links{}},
        {"translation proxy with a bad label", "https://a---b.translate.goog/", Links{}},
        {"translation proxy with a dotted first part is no form", "https://a.b.translate.goog/",
         std::nullopt},
        {"tumblr redirector", "https://t.umblr.com/redirect?z=https%3A%2F%2Fshop.example%2Fx&t=abc",
         Links{"https://shop.example/x"}},
        {"tumblr redirector keeps only web values",
         "https://t.umblr.com/redirect?z=ftp%3A%2F%2Fa.example&z=%20http://b.example/",
         Links{"http://b.example/"}},
        {"tumblr redirector without z", "https://t.umblr.com/redirect?t=abc", Links{}},
        {"tumblr redirector on another path", "https://t.umblr.com/other?z=https://a.example/", Links{}},
        {"AMP https", "https://cdn.ampproject.org/c/s/news.example/2024/story.amp.html",
         Links{"https://news.example/"}},
        {"AMP http", "https://cdn.ampproject.org/v/news.example/story", Links{"http://news.example/"}},
        {"AMP cache subdomain", "https://news-example-com.cdn.ampproject.org/x",
         Links{"https://news.example.com/"}},
        {"AMP without a form", "https://cdn.ampproject.org/other/path", Links{}},
        {"web cache", "https://webcache.googleusercontent.com/search?q=cache:AbC_12:site.example/page%20more",
         Links{"https://site.example/page"}},
        {"web cache with a dotted prefix",
         "https://webcache.googleusercontent.com/search?q=cache:site.example/p",
         Links{"https://site.example/p"}},
        {"web cache without q", "https://webcache.googleusercontent.com/search?hl=en", Links{}},
        {"other links", "https://www.google.com/url?q=https://a.example/", std::nullopt},
        {"not a URL", "not a url", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(unwrap_result_link(row.url), row.expected);
    }
}

TEST(UnwrapResultLink, IsTheOnlyNestingOfAWrapper) {
    // The redirector's own "u"-like parameters are not followed once the form is recognised.
    const std::vector<std::string> links{"https://t.umblr.com/redirect?url=https://other.example/"};
    // An empty result shows that neither other.example nor the redirector's own host is offered as
    // a destination.
    EXPECT_TRUE(destination_candidates({.page_url = "https://news.example/", .urls = links}).empty());
}

protocol::LinkCheckEntry entry(Links hrefs, Links display = {}) {
    return {.id = "e1", .hrefs = std::move(hrefs), .display_urls = std::move(display)};
}

TEST(ResultPageHosts, SearchResultLinks) {
    struct Row {
        const char* name;
        const char* page;
        protocol::LinkCheckEntry entry;
        ResultPageHosts expected;
    };
    // Hrefs may be relative to the page or lack a scheme, and the destination may sit in a query
    // parameter or, for Yahoo, in an RU= path segment. A link to further result pages is skipped
    // silently and the display URL is used, whereas another same-site link without a destination
    // sets unresolved_wrapper. Display text is lowercased and loses its port and anything after
    // the host. The page's own site sets self_reference and is not listed as a host.
    const std::vector<Row> rows{
        {"google redirect link",
         "https://www.google.com/search?q=cats",
         entry({"/url?sa=t&url=https://cats.example/a&ved=0"}),
         {.hosts = {"cats.example"}, .origin = ResultHostOrigin::Hrefs}},
        {"direct result",
         "https://www.bing.com/search?q=x",
         entry({"https://result.example/"}),
         {.hosts = {"result.example"}, .origin = ResultHostOrigin::Hrefs}},
        {"duckduckgo uddg",
         "https://duckduckgo.com/?q=x",
         entry({"//duckduckgo.com/l/?uddg=https%3A%2F%2Fddg.example%2F&rut=abc"}),
         {.hosts = {"ddg.example"}, .origin = ResultHostOrigin::Hrefs}},
        {"yahoo redirector",
         "https://search.yahoo.com/search?p=x",
         entry({"https://r.search.yahoo.com/_ylt=A/RV=2/RE=1/RO=10/RU=https%3a%2f%2fyahoo-result.example%2f/"
                "RK=2/RS=x-"}),
         {.hosts = {"yahoo-result.example"}, .origin = ResultHostOrigin::Hrefs}},
        {"further result pages ignored",
         "https://www.google.com/search?q=cats",
         entry({"/search?q=cats&start=10"}, {"other.org"}),
         {.hosts = {"other.org"}, .origin = ResultHostOrigin::DisplayUrls}},
        {"same-site link without a destination",
         "https://www.google.com/search?q=cats",
         entry({"/preferences"}),
         {.origin = ResultHostOrigin::None, .unresolved_wrapper = true}},
        {"display URL forms",
         "https://www.bing.com/search?q=x",
         entry({}, {"HTTPS://Shop.Example.com › products", "blog.example.org:8080/x", "bing.com/images"}),
         {.hosts = {"shop.example.com", "blog.example.org"},
          .self_reference = true,
          .origin = ResultHostOrigin::DisplayUrls}},
        {"display URLs that name no host",
         "https://www.bing.com/search?q=x",
         entry({}, {"example..com", "trailing.example.", "unlisted.invalidtld", "word", "a.example:x"}),
         {.origin = ResultHostOrigin::None}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(result_page_hosts(row.page, row.entry), row.expected);
    }
}

TEST(ResultPageHosts, AtMostSixteenHosts) {
    Links hrefs;
    // All 30 hosts differ, so removing duplicates cannot bring the count down and only the cap
    // can.
    for (int i = 0; i < 30; ++i) hrefs.push_back("https://r" + std::to_string(i) + ".example/");
    EXPECT_EQ(result_page_hosts("https://www.google.com/search?q=x", entry(hrefs)).hosts.size(),
              k_max_result_hosts);
}

}  // namespace
}  // namespace tamsel::dns_filter
