/*
 * Tests how a staged installer is handed to the updater: the updater is copied into the updates
 * folder, a job file is written beside the copy, and the copy is started with the job's path. The
 * fixture lays out a program folder in a temporary folder, with a shell script in the updater's
 * place. One test starts that script for real and reads back the arguments it recorded. The others
 * pass their own start function, so they can count starts or make them fail without running a
 * process.
 */
#include "tamsel/update/applier.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tamsel/platform/atomic_file.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::update {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary that closes at the end of its statement, so the text is written before
// the mode changes. A mode without write permission therefore cannot get in the way.
void write_file(const fs::path& path, std::string_view text, fs::perms mode) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, mode);
}

// A missing file gives a marker text, so a comparison fails with a readable difference instead of
// needing a test of its own.
std::string read_text(const fs::path& path) {
    auto text = platform::read_whole_file(path);
    return text ? *text : std::string("<missing>");
}

// Waits for a file a detached process writes; the bound only keeps a broken start from hanging.
bool wait_for_file(const fs::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Records its arguments beside itself, written aside and renamed so that a reader sees them whole.
constexpr std::string_view k_stand_in_updater =
    "#!/bin/sh\n"
    "here=$(dirname \"$0\")\n"
    "printf '%s\\n' \"$0\" \"$@\" > \"$here/args.part\" && mv \"$here/args.part\" \"$here/args\"\n";

// The constructor does not make the updates folder. A hand-off in a fresh fixture therefore also
// shows that the folder is created when needed.
class HandOffTest : public ::testing::Test {
protected:
    HandOffTest() {
        write_file(app() / "tamsel-desktop", "desktop", fs::perms::owner_all);
        // Not executable by itself: the work copy must be.
        write_file(app() / "tamsel-updater", k_stand_in_updater,
                   fs::perms::owner_read | fs::perms::owner_write);
    }

    fs::path app() const { return folder.path() / "app"; }
    fs::path updates() const { return folder.path() / "data" / "updates"; }
    HandOffTarget target() const {
        return HandOffTarget{.updates_folder = updates(),
                             .program = app() / "tamsel-desktop",
                             .lock_name = "app.tamsel.desktop"};
    }
    // No file is written at this path and the digest is made up, so these tests expect the
    // hand-off to work from the description alone.
    StagedInstaller staged() const {
        return StagedInstaller{.path = updates() / "tamsel-0.1.3-x64.msi",
                               .sha256 = std::string(64, 'a'),
                               .size = 42,
                               .version = Version{0, 1, 3},
                               .forced = false};
    }

    // Members are initialised before the constructor body runs, which already writes files under
    // this folder.
    platform::testing::TempFolder folder;
};

TEST_F(HandOffTest, CopiesTheUpdaterWritesTheJobAndStartsTheCopy) {
    UpdaterApplier applier(target());
    ASSERT_TRUE(applier.can_apply());
    ASSERT_TRUE(applier.hand_off(staged()));

    const fs::path copy = updates() / "tamsel-apply-0.1.3";
    EXPECT_EQ(read_text(copy), k_stand_in_updater);
    EXPECT_NE(fs::status(copy).permissions() & fs::perms::owner_exec, fs::perms::none);
    // Compares the whole text, so member order and indentation count as well. Placeholder 0 is the
    // updates folder, 1 the program's folder and 2 the digest; doubled braces stand for single
    // ones.
    EXPECT_EQ(read_text(updates() / "apply.json"),
              fmt::format(R"({{
  "version": "0.1.3",
  "method": {{
    "kind": "msi",
    "installer": "{0}/tamsel-0.1.3-x64.msi",
    "sha256": "{2}",
    "size": 42,
    "install_folder": "{1}"
  }},
  "launch": "{1}/tamsel-desktop",
  "lock_target": "app.tamsel.desktop",
  "log": "{0}/msiexec.log",
  "login_item_was_enabled": false
}})",
                          updates().string(), app().string(), std::string(64, 'a')));
    // The hand-off returns without waiting for the process it started, so the recorded arguments
    // may appear later.
    ASSERT_TRUE(wait_for_file(updates() / "args"));
    // The script prints its own path first, which proves that the work copy ran and not the
    // updater in the program's folder.
    EXPECT_EQ(read_text(updates() / "args"),
              fmt::format("{}\n--job\n{}\n", copy.string(), (updates() / "apply.json").string()));
}

