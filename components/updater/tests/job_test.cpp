/*
 * Checks the two JSON files the updater and the desktop exchange: the job, with its msi or swap
 * method, and the result record. Job and JobResult values go through the writers and back through
 * the parsers, and the output is compared byte for byte. The refusal tables feed broken texts to
 * parse_job and parse_result and check the messages, down to line and column. The disk tests go
 * through write_job, read_job, write_result and read_job_result in a temporary folder, where
 * reading a result also removes its file.
 */
#include "tamsel/updater/job.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::updater {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode, so the comparison with job_text is byte for byte. A file that cannot be
// opened gives an empty string and no error, so a missing file shows up as a failed comparison in
// the caller.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The msi job the writing tests start from; they take a copy and change the one field they are
// about. The installer path holds a space, and the size is 18446744073709551615, the largest
// unsigned 64-bit value, so a writer or reader that went through a signed integer or a double
// would change it.
Job sample_job() {
    return Job{"0.1.3",
               MsiMethod{"/u/Tamsel 0.1.3.msi", std::string(64, 'a'), 18446744073709551615u, "/opt/Tamsel"},
               "/opt/Tamsel/tamsel-desktop",
               "app.tamsel.desktop",
               "/u/updates/msiexec.log",
               false};
}

// Pins the exact bytes: two spaces for a nesting level, a fixed member order, `kind` first inside
// `method`, and no newline after the last brace. The flag is written even when it is false,
// although the reader would accept its absence. A change in order or spacing fails here even if
// the text still parses to the same job.
TEST(JobFile, IsWrittenInItsFixedPrettyForm) {
    const auto text = job_text(sample_job());
    ASSERT_TRUE(text.has_value());
    // The size must appear as a plain integer with its 20 digits, neither quoted nor in exponent
    // form.
    EXPECT_EQ(text.value(),
              "{\n"
              "  \"version\": \"0.1.3\",\n"
              "  \"method\": {\n"
              "    \"kind\": \"msi\",\n"
              "    \"installer\": \"/u/Tamsel 0.1.3.msi\",\n"
              "    \"sha256\": \"" +
                  std::string(64, 'a') +
                  "\",\n"
                  "    \"size\": 18446744073709551615,\n"
                  "    \"install_folder\": \"/opt/Tamsel\"\n"
                  "  },\n"
                  "  \"launch\": \"/opt/Tamsel/tamsel-desktop\",\n"
                  "  \"lock_target\": \"app.tamsel.desktop\",\n"
                  "  \"log\": \"/u/updates/msiexec.log\",\n"
                  "  \"login_item_was_enabled\": false\n"
                  "}");
}

// Writing and reading back must give an equal job for both alternatives of the method, so a field
// that only one direction knows about shows up here.
TEST(JobFile, RoundTripsBothMethods) {
    Job swap = sample_job();
    // Backslashes and double quotes have to be escaped on writing and restored on reading; the
    // staged path holds both.
    swap.method = SwapMethod{"C:\\App", "C:\\App.new \"q\"", "C:\\App.old"};
    // The sample has the flag false, which is also what an absent flag reads as. Only a true value
    // proves that it is really written and read.
    swap.login_item_was_enabled = true;
    for (const Job& job : {sample_job(), swap}) {
        const auto text = job_text(job);
        ASSERT_TRUE(text.has_value());
        const auto back = parse_job(text.value());
        ASSERT_TRUE(back.has_value()) << back.error().message;
        EXPECT_EQ(back.value(), job);
    }
}

// The reader accepts more than the writer produces: members in a different order, unknown members
// with nested values, and a missing login flag, which reads as false.
TEST(JobFile, ReaderTakesExtraKeysKindAnywhereAndAnAbsentFlag) {
    // In `method` the `kind` comes after the fields it governs, so these have to be kept until it
    // is known. For a swap `size` is just an unknown key, so its text value is skipped; in an msi
    // method the same value would be refused as a wrong type.
    const auto job = parse_job(R"({"extra":[1,{"a":null}],"version":"2.0.0","log":"l","launch":"d",
        "method":{"staged":"s","x":1,"backup":"b","installed":"i","kind":"swap","size":"ignored"},
        "lock_target":"n"})");
    ASSERT_TRUE(job.has_value()) << job.error().message;
    // The fields of the expected swap stand in the order installed, staged, backup, while the text
    // gives them as staged, backup, installed. They must be matched by key and not by position.
    EXPECT_EQ(job.value(), (Job{"2.0.0", SwapMethod{"i", "s", "b"}, "d", "n", "l", false}));
}

