// The record's JSON line: exact writing, round trips and the reader's refusals.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tamsel/observe/record_json.hpp"

namespace tamsel::observe {
namespace {

// Leaves origin, ids, fields and trunc unset. EmptyRecordHasEmptyContainers depends on that, and
// so does edited, which looks for the first occurrence of a key and could otherwise hit one inside
// a nested object.
Record sample_record() {
    Record r;
    r.ts = "2026-12-31T09:19:57.123+01:00";
    r.mono_ms = 1234;
    r.level = Level::warn;
    r.source = Area::db;
    r.event = "db.verdict_failed";
    r.msg = "verdict store read failed for <redacted>: database/X";
    r.run = "run-1";
    r.pid = 4242;
    return r;
}

std::string written(const Record& r) {
    std::string out;
    write_record_json(r, out);
    return out;
}

TEST(RecordJson, WritesTheExactLine) {
    Record r = sample_record();
    r.ids.req = "r-2";
    r.ids.session = "p-7f3a";
    // The fields are inserted out of order on purpose. The line must list them by byte value, Z
    // before a, ab and b, so that equal records give equal text. The ids also follow a fixed
    // order, with session before req although req was set first.
    r.fields.insert_or_assign("b", Value::of_int(2));
    r.fields.insert_or_assign("a", Value::of_bool(true));
    r.fields.insert_or_assign("Z", Value::of_text("line\nwith \"quote\"\tand é"));
    r.fields.insert_or_assign("ab", Value::of_int(0));
    r.trunc = {"Z"};
    EXPECT_EQ(written(r),
              R"({"v":1,"ts":"2026-12-31T09:19:57.123+01:00","mono_ms":1234,"level":"warn","source":"db",)"
              R"("origin":null,"event":"db.verdict_failed","msg":"verdict store read failed for <redacted>: database/X",)"
              R"("run":"run-1","pid":4242,"ids":{"session":"p-7f3a","req":"r-2"},)"
              R"("fields":{"Z":"line\nwith \"quote\"\tand é","a":true,"ab":0,"b":2},"dev":false,"trunc":["Z"]})");
}

// Empty containers are written out instead of being left away, because the reader refuses a line
// without ids, fields or trunc. The writer adds no newline, so ending the line is up to its
// caller.
TEST(RecordJson, EmptyRecordHasEmptyContainers) {
    const std::string line = written(sample_record());
    EXPECT_NE(line.find(R"("ids":{},"fields":{},"dev":false,"trunc":[]})"), std::string::npos);
    EXPECT_EQ(line.find('\n'), std::string::npos);
}

TEST(RecordJson, RoundTripsEveryShape) {
    // Each of the six bits switches one feature on, so 64 masks cover every combination. Mask 5,
    // for example, is 1 + 4: an origin together with the install, browser and tab ids.
    for (int mask = 0; mask < 64; ++mask) {
        Record r = sample_record();
        if (mask & 1) r.origin = "3";
        // This assignment replaces all ids, so it has to come before the next step, which adds
        // single ones. The empty doc must come back as an empty string and not as an absent id.
        if (mask & 2) r.ids = Ids{.session = "s", .batch = "b-3", .doc = ""};
        if (mask & 4) r.ids.install = "i-1", r.ids.browser = "zen", r.ids.tab = "t-14";
        if (mask & 8) {
            // The largest unsigned 64-bit value, which a reader going through double would round.
            r.fields.insert_or_assign("count", Value::of_int(18446744073709551615ull));
            r.fields.insert_or_assign("ok", Value::of_bool(false));
            r.fields.insert_or_assign("why", Value::of_text("ctl \x01 / \x7f"));
        }
        // The names are not in sorted order, so the list must keep its order. Without bit 8 they
        // name fields that do not exist, and the line must still parse: comparing trunc with the
        // fields is the work of check_record.
        if (mask & 16) r.trunc = {"why", "count"};
        if (mask & 32) r.dev = true;
        SCOPED_TRACE(mask);
        const auto parsed = parse_record(written(r));
        ASSERT_TRUE(parsed) << parsed.error().message;
        EXPECT_EQ(*parsed, r);
    }
}

