/*
 * Checks registering a program to start at login, which is kept as one .desktop file in the
 * autostart folder. The tests work on real files: they write an entry by hand or through enable(),
 * ask read() what state that file amounts to, and take it away with disable(). A missing file is a
 * state, NotRegistered, while a folder that cannot be reached is an error carrying the operation
 * that failed. An entry counts as this program's own only when its Exec line holds this program's
 * path and nothing else.
 */
#include "tamsel/shell/autostart.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel/shell/desktop_entry.hpp"

namespace tamsel::shell {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The empty braces are the end-of-stream iterator, so the whole file is read; a file that
    // cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class AutostartTest : public ::testing::Test {
protected:
    // Declared first because members are built in this order: folder and program derive from temp,
    // and startup takes both.
    platform::testing::TempFolder temp;
    const fs::path folder = autostart_folder(temp.path() / ".config");
    // The space in the folder name makes quoting matter: written bare, the path would split into
    // two words.
    const fs::path program = temp.path() / "Tamsel Apps" / "tamsel-desktop";
    AutostartStartup startup{folder, "Tamsel", program};

    void write_entry(std::string_view text) const {
        // An ofstream creates no parent folders and would fail silently without this. Opening it
        // also truncates, so a second call replaces the earlier entry.
        fs::create_directories(folder);
        std::ofstream(folder / "Tamsel.desktop", std::ios::binary) << text;
    }
    std::string entry_for(const fs::path& exec_program, std::string_view extra = "") const {
        return "[Desktop Entry]\nType=Application\nName=Tamsel\nExec=" +
               exec_value_for(exec_program.native()) + "\n" + std::string(extra);
    }
};

TEST_F(AutostartTest, EnableWritesTheEntryStatusReadsItAndDisableRemovesIt) {
    EXPECT_EQ(startup.entry_path(), temp.path() / ".config" / "autostart" / "Tamsel.desktop");
    EXPECT_EQ(startup.read().value(), LoginItemState::NotRegistered);
    ASSERT_TRUE(startup.enable());  // creates the folder
    EXPECT_EQ(startup.read().value(), LoginItemState::Enabled);

    // What the desktop reads of it: this program alone, to be started.
    const auto entry = read_desktop_entry(read_file(startup.entry_path()));
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->raw("Type"), "Application");
    EXPECT_EQ(entry->text("Name"), "Tamsel");
    // One word in the list shows that the space in "Tamsel Apps" survived both the writing and the
    // splitting.
    EXPECT_EQ(exec_arguments(entry->text("Exec").value()).value(),
              std::vector<std::string>{program.string()});
    EXPECT_FALSE(entry->flag("Hidden"));

    ASSERT_TRUE(startup.enable());  // again: the same entry
    EXPECT_EQ(startup.read().value(), LoginItemState::Enabled);
    ASSERT_TRUE(startup.disable());
    EXPECT_FALSE(fs::exists(startup.entry_path()));
    EXPECT_EQ(startup.read().value(), LoginItemState::NotRegistered);
    EXPECT_TRUE(startup.disable());  // nothing there: done
}