// Compares only a part of the message per kind of refusal, to show which rule a text breaks. The
// exact wording and position are pinned in the table test after this one.
TEST(JobFile, ReaderRefusesWhatIsNotAJob) {
    // Closes the outer object: it starts with the comma after `method` and ends with the brace, so
    // a case can put any method in front of it and stay complete elsewhere.
    const std::string tail = R"(,"launch":"d","lock_target":"n","log":"l"})";
    // Puts the size into the text as it stands, so a case can pass something that is not a number.
    // For example msi("\"7\"") gives "size":"7" with the quotes, while msi("7") is a valid job.
    const auto msi = [&](std::string_view size) {
        return R"({"version":"1","method":{"kind":"msi","installer":"i","sha256":"s","size":)" +
               std::string(size) + R"(,"install_folder":"f"})" + tail;
    };
    // Texts are built so that one thing is wrong with them. 18446744073709551616 is one above the
    // largest unsigned 64-bit value and must be refused, not wrapped to 0. The null flag case cuts
    // the final brace off a valid job and adds the member with a new brace; null is not the same
    // as absent here.
    const struct {
        std::string name, text, message;
    } cases[] = {
        {"negative size", msi("-1"), "invalid value"},
        {"fractional size", msi("1.5"), "invalid type"},
        {"quoted size", msi("\"7\""), "invalid type"},
        {"size too large", msi("18446744073709551616"), "invalid value"},
        {"duplicate key", msi("7") + "", "duplicate field `launch`"},
        {"zip", R"({"version":"1","method":{"kind":"zip"})" + tail, "unknown variant `zip`"},
        {"no kind", R"({"version":"1","method":{"installed":"i"})" + tail, "missing field `kind`"},
        {"kind not text", R"({"version":"1","method":{"kind":1})" + tail, "invalid type"},
        {"null flag", msi("7").substr(0, msi("7").size() - 1) + R"(,"login_item_was_enabled":null})",
         "invalid type"},
        {"missing field", R"({"version":"1","method":{"kind":"swap","installed":"i","staged":"s"})" + tail,
         "missing field `backup`"},
        {"array form", R"(["1",{"kind":"msi"},"d","n","l"])", "invalid type"},
        {"not JSON", "{\"version\":", "EOF while parsing"},
        {"trailing text", msi("7") + " x", "trailing characters"},
        {"unknown key twice", R"({"z":1,"z":2,"version":"1"})", "duplicate field `z`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.text;
        // The table holds a valid job for this case; the second `launch` goes in just before the
        // closing brace. Without this step the text would parse and the assertion that follows
        // would fail.
        if (c.name == "duplicate key") text.insert(text.size() - 1, R"(,"launch":"again")");
        const auto job = parse_job(text);
        ASSERT_FALSE(job.has_value());
        // The flag tells a text that could not be understood from a file that could not be read;
        // read_job on a missing file leaves it false and sets os_error instead.
        EXPECT_TRUE(job.error().json);
        EXPECT_NE(job.error().message.find(c.message), std::string::npos) << job.error().message;
        // Position is part of the message in each of these cases, including the one where the text
        // simply ends too early.
        EXPECT_NE(job.error().message.find(" at line "), std::string::npos);
    }
}

// Every refusal with its whole text, where the reader stood included: the desktop shows and logs
// these texts. Add rows, never change one.
struct RefusalRow {
    // Goes into the failure trace only, so it can be worded freely.
    const char* name;
    std::string text;
    // Compared for equality with the whole message, position included, not searched for as a part
    // of it.
    const char* message;
};

// Lines count from 1 and the column is the number of characters read so far. A bad value of an msi
// or swap field is reported at the end of its key: in the first row the text up to and including
// "size" is 73 characters, so -1, 1.5 and "7" all give column 73. A repeated key is also reported
// at its end, a missing field or an unknown `kind` just after the closing brace of its object, and
// a wrong top-level scalar after the value.
TEST(JobFile, RefusesWithTheExactText) {
    const RefusalRow rows[] = {
        {"negative size", "{\"version\":\"1\",\"method\":{\"kind\":\"msi\",\"installer\":\"i\",\"sha256\":\"s\",\"size\":-1,\"install_folder\":\"f\"},\"launch\":\"d\",\"lock_target\":\"n\",\"log\":\"l\"}",
         "invalid value: integer `-1`, expected u64 at line 1 column 73"},
        {"fractional size", "{\"version\":\"1\",\"method\":{\"kind\":\"msi\",\"installer\":\"i\",\"sha256\":\"s\",\"size\":1.5,\"install_folder\":\"f\"},\"launch\":\"d\",\"lock_target\":\"n\",\"log\":\"l\"}",
         "invalid type: floating point `1.5`, expected u64 at line 1 column 73"},
        {"quoted size", "{\"version\":\"1\",\"method\":{\"kind\":\"msi\",\"installer\":\"i\",\"sha256\":\"s\",\"size\":\"7\",\"install_folder\":\"f\"},\"launch\":\"d\",\"lock_target\":\"n\",\"log\":\"l\"}",
         "invalid type: string \"7\", expected u64 at line 1 column 73"},
        {"size too large", "{\"version\":\"1\",\"method\":{\"kind\":\"msi\",\"installer\":\"i\",\"sha256\":\"s\",\"size\":18446744073709551616,\"install_folder\":\"f\"},\"launch\":\"d\",\"lock_target\":\"n\",\"log\":\"l\"}",
         "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 73"},
        {"size missing", "{\"version\":\"1\",\"method\":{\"kind\":\"msi\",\"installer\":\"i\",\"sha256\":\"s\",\"install_folder\":\"f\"},\"launch\":\"d\",\"lock_target\":\"n\",\"log\":\"l\"}",
         "missing field `size` at line 1 column 88"},
        {"installer missing", "{\"version\":\"1\",\"method\":{\"kind\":\"msi\",\"sha256\":\"s\",\"size\":1,\"install_folder\":\"f\"},\"launch\":\"d\",\"lock_target\":\"n\",\"log\":\"l\"}",
         "missing field `installer` at line 1 column 81"},
        {"installer a number", "{\"version\":\"1\",\"method\":{\"kind\":\"msi\",\"installer\":1,\"sha256\":\"s\",\"size\":1,\"install_folder\":\"f\"},\"launch\":\"d\",\"lock_target\":\"n\",\"log\":\"l\"}",
         "invalid type: integer `1`, expected a string at line 1 column 49"},
        {"method field given twice", "{\"version\":\"1\",\"method\":{\"kind\":\"msi\",\"installer\":\"i\",\"sha256\":\"s\",\"size\":7,\"install_folder\":\"f\",\"installer\":\"j\"},\"launch\":\"d\",\"lock_target\":\"n\",\"log\":\"l\"}",
         "duplicate field `installer` at line 1 column 108"},
        {"unknown method field given twice", "{\"version\":\"1\",\"method\":{\"kind\":\"msi\",\"installer\":\"i\",\"sha256\":\"s\",\"size\":7,\"install_folder\":\"f\",\"q\":1,\"q\":2},\"launch\":\"d\",\"lock_target\":\"n\",\"log\":\"l\"}",
         "duplicate field `q` at line 1 column 106"},
        {"kind given twice", "{\"version\":\"1\",\"method\":{\"kind\":\"swap\",\"kind\":\"swap\"},\"launch\":\"d\",\"lock_target\":\"n\",\"log\":\"l\"}",
         "duplicate field `kind` at line 1 column 45"},
        {"duplicate key", "{\"version\":\"1\",\"method\":{\"kind\":\"msi\",\"installer\":\"i\",\"sha256\":\"s\",\"size\":7,\"install_folder\":\"f\"},\"launch\":\"d\",\"lock_target\":\"n\",\"log\":\"l\",\"launch\":\"again\"}",
         "duplicate field `launch` at line 1 column 147"},
        {"zip", "{\"version\":\"1\",\"method\":{\"kind\":\"zip\"},\"launch\":\"d\",\"lock_target\":\"n\",\"log\":\"l\"}",
         "unknown variant `zip`, expected `msi` or `swap` at line 1 column 38"},
        {"zip after fields", "{\"version\":\"1\",\"method\":{\"installed\":\"i\",\"kind\":\"zip\"},\"launch\":\"d\",\"lock_target\":\"n\",\"log\":\"l\"}",
         "unknown variant `zip`, expected `msi` or `swap` at line 1 column 54"},
        {"no kind", "{\"version\":\"1\",\"method\":{\"installed\":\"i\"},\"launch\":\"d\",\"lock_target\":\"n\",\"log\":\"l\"}",
         "missing field `kind` at line 1 column 41"},
        {"kind not text", "{\"version\":\"1\",\"method\":{\"kind\":1},\"launch\":\"d\",\"lock_target\":\"n\",\"log\":\"l\"}",
         "invalid type: integer `1`, expected a string at line 1 column 33"},
        {"method not an object", "{\"version\":\"1\",\"method\":\"swap\",\"launch\":\"d\",\"lock_target\":\"n\",\"log\":\"l\"}",
         "invalid type: string \"swap\", expected a map at line 1 column 30"},
        {"method an array", "{\"version\":\"1\",\"method\":[\"swap\",\"i\",\"s\",\"b\"],\"launch\":\"d\",\"lock_target\":\"n\",\"log\":\"l\"}",
         "invalid type: sequence, expected a map at line 1 column 24"},
        {"null flag", "{\"version\":\"1\",\"method\":{\"kind\":\"msi\",\"installer\":\"i\",\"sha256\":\"s\",\"size\":7,\"install_folder\":\"f\"},\"launch\":\"d\",\"lock_target\":\"n\",\"log\":\"l\",\"login_item_was_enabled\":null}",
         "invalid type: null, expected a boolean at line 1 column 168"},
        {"flag a string", "{\"version\":\"1\",\"method\":{\"kind\":\"msi\",\"installer\":\"i\",\"sha256\":\"s\",\"size\":7,\"install_folder\":\"f\"},\"launch\":\"d\",\"lock_target\":\"n\",\"log\":\"l\",\"login_item_was_enabled\":\"true\"}",
         "invalid type: string \"true\", expected a boolean at line 1 column 170"},
        {"swap field missing", "{\"version\":\"1\",\"method\":{\"kind\":\"swap\",\"installed\":\"i\",\"staged\":\"s\"},\"launch\":\"d\",\"lock_target\":\"n\",\"log\":\"l\"}",
         "missing field `backup` at line 1 column 68"},
        {"swap field a number", "{\"version\":\"1\",\"method\":{\"kind\":\"swap\",\"installed\":\"i\",\"staged\":2,\"backup\":\"b\"},\"launch\":\"d\",\"lock_target\":\"n\",\"log\":\"l\"}",
         "invalid type: integer `2`, expected a string at line 1 column 63"},
        {"array form", "[\"1\",{\"kind\":\"msi\"},\"d\",\"n\",\"l\"]",
         "invalid type: sequence, expected a map at line 1 column 0"},
        {"a string", "\"job\"",
         "invalid type: string \"job\", expected a map at line 1 column 5"},
        {"not JSON", "{\"version\":",
         "EOF while parsing a value at line 1 column 11"},
        {"empty", "",
         "EOF while parsing a value at line 1 column 0"},
        {"trailing text", "{\"version\":\"1\",\"method\":{\"kind\":\"msi\",\"installer\":\"i\",\"sha256\":\"s\",\"size\":7,\"install_folder\":\"f\"},\"launch\":\"d\",\"lock_target\":\"n\",\"log\":\"l\"} x",
         "trailing characters at line 1 column 141"},
        {"unknown key twice", "{\"z\":1,\"z\":2,\"version\":\"1\"}",
         "duplicate field `z` at line 1 column 10"},
        {"version missing", "{\"method\":{\"kind\":\"swap\",\"installed\":\"i\",\"staged\":\"s\",\"backup\":\"b\"},\"launch\":\"d\",\"lock_target\":\"n\",\"log\":\"l\"}",
         "missing field `version` at line 1 column 109"},
        {"method missing", "{\"version\":\"1\",\"launch\":\"d\",\"lock_target\":\"n\",\"log\":\"l\"}",
         "missing field `method` at line 1 column 56"},
        {"launch missing", "{\"version\":\"1\",\"method\":{\"kind\":\"swap\",\"installed\":\"i\",\"staged\":\"s\",\"backup\":\"b\"},\"lock_target\":\"n\",\"log\":\"l\"}",
         "missing field `launch` at line 1 column 110"},
        {"lock target missing", "{\"version\":\"1\",\"method\":{\"kind\":\"swap\",\"installed\":\"i\",\"staged\":\"s\",\"backup\":\"b\"},\"launch\":\"d\",\"log\":\"l\"}",
         "missing field `lock_target` at line 1 column 105"},
        {"log missing", "{\"version\":\"1\",\"method\":{\"kind\":\"swap\",\"installed\":\"i\",\"staged\":\"s\",\"backup\":\"b\"},\"launch\":\"d\",\"lock_target\":\"n\"}",
         "missing field `log` at line 1 column 113"},
        {"version null", "{\"version\":null,\"method\":{\"kind\":\"swap\",\"installed\":\"i\",\"staged\":\"s\",\"backup\":\"b\"},\"launch\":\"d\",\"lock_target\":\"n\",\"log\":\"l\"}",
         "invalid type: null, expected a string at line 1 column 15"},
        {"bad member value syntax", "{\"version\":\"1\",\"x\":[1,}",
         "expected value at line 1 column 23"},
        {"bad syntax in method", "{\"version\":\"1\",\"method\":{\"kind\":\"swap\",\"x\":tru},\"launch\":\"d\",\"lock_target\":\"n\",\"log\":\"l\"}",
         "expected ident at line 1 column 47"},
        {"on two lines", "{\"version\":\"1\",\n \"method\":{\"kind\":\"zip\"},\"launch\":\"d\",\"lock_target\":\"n\",\"log\":\"l\"}",
         "unknown variant `zip`, expected `msi` or `swap` at line 2 column 24"},
    };
    // Compares the text first by outcome and then by message, so a row that suddenly parses stops
    // the test at has_value and never reaches error().
    for (const RefusalRow& row : rows) {
        SCOPED_TRACE(row.name);
        const auto job = parse_job(row.text);
        ASSERT_FALSE(job.has_value());
        EXPECT_TRUE(job.error().json);
        EXPECT_EQ(job.error().message, row.message);
    }
}

// The same contract for result records. Their members are read directly, so a wrong value is
// reported after the value: 2147483648 ends at character 58, and that is the column. An object in
// place of the status is refused at its opening brace, column 24. The unknown status row also pins
// the list of accepted words and their order, so adding a status changes that message.
TEST(ResultFile, RefusesWithTheExactText) {
    // 2147483648 is one above the largest signed 32-bit value, so it is an invalid value; the
    // quoted "1" is an invalid type even though its digits would fit.
    const RefusalRow rows[] = {
        {"status unknown", "{\"version\":\"1\",\"status\":\"Installed\"}",
         "unknown variant `Installed`, expected one of `installed`, `swapped`, `lock_timeout`, `installer_rejected`, `msiexec_missing`, `msiexec_failed`, `partial`, `swap_failed`, `launch_failed` at line 1 column 35"},
        {"status given twice", "{\"version\":\"1\",\"status\":\"installed\",\"status\":\"installed\"}",
         "duplicate field `status` at line 1 column 44"},
        {"unknown key twice", "{\"version\":\"1\",\"status\":\"installed\",\"x\":1,\"x\":2}",
         "duplicate field `x` at line 1 column 45"},
        {"version missing", "{\"status\":\"installed\"}",
         "missing field `version` at line 1 column 22"},
        {"status missing", "{\"version\":\"1\"}",
         "missing field `status` at line 1 column 15"},
        {"exit code too large", "{\"version\":\"1\",\"status\":\"installed\",\"exit_code\":2147483648}",
         "invalid value: integer `2147483648`, expected i32 at line 1 column 58"},
        {"exit code a string", "{\"version\":\"1\",\"status\":\"installed\",\"exit_code\":\"1\"}",
         "invalid type: string \"1\", expected i32 at line 1 column 51"},
        {"backup a number", "{\"version\":\"1\",\"status\":\"installed\",\"backup\":1}",
         "invalid type: integer `1`, expected a string at line 1 column 46"},
        {"status a number", "{\"version\":\"1\",\"status\":3}",
         "invalid type: integer `3`, expected a string at line 1 column 25"},
        {"status an object", "{\"version\":\"1\",\"status\":{\"installed\":null}}",
         "invalid type: map, expected a string at line 1 column 24"},
        {"flag null", "{\"version\":\"1\",\"status\":\"installed\",\"login_item_was_enabled\":null}",
         "invalid type: null, expected a boolean at line 1 column 65"},
        {"trailing value", "{\"version\":\"1\",\"status\":\"installed\"} {}",
         "trailing characters at line 1 column 38"},
        {"array form", "[\"1\",\"installed\",0,null,false]",
         "invalid type: sequence, expected a map at line 1 column 0"},
        {"not JSON", "{\"version\":\"1\",",
         "EOF while parsing a value at line 1 column 15"},
    };
    for (const RefusalRow& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = parse_result(row.text);
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(result.error().json);
        EXPECT_EQ(result.error().message, row.message);
    }
}

// Covers the file side of a job: the folder is created when missing, a second write replaces the
// first, and a read gives back the latest.
TEST(JobFile, WriteReplacesTheJobWithoutLeavingTemporaries) {
    platform::testing::TempFolder temp;
    // Neither of the two levels exists yet, so write_job has to create both.
    const fs::path folder = temp.path() / "updates" / "nested";
    Job job = sample_job();
    ASSERT_TRUE(write_job(job, folder).has_value());
    // Changes the content between the writes, so that a second write that did nothing would be
    // caught.
    job.version = "0.1.4";
    ASSERT_TRUE(write_job(job, folder).has_value());
    EXPECT_EQ(read_file(folder / "apply.json"), job_text(job).value());
    // One entry means that apply.json is alone: neither write left a helper file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    const auto back = read_job(folder / "apply.json");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back.value(), job);

    // A file that is not there is an operating system error and not a JSON one, so a caller can
    // tell an absent job from a damaged one.
    const auto missing = read_job(folder / "none.json");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().os_error, ENOENT);
    EXPECT_FALSE(missing.error().json);
}

