/*
 * Checks how installed browsers and the default one are found from registry data and program
 * files. The first tests run the text helpers on plain strings: program path from a command,
 * milestone, ids, path comparison. The later ones fill a MachineFixture with registry keys and
 * files, scan it, and compare the sorted, deduplicated list. The default browser tests add a
 * per-scheme choice and resolve its ProgId against that same list. Where a test reads through
 * machine.reader itself, it calls machine.write() first, so that the keys set so far are there to
 * be read.
 */
#include "tamsel/shell/discovery.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/machine_fixture.hpp"

namespace tamsel::shell {
namespace {

using testing::k_clients;
using testing::k_clients_32;
using testing::MachineFixture;

struct CommandRow {
    const char* command;
    // Holds nullopt where the command names no program.
    std::optional<std::string> program;
};

// An opening quote decides first: the path is what stands before the closing quote, and an
// unclosed or empty pair gives nothing. Without quotes the path runs through the first .exe in any
// letter case, so blanks in Program Files survive, and C:\a.exe\b.exe -x gives C:\a.exe. Without
// .exe it ends at the first blank or tab.
TEST(ProgramFromCommand, TakesTheQuotedPathThePathThroughExeOrTheFirstWord) {
    const CommandRow rows[] = {
        {"\"C:\\Program Files\\Mozilla Firefox\\firefox.exe\" -osint -url \"%1\"",
         "C:\\Program Files\\Mozilla Firefox\\firefox.exe"},
        {"  \"/opt/zen/zen\"  ", "/opt/zen/zen"},
        {"\"C:\\Program Files\\x.exe", std::nullopt},
        {"\"\" --flag", std::nullopt},
        {"C:\\Program Files\\X\\x.exe --flag", "C:\\Program Files\\X\\x.exe"},
        {"C:\\Program Files\\X\\X.EXE", "C:\\Program Files\\X\\X.EXE"},
        {"C:\\a.exe\\b.exe -x", "C:\\a.exe"},
        {"/usr/bin/browser --new-window %u", "/usr/bin/browser"},
        {"browser\t--x", "browser"},
        {"   ", std::nullopt},
        {"", std::nullopt},
    };
    for (const CommandRow& row : rows) {
        SCOPED_TRACE(row.command);
        EXPECT_EQ(program_from_command(row.command), row.program);
    }
}

struct MilestoneRow {
    const char* name;
    std::string text;
    std::optional<std::uint32_t> milestone;
};

// The number is the run of digits right after '=', so 142.0a1 gives 142. A line whose value does
// not start with a digit, or does not fit 32 bits, is passed over and the search goes on:
// 4294967296 is one too large, so the next line's 4294967295 is taken. The [Build] header is not
// required.
TEST(PlatformMilestone, TakesTheFirstReadableMilestoneLine) {
    const MilestoneRow rows[] = {
        {"plain", "[Build]\nBuildID=1\nMilestone=142.0\n", 142},
        {"alpha", "Milestone=142.0a1", 142},
        {"case and spaces, CRLF", "[Build]\r\n  MILESTONE = 128.3.1esr \r\n", 128},
        {"no leading digit passed over", "Milestone=a142\nMilestone=141", 141},
        {"overflow passed over", "Milestone=4294967296\nMilestone=4294967295", 4294967295U},
        {"key must be the word", "Milestones=142\nXMilestone=142", std::nullopt},
        {"no equals", "Milestone 142", std::nullopt},
        {"value cut before the number", "Milestone=+142", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const MilestoneRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(platform_milestone(row.text), row.milestone);
    }
}

struct EditionRow {
    const char* stem;
    const char* name;
    const char* id;
};

// The id is the stem plus at most one edition suffix. "Developer Edition" is tried before the
// single words, and canary comes before beta whatever their order in the name. Words must match
// whole, so "Chrome Devel" gets no -dev suffix.
TEST(EditionId, ThePhraseOutranksTheWordsAndTheWordsKeepTheirOrder) {
    const EditionRow rows[] = {
        {"chrome", "Google Chrome", "chrome"},
        {"firefox", "Firefox Nightly", "firefox-nightly"},
        {"firefox", "Firefox Developer Edition", "firefox-developer-edition"},
        {"firefox", "Firefox Developer Edition Nightly", "firefox-developer-edition"},
        {"chrome", "Chrome Beta Canary", "chrome-canary"},
        {"msedge", "Microsoft Edge Dev", "msedge-dev"},
        {"firefox", "Firefox ESR", "firefox-esr"},
        {"opera", "Opera GX", "opera-gx"},
        {"chrome", "Chrome Devel", "chrome"},
        {"firefox", "FIREFOX (Beta)", "firefox-beta"},
    };
    for (const EditionRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(edition_id(row.stem, row.name), row.id);
    }
}

TEST(NameWords, SplitAtEverythingButLettersAndDigits) {
    EXPECT_EQ(name_words("Google Chrome Beta"), (std::vector<std::string>{"google", "chrome", "beta"}));
    // The bytes C2 A0 are a no-break space and split like any other separator. C3 89 is a capital
    // E with acute and is lowered to C3 A9, so lower-casing must go beyond ASCII. The literals are
    // broken before "dition" because its d is a hex digit and would be read into the escape.
    EXPECT_EQ(name_words("  Zen-Browser_2\xC2\xA0\xC3\x89"
                         "dition "),
              (std::vector<std::string>{"zen", "browser", "2",
                                        "\xC3\xA9"
                                        "dition"}));
    EXPECT_TRUE(name_words(" -- ").empty());
}

TEST(ProgramStem, TheLowerCasedFileNameWithoutOneExe) {
    EXPECT_EQ(program_stem("C:\\Program Files\\Google\\Chrome\\Application\\CHROME.EXE"), "chrome");
    EXPECT_EQ(program_stem("/opt/zen/zen"), "zen");
    // Only the last .exe goes, and other dots stay part of the stem.
    EXPECT_EQ(program_stem("/opt/x/a.exe.exe"), "a.exe");
    EXPECT_EQ(program_stem("mybrowser.exe"), "mybrowser");
}

TEST(OtherId, IsStableAcrossCaseAndSeparators) {
    const std::string id = other_id("C:\\Program Files\\My Browser\\my.browser.exe");
    // The stem my.browser is written as my-browser, and eight hex digits follow. regex_match must
    // cover the whole id, so nothing may come after them.
    EXPECT_TRUE(std::regex_match(id, std::regex("other-my-browser-[0-9a-f]{8}"))) << id;
    EXPECT_EQ(other_id("c:/program files/my browser/MY.BROWSER.EXE"), id);
    // The file name is the same here, so the difference has to come from the folder.
    EXPECT_NE(other_id("C:\\Program Files\\Other Browser\\my.browser.exe"), id);
    // The key lowers letters, including non-ASCII ones, and turns '/' into '\', so two spellings
    // of one Windows path compare equal as plain strings.
    EXPECT_EQ(program_key("C:/Program Files/\xC3\x89/X.exe"), "c:\\program files\\\xC3\xA9\\x.exe");
}

// Doubled slashes, "." components and a trailing slash do not count. Letter case does, unlike in
// program_key, and ".." is not resolved, so /opt/a/../a/x.exe differs from /opt/a/x.exe.
TEST(PathsEqual, ComparesComponentsExactly) {
    EXPECT_TRUE(paths_equal("/opt/a//b/x.exe", "/opt/a/b/x.exe"));
    EXPECT_TRUE(paths_equal("/opt/a/./b/x.exe", "/opt/a/b/x.exe"));
    EXPECT_TRUE(paths_equal("/opt/a/", "/opt/a"));
    EXPECT_FALSE(paths_equal("/opt/A/x.exe", "/opt/a/x.exe"));
    EXPECT_FALSE(paths_equal("/opt/a/../a/x.exe", "/opt/a/x.exe"));
    EXPECT_FALSE(paths_equal("opt/a", "/opt/a"));
}

// GoogleTest builds a new object for each test, so each one starts with its own empty machine.
class DiscoveryTest : public ::testing::Test {
protected:
    MachineFixture machine;

    // Lays out a Gecko program folder with a milestone of 146, above the 142 that the scan table
    // below shows to be enough, and returns the program's path for use in commands.
    std::string firefox_folder_program() {
        const std::string program =
            machine.program("Mozilla Firefox/firefox.exe", {"xul.dll", "omni.ja", "application.ini"});
        machine.file("Mozilla Firefox/platform.ini", "[Build]\nMilestone=146.0\n");
        return program;
    }
};

// The program is registered as a client three times, over two hives and two client keys, and once
// more under App Paths. The entries name the same path, so one browser must remain.
TEST_F(DiscoveryTest, OneProgramFoundThreeWaysIsOneEntry) {
    const std::string firefox = firefox_folder_program();
    const std::string command = fmt::format("\"{}\" -osint -url \"%1\"", firefox);
    machine.client(Hive::LocalMachine, k_clients, "Firefox-308046B0AF4A39CB", "Firefox", command);
    machine.client(Hive::LocalMachine, k_clients_32, "Firefox-308046B0AF4A39CB", "Firefox", command);
    machine.client(Hive::CurrentUser, k_clients, "FIREFOX.EXE", "Firefox", command);
    machine.sz(Hive::LocalMachine, std::string(k_app_paths_key) + "\\firefox.exe", "", firefox);
    EXPECT_EQ(machine.scan(),
              (std::vector<DetectedBrowser>{{"firefox", "Firefox", firefox, BrowserEngine::Gecko}}));
}

// One candidate and its expected fate. The defaults let a row leave out what it does not need: no
// marker files, no https association, no platform.ini.
struct ScanRow {
    const char* name;
    const char* display;
    const char* program;
    std::vector<std::string_view> markers{};
    bool https = false;
    std::optional<std::string> platform_ini{};
    // The expected id as a pattern; none when the candidate is dropped.
    std::optional<std::string> id{};
    // Compared only when an id is expected; a row for a dropped candidate never reaches that
    // check.
    BrowserEngine engine = BrowserEngine::Gecko;
};

TEST_F(DiscoveryTest, EachCandidateIsKeptByTableOrByEngineOrDropped) {
    const ScanRow rows[] = {
        {.name = "edition",
         .display = "Firefox Nightly",
         .program = "nightly/firefox.exe",
         .markers = {},
         .https = false,
         .id = "firefox-nightly",
         .engine = BrowserEngine::Gecko},
        {.name = "phrase outranks the words",
         .display = "Firefox Developer Edition Nightly",
         .program = "dev/firefox.exe",
         .markers = {},
         .https = false,
         .id = "firefox-developer-edition",
         .engine = BrowserEngine::Gecko},
        {.name = "canary outranks beta",
         .display = "Chrome Beta Canary",
         .program = "canary/chrome.exe",
         .markers = {},
         .https = false,
         .id = "chrome-canary",
         .engine = BrowserEngine::Chromium},
        {.name = "unknown with Chromium files in a version folder",
         .display = "My Browser",
         .program = "mybrowser/mybrowser.exe",
         .markers = {"120.0.1.2/icudtl.dat", "120.0.1.2/resources.pak"},
         .https = true,
         .id = "other-mybrowser-[0-9a-f]{8}",
         .engine = BrowserEngine::Chromium},
        {.name = "the same without a URL association",
         .display = "My Browser",
         .program = "mybrowser/mybrowser.exe",
         .markers = {"120.0.1.2/icudtl.dat", "120.0.1.2/resources.pak"},
         .https = false,
         .id = std::nullopt,
         .engine = BrowserEngine::Chromium},
        {.name = "Chromium files beside the program",
         .display = "Cub",
         .program = "cub/Cub.exe",
         .markers = {"ICUDTL.DAT", "resources.pak"},
         .https = true,
         .id = "other-cub-[0-9a-f]{8}",
         .engine = BrowserEngine::Chromium},
        {.name = "a folder that is no version",
         .display = "Cub",
         .program = "cub/cub.exe",
         .markers = {"v120.0/icudtl.dat", "v120.0/resources.pak"},
         .https = true,
         .id = std::nullopt,
         .engine = BrowserEngine::Chromium},
        {.name = "known stem without its brand word, registered",
         .display = "Fast Surf",
         .program = "surf/chrome.exe",
         .markers = {"icudtl.dat", "resources.pak"},
         .https = true,
         .id = "other-chrome-[0-9a-f]{8}",
         .engine = BrowserEngine::Chromium},
        {.name = "known stem without its brand word, not registered",
         .display = "Fast Surf",
         .program = "surf/chrome.exe",
         .markers = {"icudtl.dat", "resources.pak"},
         .https = false,
         .id = std::nullopt,
         .engine = BrowserEngine::Chromium},
        {.name = "brand inside another word",
         .display = "Chromebook Helper",
         .program = "helper/chrome.exe",
         .markers = {},
         .https = false,
         .id = std::nullopt,
         .engine = BrowserEngine::Chromium},
        {.name = "Gecko 141 is too old, whatever else is there",
         .display = "Old Fox",
         .program = "oldfox/oldfox.exe",
         .markers = {"xul.dll", "omni.ja", "icudtl.dat", "resources.pak"},
         .https = true,
         .platform_ini = "[Build]\nMilestone=141.0\n",
         .id = std::nullopt,
         .engine = BrowserEngine::Gecko},
        {.name = "Gecko 142 alpha",
         .display = "New Fox",
         .program = "newfox/newfox.exe",
         .markers = {"xul.dll", "application.ini"},
         .https = true,
         .platform_ini = "Milestone=142.0a1\n",
         .id = "other-newfox-[0-9a-f]{8}",
         .engine = BrowserEngine::Gecko},
        {.name = "Gecko without platform.ini",
         .display = "New Fox",
         .program = "newfox/newfox.exe",
         .markers = {"xul.dll", "omni.ja"},
         .https = true,
         .id = std::nullopt,
         .engine = BrowserEngine::Gecko},
    };
    for (const ScanRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows reuse folders such as mybrowser and newfox, so a shared machine would let the files
        // and keys of one row decide the next.
        MachineFixture fresh;
        const std::string program = fresh.program(row.program);
        for (const std::string_view marker : row.markers) {
            fresh.file((std::filesystem::path(row.program).parent_path() / marker).string(), "");
        }
        // Without a value no platform.ini is made at all, which is a different case from an empty
        // one.
        if (row.platform_ini)
            fresh.file((std::filesystem::path(row.program).parent_path() / "platform.ini").string(),
                       *row.platform_ini);
        // The subkey name Client stays the same and says nothing about the browser, so the result
        // rests on the display name, the program and its files.
        fresh.client(Hive::CurrentUser, k_clients, "Client", row.display, fmt::format("\"{}\" %1", program),
                     row.https ? std::optional<std::string_view>("ClientURL") : std::nullopt);
        const std::vector<DetectedBrowser> found = fresh.scan();
        if (!row.id) {
            // front() is evaluated only when the assertion fails, that is, when the list has an
            // element.
            EXPECT_TRUE(found.empty()) << found.front().id;
            continue;
        }
        // Must stop the test on a wrong count, because found[0] is read next.
        ASSERT_EQ(found.size(), 1u);
        EXPECT_TRUE(std::regex_match(found[0].id, std::regex(*row.id))) << found[0].id;
        EXPECT_EQ(found[0].name, row.display);
        EXPECT_EQ(found[0].program, std::filesystem::path(program));
        EXPECT_EQ(found[0].engine, row.engine);
    }
}

// Each skipped key gets its own fault, while the valid keys beside it must still be found; one bad
// key must not end the scan.
TEST_F(DiscoveryTest, CommandsAndValuesThatNameNoProgramAreSkipped) {
    const std::string chrome = machine.program("Chrome/chrome.exe");
    const std::string brave = machine.program("brave");
    // An unclosed quote names no program; an unquoted command without ".exe" names its first word.
    machine.client(Hive::CurrentUser, k_clients, "Broken", "Google Chrome", fmt::format("\"{} --x", chrome));
    machine.client(Hive::CurrentUser, k_clients, "Brave", "Brave", fmt::format("{} --x %1", brave));
    // Has a display name from the table but no command, so there is no program to list.
    machine.client(Hive::CurrentUser, k_clients, "No command", "Google Chrome", std::nullopt);
    // The command is well formed, but no such file exists on the machine.
    machine.client(Hive::CurrentUser, k_clients, "Missing file", "Google Chrome", "\"/nowhere/chrome.exe\"");
    // The data is the path of a real program, so only the Binary kind can be the reason to skip
    // it.
    machine.value(Hive::CurrentUser, std::string(k_clients) + "\\Binary\\shell\\open\\command", "",
                  {platform::RegistryKind::Binary, chrome, 0});
    // Without a display name the subkey's own name is the name.
    machine.client(Hive::LocalMachine, k_clients, "Google Chrome", std::nullopt,
                   fmt::format("\"{}\"", chrome));
    // A blank https association falls back to the http one.
    const std::string cub = machine.program("Cub/cub.exe", {"icudtl.dat", "resources.pak"});
    // cub is not in the table, so it needs an association to be kept; the blank https value alone
    // would have dropped it.
    machine.client(Hive::LocalMachine, k_clients, "Cub", "Cub", fmt::format("\"{}\"", cub), "  ", "CubURL");
    const std::string blank = machine.program("Cub2/cub.exe", {"icudtl.dat", "resources.pak"});
    // The counterpart to the entry above: the https value is blank and no http one is given, so
    // this program is dropped despite its engine files.
    machine.client(Hive::LocalMachine, k_clients_32, "Cub Blank", "Cub Blank", fmt::format("\"{}\"", blank),
                   " ");
    // App Paths values go by the same quote rule as commands: an unclosed quote names no program.
    machine.sz(Hive::LocalMachine, std::string(k_app_paths_key) + "\\msedge.exe", "", "\"unclosed");
    EXPECT_EQ(machine.scan(),
              (std::vector<DetectedBrowser>{{"brave", "Brave", brave, BrowserEngine::Chromium},
                                            {other_id(cub), "Cub", cub, BrowserEngine::Chromium},
                                            {"chrome", "Google Chrome", chrome, BrowserEngine::Chromium}}));
}

// App Paths entries carry no display name, so "Zen Browser" and "Microsoft Edge" come from the
// table. No association or marker files are needed here.
TEST_F(DiscoveryTest, AppPathsNameTheBrowserByTheTable) {
    const std::string zen = machine.program("Zen/zen.exe");
    const std::string edge = machine.program("Edge/msedge.exe");
    // The blanks after the path must be trimmed, or the file would not be found.
    machine.sz(Hive::CurrentUser, std::string(k_app_paths_key) + "\\zen.exe", "", zen + "  ");
    machine.sz(Hive::LocalMachine, std::string(k_app_paths_key) + "\\msedge.exe", "", edge);
    // A second key that points at the Edge program must add no entry of its own.
    machine.sz(Hive::LocalMachine, std::string(k_app_paths_key) + "\\thorium.exe", "", edge);
    EXPECT_EQ(machine.scan(),
              (std::vector<DetectedBrowser>{{"msedge", "Microsoft Edge", edge, BrowserEngine::Chromium},
                                            {"zen", "Zen Browser", zen, BrowserEngine::Gecko}}));
}

TEST_F(DiscoveryTest, AnEmptyOrUnreadableMachineGivesNoBrowsers) {
    EXPECT_TRUE(machine.scan().empty());
    // A document that is not valid (here: bad UTF-8) reads as an empty hive; the other still counts.
    const std::string chrome = machine.program("Chrome/chrome.exe");
    machine.client(Hive::CurrentUser, k_clients, "Google Chrome", "Google Chrome",
                   fmt::format("\"{}\"", chrome));
    machine.write();
    // Done after write(), so that the reader meets the broken document and not the one the fixture
    // wrote. The source is built by hand below for the same reason.
    MachineFixture::write_file(
        machine.registry->hive_path(Hive::LocalMachine),
        "{\"keys\":[{\"path\":\"Software\\\\Clients\\\\StartMenuInternet\\\\\xff\",\"values\":[]}]}");
    const std::vector<DetectedBrowser> found =
        RegistryBrowserSource(machine.reader, machine.files).installed_browsers();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, "chrome");
}

// Sorting comes before dropping, so the first in name order survives: "Another Zen" beats "Zen
// Browser" for the id zen although it is later in the input. A repeat is an equal id or an equal
// path, so chrome-copy goes, since /opt//chrome/./chrome is chrome's path. /opt/CHROME/chrome
// stays because case counts. Two entries without a program are not equal by path, so
// other-chromium and other-gecko both stay.
TEST(DedupeBrowsers, OrdersByLowerCasedNameThenIdAndDropsRepeats) {
    const std::vector<DetectedBrowser> browsers{
        {"zen", "Zen Browser", "/opt/zen/zen", BrowserEngine::Gecko},
        {"chrome", "Google Chrome", "/opt/chrome/chrome", BrowserEngine::Chromium},
        {"brave", "brave", "/opt/brave/brave", BrowserEngine::Chromium},
        {"chrome-copy", "Google Chrome", "/opt//chrome/./chrome", BrowserEngine::Chromium},
        {"zen", "Another Zen", "/opt/zen2/zen", BrowserEngine::Gecko},
        {"cased", "Cased", "/opt/CHROME/chrome", BrowserEngine::Chromium},
        {"other-gecko", "Other browser", std::nullopt, BrowserEngine::Gecko},
        {"other-chromium", "Other browser", std::nullopt, BrowserEngine::Chromium},
        {"other-gecko", "Other browser", std::nullopt, BrowserEngine::Gecko},
    };
    std::vector<std::string> ids;
    for (const DetectedBrowser& browser : dedupe_browsers(browsers)) ids.push_back(browser.id);
    EXPECT_EQ(ids,
              (std::vector<std::string>{"zen", "brave", "cased", "chrome", "other-chromium", "other-gecko"}));
    EXPECT_TRUE(dedupe_browsers({}).empty());
}

TEST(BrowserListsEqual, ComparesEveryFieldAndProgramsAsPaths) {
    const std::vector<DetectedBrowser> list{{"zen", "Zen", "/opt/zen/zen", BrowserEngine::Gecko},
                                            {"other-gecko", "Other", std::nullopt, BrowserEngine::Gecko}};
    // Applies one change to a copy, so list stays as it was and each check differs from it in a
    // single respect.
    auto changed = [&](auto change) {
        std::vector<DetectedBrowser> copy = list;
        change(copy);
        return copy;
    };
    EXPECT_TRUE(browser_lists_equal(list, list));
    EXPECT_TRUE(browser_lists_equal(list, changed([](auto& l) { l[0].program = "/opt//zen/zen"; })));
    EXPECT_FALSE(browser_lists_equal(list, changed([](auto& l) { l[0].program = "/opt/Zen/zen"; })));
    EXPECT_FALSE(browser_lists_equal(list, changed([](auto& l) { l[1].program = "/opt/x"; })));
    EXPECT_FALSE(browser_lists_equal(list, changed([](auto& l) { l[0].name = "zen"; })));
    EXPECT_FALSE(browser_lists_equal(list, changed([](auto& l) { l[1].engine = BrowserEngine::Chromium; })));
    EXPECT_FALSE(browser_lists_equal(list, changed([](auto& l) { l.pop_back(); })));
    // The same entries in another order are not equal, so a caller should compare lists that are
    // sorted alike.
    EXPECT_FALSE(browser_lists_equal(list, changed([](auto& l) { std::swap(l[0], l[1]); })));
}

TEST(BrowserSources, FilteredDropsSafariUnlessShownAndFixedDedupes) {
    const std::vector<DetectedBrowser> list{{"safari", "Safari", std::nullopt, BrowserEngine::Safari},
                                            {"zen", "Zen", std::nullopt, BrowserEngine::Gecko},
                                            {"zen", "Zen again", std::nullopt, BrowserEngine::Gecko}};
    const auto fixed = std::make_shared<FixedBrowserSource>(list);
    // "Zen again" repeats the id zen and sorts after "Zen", so of the three entries Safari and the
    // first Zen are left.
    EXPECT_EQ(fixed->installed_browsers().size(), 2u);
    EXPECT_EQ(FilteredBrowserSource(fixed, SafariListing::Hidden).installed_browsers(),
              (std::vector<DetectedBrowser>{list[1]}));
    EXPECT_EQ(FilteredBrowserSource(fixed, SafariListing::Shown).installed_browsers(),
              (std::vector<DetectedBrowser>{list[0], list[1]}));
}

// The user's choices lie below this key, first by scheme and then by the subkey given to choose().
constexpr std::string_view k_choice = "Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations";

class DefaultBrowserTest : public ::testing::Test {
protected:
    // Must stay the first member: the strings below are initialized in declaration order by calls
    // on it.
    MachineFixture machine;
    std::string firefox = machine.program("Firefox/firefox.exe");
    std::string zen = machine.program("Zen/zen.exe");
    std::string cub = machine.program("Cub/cub.exe", {"icudtl.dat", "resources.pak"});

