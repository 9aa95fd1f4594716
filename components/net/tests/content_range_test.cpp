// The Content-Range reading both downloads share, in its two strengths.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "tamsel/net/http.hpp"

namespace tamsel::net {
namespace {

// Each refused row breaks one rule of the exact form. The tab in "bytes\t1000" passes the
// visible-text check but not the unit, which ends in a space, and "bytes 12" lacks the dash that
// only the lenient reading can do without.
TEST(ContentRangeStart, TheExactReadingTakesOnlyTheExactForm) {
    struct Row {
        const char* value;
        std::optional<std::uint64_t> start;
    };
    constexpr Row rows[] = {
        {"bytes 1000-1999/2000", 1000},
        {"bytes 0-0/1", 0},
        {"bytes 18446744073709551615-", 18446744073709551615u},
        {"bytes 18446744073709551616-", std::nullopt},
        {"bytes\t1000-1999/2000", std::nullopt},
        {"bytes -5/10", std::nullopt},
        {"bytes 12", std::nullopt},
        {"bytes 1a-2/3", std::nullopt},
        {"items 1-2/3", std::nullopt},
        {"bytes 5-6/7\x7f", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) {
        // Names the row in a failure message, since all rows share one expectation.
        SCOPED_TRACE(row.value);
        EXPECT_EQ(content_range_start(row.value, RangeReading::Exact), row.start);
    }
}

TEST(ContentRangeStart, TheLenientReadingTakesPaddingAndASign) {
    struct Case {
        const char* value;
        std::optional<std::uint64_t> start;
    };
    // In "bytes  12 -13/20" the unit takes one space and the stripping removes the rest around 12.
    // Only one sign is dropped, so "++5" still starts with a plus and is refused, and "+-5" leaves
    // no digits.
    for (const Case& c :
         {Case{"bytes 1000-1999/5000", 1000}, Case{"  bytes 0-0/1 ", 0}, Case{"bytes +7-9/10", 7},
          Case{"bytes  12 -13/20", 12}, Case{"bytes 18446744073709551615-", UINT64_MAX}, Case{"bytes 42", 42},
          Case{"bytes */5000", std::nullopt}, Case{"bytes=1000-", std::nullopt},
          Case{"bytes -5/10", std::nullopt}, Case{"bytes +-5/10", std::nullopt},
          Case{"bytes ++5-6/10", std::nullopt}, Case{"bytes 18446744073709551616-", std::nullopt},
          Case{"Bytes 1-2/3", std::nullopt}, Case{"bytes 1x-2/3", std::nullopt}, Case{"", std::nullopt}})
        EXPECT_EQ(content_range_start(c.value, RangeReading::Lenient), c.start) << c.value;
}

TEST(ContentRangeStart, NeitherReadingTakesAValueThatIsNotVisibleText) {
    for (const RangeReading reading : {RangeReading::Exact, RangeReading::Lenient}) {
        // Stripping covers spaces and tabs only, and the text check comes before it, so a trailing
        // CRLF is refused.
        EXPECT_EQ(content_range_start("bytes 5-6/7\r\n", reading), std::nullopt);
        // The explicit length keeps the NUL inside the view; a plain C string would end there as
        // "bytes 5", which the lenient reading accepts.
        EXPECT_EQ(content_range_start(std::string_view("bytes 5\0-6/7", 11), reading), std::nullopt);
    }
}

}  // namespace
}  // namespace tamsel::net