// JSON text has to be valid Unicode, while a path on this platform may hold any bytes. The writers
// must fail with a message instead of replacing the bad bytes, because the path read back would
// then name another file.
TEST(JobFile, PathsThatAreNotUnicodeCannotBeWritten) {
    Job job = sample_job();
    // The byte 0xff does not occur in valid UTF-8.
    job.launch = "/opt/\xff";
    const auto text = job_text(job);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().message, "path contains invalid UTF-8 characters");

    // 0xc3 opens a two-byte sequence that never gets its second byte, so a check that looks at
    // lead bytes alone would let it pass. The path sits in the optional backup, which has to be
    // checked as well.
    const auto result = result_text(JobResult{"1.0.0", ApplyStatus::swapped, std::nullopt, "/b/\xc3", false});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "path contains invalid UTF-8 characters");
}

// Two brace lines and five members make the seven lines. Empty optionals are written as null and
// not left out, so the line count does not depend on the outcome.
TEST(ResultFile, HasSevenLinesInFixedOrder) {
    // An exit code of 0 must come out as 0; taking zero for an absent value would print null.
    const auto installed = result_text(JobResult{"0.1.3", ApplyStatus::installed, 0, std::nullopt, true});
    ASSERT_TRUE(installed.has_value());
    EXPECT_EQ(installed.value(),
              "{\n  \"version\": \"0.1.3\",\n  \"status\": \"installed\",\n  \"exit_code\": 0,\n"
              "  \"backup\": null,\n  \"login_item_was_enabled\": true\n}");
    const auto swapped = result_text(JobResult{"é", ApplyStatus::swapped, std::nullopt, "C:\\old", false});
    ASSERT_TRUE(swapped.has_value());
    EXPECT_EQ(swapped.value(),
              "{\n  \"version\": \"é\",\n  \"status\": \"swapped\",\n  \"exit_code\": null,\n"
              "  \"backup\": \"C:\\\\old\",\n  \"login_item_was_enabled\": false\n}");
}