    // Firefox and Zen are in the table, while Cub is kept only through its association and engine
    // files. Firefox alone has two associations, the https one and then the http one.
    DefaultBrowserTest() {
        machine.client(Hive::LocalMachine, k_clients, "Firefox", "Firefox",
                       fmt::format("\"{}\" -url %1", firefox), "FirefoxURL", "FirefoxHTML");
        machine.client(Hive::CurrentUser, k_clients, "Zen", "Zen Browser", fmt::format("\"{}\"", zen),
                       "ZenURL");
        machine.client(Hive::CurrentUser, k_clients, "Cub", "Cub", fmt::format("\"{}\"", cub), "CubHTM");
    }

    // The value is named ProgId in either place. Choosing again for the same scheme and place
    // replaces the earlier value, which the tests use to go step by step.
    void choose(std::string_view scheme, std::string_view where, std::string_view prog_id) {
        machine.sz(Hive::CurrentUser, fmt::format("{}\\{}\\{}", k_choice, scheme, where), "ProgId", prog_id);
    }

    // Writes the keys set so far and builds a new source and resolver on each call, so a test can
    // change the registry between two calls and see the effect.
    DefaultBrowser answer() {
        machine.write();
        auto source = std::make_shared<RegistryBrowserSource>(machine.reader, machine.files);
        return RegistryDefaultBrowser(machine.reader, source).default_browser();
    }
};

// Each step adds a choice that should outrank the last: http UserChoice, then https UserChoice,
// then https UserChoiceLatest. With nothing chosen the answer is a default-constructed
// DefaultBrowser.
TEST_F(DefaultBrowserTest, TheNewestHttpsChoiceWinsAndBlankOnesArePassedOver) {
    EXPECT_EQ(answer(), DefaultBrowser{});
    // The client registered FirefoxURL, so ProgIds must match without regard to case.
    choose("http", "UserChoice", "firefoxurl");
    EXPECT_EQ(answer(), (DefaultBrowser{DefaultBrowserKind::Listed, "firefox"}));
    choose("https", "UserChoice", "ZenURL");
    EXPECT_EQ(answer(), (DefaultBrowser{DefaultBrowserKind::Listed, "zen"}));
    // A blank newest choice counts as absent, so the older https choice still decides.
    choose("https", "UserChoiceLatest\\ProgId", "  ");
    EXPECT_EQ(answer(), (DefaultBrowser{DefaultBrowserKind::Listed, "zen"}));
    choose("https", "UserChoiceLatest\\ProgId", "CubHTM");
    EXPECT_EQ(answer(),
              (DefaultBrowser{DefaultBrowserKind::Unlisted, other_id(cub), BrowserEngine::Chromium}));
    // A choice that is there but matches nothing ends the search: the answer is none, not the
    // ZenURL still stored under UserChoice.
    choose("https", "UserChoiceLatest\\ProgId", "NobodysProgId");
    EXPECT_EQ(answer(), DefaultBrowser{});
}

TEST_F(DefaultBrowserTest, AnUnregisteredProgIdMatchesThroughItsProgramKey) {
    std::string spelled = firefox;
    // Spells the path with backslashes and capitals. It then equals the listed program only
    // through program_key, not through paths_equal.
    std::replace(spelled.begin(), spelled.end(), '/', '\\');
    // The cast to unsigned char is needed because toupper has undefined behavior for negative
    // values, which a plain char may hold.
    for (char& c : spelled) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // No client registered this ProgId, so the browser has to be found through the open command
    // stored under Software\Classes.
    choose("https", "UserChoice", "Stray.Html");
    machine.sz(Hive::LocalMachine, "Software\\Classes\\Stray.Html\\shell\\open\\command", "",
               fmt::format("\"{}\" %1", spelled));
    EXPECT_EQ(answer(), (DefaultBrowser{DefaultBrowserKind::Listed, "firefox"}));
    // The current user's command comes first, even when it names no discovered program.
    machine.sz(Hive::CurrentUser, "Software\\Classes\\Stray.Html\\shell\\open\\command", "", "/nowhere/x");
    // The local machine's command is still there and still names firefox, but it is not used as a
    // fallback.
    EXPECT_EQ(answer(), DefaultBrowser{});
}

// Firefox2 belongs to the current user, and its id comes before those of the local machine. Within
// one client the https id comes before the http one.
TEST_F(DefaultBrowserTest, RegisteredProgIdsComeFromEveryClientRunningTheProgram) {
    machine.client(Hive::CurrentUser, k_clients_32, "Firefox2", "Firefox", fmt::format("\"{}\"", firefox),
                   std::nullopt, "Firefox2HTML");
    machine.write();
    const DetectedBrowser browser{"firefox", "Firefox", firefox, BrowserEngine::Gecko};
    EXPECT_EQ(registered_prog_ids(*machine.reader, browser),
              (std::vector<std::string>{"Firefox2HTML", "FirefoxURL", "FirefoxHTML"}));
    // Without a program path no client can be matched, so the list is empty.
    EXPECT_TRUE(
        registered_prog_ids(*machine.reader, {"other-gecko", "Other", std::nullopt, BrowserEngine::Gecko})
            .empty());
}

// Four kinds of odd subkey, 2500 of each, surround one good client. The scan has to get past all
// of them and return just that one.
TEST(DiscoveryBadInput, TenThousandOddSubkeysScanWithoutACrash) {
    MachineFixture machine;
    const std::string chrome = machine.program("Chrome/chrome.exe");
    for (int i = 0; i < 10000; ++i) {
        const std::string subkey = fmt::format("Client{}", i);
        switch (i % 4) {
            case 0:  // binary where text belongs
                machine.value(Hive::CurrentUser,
                              fmt::format("{}\\{}\\shell\\open\\command", k_clients, subkey), "",
                              {platform::RegistryKind::Binary, chrome, 0});
                break;
            // A number where the display name belongs, and no command at all.
            case 1:
                machine.value(Hive::CurrentUser, fmt::format("{}\\{}", k_clients, subkey), "",
                              {platform::RegistryKind::Dword, {}, 7});
                break;
            // The name is a zero-width space, which looks blank but is three bytes long, and the
            // command's quote is never closed.
            case 2:
                machine.client(Hive::CurrentUser, k_clients, subkey, "\xE2\x80\x8B", "\"unclosed");
                break;
            // A bare key without any values.
            default:
                machine.key(Hive::CurrentUser, fmt::format("{}\\{}", k_clients, subkey));
                break;
        }
    }
    machine.client(Hive::CurrentUser, k_clients, "Real", "Google Chrome", fmt::format("\"{}\"", chrome));
    // Reads through memory_reader(), so this test needs no write() before the scan.
    const std::vector<DetectedBrowser> found =
        RegistryBrowserSource(machine.memory_reader(), machine.files).installed_browsers();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, "chrome");
}

}  // namespace
}  // namespace tamsel::shell
