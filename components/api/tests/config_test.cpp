/*
 * Checks how environment variables turn into the service's configuration, or into the error text
 * shown for a refused value. Tests hand config_from_env a lookup over a plain map, so the real
 * environment plays no part, together with the program folder, which is left empty except where
 * the runtime library is searched for. with_data() supplies a data folder wherever the folder
 * itself is not under test.
 */
#include "tamsel/api/config.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::api {
namespace {

using Env = std::map<std::string, std::string>;

// The returned function owns a copy of the map, so a temporary may be passed in. A missing name
// gives nullopt, while a name set to an empty string gives that string; the two are treated
// differently, as an empty TAMSEL_QUEUE is an error and an absent one means 32.
platform::EnvironmentLookup lookup(const Env& env) {
    return [env](const char* name) -> std::optional<std::string> {
        const auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
    };
}

// Without a data folder the reading can fail with "no per-user data directory is available", which
// would hide the value a test is about. emplace leaves a TAMSEL_DATA_DIR that is already in the
// map untouched.
Env with_data(Env env) {
    env.emplace("TAMSEL_DATA_DIR", "/data");
    return env;
}

TEST(ConfigFromEnv, DefaultsWithOnlyADataFolder) {
    const auto config = config_from_env(lookup(with_data({})), {});
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->data_dir, "/data");
    EXPECT_EQ(to_string(config->bind), "127.0.0.1:31803");
    EXPECT_EQ(config->queue, 32u);
    EXPECT_EQ(config->concurrency, 4u);
    EXPECT_EQ(config->helper_quiet_secs, 600u);
    EXPECT_EQ(config->text_mode, TextMode::Shadow);
    // An unset host is a choice of its own, distinct from in-process; where inference runs is
    // settled later, by settle_inference.
    EXPECT_EQ(config->inference_host, InferenceHost{InferenceDefault{}});
    EXPECT_FALSE(config->ort_dylib.has_value());
    EXPECT_FALSE(config->allow_safari);
}

TEST(ConfigFromEnv, RefusedValuesGiveTheirTexts) {
    struct Row {
        const char* name;
        Env env;
        const char* text;
    };
    // Zero has a text of its own for the queue and the concurrency, but counts as an invalid value
    // for the quiet time. 18446744073709551616 is 2^64, one more than 64 unsigned bits can hold.
    // An IPv6 address needs brackets to be parsed at all; only then is it tested for being
    // loopback. Rejected values are repeated unchanged, trailing blank included.
    const Row rows[] = {
        {"any address",
         {{"TAMSEL_BIND", "0.0.0.0:31803"}},
         "bind address 0.0.0.0:31803 is not a loopback address"},
        {"unparsable bind", {{"TAMSEL_BIND", "localhost:80"}}, "invalid value for TAMSEL_BIND: localhost:80"},
        {"bare v6", {{"TAMSEL_BIND", "::1:80"}}, "invalid value for TAMSEL_BIND: ::1:80"},
        {"other v6", {{"TAMSEL_BIND", "[::2]:80"}}, "bind address [::2]:80 is not a loopback address"},
        {"queue zero", {{"TAMSEL_QUEUE", "0"}}, "TAMSEL_QUEUE must be at least 1"},
        {"queue negative", {{"TAMSEL_QUEUE", "-1"}}, "invalid value for TAMSEL_QUEUE: -1"},
        {"queue empty", {{"TAMSEL_QUEUE", ""}}, "invalid value for TAMSEL_QUEUE: "},
        {"queue lone plus", {{"TAMSEL_QUEUE", "+"}}, "invalid value for TAMSEL_QUEUE: +"},
        {"queue trailing blank", {{"TAMSEL_QUEUE", "8 "}}, "invalid value for TAMSEL_QUEUE: 8 "},
        {"queue overflow",
         {{"TAMSEL_QUEUE", "18446744073709551616"}},
         "invalid value for TAMSEL_QUEUE: 18446744073709551616"},
        {"concurrency zero", {{"TAMSEL_CONCURRENCY", "0"}}, "TAMSEL_CONCURRENCY must be at least 1"},
        {"quiet zero", {{"TAMSEL_HELPER_QUIET_SECS", "0"}}, "invalid value for TAMSEL_HELPER_QUIET_SECS: 0"},
        {"text capital", {{"TAMSEL_TEXT_MODEL", "Active"}}, "invalid value for TAMSEL_TEXT_MODEL: Active"},
        {"host empty", {{"TAMSEL_INFERENCE_HOST", ""}}, "invalid value for TAMSEL_INFERENCE_HOST: "},
        // The first error ends the reading: the queue is read before the concurrency.
        {"order", {{"TAMSEL_QUEUE", "x"}, {"TAMSEL_CONCURRENCY", "0"}}, "invalid value for TAMSEL_QUEUE: x"},
    };
    for (const Row& row : rows) {
        // The rows share the same assertions, so the trace is what names the failing one.
        SCOPED_TRACE(row.name);
        const auto config = config_from_env(lookup(with_data(row.env)), {});
        ASSERT_FALSE(config.has_value());
        EXPECT_EQ(to_string(config.error()), row.text);
    }
}

