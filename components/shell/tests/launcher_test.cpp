/*
 * Checks how the launcher turns a folder or a browser and address into a child process, and what
 * it reports when that fails. The table tests call the pure functions directly and start nothing.
 * The SystemLauncher tests start real shell scripts that write down what they received, then
 * compare that text with the expected arguments or limits. Since the child runs on its own, a test
 * waits for the script's output file before it reads the result, and the temporary folder must
 * outlive that wait.
 */
#include "tamsel/shell/launcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/testing/child_processes.hpp"
#include "tamsel/platform/testing/descriptor_limits.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::shell {
namespace {

namespace fs = std::filesystem;

struct UrlRow {
    const char* name;
    const char* program;
    UrlCommand command;
};

// The ending decides, compared with case: "/Applications/Firefox.app" goes through `open -a`,
// while "Firefox.APP" and "/opt/x.app/bin/x", which merely contains ".app", are started directly
// with the address as sole argument.
TEST(OpenUrlCommand, OpensBundlesThroughOpenAndStartsEverythingElseItself) {
    const char* url = "http://127.0.0.1:9/connect#code=ab&x y";
    const UrlRow rows[] = {
        {.name = "bundle",
         .program = "/Applications/Firefox.app",
         .command = {"open", {"-a", "/Applications/Firefox.app", url}}},
        {.name = "bundle in capitals",
         .program = "/Applications/Firefox.APP",
         .command = {"/Applications/Firefox.APP", {url}}},
        {.name = "executable", .program = "/usr/bin/firefox", .command = {"/usr/bin/firefox", {url}}},
        {.name = "app in the middle", .program = "/opt/x.app/bin/x", .command = {"/opt/x.app/bin/x", {url}}},
    };
    for (const UrlRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(open_url_command(row.program, url), row.command);
    }
    // Whatever the scheme.
    EXPECT_EQ(open_url_command("/A/Safari.app", "file:///x").args.at(0), "-a");
}

struct NormalizeRow {
    const char* path;
    const char* normalized;
};

// This differs from std::filesystem's lexically_normal, which turns "/.." into "/", "." into "."
// and "a/./b/." into "a/b/". Here a double dot with no name before it stays, even after the root,
// and no trailing slash is left. For "a/b/../../..", the first two double dots take away b and a,
// and the third has nothing to remove, so ".." remains.
TEST(NormalizeLexically, DropsDotsAndTakesAwayNamesBeforeDoubleDots) {
    const NormalizeRow rows[] = {
        {"/var/logs/../data", "/var/data"},
        {"../x", "../x"},
        {"/..", "/.."},
        {"/../a", "/../a"},
        {"a/./b/.", "a/b"},
        {"a/b/../../..", ".."},
        {"../../a/..", "../.."},
        {"/home/u/./.config/tamsel/../../logs", "/home/u/logs"},
        {"/a//b/", "/a/b"},
        {"", ""},
        {".", ""},
    };
    for (const NormalizeRow& row : rows) {
        SCOPED_TRACE(row.path);
        // Paths compare element by element, so a doubled slash inside would go unnoticed, but a
        // trailing slash counts as an extra empty element and would fail the row.
        EXPECT_EQ(normalize_lexically(row.path), fs::path(row.normalized));
    }
}

// The folder is recorded as it was passed in, with its dot still there; normalising is checked on
// SystemLauncher instead.
TEST(RecordingLauncher, RecordsCallsInOrder) {
    RecordingLauncher launcher;
    ASSERT_TRUE(launcher.open_folder("/logs/./x").has_value());
    ASSERT_TRUE(launcher.open_in_browser("/usr/bin/firefox", "https://addons.example/tamsel").has_value());
    ASSERT_TRUE(launcher.open_folder("/second").has_value());
    EXPECT_EQ(launcher.calls(),
              (std::vector<LaunchCall>{OpenFolderCall{"/logs/./x"},
                                       OpenInBrowserCall{"/usr/bin/firefox", "https://addons.example/tamsel"},
                                       OpenFolderCall{"/second"}}));
}

// For a browser the error holds the program's path, not the address.
TEST(RecordingLauncher, AFailingOneRecordsNothingAndAnswersWithThePath) {
    const auto launcher = RecordingLauncher::failing();
    EXPECT_EQ(launcher->open_folder("/logs/./x").error(), "/logs/./x");
    EXPECT_EQ(launcher->open_in_browser("/usr/bin/firefox", "https://x").error(), "/usr/bin/firefox");
    EXPECT_TRUE(launcher->calls().empty());
}

// A program that writes the arguments it was started with, one per line, and then its marker file.
class RecordingScript {
public:
    // The script writes to a ".tmp" file and renames it, so once the marker file exists its
    // content is complete. printf repeats its format for each argument, which puts every argument
    // on its own line.
    explicit RecordingScript(const fs::path& folder)
        : m_script(folder / "record.sh"), m_out(folder / "args") {
        // The unnamed stream closes at the end of this statement. The script must be closed before
        // it is started, since Linux refuses to execute a file still open for writing.
        std::ofstream(m_script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << m_out.string()
                                << ".tmp\"\nmv \"" << m_out.string() << ".tmp\" \"" << m_out.string()
                                << "\"\n";
        // A newly created file has no execute permission, and without it the start itself would
        // fail.
        fs::permissions(m_script, fs::perms::owner_all);
    }
    const fs::path& path() const { return m_script; }
    // The arguments, once the script has run (waits up to a generous limit).
    std::string arguments() const {
        // 2000 rounds of 5 ms give about ten seconds. If the file never appears, the stream below
        // fails to open and the result is an empty string, so the caller's comparison fails
        // instead of hanging.
        for (int i = 0; i < 2000 && !fs::exists(m_out); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::ifstream in(m_out);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    fs::path m_script;
    fs::path m_out;
};

TEST(SystemLauncher, HandsTheNormalisedFolderToTheOpener) {
    platform::testing::TempFolder folder;
    const RecordingScript opener(folder.path());
    SystemLauncher launcher(opener.path());
    // The sink has to exist before the call so that a failure event during the start would be
    // counted.
    observe::CaptureSink events;
    ASSERT_TRUE(launcher.open_folder("/home/u/./tamsel/logs/../data").has_value());
    EXPECT_EQ(opener.arguments(), "/home/u/tamsel/data\n");
    EXPECT_EQ(events.count("app.step_failed"), 0u);
}

TEST(SystemLauncher, PassesTheUrlAsOneArgument) {
    platform::testing::TempFolder folder;
    const RecordingScript browser(folder.path());
    SystemLauncher launcher;
    ASSERT_TRUE(
        launcher.open_in_browser(browser.path(), "http://127.0.0.1:4711/connect?a=1&b=two words#code=XY Z")
            .has_value());
    // Splitting at the spaces would show up as additional lines.
    EXPECT_EQ(browser.arguments(), "http://127.0.0.1:4711/connect?a=1&b=two words#code=XY Z\n");
}

// A desktop that describes the browser's start: the recording script stands for `env`, and each
// argument reaches the child as it was built, with no shell between.
struct FixedCommands final : BrowserCommands {
    fs::path program;
    fs::path runner;
    std::optional<UrlCommand> command_for(const fs::path& asked, std::string_view url) const override {
        if (asked != program) return std::nullopt;
        return UrlCommand{runner.string(), {"BAMF_DESKTOP_FILE_HINT=/x y.desktop", "/snap/bin/firefox", std::string(url)}};
    }
};

TEST(SystemLauncher, RunsTheCommandTheDesktopDescribesForTheBrowser) {
    platform::testing::TempFolder folder;
    const RecordingScript runner(folder.path());
    auto commands = std::make_shared<FixedCommands>();
    commands->program = "/snap/bin/firefox";
    commands->runner = runner.path();
    SystemLauncher launcher(fs::path(k_xdg_open), commands);
    // A shell would replace `$(id)` and the backticks with command output, so finding them
    // unchanged shows that none took part. The browser path is just the runner's second argument
    // here and need not exist.
    ASSERT_TRUE(launcher.open_in_browser("/snap/bin/firefox", "https://a.example/?q=$(id)&x=`id` y").has_value());
    EXPECT_EQ(runner.arguments(),
              "BAMF_DESKTOP_FILE_HINT=/x y.desktop\n/snap/bin/firefox\nhttps://a.example/?q=$(id)&x=`id` y\n");
}

// A browser and the folder opener are not ours: they get the open-file limit the desktop program
// had before it raised its own, not the raised one.
TEST(SystemLauncher, StartsBrowsersAndTheFolderOpenerWithTheOpenFileLimitOfTheStart) {
    // Limits belong to the whole process and children inherit them, so this must come before the
    // launcher starts anything.
    const auto after_raise = platform::testing::lowered_then_raised_descriptor_limit();
    if (!after_raise) GTEST_SKIP() << "the hard limit leaves no room to lower the soft one";
    platform::testing::TempFolder folder;
    for (const bool browser : {true, false}) {
        SCOPED_TRACE(browser ? "browser" : "folder opener");
        // Each round has its own output name, otherwise the second would find the first one's file
        // and not wait for its own child.
        const fs::path limits = folder.path() / (browser ? "browser" : "opener");
        const fs::path program = limits.string() + ".sh";
        std::ofstream(program) << "#!/bin/sh\n" << platform::testing::shell_writes_its_limits(limits) << "\n";
        fs::permissions(program, fs::perms::owner_all);
        // The same script serves as opener and as browser, so both routes report through it.
        SystemLauncher launcher(program);
        ASSERT_TRUE((browser ? launcher.open_in_browser(program, "https://x") : launcher.open_folder("/tmp"))
                        .has_value());
        for (int i = 0; i < 2000 && !fs::exists(limits); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::ifstream in(limits);
        std::ostringstream text;
        text << in.rdbuf();
        EXPECT_EQ(platform::testing::open_file_limits_in(text.str()), after_raise->others) << text.str();
    }
}

TEST(SystemLauncher, LeavesNoZombieOnceTheChildEnds) {
    platform::testing::TempFolder folder;
    const RecordingScript browser(folder.path());
    SystemLauncher launcher;
    ASSERT_TRUE(launcher.open_in_browser(browser.path(), "https://x").has_value());
    // Stops here if the script never ran, because a zombie count of zero would then prove nothing.
    ASSERT_EQ(browser.arguments(), "https://x\n");
    EXPECT_EQ(platform::testing::zombie_children_after_reaping(), 0);
}

TEST(SystemLauncher, AFailedStartIsReportedWithTheCallersPath) {
    platform::testing::TempFolder folder;
    SystemLauncher launcher(folder.path() / "no-such-opener");
    observe::CaptureSink events;
    // The error keeps the caller's spelling, although this path normalises to "/logs".
    EXPECT_EQ(launcher.open_folder("/logs/./a/..").error(), "/logs/./a/..");
    ASSERT_EQ(events.count("app.step_failed"), 1u);
    EXPECT_EQ(events.last("app.step_failed")->fields.at("step").as_text(), "open_folder");
    // Only the 12 characters up to and including "#" are compared; what follows is left open.
    EXPECT_EQ(events.last("app.step_failed")->fields.at("cause").as_text().substr(0, 12), "io/NotFound#");
    const fs::path missing = folder.path() / "no-such-browser";
    EXPECT_EQ(launcher.open_in_browser(missing, "https://x").error(), missing.string());
    // The sink keeps counting across both calls, so the second failure brings the total to two.
    ASSERT_EQ(events.count("app.step_failed"), 2u);
    EXPECT_EQ(events.last("app.step_failed")->fields.at("step").as_text(), "open_in_browser");
}

}  // namespace
}  // namespace tamsel::shell
