/*
 * Checks where the product's folders lie, how files from an earlier layout get there, and which
 * permissions they end with. Most tests pass an environment lookup built from a map, so HOME and
 * the XDG variables of the running process don't matter. The move tests build an old home in a
 * temporary folder, run move_earlier_layout and then inspect both the returned moves and the disk.
 * Modes depend on the process-wide umask, so tests that check them set it before creating
 * anything.
 */
#include "tamsel/platform/folders.hpp"

#include <map>
#include <optional>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "file_helpers.hpp"
#include "tamsel/platform/testing/fixed_environment.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::platform {
namespace {

using testing::environment_of;

TEST(UserFolders, FollowXdgWithHomeFallbacks) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        // In the order config, data, state.
        UserFolders expected;
    };
    // An empty or relative XDG value counts as unset, so that folder falls back to its place below
    // HOME while an absolute value is taken as it is.
    const Case cases[] = {
        {"home only",
         {{"HOME", "/home/ana"}},
         {"/home/ana/.config", "/home/ana/.local/share", "/home/ana/.local/state"}},
        {"xdg set",
         {{"HOME", "/home/ana"},
          {"XDG_CONFIG_HOME", "/cfg"},
          {"XDG_DATA_HOME", "/data"},
          {"XDG_STATE_HOME", "/st"}},
         {"/cfg", "/data", "/st"}},
        {"xdg without home",
         {{"XDG_CONFIG_HOME", "/cfg"}, {"XDG_DATA_HOME", "/data"}, {"XDG_STATE_HOME", "/st"}},
         {"/cfg", "/data", "/st"}},
        {"empty xdg ignored",
         {{"HOME", "/home/ana"}, {"XDG_CONFIG_HOME", ""}, {"XDG_STATE_HOME", ""}},
         {"/home/ana/.config", "/home/ana/.local/share", "/home/ana/.local/state"}},
        {"relative xdg ignored",
         {{"HOME", "/home/ana"}, {"XDG_DATA_HOME", "share"}, {"XDG_STATE_HOME", "state"}},
         {"/home/ana/.config", "/home/ana/.local/share", "/home/ana/.local/state"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto folders = user_folders(environment_of(c.environment));
        // ASSERT leaves the test on failure, so the dereference below is reached only with a
        // value.
        ASSERT_TRUE(folders) << folders.error().message;
        EXPECT_EQ(*folders, c.expected);
    }
}

// HOME is tried as unset, empty and relative. In the last case the config folder alone could be
// found, but user_folders gives all three or an error, and data and state have no base.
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
    // Logs go below the state folder, not beside the configuration.
    const auto home = environment_of({{"HOME", "/home/ana"}});
    EXPECT_EQ(default_config_dir(home), std::filesystem::path("/home/ana/.config/tamsel"));
    EXPECT_EQ(default_data_dir(home), std::filesystem::path("/home/ana/.local/share/tamsel"));
    EXPECT_EQ(default_log_dir(home), std::filesystem::path("/home/ana/.local/state/tamsel"));

    // Each folder needs only its own base folder.
    const auto config_only = environment_of({{"XDG_CONFIG_HOME", "/cfg"}});
    EXPECT_EQ(default_config_dir(config_only), std::filesystem::path("/cfg/tamsel"));
    EXPECT_EQ(default_data_dir(config_only), std::nullopt);
    EXPECT_EQ(default_log_dir(config_only), std::nullopt);
    EXPECT_EQ(default_config_dir(environment_of({})), std::nullopt);
}

namespace fs = std::filesystem;

// A home folder laid out as earlier versions left it.
struct EarlierHome {
    // Must stay the first member: the paths and the environment below are initialised from it in
    // order of declaration, and it is destroyed last.
    testing::TempFolder home;
    // This lies inside the new config folder, .config/tamsel, so the move lifts entries up to a
    // parent of their own folder.
    fs::path old_config = home.path() / ".config" / "tamsel" / "Tamsel" / "config";
    // Differs from the new data folder .local/share/tamsel by the capital letter in the first
    // "Tamsel", so the two are separate only where file names are case-sensitive.
    fs::path old_data = home.path() / ".local" / "share" / "Tamsel" / "Tamsel" / "data";
    EnvironmentLookup environment = environment_of({{"HOME", home.path().string()}});

