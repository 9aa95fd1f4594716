/*
 * Pins the JSON text of the store's two records, the state record and the verified marker, in both
 * directions. Tables of good and damaged texts go through the parsers, and what the renderers
 * write is compared byte for byte and then parsed again. Many texts are built from one shared
 * entry, so a row shows only its departure from a valid record.
 */
#include "tamsel/inference/store_records.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tamsel::inference {
namespace {

const std::string kRev(40, 'a');
const std::string kSha(64, 'b');

// The extra text lands just before the closing brace, so it must bring its own leading comma; a
// second revision key passed this way makes a duplicate.
std::string entry_json(std::string_view extra = "") {
    return "{\"revision\":\"" + kRev + "\",\"sha256\":\"" + kSha + "\",\"size_bytes\":7" +
           std::string(extra) + "}";
}

// Each array is one level of nesting to the reader. With the container around them, 126 arrays
// make 127 levels, which are accepted; 127 make 128, which are refused.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The array form goes by position: active then last_known_good, and within an entry revision,
// sha256, size_bytes. A missing entry key reads like null, so {} gives a record with neither
// entry.
TEST(StateRecordReader, ReadsTheObjectAndArrayFormsAndSkipsUnknownKeys) {
    const EntryRecord entry{.revision = kRev, .sha256 = kSha, .size_bytes = 7};
    struct Row {
        const char* name;
        std::string text;
        StateRecord expected;
    };
    const Row rows[] = {
        {"empty object", "{}", {}},
        {"null active, unknown key with an array", R"({"active":null,"extra":[1,{"a":[]}]})", {}},
        {"both entries",
         "{\"active\":" + entry_json() + ",\"last_known_good\":" + entry_json() + "}",
         {entry, entry}},
        {"entry with an unknown key",
         "{\"last_known_good\":" + entry_json(",\"note\":[]") + "}",
         {{}, entry}},
        {"array form", "[null," + entry_json() + "]", {{}, entry}},
        {"entry in array form", "{\"active\":[\"" + kRev + "\",\"" + kSha + "\",7]}", {entry, {}}},
        {"trailing white space", "{} \t\r\n", {}},
        {"unknown value nested to the limit", "{\"x\":" + nested_arrays(126) + "}", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto read = parse_state_record(row.text);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(*read, row.expected);
    }
}

// The size rows replace the first :7 of the entry; revision and digest are runs of one letter, so
// that match is the size. 18446744073709551616 is 2^64, one more than an unsigned 64-bit size can
// hold. An array that is too short gets a length error, while a third element is reported as
// trailing characters.
TEST(StateRecordReader, RefusesDamagedFilesWithTheReadersText) {
    struct Row {
        const char* name;
        std::string text;
        std::string message_start;
    };
    const Row rows[] = {
        {"active twice", R"({"active":null,"active":null})", "duplicate field `active`"},
        {"revision twice", "{\"active\":" + entry_json(",\"revision\":\"x\"") + "}",
         "duplicate field `revision`"},
        {"missing size", "{\"active\":{\"revision\":\"" + kRev + "\",\"sha256\":\"" + kSha + "\"}}",
         "missing field `size_bytes`"},
        {"short array", "[null]", "invalid length 1, expected struct StateRecord with 2 elements"},
        {"long array", "[null,null,null]", "trailing characters"},
        {"trailing text", "{}x", "trailing characters"},
        {"negative size", "{\"active\":" + entry_json().replace(entry_json().find(":7"), 2, ":-7") + "}",
         "invalid value"},
        {"size beyond 64 bits",
         "{\"active\":" + entry_json().replace(entry_json().find(":7"), 2, ":18446744073709551616") + "}",
         "invalid value"},
        {"string size", "{\"active\":" + entry_json().replace(entry_json().find(":7"), 2, ":\"7\"") + "}",
         "invalid type"},
        {"unknown value nested past the limit", "{\"x\":" + nested_arrays(127) + "}",
         "recursion limit exceeded"},
        {"array form nested past the limit", "[" + nested_arrays(127) + ",null]", "recursion limit exceeded"},
        {"not an object", "true", "invalid type"},
        {"empty", "", "EOF while parsing a value"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto read = parse_state_record(row.text);
        ASSERT_FALSE(read);
        // The rows give only the start of the message; the position is checked for its presence
        // alone, so rows need no line or column.
        EXPECT_TRUE(read.error().starts_with(row.message_start)) << read.error();
        EXPECT_NE(read.error().find(" at line "), std::string::npos) << read.error();
    }
}

// An absent entry is written as null rather than left out, and the text ends without a newline; a
// change of layout fails here even if it still parses.
TEST(StateRecordWriter, WritesThePrettyFormThatReadsBack) {
    const StateRecord record{.active = EntryRecord{.revision = kRev, .sha256 = kSha, .size_bytes = 22527617},
                             .last_known_good = std::nullopt};
    const std::string text = render_state_record(record);
    EXPECT_EQ(text,
              "{\n"
              "  \"active\": {\n"
              "    \"revision\": \"" +
                  kRev +
                  "\",\n"
                  "    \"sha256\": \"" +
                  kSha +
                  "\",\n"
                  "    \"size_bytes\": 22527617\n"
                  "  },\n"
                  "  \"last_known_good\": null\n"
                  "}");
    const auto back = parse_state_record(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, record);
}

// Unlike the state record, a marker has no optional keys. The largest unsigned 64-bit number, 2^64
// - 1, must survive the round trip exactly, which a detour through a double would round. A
// repeated key is refused as a duplicate even while other keys are still missing.
TEST(VerifiedMarker, CompactFormRoundTripsAndEveryKeyIsRequired) {
    const VerifiedMarker marker{
        .revision = kRev, .sha256 = kSha, .size_bytes = 12150158, .modified_nanos = 18446744073709551615u};
    const std::string text = render_verified_marker(marker);
    EXPECT_EQ(text, "{\"revision\":\"" + kRev + "\",\"sha256\":\"" + kSha +
                        "\",\"size_bytes\":12150158,\"modified_nanos\":18446744073709551615}");
    const auto back = parse_verified_marker(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, marker);

    const std::pair<std::string, std::string> refused[] = {
        {"{\"revision\":\"r\",\"sha256\":\"s\",\"size_bytes\":1}", "missing field `modified_nanos`"},
        {"{\"revision\":\"r\",\"revision\":\"r\"}", "duplicate field `revision`"},
        {text + "}", "trailing characters"},
        {"{\"revision\":\"r\",\"sha256\":\"s\",\"size_bytes\":1,\"modified_nanos\":1.5}", "invalid type"},
        {"{\"x\":" + nested_arrays(127) + "}", "recursion limit exceeded"},
    };
    for (const auto& [bad, message] : refused) {
        SCOPED_TRACE(bad);
        const auto read = parse_verified_marker(bad);
        ASSERT_FALSE(read);
        EXPECT_TRUE(read.error().starts_with(message)) << read.error();
    }
}

}  // namespace
}  // namespace tamsel::inference