TEST(ConfigFromEnv, AcceptedValues) {
    // "+8" is read as 8, although a lone plus is refused.
    const auto config = config_from_env(lookup(with_data({{"TAMSEL_BIND", "[::1]:9000"},
                                                          {"TAMSEL_QUEUE", "+8"},
                                                          {"TAMSEL_CONCURRENCY", "2"},
                                                          {"TAMSEL_HELPER_QUIET_SECS", "5"},
                                                          {"TAMSEL_TEXT_MODEL", "active"},
                                                          {"TAMSEL_INFERENCE_HOST", "/opt/host"}})),
                                        {});
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(to_string(config->bind), "[::1]:9000");
    EXPECT_EQ(config->queue, 8u);
    EXPECT_EQ(config->concurrency, 2u);
    EXPECT_EQ(config->helper_quiet_secs, 5u);
    EXPECT_EQ(config->text_mode, TextMode::Active);
    EXPECT_EQ(config->inference_host, InferenceHost{InferencePath{"/opt/host"}});

    // The whole 127 block is loopback, not just 127.0.0.1. "in-process" is a keyword here and is
    // not taken for a path.
    const auto other = config_from_env(
        lookup(with_data({{"TAMSEL_BIND", "127.5.5.5:80"}, {"TAMSEL_INFERENCE_HOST", "in-process"}})), {});
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(to_string(other->bind), "127.5.5.5:80");
    EXPECT_EQ(other->inference_host, InferenceHost{InferenceInProcess{}});
}

TEST(ConfigFromEnv, DataFolderChoice) {
    const auto from_config = config_from_env(lookup({{"TAMSEL_CONFIG_DIR", "/cfg"}}), {});
    ASSERT_TRUE(from_config.has_value());
    EXPECT_EQ(from_config->data_dir, std::filesystem::path("/cfg") / "data");

    const auto none = config_from_env(lookup({}), {});
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(to_string(none.error()), "no per-user data directory is available");

    // The folder under HOME is compared with default_data_dir() instead of a literal path, so the
    // test does not fix how that function lays it out.
    const auto home = config_from_env(lookup({{"HOME", "/home/u"}}), {});
    ASSERT_TRUE(home.has_value());
    EXPECT_EQ(home->data_dir, default_data_dir(lookup({{"HOME", "/home/u"}})));
    EXPECT_EQ(database_path("/d"), std::filesystem::path("/d/tamsel.sqlite3"));
}

TEST(ConfigFromEnv, RuntimeLibraryBesideTheProgram) {
    platform::testing::TempFolder folder;
    // A program folder without the library is no error; the setting just stays empty.
    const auto absent = config_from_env(lookup(with_data({})), folder.path());
    ASSERT_TRUE(absent.has_value());
    EXPECT_FALSE(absent->ort_dylib.has_value());

    {
        // An empty file is enough, since reading the configuration does not load the library.
        std::FILE* f = std::fopen(folder.file("onnxruntime.dll").c_str(), "w");
        std::fclose(f);
    }
    const auto beside = config_from_env(lookup(with_data({})), folder.path());
    ASSERT_TRUE(beside.has_value());
    EXPECT_EQ(beside->ort_dylib, folder.path() / "onnxruntime.dll");

    // The file from the step above still lies in the folder, so this shows that the variable wins
    // over it. Nothing was created at /x/lib.so, and the path is taken as given.
    const auto named = config_from_env(lookup(with_data({{"TAMSEL_ORT_DYLIB", "/x/lib.so"}})), folder.path());
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->ort_dylib, std::filesystem::path("/x/lib.so"));
}

}  // namespace
}  // namespace tamsel::api