    // Six entries at the top of the old config folder and three at the top of the old data folder;
    // the tests count moves by these. The config folder mixes settings with logs, which the move
    // has to part.
    EarlierHome() {
        fs::create_directories(old_config / "registry");
        fs::create_directories(old_config / "logs" / "runs" / "20261231-101010-abcdef");
        fs::create_directories(old_data / "models");
        test::write_file(old_config / "settings.toml", "[onboarding]\ncompleted = true\n");
        test::write_file(old_config / "registry" / "hkcu.json", "{}");
        test::write_file(old_config / "tamsel-desktop.log", "old log\n");
        test::write_file(old_config / "tamsel-desktop.jsonl.1", "{}\n");
        test::write_file(old_config / "tamsel-panic.log", "panic\n");
        test::write_file(old_config / "logs" / "latest", "20261231-101010-abcdef\n");
        test::write_file(old_data / "tamsel.sqlite3", "db");
        test::write_file(old_data / "tamsel.sqlite3-wal", "wal");
        test::write_file(old_data / "models" / "m.onnx", "model");
    }
};

TEST(EarlierLayout, MovesEverythingOnceIntoTheNewFolders) {
    EarlierHome earlier;
    const fs::path home = earlier.home.path();
    const std::vector<FolderMove> moves = move_earlier_layout(earlier.environment);
    for (const FolderMove& move : moves) EXPECT_EQ(move.failure, "") << move.from;
    // One move for each top entry, six from config and three from data; a folder such as "models"
    // moves as one, whatever it holds.
    EXPECT_EQ(moves.size(), 9u);

    const fs::path config = home / ".config" / "tamsel";
    const fs::path data = home / ".local" / "share" / "tamsel";
    const fs::path logs = home / ".local" / "state" / "tamsel";
    // The exact list also proves that the emptied "Tamsel" folder inside the new config folder was
    // removed.
    EXPECT_EQ(test::entries(config), (std::vector<std::string>{"registry", "settings.toml"}));
    EXPECT_EQ(test::read_file(config / "settings.toml"), "[onboarding]\ncompleted = true\n");
    EXPECT_EQ(test::read_file(config / "registry" / "hkcu.json"), "{}");
    // The log files and the "logs" folder came from the old config folder but belong below the
    // state folder now.
    EXPECT_EQ(test::entries(logs), (std::vector<std::string>{"logs", "tamsel-desktop.jsonl.1",
                                                             "tamsel-desktop.log", "tamsel-panic.log"}));
    EXPECT_EQ(test::read_file(logs / "logs" / "latest"), "20261231-101010-abcdef\n");
    EXPECT_TRUE(fs::is_directory(logs / "logs" / "runs" / "20261231-101010-abcdef"));
    EXPECT_EQ(test::entries(data), (std::vector<std::string>{"models", "tamsel.sqlite3", "tamsel.sqlite3-wal"}));
    EXPECT_EQ(test::read_file(data / "models" / "m.onnx"), "model");
    // The old folders are gone, so a second start has nothing to move.
    EXPECT_FALSE(fs::exists(home / ".config" / "tamsel" / "Tamsel"));
    EXPECT_FALSE(fs::exists(home / ".local" / "share" / "Tamsel"));
    // An empty result means that nothing was found to move, so calling it at each start is
    // harmless once the move is done.
    EXPECT_TRUE(move_earlier_layout(earlier.environment).empty());
}

