/*
 * Checks the way from desktop entry text to a command line and back. read_desktop_entry collects
 * the keys of the entry group, text() undoes the value escapes, and exec_arguments or exec_command
 * then splits that text by the separate quoting rules of Exec. exec_value_for goes the other way
 * and must apply both layers, which is proved by reading its output back. The tests share no
 * state.
 */
#include "tamsel/shell/desktop_entry.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamsel::shell {
namespace {

using Args = std::vector<std::string>;

TEST(DesktopEntry, ReadsTheEntryGroupAndItsValues) {
    const auto entry = read_desktop_entry(
        "# a comment\r\n"
        "[Desktop Entry]\r\n"
        "Name = Chromium Web Browser\r\n"
        "Name[de]=Chromium-Webbrowser\n"
        "Comment=line\\none\\sand\\ttab\\\\\n"
        "MimeType=text/html;x-scheme-handler/https;;escaped\\;semi;\n"
        "Hidden=false\n"
        "Hidden=true\n"
        "NoDisplay=True\n"
        "\n"
        "[Desktop Action new-window]\n"
        "Name=New Window\n"
        "Exec=/usr/bin/other\n");
    ASSERT_TRUE(entry.has_value());
    // The blanks on both sides of '=' go, and so does the '\r' that ends the line.
    EXPECT_EQ(entry->text("Name"), "Chromium Web Browser");
    EXPECT_EQ(entry->text("Name[de]"), "Chromium-Webbrowser");
    EXPECT_EQ(entry->text("Comment"), "line\none and\ttab\\");
    // The empty item between the two semicolons and the one after the last are dropped, while \;
    // keeps a semicolon inside its item.
    EXPECT_EQ(entry->list("MimeType"), (Args{"text/html", "x-scheme-handler/https", "escaped;semi"}));
    EXPECT_TRUE(entry->flag("Hidden"));  // the later of the two
    EXPECT_FALSE(entry->flag("NoDisplay"));  // only the lower-case word is true
    // The action's keys are another group's.
    EXPECT_EQ(entry->raw("Exec"), std::nullopt);
}

TEST(DesktopEntry, RefusesWhatIsNoEntry) {
    const struct {
        const char* name;
        // A std::string and not a const char*, because the binary row holds a NUL. Its length is
        // given as 25, 16 for the header line and 9 for the rest, so the NUL does not end the
        // text.
        std::string text;
        DesktopEntryError error;
    } cases[] = {
        {"empty", "", DesktopEntryError::NoGroup},
        {"another group only", "[Desktop Action x]\nExec=a\n", DesktopEntryError::NoGroup},
        {"binary", std::string("[Desktop Entry]\nExec=a\0b\n", 25), DesktopEntryError::NotText},
        {"not UTF-8", "[Desktop Entry]\nName=\xff\xfe\n", DesktopEntryError::NotText},
        {"a line without a key", "[Desktop Entry]\nName=a\njust words\n", DesktopEntryError::BadLine},
        {"an empty key", "[Desktop Entry]\n=value\n", DesktopEntryError::BadLine},
        {"an open group header", "[Desktop Entry\nName=a\n", DesktopEntryError::BadGroup},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto entry = read_desktop_entry(c.text);
        ASSERT_FALSE(entry.has_value());
        EXPECT_EQ(entry.error(), c.error);
    }
    // A broken line in a group other than the entry's does not spoil the entry.
    EXPECT_TRUE(read_desktop_entry("[Desktop Entry]\nName=a\n[Other]\nwords\n").has_value());
}

// A word that is only a field code vanishes, while a code inside a word is cut out and the word
// stays: --url=%u gives --url=. %% gives one percent sign, and a quoted empty string still counts
// as an argument.
TEST(ExecArguments, SplitsUnquotesAndDropsFieldCodes) {
    const struct {
        const char* exec;
        Args arguments;
    } cases[] = {
        {"/usr/bin/chromium %U", {"/usr/bin/chromium"}},
        {"firefox-esr %u", {"firefox-esr"}},
        {"  /usr/bin/brave-browser-stable   --incognito %U ",
         {"/usr/bin/brave-browser-stable", "--incognito"}},
        {"\"/opt/My Browser/browser\" --new-window %F", {"/opt/My Browser/browser", "--new-window"}},
        {"\"/opt/a \\\"b\\\" \\`c\\` \\$d \\\\e\" x", {"/opt/a \"b\" `c` $d \\e", "x"}},
        {"/opt/b --url=%u --name=100%%", {"/opt/b", "--url=", "--name=100%"}},
        {"/opt/b %i %c %k", {"/opt/b"}},
        {"/opt/b $HOME `id` ;rm", {"/opt/b", "$HOME", "`id`", ";rm"}},  // no shell: plain words
        {"/opt/b \"\"", {"/opt/b", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exec);
        const auto arguments = exec_arguments(c.exec);
        // The streamed part is evaluated only when the assertion fails, so error() is not read on
        // success.
        ASSERT_TRUE(arguments.has_value()) << static_cast<int>(arguments.error());
        EXPECT_EQ(*arguments, c.arguments);
    }
}

// Empty is about the program, not the whole line: a lone %U leaves no word, and "" --flag has an
// empty first word. 100% fails because no letter follows the percent sign.
TEST(ExecArguments, RefusesBrokenLines) {
    const struct {
        const char* exec;
        ExecError error;
    } cases[] = {
        {"", ExecError::Empty},
        {"   %U", ExecError::Empty},
        {"\"\" --flag", ExecError::Empty},
        {"\"/opt/a b --flag", ExecError::UnbalancedQuote},
        {"/opt/a \"b", ExecError::UnbalancedQuote},
        {"/opt/a \\\"", ExecError::UnbalancedQuote},  // outside quotes a backslash escapes nothing
        {"/opt/a %z", ExecError::BadFieldCode},
        {"/opt/a 100%", ExecError::BadFieldCode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exec);
        const auto arguments = exec_arguments(c.exec);
        ASSERT_FALSE(arguments.has_value());
        EXPECT_EQ(arguments.error(), c.error);
    }
}

// %u, %U and %F each yield the one address. %i yields two arguments, --icon and the icon; %c
// yields one, even with a space in the name. A field that is not set yields none, which is why %k
// alone ends as Empty.
TEST(ExecCommand, ExpandsTheFieldCodesForOneAddress) {
    // The address has a space, $( ) and backquotes, so a row passes only if it lands in one
    // argument unchanged.
    const ExecFields all{.url = "https://a.example/x y?q=$(id)&r=`id`",
                         .icon = "my-icon",
                         .name = "My Browser",
                         .entry_path = "/usr/share/applications/b.desktop"};
    const std::string url = all.url;
    const struct {
        const char* exec;
        ExecFields fields;
        Result<Args, ExecError> command;
    } cases[] = {
        {"/opt/b %U", all, Args{"/opt/b", url}},
        {"/opt/b %u", all, Args{"/opt/b", url}},
        {"/opt/b %F", all, Args{"/opt/b", url}},
        {"/opt/b --url=%u --name=100%%", all, Args{"/opt/b", "--url=" + url, "--name=100%"}},
        {"/opt/b %i %c %k", all, Args{"/opt/b", "--icon", "my-icon", "My Browser", all.entry_path}},
        {"/opt/b %i %c %k %u", ExecFields{.url = url, .icon = std::nullopt, .name = std::nullopt},
         Args{"/opt/b", url}},
        {"/opt/b %d %D %n %N %v %m %u", all, Args{"/opt/b", url}},  // the deprecated codes go
        {"\"/opt/My Browser/b\" --new-window %U", all, Args{"/opt/My Browser/b", "--new-window", url}},
        {"flatpak run org.x.Y @@u %U @@", all, Args{"flatpak", "run", "org.x.Y", "@@u", url, "@@"}},
        {"/opt/b $HOME `id` ;rm %u", all, Args{"/opt/b", "$HOME", "`id`", ";rm", url}},  // no shell
        {"/opt/b %z", all, fail(ExecError::BadFieldCode)},
        {"/opt/b 100%", all, fail(ExecError::BadFieldCode)},
        {"\"/opt/b %u", all, fail(ExecError::UnbalancedQuote)},
        {"%k", ExecFields{.url = url}, fail(ExecError::Empty)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exec);
        EXPECT_EQ(exec_command(c.exec, c.fields), c.command);
    }
}

TEST(ExecValueFor, QuotesSoThatTheReaderGivesThePathBack) {
    for (const std::string program :
         {"/usr/bin/tamsel-desktop", "/home/a b/Tamsel/tamsel-desktop", "/opt/q\"u`o$t\\e/x", "/opt/100%/x",
          "/opt/new\nline/x", "/opt/tab\there/x"}) {
        SCOPED_TRACE(program);
        const std::string stored = exec_value_for(program);
        // A raw line feed would end the Exec line early and leave the rest of the path as a line
        // without a key.
        EXPECT_EQ(stored.find('\n'), std::string::npos);
        const auto entry = read_desktop_entry("[Desktop Entry]\nExec=" + stored + "\n");
        ASSERT_TRUE(entry.has_value());
        const auto arguments = exec_arguments(entry->text("Exec").value());
        ASSERT_TRUE(arguments.has_value());
        EXPECT_EQ(*arguments, Args{program});
    }
    EXPECT_EQ(exec_value_for("/usr/bin/tamsel-desktop"), "\"/usr/bin/tamsel-desktop\"");
    // Two layers: quoting turns $ into \$, then the value escape doubles that backslash, so the
    // entry holds \\$. On reading, text() gives back \$ and exec_arguments gives $.
    EXPECT_EQ(exec_value_for("/a/b$c"), "\"/a/b\\\\$c\"");
}

TEST(DefaultApplications, NamesTheIdsOfTheDefaultGroupOnly) {
    const std::string text =
        "[Added Associations]\n"
        "x-scheme-handler/https=other.desktop;\n"
        "[Default Applications]\n"
        "x-scheme-handler/http=firefox-esr.desktop\n"
        "x-scheme-handler/https=chromium.desktop;firefox-esr.desktop;\n";
    // The https line under Added Associations must not leak in. The order of the ids is kept, and
    // the final semicolon adds no empty id.
    EXPECT_EQ(default_applications(text, "x-scheme-handler/https"),
              (Args{"chromium.desktop", "firefox-esr.desktop"}));
    EXPECT_EQ(default_applications(text, "x-scheme-handler/http"), Args{"firefox-esr.desktop"});
    EXPECT_TRUE(default_applications(text, "text/html").empty());
    // Text that is not UTF-8 gives an empty list rather than an error.
    EXPECT_TRUE(default_applications("\xff", "x-scheme-handler/https").empty());
}

}  // namespace
}  // namespace tamsel::shell