// A record keeps a timestamp and an event id of up to 31 bytes inside itself; a record read from
// another program's line may hold longer ones, which must come through whole.
TEST(RecordJson, TimestampAndEventOfAnyLengthRoundTrip) {
    // The lengths sit around the inline limit: 31 bytes is the longest text kept inside the record
    // and 32 the first that needs the heap.
    for (const std::size_t length : {0u, 1u, 30u, 31u, 32u, 100u}) {
        Record r = sample_record();
        r.ts = std::string(length, 't');
        r.event = std::string(length, 'e');
        SCOPED_TRACE(length);
        const std::string line = written(r);
        EXPECT_NE(line.find("\"ts\":\"" + std::string(length, 't') + "\""), std::string::npos) << line;
        const auto parsed = parse_record(line);
        ASSERT_TRUE(parsed) << parsed.error().message;
        EXPECT_EQ(parsed->ts.size(), length);
        EXPECT_EQ(parsed->event, std::string(length, 'e'));
        EXPECT_EQ(*parsed, r);
        Record copied = *parsed;
        // Assigns a text from a view of its own bytes, so the assignment must not overwrite or
        // free them before they are copied. At length 32 the result has 31 bytes and also moves
        // from the heap back inside. The empty case starts at 0 because substr(1) on an empty view
        // throws.
        copied.event = copied.event.view().substr(length == 0 ? 0 : 1);  // its own bytes, inside or on the heap
        EXPECT_EQ(copied.event, std::string(length == 0 ? 0 : length - 1, 'e'));
    }
}

TEST(RecordJson, ReadsMembersInAnyOrderAndAroundWhitespace) {
    // The version comes last, so the reader cannot depend on seeing it first. A null id reads as
    // absent, and so does an origin that is not there at all. A repeated field key is accepted
    // here, unlike a repeated top-level key or id, which the table below refuses.
    const std::string text =
        " \t{\"trunc\":[],\"dev\":false,\"fields\":{\"k\":\"v\",\"k\":7},\"ids\":{\"req\":null},\"pid\":1,"
        "\"run\":\"r\",\"msg\":\"m\",\"event\":\"app.start\",\"source\":\"app\",\"level\":\"info\","
        "\"mono_ms\":18446744073709551615,\"ts\":\"\",\"v\":1}\r\n";
    const auto parsed = parse_record(text);
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_FALSE(parsed->origin);
    EXPECT_FALSE(parsed->ids.req);
    EXPECT_EQ(parsed->mono_ms, 18446744073709551615ull);
    EXPECT_EQ(parsed->fields.at("k"), Value::of_int(7));  // the later duplicate wins
}

