/*
 * Checks the argument parser and the usage text without starting the service, as service_main is
 * not called. A table pairs argument lists with the expected options or error, and one loop
 * compares the whole result of each row.
 */
#include "tamsel/service/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamsel::service {
namespace {

using core::CliError;

// Keeps the word as given, without the parser's UTF-8 repair, so the row for the byte 0xFF spells
// out the replacement character itself.
CliError unknown(std::string word) { return CliError{CliError::Kind::UnknownArgument, std::move(word)}; }
CliError missing(std::string word) { return CliError{CliError::Kind::MissingValue, std::move(word)}; }

TEST(ServiceCommandLine, OptionsAndUsageErrors) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        Result<ServiceOptions, CliError> expected;
    };
    // Sets help to false, so these rows also check that reading folders does not turn it on.
    const auto folders = [](std::vector<std::filesystem::path> paths) {
        return Result<ServiceOptions, CliError>(ServiceOptions{.help = false, .models_from = std::move(paths)});
    };
    // An error carries no options: the stray word "models" discards the folder read before it, and
    // an empty folder name ends the reading although a good pair follows.
    const Row rows[] = {
        {"nothing", {}, folders({})},
        {"help alone", {"--help"}, ServiceOptions{.help = true, .models_from = {}}},
        {"folders in their order", {"--models-from", "/a", "--models-from", "b c", "--models-from", "/a"},
         folders({"/a", "b c", "/a"})},
        {"a folder named like an option", {"--models-from", "--help"}, folders({"--help"})},
        {"-- passed over", {"--", "--models-from", "/a", "--"}, folders({"/a"})},
        {"a folder missing", {"--models-from"}, fail(missing("--models-from"))},
        {"an empty folder name", {"--models-from", "", "--models-from", "/a"}, fail(missing("--models-from"))},
        {"an unknown option", {"--no-such-option"}, fail(unknown("--no-such-option"))},
        {"a stray word", {"--models-from", "/a", "models"}, fail(unknown("models"))},
        {"the value attached", {"--models-from=/a"}, fail(unknown("--models-from=/a"))},
        {"help after an option", {"--models-from", "/a", "--help"}, fail(unknown("--help"))},
        {"help twice", {"--help", "--help"}, fail(unknown("--help"))},
        {"bytes that are no text", {"\xff"}, fail(unknown("\xEF\xBF\xBD"))},
    };
    for (const Row& row : rows) {
        // The rows share the assertions below, so the name tells which one failed.
        SCOPED_TRACE(row.name);
        const auto parsed = parse_service_args(row.args);
        // Has to end the test on a mismatch: the comparisons below read the value or the error of
        // both results, which is valid only when both are of the same kind.
        ASSERT_EQ(parsed.has_value(), row.expected.has_value());
        if (parsed) EXPECT_EQ(*parsed, *row.expected);
        else EXPECT_EQ(parsed.error(), row.expected.error());
    }
    // service_main prints these texts ahead of the usage.
    EXPECT_EQ(core::to_string(missing("--models-from")), "option `--models-from` needs a value");
    EXPECT_EQ(core::to_string(unknown("models")), "unknown option `models`");
}

// The usage names the option and the variables the service reads.
TEST(ServiceCommandLine, TheUsageNamesTheOptionsAndTheVariables) {
    const std::string_view usage = service_usage_text();
    EXPECT_TRUE(usage.starts_with("Usage: tamsel-service [options]\n"));
    // A word counts wherever it stands in the text, and a missing one is named without ending the
    // loop. Only names listed here are checked, so a new variable needs its own entry.
    for (const char* word : {"--models-from DIR", "--help", "TAMSEL_BIND", "TAMSEL_DATA_DIR", "TAMSEL_CONFIG_DIR",
                             "TAMSEL_LOG", "TAMSEL_QUEUE", "TAMSEL_CONCURRENCY", "TAMSEL_ORT_DYLIB",
                             "TAMSEL_INFERENCE_HOST", "TAMSEL_HELPER_QUIET_SECS", "TAMSEL_TEXT_MODEL",
                             "TAMSEL_REQUIRE_HTTP_FRESHNESS", "HF_ENDPOINT", "SSL_CERT_FILE", "SSL_CERT_DIR",
                             "REQUESTS_CA_BUNDLE", "CURL_CA_BUNDLE", "NO_PROXY", "HTTPS_PROXY"})
        EXPECT_NE(usage.find(word), std::string_view::npos) << word;
}

}  // namespace
}  // namespace tamsel::service
