/*
 * Checks the host's command line without starting a process: argument lists go straight to
 * parse_host_args, and the resulting options to host_runtime_library. An accepted list is compared
 * as a whole HostOptions, so a field changed by mistake fails its row as well as a wrong value
 * does. A refused list must give no options at all, not a partly filled set.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tamsel/inference_host/host.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::inference_host {
namespace {

std::optional<HostOptions> parse(std::vector<std::string_view> args) { return parse_host_args(args); }

// Starts from the defaults and applies the edit, so an expected row names only the fields its
// arguments must change.
template <class Edit>
HostOptions options_with(Edit edit) {
    HostOptions options;
    edit(options);
    return options;
}

TEST(HostCommandLine, AcceptedLines) {
    struct Row {
        const char* name;
        std::vector<std::string_view> args;
        HostOptions options;
    };
    const Row rows[] = {
        {"nothing", {}, HostOptions{}},
        {"what the desktop passes",
         {"--dylib", "/opt/ort/libonnxruntime.so.1", "--run-id", "r-1", "--attempt", "3", "--log-level",
          "debug", "--dev-log"},
         options_with([](HostOptions& o) {
             o.dylib = "/opt/ort/libonnxruntime.so.1";
             o.run_id = "r-1";
             o.attempt = 3;
             o.dev_log = true;
             o.log_level = observe::Level::debug;
         })},
        {"a plus sign", {"--attempt", "+7"}, options_with([](HostOptions& o) { o.attempt = 7; })},
        {"the largest attempt", {"--attempt", "4294967295"}, options_with([](HostOptions& o) {
             // 4294967295 is 2^32 - 1, the top of the 32-bit range; the refused rows hold the next
             // number up.
             o.attempt = 4294967295U;
         })},
        {"the last occurrence wins",
         {"--intra-threads", "4", "--intra-threads", "1"},
         options_with([](HostOptions& o) { o.intra_threads = 1; })},
        {"self-check", {"--self-check", "--log-level", "trace"}, options_with([](HostOptions& o) {
             o.log_level = observe::Level::trace;
             o.self_check = true;
         })},
        {"a path that is not UTF-8", {"--dylib", "/tmp/\xff.so"}, options_with([](HostOptions& o) {
             // The byte 0xFF never occurs in UTF-8, yet a path must come through byte for byte. A
             // run id is held to UTF-8, as the refused rows show.
             o.dylib = "/tmp/\xff.so";
         })},
        {"help alone", {"--help"}, options_with([](HostOptions& o) { o.help = true; })},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto options = parse(row.args);
        ASSERT_TRUE(options.has_value());
        EXPECT_EQ(*options, row.options);
    }
}

TEST(HostCommandLine, RefusedLines) {
    struct Row {
        const char* name;
        std::vector<std::string_view> args;
    };
    // "\xc3" opens a two-byte UTF-8 sequence that never gets its second byte. Help is accepted
    // only as the sole argument, so it is refused on either side of another option.
    const Row rows[] = {
        {"an unknown option", {"--verbose"}},
        {"a prefix of an option", {"--dev"}},
        {"an option in another case", {"--Self-Check"}},
        {"an option with its value attached", {"--attempt=1"}},
        {"a missing value", {"--run-id"}},
        {"a level in capitals", {"--log-level", "INFO"}},
        {"an unknown level", {"--log-level", "warning"}},
        {"a negative attempt", {"--attempt", "-1"}},
        {"an attempt over 32 bits", {"--attempt", "4294967296"}},
        {"a lone sign", {"--attempt", "+"}},
        {"two signs", {"--attempt", "++1"}},
        {"an empty attempt", {"--attempt", ""}},
        {"a non-digit", {"--intra-threads", "2x"}},
        {"a thread count that overflows", {"--intra-threads", "99999999999999999999999"}},
        {"a run id that is not UTF-8", {"--run-id", "\xc3"}},
        {"an argument that is not UTF-8", {"\xff"}},
        {"help after an option", {"--self-check", "--help"}},
        {"help before an option", {"--help", "--self-check"}},
        {"a stray word", {"models"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parse(row.args), std::nullopt);
    }
}

TEST(HostRuntimeLibrary, TheGivenPathThenTheLibraryBesideTheProgram) {
    platform::testing::TempFolder folder;
    // The folder is still empty here, so with no path given there is nothing to find.
    EXPECT_EQ(host_runtime_library(HostOptions{}, folder.path()), std::nullopt);
    EXPECT_EQ(
        host_runtime_library(options_with([](HostOptions& o) { o.dylib = "/x/lib.so"; }), folder.path()),
        "/x/lib.so");
    { std::ofstream(folder.file(std::string(inference::kRuntimeLibraryFile))) << "x"; }
    // The same call as the first one; only the file created in between changes its answer.
    EXPECT_EQ(host_runtime_library(HostOptions{}, folder.path()),
              folder.file(std::string(inference::kRuntimeLibraryFile)));
    // A given path wins even when the library lies beside the program.
    EXPECT_EQ(
        host_runtime_library(options_with([](HostOptions& o) { o.dylib = "/x/lib.so"; }), folder.path()),
        "/x/lib.so");
}

}  // namespace
}  // namespace tamsel::inference_host