TEST(EarlierLayout, LeavesAnEntryWhoseNameIsTakenAndOverwritesNothing) {
    EarlierHome earlier;
    const fs::path data = earlier.home.path() / ".local" / "share" / "tamsel";
    // Creates the new data folder with one name already taken before the move runs.
    fs::create_directories(data);
    test::write_file(data / "tamsel.sqlite3", "newer db");
    const std::vector<FolderMove> moves = move_earlier_layout(earlier.environment);
    std::vector<std::string> left;
    for (const FolderMove& move : moves)
        if (!move.failure.empty()) left.push_back(move.from.filename().string());
    // An entry that could not be moved is still reported, with a failure text, and the other
    // entries move all the same.
    EXPECT_EQ(left, std::vector<std::string>{"tamsel.sqlite3"});
    EXPECT_EQ(test::read_file(data / "tamsel.sqlite3"), "newer db");
    // The entry left behind keeps its content in the old folder, so both databases still exist.
    EXPECT_EQ(test::read_file(earlier.old_data / "tamsel.sqlite3"), "db");
    EXPECT_EQ(test::read_file(data / "tamsel.sqlite3-wal"), "wal");
}

TEST(EarlierLayout, NothingToMoveOnAFreshHome) {
    testing::TempFolder home;
    EXPECT_TRUE(move_earlier_layout(environment_of({{"HOME", home.path().string()}})).empty());
    // The call must not create the new folders either when there is nothing to bring over.
    EXPECT_TRUE(test::entries(home.path()).empty());
}

// Each folder and file below `folder` (not through links), with its permission bits.
std::map<std::string, unsigned> modes_below(const fs::path& folder) {
    std::map<std::string, unsigned> modes;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat info {};
        // lstat looks at the link itself, so a link is recognised and skipped instead of being
        // listed with its target's mode.
        if (::lstat(entry.path().c_str(), &info) != 0 || S_ISLNK(info.st_mode)) continue;
        // The mask keeps the permission bits, with set-id and sticky bits, and drops the file
        // type. Keys are relative to the folder, such as "models/m.onnx".
        modes[fs::relative(entry.path(), folder).string()] = info.st_mode & 07777;
    }
    return modes;
}

// Doesn't follow a link. If lstat fails, the check is recorded and the zeroed struct gives mode 0.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// An earlier version wrote under the user's mask (022 here): what the move brings, and what it finds
// in the product's folders, ends the user's alone; nothing outside them changes.
TEST(EarlierLayout, WhatTheMoveBringsOrFindsEndsTheUsersAlone) {
    // Under 022 new files get 0644 and new folders 0755, so a later 0600 or 0700 can only come
    // from the move.
    const mode_t mask = ::umask(022);
    EarlierHome earlier;
    const fs::path home = earlier.home.path();
    const fs::path outside = home / "shared.txt";
    test::write_file(outside, "the user's own file, readable by all");
    // The link is an entry of the old config folder and leads outside it: changing modes through
    // it would alter shared.txt.
    fs::create_symlink(outside, earlier.old_config / "linked.txt");
    // An earlier start of this version moved a store and left it as it was.
    const fs::path state = home / ".local" / "state" / "tamsel";
    fs::create_directories(state);
    test::write_file(state / "tamsel-service.log", "an earlier start\n");
    ::umask(mask);
    // Confirms the loose starting modes; without them the checks after the move would prove
    // nothing.
    ASSERT_EQ(mode_of(earlier.old_data / "tamsel.sqlite3"), 0644u);
    ASSERT_EQ(mode_of(state), 0755u);

    const std::vector<FolderMove> moves = move_earlier_layout(earlier.environment);
    // The usual nine entries and the link.
    EXPECT_EQ(moves.size(), 10u);
    for (const fs::path& own : {home / ".config" / "tamsel", home / ".local" / "share" / "tamsel", state}) {
        SCOPED_TRACE(own.string());
        EXPECT_EQ(mode_of(own), 0700u);
        const auto modes = modes_below(own);
        // Guards the loop below, which would pass without a single check on an empty map.
        EXPECT_FALSE(modes.empty());
        for (const auto& [name, mode] : modes)
            EXPECT_EQ(mode, fs::is_directory(own / name) ? 0700u : 0600u) << name;
    }
    // The link itself was moved, not replaced by a copy of its target.
    EXPECT_TRUE(fs::is_symlink(home / ".config" / "tamsel" / "linked.txt"));
    EXPECT_EQ(mode_of(outside), 0644u) << "a link is not followed";
    // The shared parent folders are not the product's own, so they keep 0755.
    for (const fs::path& base : {home / ".config", home / ".local", home / ".local" / "share", home / ".local" / "state"})
        EXPECT_EQ(mode_of(base), 0755u) << base;

    // A start after one that left the modes loose, with nothing left to move, mends them.
    fs::permissions(home / ".local" / "share" / "tamsel" / "tamsel.sqlite3", fs::perms(0644));
    // A folder is loosened as well as a file, since the two are mended to different modes, 0700
    // and 0600.
    fs::permissions(home / ".local" / "share" / "tamsel" / "models", fs::perms(0755));
    EXPECT_TRUE(move_earlier_layout(earlier.environment).empty());
    EXPECT_EQ(mode_of(home / ".local" / "share" / "tamsel" / "tamsel.sqlite3"), 0600u);
    EXPECT_EQ(mode_of(home / ".local" / "share" / "tamsel" / "models"), 0700u);
}