// Leftovers of an earlier attempt at the same version must be overwritten, neither reused nor
// treated as an error.
TEST_F(HandOffTest, ReplacesAnEarlierWorkCopyAndJob) {
    write_file(updates() / "tamsel-apply-0.1.3", "old copy", fs::perms::owner_all);
    write_file(updates() / "apply.json", "old job", fs::perms::owner_read | fs::perms::owner_write);
    std::vector<platform::ProcessCommand> starts;
    const Spawner recording = [&](const platform::ProcessCommand& command) -> Result<void, platform::Error> {
        starts.push_back(command);
        return {};
    };
    ASSERT_TRUE(hand_off_to_updater(target(), staged(), recording));
    EXPECT_EQ(read_text(updates() / "tamsel-apply-0.1.3"), k_stand_in_updater);
    EXPECT_TRUE(read_text(updates() / "apply.json").starts_with("{\n  \"version\": \"0.1.3\""));
    ASSERT_EQ(starts.size(), 1u);
}

TEST_F(HandOffTest, ReportsWhereItFailed) {
    // Counts each start, failed ones included, and refuses the first few. With times at 1, the
    // first call sees 0 and fails, the second sees 1 and succeeds, and calls ends at 2.
    const auto failing_times = [](int times, int& calls) {
        return [times, &calls](const platform::ProcessCommand&) -> Result<void, platform::Error> {
            if (calls++ < times) return fail(platform::Error{platform::Code::Io, "refused", 1});
            return {};
        };
    };
    struct Case {
        const char* name;
        std::function<void(HandOffTarget&)> arrange;
        int spawn_failures;
        std::optional<HandOffFailure> failure;  // none: handed off
        int starts;
    };
    // A failed start is tried once more: one refusal still ends in success after two starts, while
    // two refusals give the Swap stage with no third try. In the remaining cases something goes
    // wrong before the start, so the expected count is 0. The byte 0xff makes the lock name
    // invalid UTF-8, so the job cannot be written as text.
    const std::vector<Case> cases = {
        {"second start succeeds", [](HandOffTarget&) {}, 1, std::nullopt, 2},
        {"both starts fail", [](HandOffTarget&) {}, 2, HandOffFailure{HandOffStage::Swap}, 2},
        {"no updater", [&](HandOffTarget&) { fs::remove(app() / "tamsel-updater"); }, 0,
         HandOffFailure{HandOffStage::Stage}, 0},
        {"updates folder blocked by a file",
         [&](HandOffTarget&) { write_file(updates(), "", fs::perms::owner_read | fs::perms::owner_write); },
         0, HandOffFailure{HandOffStage::Stage}, 0},
        {"job path not writable as text", [](HandOffTarget& t) { t.lock_name = "bad\xff"; }, 0,
         HandOffFailure{HandOffStage::Stage}, 0},
        {"program without a folder", [](HandOffTarget& t) { t.program = "tamsel-desktop"; }, 0,
         HandOffFailure{}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture. This clears the folder, or the file one case puts in its
        // place, and the next line restores the updater another case removes.
        fs::remove_all(updates());
        write_file(app() / "tamsel-updater", k_stand_in_updater, fs::perms::owner_all);
        HandOffTarget t = target();
        c.arrange(t);
        int calls = 0;
        const Result<void, HandOffFailure> result =
            hand_off_to_updater(t, staged(), failing_times(c.spawn_failures, calls));
        if (c.failure) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), *c.failure);
        } else {
            EXPECT_TRUE(result);
        }
        EXPECT_EQ(calls, c.starts);
    }
}

// A folder with the updater's name does not count, nor does a missing program folder. A bare
// program name has no folder to look in, so it is refused too.
TEST(UpdaterPresent, WantsTheUpdaterAsAFileBesideTheProgram) {
    platform::testing::TempFolder folder;
    const fs::path with_file = folder.path() / "a";
    const fs::path with_folder = folder.path() / "b";
    write_file(with_file / "tamsel-updater", "x", fs::perms::owner_all);
    fs::create_directories(with_folder / "tamsel-updater");
    EXPECT_TRUE(updater_present(with_file / "tamsel-desktop"));
    EXPECT_FALSE(updater_present(with_folder / "tamsel-desktop"));
    EXPECT_FALSE(updater_present(folder.path() / "c" / "tamsel-desktop"));
    EXPECT_FALSE(updater_present("tamsel-desktop"));

    // The applier that cannot apply answers a hand-off with the default failure, the same value a
    // program path without a folder gives.
    UnavailableApplier unavailable;
    EXPECT_FALSE(unavailable.can_apply());
    const auto result = unavailable.hand_off(StagedInstaller{});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), HandOffFailure{});
}

}  // namespace
}  // namespace tamsel::update
