#include "tamsel/platform/folders.hpp"

#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tamsel::platform {
namespace {

EnvironmentLookup environment_of(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
        auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

TEST(UserFolders, FollowXdgWithHomeFallbacks) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        UserFolders expected;
    };
    const Case cases[] = {
        {"home only", {{"HOME", "/home/ana"}}, {"/home/ana/.config", "/home/ana/.local/share"}},
        {"xdg set", {{"HOME", "/home/ana"}, {"XDG_CONFIG_HOME", "/cfg"}, {"XDG_DATA_HOME", "/data"}}, {"/cfg", "/data"}},
        {"xdg without home", {{"XDG_CONFIG_HOME", "/cfg"}, {"XDG_DATA_HOME", "/data"}}, {"/cfg", "/data"}},
        {"empty xdg ignored", {{"HOME", "/home/ana"}, {"XDG_CONFIG_HOME", ""}}, {"/home/ana/.config", "/home/ana/.local/share"}},
        {"relative xdg ignored",
         {{"HOME", "/home/ana"}, {"XDG_DATA_HOME", "share"}},
         {"/home/ana/.config", "/home/ana/.local/share"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto folders = user_folders(environment_of(c.environment));
        ASSERT_TRUE(folders) << folders.error().message;
        EXPECT_EQ(*folders, c.expected);
    }
}

TEST(UserFolders, NoFolderWithoutAbsoluteHome) {
    for (const auto& environment : {std::map<std::string, std::string>{},
                                    std::map<std::string, std::string>{{"HOME", ""}},
                                    std::map<std::string, std::string>{{"HOME", "relative/home"}},
                                    std::map<std::string, std::string>{{"XDG_CONFIG_HOME", "/cfg"}}}) {
        auto folders = user_folders(environment_of(environment));
        ASSERT_FALSE(folders);
        EXPECT_EQ(folders.error().code, Code::NoFolder);
    }
}

TEST(DefaultFolders, ProductFoldersBelowTheBaseFolders) {
    const auto home = environment_of({{"HOME", "/home/ana"}});
    EXPECT_EQ(default_config_dir(home), std::filesystem::path("/home/ana/.config/tamsel/Tamsel/config"));
    EXPECT_EQ(default_data_dir(home), std::filesystem::path("/home/ana/.local/share/Tamsel/Tamsel/data"));

    // Each folder needs only its own base folder.
    const auto config_only = environment_of({{"XDG_CONFIG_HOME", "/cfg"}});
    EXPECT_EQ(default_config_dir(config_only), std::filesystem::path("/cfg/tamsel/Tamsel/config"));
    EXPECT_EQ(default_data_dir(config_only), std::nullopt);
    EXPECT_EQ(default_config_dir(environment_of({})), std::nullopt);
}

TEST(ProcessEnvironment, ReadsTheRealEnvironment) {
    ::setenv("TAMSEL_PLATFORM_TEST_VALUE", "/somewhere", 1);
    ::unsetenv("TAMSEL_PLATFORM_TEST_ABSENT");
    const auto environment = process_environment();
    EXPECT_EQ(environment("TAMSEL_PLATFORM_TEST_VALUE"), std::optional<std::string>("/somewhere"));
    EXPECT_EQ(environment("TAMSEL_PLATFORM_TEST_ABSENT"), std::nullopt);
    ::unsetenv("TAMSEL_PLATFORM_TEST_VALUE");
}

}  // namespace
}  // namespace tamsel::platform