TEST_F(AutostartTest, ReadTellsTheFourStates) {
    // The off switches weigh more than the program: Hidden=true gives NeedsApproval even when Exec
    // names another one. The binary text passes its length, 4, because its first byte is zero and
    // would otherwise end the string.
    const struct {
        const char* name;
        std::string text;
        LoginItemState state;
    } cases[] = {
        {"this program", entry_for(program), LoginItemState::Enabled},
        {"unquoted, so split at its space", "[Desktop Entry]\nExec=" + program.string() + "\n",
         LoginItemState::RegisteredElsewhere},
        {"another program", entry_for("/opt/old/tamsel-desktop"), LoginItemState::RegisteredElsewhere},
        {"other letter case", entry_for(temp.path() / "tamsel apps" / "tamsel-desktop"),
         LoginItemState::RegisteredElsewhere},
        {"this program with an argument",
         "[Desktop Entry]\nExec=" + exec_value_for(program.native()) + " --fake-daemon\n",
         LoginItemState::RegisteredElsewhere},
        {"no Exec", "[Desktop Entry]\nType=Application\n", LoginItemState::RegisteredElsewhere},
        {"an unbalanced Exec", "[Desktop Entry]\nExec=\"" + program.string() + "\n",
         LoginItemState::RegisteredElsewhere},
        {"not an entry", "just words\n", LoginItemState::RegisteredElsewhere},
        {"binary", std::string("\0\1\2\3", 4), LoginItemState::RegisteredElsewhere},
        {"hidden", entry_for(program, "Hidden=true\n"), LoginItemState::NeedsApproval},
        {"switched off in GNOME", entry_for(program, "X-GNOME-Autostart-enabled=false\n"),
         LoginItemState::NeedsApproval},
        {"switched off, another program", entry_for("/opt/old/tamsel-desktop", "Hidden=true\n"),
         LoginItemState::NeedsApproval},
        {"switched on in GNOME", entry_for(program, "X-GNOME-Autostart-enabled=true\nHidden=false\n"),
         LoginItemState::Enabled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_entry(c.text);
        const auto state = startup.read();
        ASSERT_TRUE(state.has_value()) << to_string(state.error());
        EXPECT_EQ(*state, c.state);
    }
    // Enabling replaces an entry that is switched off or runs another program.
    for (const std::string& text :
         {entry_for(program, "Hidden=true\n"), entry_for("/opt/old/tamsel-desktop")}) {
        write_entry(text);
        ASSERT_TRUE(startup.enable());
        EXPECT_EQ(startup.read().value(), LoginItemState::Enabled);
    }
}

TEST_F(AutostartTest, WhatIsNoFileUnderTheNameIsNotThisProgramsEntry) {
    fs::create_directories(folder / "Tamsel.desktop");
    EXPECT_EQ(startup.read().value(), LoginItemState::RegisteredElsewhere);
    fs::remove(folder / "Tamsel.desktop");
    // Opening a pipe for reading normally waits for a writer, and none comes here, so read() must
    // not open it in a way that blocks.
    ASSERT_EQ(::mkfifo((folder / "Tamsel.desktop").c_str(), 0600), 0);
    EXPECT_EQ(startup.read().value(), LoginItemState::RegisteredElsewhere);  // and does not hang
    fs::remove(folder / "Tamsel.desktop");
    // Exec names this program here, so it is the size of the entry, over 70000 bytes, that changes
    // the answer.
    write_entry(entry_for(program, "Comment=" + std::string(70000, 'x') + "\n"));
    EXPECT_EQ(startup.read().value(), LoginItemState::RegisteredElsewhere);
}

TEST_F(AutostartTest, FailuresAreErrorsOfTheirOperation) {
    // A file where the configuration folder should be: no operation can reach the entry.
    std::ofstream(temp.path() / ".config") << "not a folder";
    // With a regular file in the middle of the path the system reports ENOTDIR, not ENOENT, so
    // this is not mistaken for a missing entry.
    const auto read = startup.read();
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().operation, StartupOperation::Read);
    EXPECT_EQ(read.error().code, ENOTDIR);
    const auto enabled = startup.enable();
    ASSERT_FALSE(enabled.has_value());
    EXPECT_EQ(enabled.error().operation, StartupOperation::Enable);
    EXPECT_EQ(to_string(enabled.error()),
              "could not enable starting with the computer: Not a directory");
    const auto disabled = startup.disable();
    ASSERT_FALSE(disabled.has_value());
    EXPECT_EQ(disabled.error().operation, StartupOperation::Disable);
    EXPECT_EQ(disabled.error().code, ENOTDIR);
}

TEST_F(AutostartTest, ADevelopmentRunHasAnEntryOfItsOwn) {
    // The name chooses the file: TamselDev.desktop lies beside Tamsel.desktop in one folder, so
    // removing one leaves the other.
    AutostartStartup dev(folder, "TamselDev", temp.path() / "build" / "tamsel-desktop");
    ASSERT_TRUE(startup.enable());
    ASSERT_TRUE(dev.enable());
    EXPECT_TRUE(fs::exists(folder / "TamselDev.desktop"));
    ASSERT_TRUE(dev.disable());
    EXPECT_EQ(startup.read().value(), LoginItemState::Enabled);
}

}  // namespace
}  // namespace tamsel::shell
