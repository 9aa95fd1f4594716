/*
 * Runs parse_hostname over a table of names and refusals, then checks error kinds and the overload
 * that takes ownership of its string. The rows also fix the order of the checks: one trailing dot
 * is dropped and the length measured, IP literals are turned away, and then labels are judged from
 * left to right. Since a name can break several rules at once, changing that order changes which
 * error a caller sees.
 */
#include "tamsel/domain/hostname.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tamsel::domain {
namespace {

struct HostCase {
    const char* name;
    std::string input;
    // The error text quotes the offending label in lower case, as the rows with My_Host and
    // my_host show.
    std::string expected;  // the hostname, or the error text
    bool ok;
};

// For 253 bytes the labels are 63, 63, 63 and 61 long, which with three dots makes 253; for 254
// the last label has 62. A size that is a multiple of 64 would end in a dot, because the dot is
// added before the remaining length is taken.
std::string labels_of(std::size_t bytes) {
    // "aaa...a.aaa...a" style names of exactly `bytes` bytes, labels of 63 bytes.
    std::string out;
    while (out.size() < bytes) {
        if (!out.empty()) out.push_back('.');
        const std::size_t left = bytes - out.size();
        out.append(std::min<std::size_t>(63, left), 'a');
    }
    return out;
}

TEST(Hostname, AcceptsAndRefusesByTheRules) {
    const std::string n253 = labels_of(253);
    const std::string n254 = labels_of(254);
    ASSERT_EQ(n253.size(), 253U);
    ASSERT_EQ(n254.size(), 254U);
    const std::string label63(63, 'b');
    const std::string label64(64, 'b');
    const HostCase cases[] = {
        {"lowercased without dot", "WWW.Example.COM.", "www.example.com", true},
        {"two one-letter labels", "a.b", "a.b", true},
        {"digits and hyphens", "x-1.9z", "x-1.9z", true},
        {"253 bytes plus trailing dot", n253 + ".", n253, true},
        {"253 bytes", n253, n253, true},
        {"254 bytes", n254, "hostname length must be 1..=253 bytes", false},
        {"empty", "", "hostname length must be 1..=253 bytes", false},
        {"single dot", ".", "hostname length must be 1..=253 bytes", false},
        {"two trailing dots", "example.com..", "invalid label ``", false},
        {"leading dot", ".example.com", "invalid label ``", false},
        {"single label", "localhost", "hostname must have at least two labels", false},
        {"single label with dot", "localhost.", "hostname must have at least two labels", false},
        {"ipv4", "192.168.0.1", "IP address literals are not hostnames", false},
        {"ipv4 leading zero is a name", "192.168.01.1", "192.168.01.1", true},
        {"three digit groups", "10.0.0", "10.0.0", true},
        {"ipv4 part above 255", "256.1.1.1", "256.1.1.1", true},
        {"ipv6 loopback", "::1", "IP address literals are not hostnames", false},
        {"ipv6 full", "2001:DB8:0:0:0:0:0:1", "IP address literals are not hostnames", false},
        {"ipv6 with ipv4 tail", "::ffff:10.0.0.1", "IP address literals are not hostnames", false},
        {"ipv6 unspecified", "::", "IP address literals are not hostnames", false},
        {"ipv6 trailing compression", "1:2:3:4:5:6:7::", "IP address literals are not hostnames", false},
        {"ipv6 too many groups", "1:2:3:4:5:6:7:8:9", "invalid character in label `1:2:3:4:5:6:7:8:9`",
         false},
        {"ipv6 two compressions", "1::2::3", "invalid character in label `1::2::3`", false},
        {"ipv6 longest text form", "0000:0000:0000:0000:0000:ffff:255.255.255.255",
         "IP address literals are not hostnames", false},
        {"ipv6 five-digit group", "1::12345", "invalid character in label `1::12345`", false},
        {"ipv6 ipv4 tail with leading zero", "::ffff:10.0.0.01", "invalid character in label `::ffff:10`",
         false},
        {"NUL after an ipv4", std::string("1.2.3.4\0", 8), std::string("invalid character in label `4\0`", 31),
         false},
        {"bracketed ipv6", "[::1]", "invalid character in label `[::1]`", false},
        {"leading hyphen", "-a.example.com", "invalid label `-a`", false},
        {"trailing hyphen", "a.example-.com", "invalid label `example-`", false},
        {"underscore", "my_host.example.com", "invalid character in label `my_host`", false},
        {"underscore reported lowercase", "My_Host.example.com", "invalid character in label `my_host`",
         false},
        {"space", "a b.com", "invalid character in label `a b`", false},
        {"non-ascii",
         "b\xC3\xBC"
         "cher.de",
         "invalid character in label `b\xC3\xBC"
         "cher`",
         false},
        {"label of 63", label63 + ".com", label63 + ".com", true},
        {"label of 64 with underscore", label64.substr(1) + "_.com",
         "invalid label `" + label64.substr(1) + "_`", false},
        {"first bad label decides", "a_b.-c.com", "invalid character in label `a_b`", false},
    };
    for (const HostCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = parse_hostname(c.input);
        // Stops here on a mismatch, since the branches below read the value or the error according
        // to c.ok.
        ASSERT_EQ(result.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(result->text(), c.expected);
        } else {
            EXPECT_EQ(to_string(result.error()), c.expected);
        }
    }
}

TEST(Hostname, KindsAndOwnedInput) {
    EXPECT_EQ(parse_hostname("").error().kind, HostnameErrorKind::BadLength);
    // The error carries the label itself, here the empty one between the two dots.
    EXPECT_EQ(parse_hostname("a..b").error(), (HostnameError{HostnameErrorKind::BadLabel, ""}));
    EXPECT_EQ(parse_hostname("A_B.c").error(), (HostnameError{HostnameErrorKind::BadCharacter, "a_b"}));
    EXPECT_EQ(parse_hostname("ab").error().kind, HostnameErrorKind::TooFewLabels);
    EXPECT_EQ(parse_hostname("127.0.0.1").error().kind, HostnameErrorKind::IpLiteral);

    // Moved in and not read again. The result must equal the one parsed from the plain lower-case
    // name, so case and trailing dot leave no trace in the value.
    std::string owned = "Shop.Example.ORG.";
    const auto host = parse_hostname_owned(std::move(owned));
    ASSERT_TRUE(host.has_value());
    EXPECT_EQ(*host, *parse_hostname("shop.example.org"));
}

}  // namespace
}  // namespace tamsel::domain
