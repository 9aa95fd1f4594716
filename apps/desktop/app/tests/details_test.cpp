/*
 * Checks the plain-text status report and the small text helpers around it. Status details are
 * built from one inputs struct, and texts that come from outside pass through slug, version and
 * character filters, so a value that breaks the rules shows as "unknown" or loses characters. The
 * tests first pin a whole report, then the lines that appear only in some states, then the filters
 * alone. Local time and toast markup are checked by themselves, and the time test changes the
 * process-wide TZ variable and has to put it back.
 */
#include "tamsel/desktop/app/details.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace tamsel::desktop {
namespace {

using control::Connection;
using control::Fault;
using control::FaultCause;
using control::FaultReason;
using control::ModelPhase;
using control::ModelState;
using control::Recovery;
using domain::BrowserFamily;

// Every connection has the same browser name and installation id. The whole-text test expects
// neither in the report, so a change that starts to print them fails there.
Connection connection(BrowserFamily family, std::string version, bool enforcing) {
    return Connection{.installation_id = "install-1",
                      .browser_name = "My Browser",
                      .extension_version = std::move(version),
                      .enforcing = enforcing,
                      .browser_family = family};
}

TEST(StatusDetails, OnHoldReportAsAWholeText) {
    // Two values here break the rules on purpose: "Clip-Base" has capitals and "1.04" has a part
    // with a leading zero, so each is shown as "unknown" while its state or family stays. Of
    // automatic(30, 2) only the 30 seconds reach the text.
    const DetailsInputs inputs{
        .local_time = "2026-12-31 17:40:05 +0530",
        .protection = {.kind = ShownKind::OnHold,
                       .fault = Fault{.reason = FaultReason::DownloadFailed,
                                      .cause = FaultCause::DownloadFailed,
                                      .recovery = Recovery::automatic(30, 2)}},
        .models = {{.id = "nudenet-320n", .state = ModelPhase::Loaded},
                   {.id = "Clip-Base", .state = ModelPhase::Failed}},
        .connections = {connection(BrowserFamily::Firefox, "1.4.0", true),
                        connection(BrowserFamily::Chromium, "1.04", false)},
        .system_text = platform::system_text(platform::Os::Windows),
        .log_text = std::string(platform::log_file_text(platform::Os::Windows)),
    };
    EXPECT_EQ(status_details(inputs),
              "Tamsel details\n"
              "time: 2026-12-31 17:40:05 +0530\n"
              "state: on_hold\n"
              "reason: download_failed (DOWNLOAD_FAILED)\n"
              "retry: automatic, next attempt in 30 s\n"
              "app: 0.1.2  protocol: 1\n"
              "system: windows, x86_64\n"
              "components: nudenet-320n: loaded; unknown: failed\n"
              "browsers: firefox 1.4.0; chromium unknown (not enforcing)\n"
              "log: %APPDATA%\\tamsel\\Tamsel\\config\\tamsel-desktop.log");
}

// A model no source had: its line says what each source answered and how to supply the file, with
// the person's name scrubbed from the folders as the records scrub it.
TEST(StatusDetails, AModelNoSourceHadSaysWhyAndHowToSupplyIt) {
    // The problem text has colons, brackets and a path that the character filters for time and
    // system would cut, but here it must come through readable inside the parentheses after
    // "failed".
    const DetailsInputs inputs{
        .local_time = "2026-12-31 17:40:05 +0530",
        .models = {{.id = "marqo-nsfw-384",
                    .state = ModelPhase::Failed,
                    .problem = "model marqo-nsfw-384 (Marqo/nsfw-image-detection-384, onnx/model.onnx) could be had "
                               "from no source [store: not installed; folder /home/ana/models: not found; hub: "
                               "download failed: HTTP 403]; put the file in a folder and start with --models-from DIR"}},
    };
    const std::string text = status_details(inputs);
    // The two searches stop before the folder and start again after it, so the exact form of the
    // scrubbed path is left open. Only the last check speaks about it: the name must be nowhere in
    // the report.
    EXPECT_NE(text.find("components: marqo-nsfw-384: failed (model marqo-nsfw-384 (Marqo/nsfw-image-detection-384, "
                        "onnx/model.onnx) could be had from no source [store: not installed; folder "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("hub: download failed: HTTP 403]; put the file in a folder and start with --models-from DIR)"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("ana"), std::string::npos) << text;
}

// On this system the report names this system and its own log, never Windows' words.
TEST(StatusDetails, SpeaksOfThisSystem) {
    // `defaults` leaves the system and log texts unset, so their default values are tested, while
    // `real` replaces the log with a shortened real path. Both must give the same lines, and the
    // expected ones fit only a Linux x86_64 build.
    const DetailsInputs defaults{.local_time = "2026-12-31 17:40:05 +0530"};
    DetailsInputs real = defaults;
    real.log_text = log_path_text("/home/ana/.local/state/tamsel/tamsel-desktop.log", "/home/ana");
    for (const DetailsInputs& inputs : {defaults, real}) {
        const std::string text = status_details(inputs);
        EXPECT_NE(text.find("\nsystem: linux, x86_64\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\nlog: ~/.local/state/tamsel/tamsel-desktop.log"), std::string::npos) << text;
        // The search is case-sensitive, hence both spellings. The lone backslash catches any path
        // written in the Windows style.
        for (const char* windows : {"Windows", "windows", "%APPDATA%", "\\"})
            EXPECT_EQ(text.find(windows), std::string::npos) << windows;
    }
}

TEST(LogPathText, TheHomeFolderIsShownAsATilde) {
    struct Row {
        const char* log;
        const char* home;
        const char* shown;
    };
    // A slash at the end of the home folder makes no difference to the result. An empty or
    // relative home must leave the path whole: taken as a plain prefix, an empty home would match
    // every path.
    constexpr Row rows[] = {
        {"/home/ana/.local/state/tamsel/x.log", "/home/ana", "~/.local/state/tamsel/x.log"},
        {"/home/ana/.local/state/tamsel/x.log", "/home/ana/", "~/.local/state/tamsel/x.log"},
        {"/home/anna/x.log", "/home/ana", "/home/anna/x.log"},
        {"/var/log/tamsel/x.log", "", "/var/log/tamsel/x.log"},
        {"/home/ana/x.log", "relative", "/home/ana/x.log"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.log);
        EXPECT_EQ(log_path_text(row.log, row.home), row.shown);
    }
}

// Most needles begin with a newline, and many end with one, so that they match from the start of a
// line or a complete line. "\nretry: automatic\n" therefore fails if a next attempt is added
// behind it.
TEST(StatusDetails, LinesThatDependOnTheState) {
    struct Row {
        const char* name;
        DetailsInputs inputs;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const Fault manual{.reason = FaultReason::ComponentStopped,
                       .cause = FaultCause::HelperCrashLoop,
                       .recovery = Recovery::manual()};
    // The filter row can be traced by hand. In the time, the letters, brackets and apostrophe go
    // but both spaces stay, which leaves two at the end. In the system text the capital W and the
    // characters <, @ and > go, giving "indows 11, x86_64 anaexample".
    const Row rows[] = {
        {"protected has no reason or retry line",
         {.protection = {.kind = ShownKind::Protected}},
         {"\nstate: protected\n", "\nbrowsers: none\n"},
         {"reason:", "retry:", "components:"}},
        {"not protected with a manual plan",
         {.protection = {.kind = ShownKind::NotProtected, .fault = manual}},
         {"\nstate: not_protected\n", "\nreason: component_stopped (HELPER_CRASH_LOOP)\n",
          "\nretry: manual\n"},
         {}},
        {"automatic without a next attempt",
         {.protection = {.kind = ShownKind::OnHold,
                         .fault = Fault{.reason = FaultReason::NoBrowser,
                                        .cause = FaultCause::NoPairedBrowser,
                                        .recovery = Recovery::automatic()}}},
         {"\nreason: no_browser (NO_PAIRED_BROWSER)\n", "\nretry: automatic\n"},
         {"next attempt"}},
        {"retry none",
         {.protection = {.kind = ShownKind::OnHold,
                         .fault = Fault{.reason = FaultReason::Other,
                                        .cause = FaultCause::ConfigInvalid,
                                        .recovery = Recovery::none()}}},
         {"\nretry: none\n"},
         {}},
        {"paused has no reason line",
         {.protection = {.kind = ShownKind::Paused, .remaining_secs = 60}},
         {"\nstate: paused\n"},
         {"reason:"}},
        {"outside texts are filtered",
         {.local_time = "2026-01-02 03:04:05 -0300 (Ana's laptop)",
          .protection = {.kind = ShownKind::GettingReady},
          .system_text = "Windows 11, x86_64 <ana@example>"},
         {"\ntime: 2026-01-02 03:04:05 -0300  \n", "\nsystem: indows 11, x86_64 anaexample\n",
          "\nstate: getting_ready\n"},
         {"Ana", "@"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string text = status_details(row.inputs);
        for (const auto& part : row.present)
            EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
        for (const auto& part : row.absent)
            EXPECT_EQ(text.find(part), std::string::npos) << part << "\n" << text;
    }
}

TEST(StatusDetails, SlugAndVersionRules) {
    struct Row {
        const char* text;
        bool slug_ok;
        bool version_ok;
    };
    // A slug has 1 to 24 bytes of lower-case letters, digits and single dashes, with no dash at
    // either end. A version has one to four parts split by dots, each of one to six digits and
    // without a leading zero unless it is just "0". So "1" passes both, "01" is only a slug and
    // "123456.0" is only a version.
    const Row rows[] = {
        {"nudenet-320n", true, false},
        {"a", true, false},
        {"abcdefghijklmnopqrstuvwx", true, false},  // 24 bytes
        {"abcdefghijklmnopqrstuvwxy", false, false},
        {"", false, false},
        {"Clip", false, false},
        {"-lead", false, false},
        {"trail-", false, false},
        {"two--dashes", false, false},
        {"under_score", false, false},
        {"1", true, true},
        {"0", true, true},
        {"1.2.3.4", false, true},
        {"123456.0", false, true},
        {"1.2.3.4.5", false, false},
        {"1234567", true, false},
        {"1.02", false, false},
        {"01", true, false},
        {"1..2", false, false},
        {"1.", false, false},
        {".1", false, false},
        {"1.2a", false, false},
        {"1.-2", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // A text that fails is replaced as a whole by "unknown", never trimmed to its valid part.
        // This holds for the empty text too.
        EXPECT_EQ(validated_slug(row.text), row.slug_ok ? row.text : "unknown");
        EXPECT_EQ(dotted_version_text(row.text), row.version_ok ? row.text : "unknown");
    }
}

TEST(StatusDetails, FiltersKeepAllowedCharactersUpToTheLimit) {
    // Dropping Z leaves the space before it, so characters are removed one by one and the result
    // is not trimmed.
    EXPECT_EQ(filter_time_chars("12:30 +0100 Z", 32), "12:30 +0100 ");
    EXPECT_EQ(filter_time_chars("2026-12-31", 4), "2026");
    EXPECT_EQ(filter_time_chars(std::string(40, '1'), 32), std::string(32, '1'));
    // The slash and the capitals go while the spaces on both sides of the slash stay, hence two at
    // the end. Plus and colon are allowed in times but not here.
    EXPECT_EQ(filter_code_chars("linux, x86_64 / ARM", 32), "linux, x86_64  ");
    EXPECT_EQ(filter_code_chars("a+b:c", 32), "abc");
}

TEST(LocalTimeText, FormatsTheLocalTimeWithItsOffset) {
    struct Row {
        const char* zone;
        const char* expected;
    };
    // 2026-03-04 05:06:07 UTC
    const std::time_t at = 1772600767;
    // POSIX zone strings count hours west of UTC as positive, so the signs look reversed:
    // "IST-5:30" is +0530, and 05:06:07 becomes 10:36:07. Names in angle brackets may hold digits
    // and signs. The last row checks that a negative offset keeps its minutes: 05:06 less 3:30 is
    // 01:36, shown as -0330.
    const Row rows[] = {
        {"UTC0", "2026-03-04 05:06:07 +0000"},
        {"IST-5:30", "2026-03-04 10:36:07 +0530"},
        {"<-03>3", "2026-03-04 02:06:07 -0300"},
        {"<-0330>3:30", "2026-03-04 01:36:07 -0330"},
    };
    const char* saved = std::getenv("TZ");
    // The value is copied because setenv may invalidate the pointer that getenv gave. An empty
    // optional means the variable was not set, which differs from being set to an empty text.
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.zone);
        ::setenv("TZ", row.zone, 1);
        ::tzset();
        // EXPECT and not ASSERT: a failed row must not leave the test before TZ is restored below,
        // or later tests in the process would run in the wrong zone.
        EXPECT_EQ(local_time_text_at(at), row.expected);
    }
    // An unset variable has to be removed again rather than set to something, and tzset must
    // follow so that the C library takes up the restored zone.
    if (previous)
        ::setenv("TZ", previous->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(ToastXml, EscapesTitleAndBody) {
    // Each character is escaped once. If the ampersand were replaced after the others, the quote
    // would end as "&amp;quot;".
    EXPECT_EQ(xml_escape(R"(a "b" & 'c' <d>)"), "a &quot;b&quot; &amp; &apos;c&apos; &lt;d&gt;");
    EXPECT_EQ(toast_xml("On hold", "Tom & Jerry's <page>"),
              "<toast launch=\"open\"><visual><binding template=\"ToastGeneric\"><text>On hold</text>"
              "<text>Tom &amp; Jerry&apos;s &lt;page&gt;</text></binding></visual><audio "
              "silent=\"true\"/></toast>");
}

}  // namespace
}  // namespace tamsel::desktop
