/*
 * Fixes the command line's rules as a table: each row gives the arguments and either the exact
 * Options or the exact CliError that parse_options must return. Whole values are compared, so a
 * row also shows that no other option was changed. A second test fixes the wording of the two
 * kinds of error.
 */
#include "tamsel/desktop/startup/options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamsel::desktop::startup {
namespace {

// Builds an expected value from the defaults plus one change, so a row names just the fields that
// its arguments should touch.
Options with(auto change) {
    Options options;
    change(options);
    return options;
}

CliError unknown(std::string word) { return CliError{CliError::Kind::UnknownArgument, std::move(word)}; }

// Bytes that are not UTF-8 appear in the expected errors as U+FFFD, the bytes EF BF BD. A lone C3
// gives one of them, while ED A0 80, an encoded surrogate, gives three, one for each byte.
TEST(ParseOptions, EveryRuleInArgumentOrder) {
    const struct Case {
        const char* name;
        std::vector<std::string> args;
        Result<Options, CliError> expected;
    } cases[] = {
        {"nothing", {}, Options{}},
        {"a lone -- is ignored", {"--", "--dev-log", "--"}, with([](Options& o) { o.dev_log = true; })},
        {"flags",
         {"--self-check", "--fake-daemon", "--list-browsers", "--list-connections", "--dev-log"},
         with([](Options& o) {
             o.self_check = o.fake_daemon = o.list_browsers = o.list_connections = o.dev_log = true;
         })},
        {"reset state", {"--reset-state"}, with([](Options& o) { o.reset = ResetLevel::State; })},
        {"reset models", {"--reset-models"}, with([](Options& o) { o.reset = ResetLevel::StateAndModels; })},
        {"models then state keeps both", {"--reset-models", "--reset-state"}, with([](Options& o) {
             // The reset level only rises: a later --reset-state does not lower what
             // --reset-models has asked for, so both orders give the same result.
             o.reset = ResetLevel::StateAndModels;
         })},
        {"state then models", {"--reset-state", "--reset-models"}, with([](Options& o) {
             o.reset = ResetLevel::StateAndModels;
         })},
        {"startup enable", {"--startup", "enable"}, with([](Options& o) {
             // --startup takes the following word whatever it looks like, so "--dev-log" after it
             // is reported as an unknown word and not read as an option.
             o.startup = StartupAction::Enable;
         })},
        {"startup disable", {"--startup", "disable"}, with([](Options& o) {
             o.startup = StartupAction::Disable;
         })},
        {"startup status", {"--startup", "status"}, with([](Options& o) {
             o.startup = StartupAction::Status;
         })},
        {"startup last",
         {"--dev-log", "--startup"},
         fail(CliError{CliError::Kind::MissingValue, "--startup"})},
        {"startup with another word", {"--startup", "on"}, fail(unknown("on"))},
        {"startup none is no action", {"--startup", "none"}, fail(unknown("none"))},
        {"startup takes an option as its word", {"--startup", "--dev-log"}, fail(unknown("--dev-log"))},
        {"preview alone", {"--preview"}, with([](Options& o) { o.preview = PreviewRequest{}; })},
        {"preview with a scene", {"--preview", "onboarding-welcome"}, with([](Options& o) {
             o.preview = PreviewRequest{"onboarding-welcome"};
         })},
        {"preview before an option", {"--preview", "--dev-log"}, with([](Options& o) {
             // A following word that begins with two dashes is not taken as the scene. It is
             // parsed as an option of its own, so --preview stands without a scene.
             o.preview = PreviewRequest{};
             o.dev_log = true;
         })},
        {"a later preview replaces", {"--preview", "a", "--preview"}, with([](Options& o) {
             // The second request replaces the first as a whole, so scene "a" is gone and not
             // carried over.
             o.preview = PreviewRequest{};
         })},
        {"a scene may begin with one dash", {"--preview", "-x"}, with([](Options& o) {
             o.preview = PreviewRequest{"-x"};
         })},
        {"unknown", {"--dev-log", "--verbose", "--nonsense"}, fail(unknown("--verbose"))},
        {"a bare word", {"enable"}, fail(unknown("enable"))},
        {"an empty argument", {""}, fail(unknown(""))},
        {"not UTF-8",
         {"--dev-log",
          "a\xff"
          "b"},
         fail(unknown("a\xEF\xBF\xBD"
                      "b"))},
        {"not UTF-8 as a scene", {"--preview", "\xc3"}, fail(unknown("\xEF\xBF\xBD"))},
        {"not UTF-8 after --startup",
         {"--startup", "\xed\xa0\x80"},
         fail(unknown("\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"))},
        {"the first error wins", {"--startup", "on", "--x"}, fail(unknown("on"))},
        {"models from, in the order given",
         {"--models-from", "/media/models", "--dev-log", "--models-from", "relative/dir"},
         with([](Options& o) {
             // Repeated folders add up in the order given, and a relative path is kept as written.
             o.models_from = {"/media/models", "relative/dir"};
             o.dev_log = true;
         })},
        {"models from takes the next word whatever it is", {"--models-from", "--dev-log"}, with([](Options& o) {
             // Here the next word is the value even if it looks like an option, so dev_log stays
             // false. An empty word counts as a missing value.
             o.models_from = {"--dev-log"};
         })},
        {"models from last", {"--models-from"}, fail(CliError{CliError::Kind::MissingValue, "--models-from"})},
        {"models from an empty word", {"--models-from", ""},
         fail(CliError{CliError::Kind::MissingValue, "--models-from"})},
        {"models from not UTF-8", {"--models-from", "\xc3"}, fail(unknown("\xEF\xBF\xBD"))},
        {"help alone", {"--help"}, with([](Options& o) { o.help = true; })},
        {"help after an option", {"--dev-log", "--help"}, fail(unknown("--help"))},
        {"help before an option", {"--help", "--dev-log"}, fail(unknown("--help"))},
        {"help after --", {"--", "--help"}, fail(unknown("--help"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parse_options(c.args);
        // Stops the test if one side is a value and the other an error, since only the matching
        // side can be read below. The trace above names the row.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (parsed)
            EXPECT_EQ(parsed.value(), c.expected.value());
        else
            EXPECT_EQ(parsed.error(), c.expected.error());
    }
}

// The option's word is quoted in backticks as it came. MissingValue names the option that lacks
// its value, while UnknownArgument names the word that was not understood.
TEST(ParseOptions, ErrorTextsAreTheUsageTexts) {
    EXPECT_EQ(to_string(unknown("on")), "unknown option `on`");
    EXPECT_EQ(to_string(CliError{CliError::Kind::MissingValue, "--startup"}),
              "option `--startup` needs a value");
}

}  // namespace
}  // namespace tamsel::desktop::startup
