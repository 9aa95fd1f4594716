/*
 * Runs the real LinuxSystem against actual files, locks and processes in temporary folders. A
 * helper program plays the lock holder and the launched desktop, and a scripted fake plays
 * msiexec. The tests steer the code through environment variables and compare what the other
 * processes leave on disk: ready files, recorded arguments, logs and version files.
 */
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <array>
#include <cctype>
#include <csignal>
#include <string>
#include <vector>

#include "tamsel/platform/instance_lock.hpp"
#include "tamsel/platform/testing/descriptor_limits.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel/updater/job.hpp"
#include "tamsel/updater/system_ops.hpp"
#include "tamsel_build_paths.hpp"
#include "updater_fixture.hpp"

namespace tamsel::updater {
namespace {

using namespace test;

// Shared by the lock waits here. It has to run out long before the 30 seconds for which the helper
// is told to hold its lock, or the wait that should fail could outlast the holder.
constexpr LockTimeout k_short{0, 249'000'000};

// An environment in which one variable is set and any other is missing, so the real PATH cannot
// influence a test. Name and value are captured by copy, because the lookup outlives the
// arguments.
platform::EnvironmentLookup only(std::string name, std::string value) {
    return [name, value](const char* asked) -> std::optional<std::string> {
        if (asked == name) return value;
        return std::nullopt;
    };
}

// Moves the lock files into the temporary folder. The declaration order matters: `runtime` is
// initialised from temp.path(), so `temp` must stand before it.
class LockTest : public ::testing::Test {
protected:
    platform::testing::TempFolder temp;
    ScopedEnv runtime{"XDG_RUNTIME_DIR", temp.path().string()};
    LinuxSystem system;
};

// The holder is a process of its own that creates the ready file after it has the lock. Waiting
// for that file rules out testing the lock too early.
TEST_F(LockTest, ALockAnotherProcessHoldsIsWaitedForUntilTheTimeout) {
    const fs::path ready = temp.path() / "ready";
    platform::SpawnRequest request{{TAMSEL_TEST_HELPER, {"hold", "app.held", ready.string(), "30"}}};
    auto holder = platform::spawn_process(request);
    ASSERT_TRUE(holder.has_value());
    ASSERT_TRUE(wait_for_file(ready));
    // Shows that the lock is truly held, so the refusal that follows comes from the holder and not
    // from a wrong name or folder.
    EXPECT_EQ(platform::probe_instance_lock("app.held", platform::process_environment()),
              platform::LockProbe::Held);
    EXPECT_FALSE(system.wait_for_lock("app.held", k_short));
    ASSERT_TRUE(holder.value().kill().has_value());
    // Killing only sends the signal; the wait makes sure that the process is gone before the lock
    // is expected to be free.
    ASSERT_TRUE(holder.value().wait().has_value());
    EXPECT_TRUE(system.wait_for_lock("app.held", k_short));
}

TEST_F(LockTest, AFreeMissingOrUntestableNameIsFree) {
    {
        // `taken` lives in this inner block only, so the lock is released at its end while the
        // lock file stays behind.
        auto taken = platform::acquire_instance_lock("app.free", platform::process_environment());
        ASSERT_TRUE(taken.has_value());
        ASSERT_EQ(taken.value().state, platform::LockState::Acquired);
    }
    EXPECT_TRUE(fs::exists(temp.path() / "app.free.lock"));
    EXPECT_TRUE(system.wait_for_lock("app.free", k_short));
    // Asking about a name nobody has used must not create its lock file.
    EXPECT_TRUE(system.wait_for_lock("app.never", k_short));
    EXPECT_FALSE(fs::exists(temp.path() / "app.never.lock"));
    // The explicit length keeps the zero byte inside the name: five characters, where a plain
    // literal would stop at "app". Such a name counts as free, so the wait does not block on it.
    EXPECT_TRUE(system.wait_for_lock(std::string("app\0x", 5), k_short));
}

// The helper exits at once but leaves a child sleeping for five seconds. The probe has to run
// within that time, since only then would a lock inherited by the child still show as held. The
// exit code 0 rules out the helper's own failures, 3 for the lock and 4 for the child.
TEST_F(LockTest, AChildOfTheHolderDoesNotKeepTheLock) {
    const fs::path ready = temp.path() / "ready";
    EXPECT_EQ(run_to_end(TAMSEL_TEST_HELPER, {"hold-spawn", "app.parent", ready.string()}), 0);
    ASSERT_TRUE(fs::exists(ready));
    EXPECT_EQ(platform::probe_instance_lock("app.parent", platform::process_environment()),
              platform::LockProbe::Free);
}

std::string sha256_hex(const std::string& bytes) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
    std::string out;
    // Two digits per byte with a leading zero, so 0x0a becomes "0a" and the text has 64
    // characters.
    for (const unsigned char b : digest) out += fmt::format("{:02x}", b);
    return out;
}

TEST(VerifyInstaller, MatchesOnlyTheExactSizeAndLowerCaseDigest) {
    platform::testing::TempFolder temp;
    // More than one read's worth, not a multiple of it.
    std::string bytes(600'001, 'x');
    // One different byte in the middle, so that the content is not the same wherever it is read.
    bytes[300'000] = 'y';
    const fs::path package = temp.path() / "setup.msi";
    write_file(package, bytes);
    const std::string digest = sha256_hex(bytes);
    std::string upper = digest;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    LinuxSystem system;
    EXPECT_TRUE(system.verify_installer(package, digest, bytes.size()));
    EXPECT_FALSE(system.verify_installer(package, digest, bytes.size() - 1));
    EXPECT_FALSE(system.verify_installer(package, upper, bytes.size()));
    // A digest that merely starts with the right 64 characters is not a match.
    EXPECT_FALSE(system.verify_installer(package, digest + "0", bytes.size()));
    EXPECT_FALSE(system.verify_installer(temp.path() / "missing.msi", digest, bytes.size()));
    // A folder is no installer, even with a size of 0.
    EXPECT_FALSE(system.verify_installer(temp.path(), digest, 0));
    // Checks the test's own digest function against the published value for "abc", as the cases
    // above rely on it.
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(RunMsiexec, RunsTheInstallerFromPathWithSeparateArguments) {
    platform::testing::TempFolder temp;
    const fs::path script = temp.path() / "script";
    ScopedEnv scripted("TAMSEL_FAKE_MSIEXEC_SCRIPT", script.string());
    // One line per run, used in this order; the expected codes follow the same order.
    write_file(script, "0 skip\n3010 skip\n1603 skip\nterm skip\n");
    // The fake is in the last of three entries, so the search has to get past a relative folder
    // and one that does not exist.
    LinuxSystem system(only("PATH", std::string("relative/bin:/nonexistent:") + TAMSEL_FAKE_BIN));
    const fs::path log = temp.path() / "msiexec.log";
    // An exit status carries 8 bits here, so Windows Installer's 3010 and 1603 arrive as 194 and 67.
    const std::vector<std::optional<std::int32_t>> expected = {0, 3010 & 0xff, 1603 & 0xff, 128 + SIGTERM};
    // An installer ended by SIGTERM is reported as 128 + 15 = 143, not as a missing exit code.
    for (const auto& code : expected)
        EXPECT_EQ(system.run_msiexec("/u/Tamsel 1.msi", "/Program Files/App", log), code);
    // One argument per line, so a path with a space that had been split would take two lines. "--"
    // ends a run.
    const std::string once =
        "/i\n/u/Tamsel 1.msi\nINSTALLFOLDER=/Program Files/App\n/qn\n/norestart\n/l*v\n" + log.string() +
        "\n--\n";
    EXPECT_EQ(read_file(script.string() + ".args"), once + once + once + once);
    // The log keeps the full code that the exit status cuts down to 67.
    EXPECT_NE(read_file(log).find("run 3: exit 1603"), std::string::npos);

    // An installer that cannot be found, with or without a PATH, gives an empty value, which no
    // exit code can be mistaken for.
    EXPECT_EQ(LinuxSystem(only("PATH", "/nonexistent")).run_msiexec("a", "b", log), std::nullopt);
    EXPECT_EQ(LinuxSystem(only("HOME", "/")).run_msiexec("a", "b", log), std::nullopt);
}

// The installer is not ours: it gets the open-file limit of before the raise, not the raised one.
TEST(RunMsiexec, StartsTheInstallerWithTheOpenFileLimitOfTheStart) {
    // Has to come before the installer starts, as it sets up the limits that the child process
    // would inherit.
    const auto after_raise = platform::testing::lowered_then_raised_descriptor_limit();
    if (!after_raise) GTEST_SKIP() << "the hard limit leaves no room to lower the soft one";
    platform::testing::TempFolder temp;
    const fs::path script = temp.path() / "script";
    const fs::path limits = temp.path() / "limits";
    ScopedEnv scripted("TAMSEL_FAKE_MSIEXEC_SCRIPT", script.string());
    ScopedEnv reported("TAMSEL_FAKE_MSIEXEC_LIMITS", limits.string());
    write_file(script, "0 skip\n");
    LinuxSystem system(only("PATH", TAMSEL_FAKE_BIN));
    EXPECT_EQ(system.run_msiexec("/u/Tamsel 1.msi", "/Program Files/App", temp.path() / "msiexec.log"), 0);
    const std::string text = read_file(limits);
    EXPECT_EQ(platform::testing::open_file_limits_in(text), after_raise->others) << text;
}

// Three sibling folders with a version file in two of them, "1" installed and "2" staged, so the
// content tells which folder ended up where. The member initialisers run before the constructor
// body, so the paths are ready when it writes.
class FolderTest : public ::testing::Test {
protected:
    FolderTest() {
        write_file(installed / "version", "1");
        write_file(staged / "version", "2");
    }
    platform::testing::TempFolder temp;
    fs::path installed = temp.path() / "App";
    fs::path staged = temp.path() / "App.new";
    fs::path backup = temp.path() / "App.old";
    LinuxSystem system;
};

TEST_F(FolderTest, SwapMovesTheOldVersionAsideAndReplacesAnOldBackup) {
    // A backup left from an earlier update must be replaced as a whole; a merge would leave
    // `stale` next to the version file.
    write_file(backup / "stale", "0");
    ASSERT_TRUE(system.swap_folders(installed, staged, backup).has_value());
    EXPECT_EQ(read_file(installed / "version"), "2");
    EXPECT_EQ(read_file(backup / "version"), "1");
    EXPECT_FALSE(fs::exists(backup / "stale"));
    EXPECT_FALSE(fs::exists(staged));

    ASSERT_TRUE(system.restore_folders(installed, backup).has_value());
    EXPECT_EQ(read_file(installed / "version"), "1");
    EXPECT_FALSE(fs::exists(backup));
    // The backup has already been moved back, so there is nothing left to restore, and the error
    // names code 2, no such file.
    const auto again = system.restore_folders(installed, backup);
    ASSERT_FALSE(again.has_value());
    EXPECT_NE(again.error().find("(os error 2)"), std::string::npos) << again.error();
}

// Without a staged folder the new version cannot move in. The installed one must be back in its
// place, with no backup left over.
TEST_F(FolderTest, AFailedSecondRenameIsRolledBack) {
    fs::remove_all(staged);
    const auto swapped = system.swap_folders(installed, staged, backup);
    ASSERT_FALSE(swapped.has_value());
    EXPECT_EQ(swapped.error(), error_display(ENOENT));
    EXPECT_EQ(read_file(installed / "version"), "1");
    EXPECT_FALSE(fs::exists(backup));
}

// An existing backup is deleted during a swap, so a wrong target would cost data. The list holds
// another parent, both folders of the swap, the root, a folder inside the installed one, and a
// path whose `..` leads back to the common parent.
TEST_F(FolderTest, ABackupOutsideTheInstalledFoldersParentIsRefused) {
    fs::create_directories(temp.path() / "elsewhere");
    const fs::path refused[] = {
        temp.path() / "elsewhere" / "App.old", installed, staged, "/", installed / "old",
        temp.path() / "App.old" / ".."};
    for (const fs::path& target : refused) {
        SCOPED_TRACE(target.string());
        EXPECT_FALSE(system.swap_folders(installed, staged, target).has_value());
        // Checked after each target, since a refusal must come before anything is moved.
        EXPECT_EQ(read_file(installed / "version"), "1");
        EXPECT_EQ(read_file(staged / "version"), "2");
    }
    EXPECT_TRUE(fs::exists(temp.path() / "elsewhere"));
}

TEST(LaunchProgram, StartsTheProgramInItsOwnFolder) {
    platform::testing::TempFolder temp;
    const fs::path app = temp.path() / "app";
    fs::create_directories(app);
    // Started without arguments, the helper writes its current folder to a file there.
    fs::copy_file(TAMSEL_TEST_HELPER, app / desktop_file_name());
    LinuxSystem system;
    ASSERT_TRUE(system.launch_program(app / desktop_file_name()));
    ASSERT_TRUE(wait_for_file(app / "launched-from"));
    EXPECT_EQ(read_file(app / "launched-from"), app.string());
    {
        // Without a folder part it starts in the updater's own folder.
        ScopedCwd cwd(app);
        // Otherwise the file from the first launch would satisfy the wait below.
        fs::remove(app / "launched-from");
        ASSERT_TRUE(system.launch_program(desktop_file_name()));
    }
    // The started program keeps its own current folder, so it does not matter that the test has
    // left `app` by now.
    ASSERT_TRUE(wait_for_file(app / "launched-from"));
    EXPECT_EQ(read_file(app / "launched-from"), app.string());
    EXPECT_FALSE(system.launch_program(temp.path() / "missing"));
    EXPECT_FALSE(system.launch_program(temp.path()));
}

}  // namespace
}  // namespace tamsel::updater