// Folders named by TAMSEL_CONFIG_DIR or TAMSEL_DATA_DIR are the caller's: the earlier layout stays
// where it is and no mode is changed.
TEST(EarlierLayout, NothingHappensOnFoldersOfTheirOwn) {
    // Each variable is set alone: one of them is enough to stop the move.
    for (const char* variable : {"TAMSEL_CONFIG_DIR", "TAMSEL_DATA_DIR"}) {
        SCOPED_TRACE(variable);
        const mode_t mask = ::umask(022);
        EarlierHome earlier;
        const fs::path data = earlier.home.path() / ".local" / "share" / "tamsel";
        // Made under 022, so the 0755 checked below would change if the call tightened the
        // product's folder.
        fs::create_directories(data);
        ::umask(mask);
        const auto environment = environment_of(
            {{"HOME", earlier.home.path().string()}, {variable, (earlier.home.path() / "own").string()}});
        EXPECT_FALSE(default_folders(environment));
        EXPECT_TRUE(move_earlier_layout(environment).empty());
        EXPECT_TRUE(fs::exists(earlier.old_data / "tamsel.sqlite3"));
        EXPECT_EQ(mode_of(data), 0755u);
    }
    // An empty variable counts as unset, so the default folders still apply.
    EXPECT_TRUE(default_folders(environment_of({{"HOME", "/home/ana"}, {"TAMSEL_CONFIG_DIR", ""}})));
}

TEST(PrivateFiles, NewFoldersAndFilesAreTheUsersAlone) {
    ::umask(022);
    // The umask belongs to the whole process, so this changes every file made afterwards; the test
    // ends by setting 022 again.
    keep_new_files_private();
    keep_new_files_private();  // a second call keeps the user's mask
    // The mask from before the first call is remembered. A second call that recorded the current
    // mask would report the tightened one instead.
    EXPECT_EQ(user_file_mask(), std::optional<unsigned>(022));
    testing::TempFolder folder;
    // Both levels are created by one call, and the mask applies to the intermediate folder "a"
    // too, which is checked below.
    fs::create_directories(folder.path() / "a" / "b");
    test::write_file(folder.path() / "a" / "b" / "file", "x");
    struct stat info {};
    ASSERT_EQ(::stat((folder.path() / "a").c_str(), &info), 0);
    // Under the user's own mask this would be 0755, and the file below 0644.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((folder.path() / "a" / "b" / "file").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ::umask(022);
}

TEST(ProcessEnvironment, ReadsTheRealEnvironment) {
    ::setenv("TAMSEL_PLATFORM_TEST_VALUE", "/somewhere", 1);
    ::unsetenv("TAMSEL_PLATFORM_TEST_ABSENT");
    const auto environment = process_environment();
    EXPECT_EQ(environment("TAMSEL_PLATFORM_TEST_VALUE"), std::optional<std::string>("/somewhere"));
    // An absent variable gives no value, which callers can tell from one set to an empty string.
    EXPECT_EQ(environment("TAMSEL_PLATFORM_TEST_ABSENT"), std::nullopt);
    ::unsetenv("TAMSEL_PLATFORM_TEST_VALUE");
}

}  // namespace
}  // namespace tamsel::platform
