/*
 * Checks host names in both directions between Unicode and ASCII, link parsing with and without a
 * base, and the decoding of path and query parts.
 */
#include "tamsel/domain/url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tamsel::domain {
namespace {

TEST(Idna, HostsGoIntoAsciiAndTheirLabelsComeBackForDisplay) {
    EXPECT_EQ(ascii_host("Shop.Example.COM"), "shop.example.com");
    EXPECT_EQ(ascii_host("B\u00fccher.example"), "xn--bcher-kva.example");
    // Nontransitional first: the sharp s stays a letter of its own.
    EXPECT_EQ(idna_to_ascii("fa\u00df.de"), "xn--fa-hia.de");
    // The explicit length of 11 keeps the NUL inside the string; without it the string would end
    // there and hold just `a`.
    EXPECT_EQ(idna_to_ascii(std::string("a\0b.example", 11)), std::nullopt);

    EXPECT_EQ(unicode_host_labels("www.xn--bcher-kva.example"), "www.b\u00fccher.example");
    EXPECT_EQ(unicode_host_labels(*ascii_host("\u4e2d\u6587.example")), "\u4e2d\u6587.example");
    // A label that cannot be decoded comes back as written.
    EXPECT_EQ(unicode_host_labels("xn--abc-.example"), "xn--abc-.example");
    // The prefix counts only in small letters here.
    EXPECT_EQ(unicode_host_labels("XN--bcher-kva.example"), "XN--bcher-kva.example");
    // Nothing follows the prefix, so the label decodes to nothing and the dot remains.
    EXPECT_EQ(unicode_host_labels("xn--.example"), ".example");
}

TEST(ParseLink, ReadsLinksAsABrowserWouldSendThem) {
    auto odd = parse_link("https://Sh\u00f6p.example/a b?q=\u00e9#x#y", std::nullopt);
    ASSERT_TRUE(odd.has_value());
    EXPECT_EQ(domain_host(*odd), "xn--shp-tna.example");
    EXPECT_EQ(path_segments(*odd), (std::vector<std::string>{"a b"}));
    const auto params = query_params(*odd);
    ASSERT_EQ(params.size(), 1u);
    EXPECT_EQ(params[0].key, "q");
    EXPECT_EQ(params[0].value, "\u00e9");

    auto protocol_relative = parse_link("//cdn.example/x", std::nullopt);
    ASSERT_TRUE(protocol_relative.has_value());
    EXPECT_EQ(protocol_relative->scheme(), "https");

    auto base = parse_link("https://page.example/dir/", std::nullopt);
    ASSERT_TRUE(base.has_value());
    auto relative = parse_link("../up?a=1+2&b", *base);
    ASSERT_TRUE(relative.has_value());
    // The buffer keeps `+` as sent; query_params turns it into a space.
    EXPECT_EQ(relative->buffer(), "https://page.example/up?a=1+2&b");
    const auto relative_params = query_params(*relative);
    ASSERT_EQ(relative_params.size(), 2u);
    EXPECT_EQ(relative_params[0].value, "1 2");
    // `b` has no `=`, so has_value is false.
    EXPECT_FALSE(relative_params[1].has_value);
    // A relative link has no meaning without a base.
    EXPECT_EQ(parse_link("../up", std::nullopt), std::nullopt);

    // `%41` is `A`; `%zz` is not hexadecimal and `%4` is cut short, so both stay.
    EXPECT_EQ(percent_decode("%41%zz%4"), "A%zz%4");
}

}  // namespace
}  // namespace tamsel::domain
