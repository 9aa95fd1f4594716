#include <gtest/gtest.h>

#include <string>

#include "tamsel/control/site_off.hpp"

namespace tamsel::control {
namespace {

TEST(UnicodeSiteLabel, DecodesPunycodeLabels) {
    struct Row {
        const char* name;
        std::string key;
        std::string shown;
    };
    const Row rows[] = {
        {"German word with an umlaut", "xn--mnchen-3ya.example", "m\u00fcnchen.example"},
        {"digits in capitals", "xn--mnchen-3YA.example", "m\u00fcnchen.example"},
        {"Arabic (Egyptian)", "xn--egbpdaj6bu4bxfgehfvwxn",
         "\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648\u0634\u0639\u0631\u0628\u064A"
         "\u061F"},
        {"Chinese (simplified)", "xn--ihqwcrb4cv8a8dqg056pqjye",
         "\u4ED6\u4EEC\u4E3A\u4EC0\u4E48\u4E0D\u8BF4\u4E2D\u6587"},
        {"Chinese (traditional)", "xn--ihqwctvzc91f659drss3x8bo0yb",
         "\u4ED6\u5011\u7232\u4EC0\u9EBD\u4E0D\u8AAA\u4E2D\u6587"},
        {"Czech, basic code points kept as they stand", "xn--Proprostnemluvesky-uyb24dma41a",
         "Pro\u010Dprost\u011Bnemluv\u00ED\u010Desky"},
        {"Japanese with basic letters", "xn--3B-ww4c5e180e575a65lsy2b",
         "3\u5E74B\u7D44\u91D1\u516B\u5148\u751F"},
        {"Japanese with a hyphenated basic part", "xn---with-SUPER-MONKEYS-pc58ag80a8qai00g7n9n",
         "\u5B89\u5BA4\u5948\u7F8E\u6075-with-SUPER-MONKEYS"},
        {"Japanese", "www.xn--d9juau41awczczp.example",
         "www.\u305D\u306E\u30B9\u30D4\u30FC\u30C9\u3067.example"},
        {"prefix alone is an empty label", "xn--.example", ".example"},
        {"empty pieces kept", "a..b.", "a..b."},
        {"plain host", "example.com", "example.com"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(unicode_site_label(row.key), row.shown);
    }
}

TEST(UnicodeSiteLabel, KeepsLabelsThatDoNotDecode) {
    const char* const kept[] = {
        "XN--mnchen-3ya.example",  // the prefix counts in lower case only
        "Xn--mnchen-3ya.example",
        "xn-.example",                  // too short for the prefix
        "xn--mnchen-3y!.example",       // no digit
        "xn--mnchen-3y.example",        // ends inside a number
        "xn--99999999999999a.example",  // overflows
        "xn--bb00h.example",            // a code point beyond U+10FFFF
        "xn--bb0c.example",             // a surrogate
        "xn--h\xc3\xa9-3ya.example",    // a basic part that is not ASCII
        "xn---abc.example",             // the delimiter opens the label: no basic part, and '-' is no digit
        "xn--abc-.example",             // a basic part alone encodes nothing: no A-label
    };
    for (const char* key : kept) {
        SCOPED_TRACE(key);
        EXPECT_EQ(unicode_site_label(key), key);
    }
}

}  // namespace
}  // namespace tamsel::control