// Goes through the statuses by number, so a new one is covered without touching the test. This
// relies on the enumerators counting up from 0 without gaps, with one word for each.
TEST(ResultFile, RoundTripsEveryStatus) {
    for (std::size_t i = 0; i < core::words<ApplyStatus>().size(); ++i) {
        // The flag alternates with the index, true for even ones, so both values are tried; -5
        // shows that the sign of the exit code survives.
        const JobResult result{"9.8.7", static_cast<ApplyStatus>(i), -5, "b", i % 2 == 0};
        const auto back = parse_result(result_text(result).value());
        ASSERT_TRUE(back.has_value()) << back.error().message;
        EXPECT_EQ(back.value(), result);
    }
}

// Lists what a reader of results accepts beside what it refuses. Member order is free, unknown
// members may hold nested values, white space may follow, and exit code, backup and flag may be
// absent. Version and status are required, and the status word must match in upper and lower case.
TEST(ResultFile, ReaderIsTolerantWhereTheDesktopNeedsIt) {
    // An empty expected value means that the text has to be refused; the wording of the refusal is
    // checked in the exact-text test.
    const struct {
        std::string text;
        std::optional<JobResult> expected;
    } cases[] = {
        {R"({"version":"1","status":"partial"})",
         JobResult{"1", ApplyStatus::partial, std::nullopt, std::nullopt, false}},
        {R"({"status":"installed","new":{"x":[1]},"exit_code":null,"backup":null,"version":"2"})",
         JobResult{"2", ApplyStatus::installed, std::nullopt, std::nullopt, false}},
        {R"({"version":"3","status":"msiexec_failed","exit_code":-1603,"login_item_was_enabled":true} )",
         JobResult{"3", ApplyStatus::msiexec_failed, -1603, std::nullopt, true}},
        {R"({"version":"1","status":"Installed"})", std::nullopt},
        {R"({"version":"1","status":"installed","status":"installed"})", std::nullopt},
        {R"({"version":"1","status":"installed","x":1,"x":2})", std::nullopt},
        {R"({"status":"installed"})", std::nullopt},
        {R"({"version":"1"})", std::nullopt},
        {R"({"version":"1","status":"installed","exit_code":2147483648})", std::nullopt},
        {R"({"version":"1","status":"installed"} {})", std::nullopt},
        {R"(["1","installed",0,null,false])", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto read = parse_result(c.text);
        // The two outcomes are checked apart, since value() is only there to compare when the
        // parse succeeded.
        if (c.expected) {
            ASSERT_TRUE(read.has_value()) << read.error().message;
            EXPECT_EQ(read.value(), *c.expected);
        } else {
            EXPECT_FALSE(read.has_value());
        }
    }
}

// A result is reported once: reading removes the file whether or not it could be parsed. Otherwise
// a damaged file would be met again at each later read.
TEST(ResultFile, IsConsumedOnceEvenWhenCorrupt) {
    platform::testing::TempFolder temp;
    // Both optionals are empty, so the record on disk holds null for them and the equality check
    // proves they come back empty.
    const JobResult result{"0.1.3", ApplyStatus::lock_timeout, std::nullopt, std::nullopt, false};
    ASSERT_TRUE(write_result(temp.path() / "a" / "b", result).has_value());
    EXPECT_EQ(read_job_result(temp.path() / "a" / "b"), result);
    EXPECT_FALSE(fs::exists(temp.path() / "a" / "b" / "result.json"));
    // With the file gone, a second read gives an empty optional, the same answer as for a corrupt
    // file.
    EXPECT_EQ(read_job_result(temp.path() / "a" / "b"), std::nullopt);

    // The stream is a temporary that closes at the end of this statement, so the cut-off text is
    // on disk before the read.
    std::ofstream(temp.path() / "result.json") << "{\"version\":";
    EXPECT_EQ(read_job_result(temp.path()), std::nullopt);
    EXPECT_FALSE(fs::exists(temp.path() / "result.json"));
}

}  // namespace
}  // namespace tamsel::updater
