/*
 * Checks the rules applied to lookup, link check and mark documents after they have been read. The
 * structs are built directly, without JSON, so one rule can be broken at a time, and expect_result
 * compares the outcome with either no error or one exact error. Many rows sit in pairs on both
 * sides of a limit, and some break two rules to fix which one is reported first.
 */
#include <gtest/gtest.h>

#include "tamsel/protocol/lookup.hpp"
#include "test_text.hpp"

namespace tamsel::protocol {
namespace {

using testing::ascii;
using testing::hex;
using testing::wide;

// An empty expected value means the check must pass. A failed ASSERT leaves only this helper, so
// the calling test goes on with its next row.
template <class T>
void expect_result(const Validated& result, const std::optional<ValidationError>& expected) {
    if (expected) {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), *expected);
    } else {
        EXPECT_TRUE(result.has_value());
    }
}

TEST(DecisionLookupCheck, Rules) {
    // The entries are copies of one another, so a count above one also repeats the id. A count of
    // zero gives an empty list.
    const auto request = [](std::size_t count, std::string id = "i", std::string url = "") {
        return DecisionLookupRequest{
            1, std::vector<DecisionLookupEntry>(count, {std::move(id), std::move(url)})};
    };
    // An empty list reports the same too_long error as 65 entries, so the code stands for a count
    // outside 1 to 64. Repeated and empty ids pass here, unlike in a link check. The wide rows
    // show that limits count characters: 64 pass and 65 do not.
    const struct {
        const char* name;
        DecisionLookupRequest request;
        std::optional<ValidationError> expected;
    } cases[] = {
        {"no entries", request(0), ValidationError::too_long("entries", 64)},
        {"one entry", request(1), std::nullopt},
        {"64 entries with the same id", request(64), std::nullopt},
        {"65 entries", request(65), ValidationError::too_long("entries", 64)},
        {"version", {0, {{"a", ""}}}, ValidationError::unsupported_version(0)},
        {"id of 64 wide", request(1, wide(64)), std::nullopt},
        {"id of 65 wide", request(1, wide(65)), ValidationError::too_long("id", 64)},
        {"empty id", request(1, ""), std::nullopt},
        {"url of 2048", request(1, "a", wide(2048)), std::nullopt},
        {"url of 2049", request(1, "a", ascii(2049)), ValidationError::too_long("media_url", 2048)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_result<DecisionLookupRequest>(validate_decision_lookup_request(c.request), c.expected);
    }
}

// The default entry has an id and no links, which is enough to pass, so the origin tests can fail
// on the origin alone.
LinkCheckRequest link_request(std::string origin, std::vector<LinkCheckEntry> entries = {{"a", {}, {}}}) {
    return {1, std::move(origin), std::nullopt, std::move(entries)};
}

TEST(LinkCheckCheck, Origins) {
    // One trailing slash is accepted, but a second slash, a path, query, fragment or user part is
    // not. The scheme must be lowercase http or https with a host after it. The two escaped byte
    // pairs are the no-break space and the next-line control in UTF-8, so whitespace is refused
    // beyond ASCII too.
    const struct {
        const char* origin;
        bool ok;
    } cases[] = {
        {"https://example.com", true},
        {"http://example.com:8080", true},
        {"https://example.com/", true},
        {"https://[::1]:443", true},
        {"https://example.com//", false},
        {"https://example.com/path", false},
        {"https://example.com?q", false},
        {"https://example.com#f", false},
        {"https://user@example.com", false},
        {"https://exa mple.com", false},
        {"https://example.com\xC2\xA0", false},
        {"https://exa\xC2\x85mple.com", false},
        {"https://exa\tmple.com", false},
        {"HTTPS://example.com", false},
        {"ftp://example.com", false},
        {"https://", false},
        {"https:///", false},
        {"example.com", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin);
        expect_result<LinkCheckRequest>(
            validate_link_check_request(link_request(c.origin)),
            c.ok ? std::nullopt
                 : std::optional<ValidationError>(ValidationError::of(ValidationKind::BadOrigin)));
    }
    // The scheme prefix takes 8 characters, so 292 more make exactly 300 and 293 make 301. The
    // longer one must report its length, not a bad origin.
    expect_result<LinkCheckRequest>(validate_link_check_request(link_request("https://" + ascii(292))),
                                    std::nullopt);
    expect_result<LinkCheckRequest>(validate_link_check_request(link_request("https://" + ascii(293))),
                                    ValidationError::too_long("page_origin", 300));
}

TEST(LinkCheckCheck, Entries) {
    const std::string origin = "https://s.example";
    // Numbered ids keep the entries distinct; otherwise the row with 100 would fail as a
    // duplicate.
    const auto entries = [](std::size_t count) {
        std::vector<LinkCheckEntry> out;
        for (std::size_t i = 0; i < count; ++i) out.push_back({"e" + std::to_string(i), {}, {}});
        return out;
    };
    // Ids are compared exactly, so a and A differ, and a repeat is found even with another entry
    // between the two and different links. In the row with five display urls and a href of 3000,
    // the count is reported, which fixes that both list sizes are checked before the length of a
    // link.
    const struct {
        const char* name;
        std::vector<LinkCheckEntry> entries;
        std::optional<ValidationError> expected;
    } cases[] = {
        {"no entries", {}, ValidationError::empty("entries")},
        {"100 entries", entries(100), std::nullopt},
        {"101 entries", entries(101), ValidationError::too_many("entries", 100)},
        {"empty id", {{"", {}, {}}}, ValidationError::empty("id")},
        {"id of 64 wide", {{wide(64), {}, {}}}, std::nullopt},
        {"id of 65", {{ascii(65), {}, {}}}, ValidationError::too_long("id", 64)},
        {"ids differing in case", {{"a", {}, {}}, {"A", {}, {}}}, std::nullopt},
        {"same id, other links",
         {{"a", {"x"}, {}}, {"b", {}, {}}, {"a", {"y"}, {}}},
         ValidationError::duplicate("id")},
        {"8 hrefs", {{"a", std::vector<std::string>(8, "h"), {}}}, std::nullopt},
        {"9 hrefs", {{"a", std::vector<std::string>(9, "h"), {}}}, ValidationError::too_many("hrefs", 8)},
        {"5 display urls",
         {{"a", {}, std::vector<std::string>(5, "d")}},
         ValidationError::too_many("display_urls", 4)},
        {"too many display urls before a long href",
         {{"a", {ascii(3000)}, std::vector<std::string>(5, "d")}},
         ValidationError::too_many("display_urls", 4)},
        {"href of 2049", {{"a", {wide(2049)}, {}}}, ValidationError::too_long("hrefs", 2048)},
        {"display url of 300", {{"a", {}, {wide(300)}}}, std::nullopt},
        {"display url of 301", {{"a", {}, {ascii(301)}}}, ValidationError::too_long("display_urls", 300)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_result<LinkCheckRequest>(validate_link_check_request(link_request(origin, c.entries)),
                                        c.expected);
    }
}

TEST(LinkCheckCheck, TotalCharactersOfTheRequest) {
    // Origin of 20 characters; 8 hrefs of 2048 in each of 7 entries (114688), the rest fills up.
    const std::string origin = "https://" + ascii(12);
    ASSERT_EQ(origin.size(), 20U);
    std::vector<LinkCheckEntry> entries;
    std::size_t total = origin.size();
    // Each round adds 2 + 8 * 2048 = 16386 characters, so eight rounds and the origin come to
    // 131108. Every entry stays within its own limits, leaving the total as the only rule that can
    // fail.
    for (int i = 0; i < 8; ++i) {
        const std::string id = wide(1) + std::to_string(i);  // 2 characters
        entries.push_back({id, std::vector<std::string>(8, wide(2048)), {}});
        total += 2 + 8 * 2048;
    }
    // Guards the subtraction below, which is unsigned and would wrap if the total were under the
    // limit.
    ASSERT_GT(total, 131072U);
    // Trim the last entry's hrefs until the request sums to exactly 131072 characters.
    const std::size_t over = total - 131072;
    // The excess is 131108 - 131072 = 36, so the last href shrinks to 2012 characters and the
    // request lands exactly on the limit, which still passes.
    entries.back().hrefs.back() = wide(2048 - over);
    expect_result<LinkCheckRequest>(validate_link_check_request(link_request(origin, entries)), std::nullopt);
    // One more character makes 131073, and it shows that display urls count towards the total as
    // well.
    entries.back().display_urls = {"x"};
    expect_result<LinkCheckRequest>(validate_link_check_request(link_request(origin, entries)),
                                    ValidationError::too_long("request", 131072));
    // A failing entry is reported before the total is looked at.
    entries.push_back({"", {}, {}});
    expect_result<LinkCheckRequest>(validate_link_check_request(link_request(origin, entries)),
                                    ValidationError::empty("id"));
}

TEST(MarkMetadataCheck, Rules) {
    // Returns a fresh valid document on each call. The assignments from it further down clear the
    // previous fault, so faults do not pile up.
    const auto mark = [] { return MarkMetadata{1, hex(32), hex(64), PayloadForm::Reencoded, "", ""}; };
    expect_result<MarkMetadata>(validate_mark_metadata(mark()), std::nullopt);
    MarkMetadata m = mark();
    // The version and the key are both wrong, and the version must be reported.
    m.protocol_version = 9;
    m.idempotency_key = "";
    expect_result<MarkMetadata>(validate_mark_metadata(m), ValidationError::unsupported_version(9));
    m = mark();
    m.idempotency_key = hex(31);
    expect_result<MarkMetadata>(validate_mark_metadata(m), ValidationError::not_hex("idempotency_key", 32));
    m = mark();
    // The length is right at 64, so the uppercase letter alone must cause the refusal.
    m.image_sha256 = "F" + hex(63);
    expect_result<MarkMetadata>(validate_mark_metadata(m), ValidationError::not_hex("image_sha256", 64));
    m = mark();
    m.media_url = wide(2049);
    expect_result<MarkMetadata>(validate_mark_metadata(m), ValidationError::too_long("media_url", 2048));
    m = mark();
    // The media url sits on its limit and passes, so the error can only come from the page url.
    m.media_url = wide(2048);
    m.page_url = ascii(2049);
    expect_result<MarkMetadata>(validate_mark_metadata(m), ValidationError::too_long("page_url", 2048));
}

}  // namespace
}  // namespace tamsel::protocol
