/*
 * Checks how a site snapshot is read from JSON, as a table of accepted and refused inputs followed
 * by a comparison of decoded values. Snapshots and the entries inside them each come as an object
 * or as a positional array, and the two forms can be mixed in one document.
 */
#include <gtest/gtest.h>

#include "decode_table.hpp"
#include "tamsel/protocol/sites.hpp"

namespace tamsel::protocol {
namespace {

using testing::DecodeCase;
using testing::run_decode_table;

// Neither the snapshot nor its entries have an optional member, so a short array is refused at
// either level, and null does not stand for an empty entries list. Scope words are case-sensitive.
TEST(SiteSnapshotDecode, Table) {
    // A failure inside an entry is reported there, not at the end of the document: for
    // [1,0,[["a","host"]]] the position is the inner closing bracket, with length 2 where 3
    // elements are needed.
    const DecodeCase cases[] = {
        {"empty", R"({"protocol_version":1,"revision":0,"entries":[]})", ""},
        {"entries in both forms",
         R"({"entries":[{"since":5,"scope":"host","key":"a.example"},["b.example",{"domain":null},6]],"revision":3,"protocol_version":1})",
         ""},
        {"array form", R"([1,18446744073709551615,[]])", ""},
        {"scope capitalised",
         R"({"protocol_version":1,"revision":0,"entries":[{"key":"a","scope":"Host"^,"since":0}]})",
         "unknown variant `Host`, expected `domain` or `host`"},
        {"scope in capitals", R"([1,0,[["a","HOST"^,0]]])",
         "unknown variant `HOST`, expected `domain` or `host`"},
        {"scope with two members", R"([1,0,[["a",{"domain":null^,"host":null},0]]])", "expected value"},
        {"entry missing since",
         R"({"protocol_version":1,"revision":0,"entries":[{"key":"a","scope":"host"}^]})",
         "missing field `since`"},
        {"short entry", R"([1,0,[["a","host"]^]])",
         "invalid length 2, expected struct SiteEntry with 3 elements"},
        {"entry as string", R"([1,0,["a"^]])", R"(invalid type: string "a", expected struct SiteEntry)"},
        {"negative since", R"([1,0,[["a","host",-1^]]])", "invalid value: integer `-1`, expected u64"},
        {"entries missing", R"({"protocol_version":1,"revision":0}^)", "missing field `entries`"},
        {"short snapshot", R"([1,0]^)", "invalid length 2, expected struct SiteSnapshot with 3 elements"},
        {"entries null", R"({"protocol_version":1,"revision":0,"entries":null^})",
         "invalid type: null, expected a sequence"},
    };
    run_decode_table(&site_snapshot_from_json, cases);
}

TEST(SiteSnapshotDecode, Values) {
    // One entry is positional and the other is an object. They must come out in input order, each
    // with its own scope and time.
    const auto snapshot = site_snapshot_from_json(
        R"([1,9,[["a.example","domain",1],{"key":"[::1]","scope":"host","since":2}]])");
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(*snapshot,
              (SiteSnapshot{1, 9, {{"a.example", SiteScope::Domain, 1}, {"[::1]", SiteScope::Host, 2}}}));
}

}  // namespace
}  // namespace tamsel::protocol
