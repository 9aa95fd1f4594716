/*
 * Checks the texts that depend on the operating system, first for every listed system by passing
 * it in, then for the system of the build through the calls without an argument.
 */
#include "tamsel/platform/this_platform.hpp"

#include <gtest/gtest.h>

namespace tamsel::platform {
namespace {

// The word is checked in both directions, so a word that is written can be read back to the same
// system. system_text joins it to the machine word with a comma, as in "linux, " followed by
// k_machine_word. Windows is the row with an empty copy suffix.
TEST(ThisPlatform, EachSystemHasItsOwnWords) {
    struct Row {
        Os os;
        std::string_view word;
        std::string_view suffix;
        std::string_view log;
    };
    constexpr Row rows[] = {
        {Os::Windows, "windows", "", "%APPDATA%\\tamsel\\Tamsel\\config\\tamsel-desktop.log"},
        {Os::Macos, "macos", ".mac", "~/.local/state/tamsel/tamsel-desktop.log"},
        {Os::Linux, "linux", ".linux", "~/.local/state/tamsel/tamsel-desktop.log"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.word);
        EXPECT_EQ(core::word(row.os), row.word);
        EXPECT_EQ(core::parse_word<Os>(row.word), row.os);
        EXPECT_EQ(system_text(row.os), std::string(row.word) + ", " + std::string(k_machine_word));
        EXPECT_EQ(copy_suffix(row.os), row.suffix);
        EXPECT_EQ(log_file_text(row.os), row.log);
    }
}

// Holds just for a Linux build, since the expected system is fixed here.
TEST(ThisPlatform, ThisBuildSpeaksOfLinux) {
    EXPECT_EQ(k_this_os, Os::Linux);
    EXPECT_EQ(system_text().find("windows"), std::string::npos);
    EXPECT_EQ(std::string(log_file_text()).find("%APPDATA%"), std::string::npos);
}

}  // namespace
}  // namespace tamsel::platform
