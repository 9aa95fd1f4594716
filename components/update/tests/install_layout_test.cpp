#include "tamsel/update/install_layout.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::update {
namespace {

namespace fs = std::filesystem;

TEST(ResolveInstallLayout, TellsADevelopmentFolderByItsMarker) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> arrange;
        LayoutKind kind;
        std::string value_name;
    };
    const std::vector<Case> cases = {
        {"installed", [](const fs::path&) {}, LayoutKind::Installed, "Tamsel"},
        {"marker file", [](const fs::path& f) { std::ofstream(f / "dev-stage.marker"); },
         LayoutKind::Development, "TamselDev"},
        {"a folder of that name", [](const fs::path& f) { fs::create_directories(f / "dev-stage.marker"); },
         LayoutKind::Installed, "Tamsel"},
        {"a link to nothing",
         [](const fs::path& f) { fs::create_symlink(f / "nowhere", f / "dev-stage.marker"); },
         LayoutKind::Installed, "Tamsel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::testing::TempFolder folder;
        const fs::path program_folder = folder.path() / "app";
        fs::create_directories(program_folder);
        c.arrange(program_folder);
        auto registry = std::make_shared<platform::Registry>(folder.path() / "registry");
        const InstallLayout layout = resolve_install_layout(program_folder / ".", registry);
        EXPECT_EQ(layout.kind, c.kind);
        EXPECT_EQ(layout.startup_value_name, c.value_name);
        EXPECT_EQ(layout.program, program_folder / "tamsel-desktop");
        EXPECT_EQ(layout.startup_command, "\"" + (program_folder / "tamsel-desktop").string() + "\"");
        ASSERT_TRUE(layout.startup && layout.browsers && layout.default_browser && layout.launcher &&
                    layout.files);
        // The registration writes under the layout's own name and reads back as this program's.
        ASSERT_TRUE(layout.startup->enable());
        EXPECT_EQ(layout.startup->read().value(), shell::LoginItemState::Enabled);
        EXPECT_EQ(registry->value(platform::Hive::CurrentUser, shell::k_run_key, c.value_name).value().data,
                  layout.startup_command);
    }
}

TEST(ResolveInstallLayout, WithTheDesktopsFoldersReadsTheirEntriesAndLeavesTheRegistryAlone) {
    platform::testing::TempFolder folder;
    const fs::path program_folder = folder.path() / "app";
    fs::create_directories(program_folder);
    const fs::path chromium = folder.path() / "bin" / "chromium";
    fs::create_directories(chromium.parent_path());
    std::ofstream(chromium) << "#!/bin/sh\n";
    const fs::path applications = folder.path() / "share" / "applications";
    fs::create_directories(applications);
    std::ofstream(applications / "chromium.desktop")
        << "[Desktop Entry]\nType=Application\nName=Chromium\nExec=" << chromium.string() << " %U\n";
    shell::XdgFolders desktop;
    desktop.data_home = folder.path() / "home" / ".local" / "share";
    desktop.data_dirs = {folder.path() / "share"};
    desktop.config_home = folder.path() / "home" / ".config";

    auto registry = std::make_shared<platform::Registry>(folder.path() / "registry");
    const InstallLayout layout = resolve_install_layout(program_folder, registry, desktop);
    ASSERT_TRUE(layout.browsers && layout.default_browser && layout.startup);
    const auto browsers = layout.browsers->installed_browsers();
    ASSERT_EQ(browsers.size(), 1u);
    EXPECT_EQ(browsers[0].id, "chromium");
    ASSERT_TRUE(layout.startup->enable());
    EXPECT_EQ(layout.startup->read().value(), shell::LoginItemState::Enabled);
    EXPECT_TRUE(fs::is_regular_file(desktop.config_home / "autostart" / "Tamsel.desktop"));
    EXPECT_FALSE(fs::exists(registry->folder()));
}

TEST(ResolveInstallLayout, WithoutARegistryFindsNoBrowserAndRegistersNothing) {
    platform::testing::TempFolder folder;
    const InstallLayout layout = resolve_install_layout(folder.path(), nullptr);
    EXPECT_EQ(layout.startup, nullptr);
    ASSERT_TRUE(layout.browsers && layout.default_browser && layout.launcher);
    EXPECT_TRUE(layout.browsers->installed_browsers().empty());
    EXPECT_EQ(layout.default_browser->default_browser(), shell::DefaultBrowser{});
    EXPECT_FALSE(dev_stage_marker_in(""));
}

}  // namespace
}  // namespace tamsel::update