// A well-formed record with one member replaced (or removed, when `with` is empty).
std::string edited(std::string_view key, std::string_view with) {
    std::string line = written(sample_record());
    // The key must be present in the sample line, since a failed search is not handled. The quotes
    // and the colon keep the search from matching the same word inside a value.
    const std::string needle = "\"" + std::string(key) + "\":";
    const std::size_t at = line.find(needle);
    std::size_t end = at + needle.size();
    int depth = 0;
    bool in_string = false;
    // Finds the end of the value without parsing it: the first comma or closing bracket outside
    // strings and at depth 0. A bracket at that depth belongs to the record itself, which is how
    // the last member, trunc, ends.
    for (; end < line.size(); ++end) {
        const char c = line[end];
        if (in_string) {
            // Skips the character after a backslash, so an escaped quote does not end the string.
            if (c == '\\') ++end;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        else if (c == '{' || c == '[') ++depth;
        else if (c == '}' || c == ']') {
            if (depth == 0) break;
            --depth;
        } else if (c == ',' && depth == 0) break;
    }
    if (with.empty()) {
        // Removing a member takes one comma with it, so the rest stays valid JSON. Normally that
        // is the comma in front: without ,"trunc":[] the line simply ends in }. The first member
        // has none in front, so the one behind it goes.
        const std::size_t from = line[at - 1] == ',' ? at - 1 : at;
        const std::size_t to = line[at - 1] == ',' ? end : end + 1;
        line.erase(from, to - from);
    } else {
        // The replacement includes the key, so a row can also rename a key or add a second member,
        // as in "dev":false,"extra":1.
        line.replace(at, end - at, with);
    }
    return line;
}

// Only a version that reads as a proper small number gives the version code. The values 256, -1
// and 1.0 are refused as malformed, like the other rows. Each row spoils an otherwise good line in
// one place, so a refusal can be traced to that place.
TEST(RecordJson, RefusesWhatIsNoRecord) {
    struct Row {
        const char* name;
        std::string text;
        RecordErrorCode code;
    };
    const std::vector<Row> rows = {
        {"v 2 is another version", edited("v", R"("v":2)"), RecordErrorCode::version},
        {"v 256", edited("v", R"("v":256)"), RecordErrorCode::json},
        {"v -1", edited("v", R"("v":-1)"), RecordErrorCode::json},
        {"v 1.0", edited("v", R"("v":1.0)"), RecordErrorCode::json},
        {"pid beyond 32 bits", edited("pid", R"("pid":4294967296)"), RecordErrorCode::json},
        {"level in capitals", edited("level", R"("level":"WARN")"), RecordErrorCode::json},
        {"level capitalised", edited("level", R"("level":"Info")"), RecordErrorCode::json},
        {"unknown area", edited("source", R"("source":"kernel")"), RecordErrorCode::json},
        {"key in capitals", edited("level", R"("Level":"warn")"), RecordErrorCode::json},
        {"unknown top-level key", edited("dev", R"("dev":false,"extra":1)"), RecordErrorCode::json},
        {"repeated top-level key", edited("dev", R"("dev":false,"dev":true)"), RecordErrorCode::json},
        {"unknown id", edited("ids", R"("ids":{"user":"x"})"), RecordErrorCode::json},
        {"repeated id", edited("ids", R"("ids":{"req":"a","req":"b"})"), RecordErrorCode::json},
        {"field null", edited("fields", R"("fields":{"a":null})"), RecordErrorCode::json},
        {"field negative", edited("fields", R"("fields":{"a":-5})"), RecordErrorCode::json},
        {"field fraction", edited("fields", R"("fields":{"a":2.5})"), RecordErrorCode::json},
        {"field array", edited("fields", R"("fields":{"a":[1]})"), RecordErrorCode::json},
        {"missing trunc", edited("trunc", ""), RecordErrorCode::json},
        {"missing ids", edited("ids", ""), RecordErrorCode::json},
        {"missing fields", edited("fields", ""), RecordErrorCode::json},
        {"missing ts", edited("ts", ""), RecordErrorCode::json},
        {"number as text", edited("mono_ms", R"("mono_ms":"5")"), RecordErrorCode::json},
        {"trunc of numbers", edited("trunc", R"("trunc":[1])"), RecordErrorCode::json},
        {"lone surrogate", edited("msg", R"("msg":"\ud800")"), RecordErrorCode::json},
        {"raw control character", edited("msg", "\"msg\":\"a\x01\""), RecordErrorCode::json},
        {"two records on a line", written(sample_record()) + written(sample_record()), RecordErrorCode::json},
        {"an array", "[1]", RecordErrorCode::json},
        {"empty text", "", RecordErrorCode::json},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto parsed = parse_record(row.text);
        ASSERT_FALSE(parsed) << row.text;
        EXPECT_EQ(parsed.error().code, row.code);
        // The error also carries the version that was found. The 2 is fixed, so a new row with
        // another version needs this check changed too.
        if (row.code == RecordErrorCode::version) {
            EXPECT_EQ(parsed.error().version, 2);
        }
    }
}

TEST(RecordJson, OriginMayBeMissingOrNull) {
    const auto missing = parse_record(edited("origin", ""));
    ASSERT_TRUE(missing) << missing.error().message;
    EXPECT_FALSE(missing->origin);
    const auto present = parse_record(edited("origin", R"("origin":"hyper")"));
    ASSERT_TRUE(present);
    EXPECT_EQ(present->origin, "hyper");
    const auto decoded = parse_record(edited("msg", R"("msg":"\ud83d\ude00 \u00e9")"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->msg, "\xF0\x9F\x98\x80 \xC3\xA9");
}

}  // namespace
}  // namespace tamsel::observe
