#include "tamsel/desktop/startup/run.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tamsel/desktop/app/app.hpp"
#include "tamsel/desktop/assets/page_request.hpp"
#include "tamsel/desktop/startup/gui.hpp"
#include "tamsel/desktop/startup/signals.hpp"
#include "tamsel/i18n/catalog.hpp"
#include "tamsel/inference/runtime.hpp"
#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/testing/fake_clock.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel/platform/thread_group.hpp"
#include "tamsel/update/handle.hpp"

namespace tamsel::desktop::startup {
namespace {

namespace fs = std::filesystem;

// The program waits for the service's background jobs (a model download its stop cancelled) once
// run returns, before the process ends; this process does the same after its tests, so that no job
// runs on while the libraries' static state is torn down under it.
class BackgroundJobsEnd final : public ::testing::Environment {
public:
    void TearDown() override {
        EXPECT_TRUE(platform::background_threads().stop(std::chrono::seconds(60)))
            << "a background job still runs 60 s after the tests ended";
    }
};
[[maybe_unused]] ::testing::Environment* const background_jobs_end =
    ::testing::AddGlobalTestEnvironment(new BackgroundJobsEnd);

struct Captured {
    int code = -1;
    std::string out;
};

void unblock_stop_signals() {
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal);
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

// run() in this process with the web view probe replaced; the GUI is never reached.
Captured run_without_web_view(std::vector<std::string> args) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    RunPorts ports;
    // No folder for settings: the event records stay off, and this process can start them again. A
    // demonstration's own folder is made in the test's temporary folder.
    platform::testing::TempFolder temporary;
    ports.environment = [tmp = temporary.path()](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "TAMSEL_BIND") return "127.0.0.1:0";
        if (std::string_view(name) == "TMPDIR") return tmp.string();
        return std::nullopt;
    };
    ports.web_view = [] { return WebViewRuntime{std::nullopt, "no runtime here"}; };
    ports.out = out;
    ports.err = err;
    ports.gui = [](GuiSession&) -> int {
        ADD_FAILURE() << "the GUI runs without a web view";
        return 0;
    };
    Captured captured;
    captured.code = run(args, std::move(ports));
    std::fflush(out);
    std::rewind(out);
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof(buffer), out)) > 0) captured.out.append(buffer, got);
    std::fclose(out);
    std::fclose(err);
    return captured;
}

TEST(Run, WithoutAWebViewRuntimeNothingStarts) {
    const auto check = run_without_web_view({"--self-check"});
    EXPECT_EQ(check.code, 1);
    EXPECT_NE(check.out.find("self-check: web view runtime: MISSING (no runtime here)\n"), std::string::npos)
        << check.out;
    EXPECT_EQ(run_without_web_view({"--fake-daemon"}).code, 1);
    EXPECT_EQ(run_without_web_view({"--preview"}).code, 1);
}

// The line reads this process's environment, where the program's main turns the telemetry off.
TEST(Run, TheSelfCheckSaysWhetherTheRuntimesTelemetryIsOff) {
    ::unsetenv(std::string(inference::kRuntimeTelemetryVariable).c_str());
    const auto on = run_without_web_view({"--self-check"});
    EXPECT_NE(on.out.find("self-check: onnx runtime telemetry: ON (ORT_DISABLE_TELEMETRY is not 1)\n"),
              std::string::npos)
        << on.out;
    inference::keep_runtime_telemetry_off();
    const auto off = run_without_web_view({"--self-check"});
    EXPECT_NE(off.out.find("self-check: onnx runtime telemetry: off\n"), std::string::npos) << off.out;
}

// A start on the default folders moves what an earlier version kept in its folders, once, and
// records what it moved.
TEST(Run, AStartMovesTheEarlierFoldersOnceAndRecordsIt) {
    platform::testing::TempFolder temp;
    const fs::path home = temp.path();
    const fs::path old_config = home / ".config" / "tamsel" / "Tamsel" / "config";
    const fs::path old_data = home / ".local" / "share" / "Tamsel" / "Tamsel" / "data";
    fs::create_directories(old_config);
    fs::create_directories(old_data);
    std::ofstream(old_config / "settings.toml") << "[onboarding]\ncompleted = true\n";
    std::ofstream(old_config / "tamsel-desktop.log") << "an earlier run\n";
    std::ofstream(old_data / "tamsel.sqlite3") << "store";
    observe::CaptureSink events;
    for (int start = 0; start < 2; ++start) {
        RunPorts ports;
        ports.environment = [home](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "HOME") return home.string();
            if (std::string_view(name) == "XDG_RUNTIME_DIR") return (home / "run").string();
            return std::nullopt;
        };
        // The start goes as far as the missing web view: the folders are settled before it.
        ports.web_view = [] { return WebViewRuntime{std::nullopt, "no runtime here"}; };
        ports.out = std::tmpfile();
        ports.err = std::tmpfile();
        std::FILE* out = ports.out;
        std::FILE* err = ports.err;
        EXPECT_EQ(run({}, std::move(ports)), 1);
        std::fclose(out);
        std::fclose(err);
    }
    EXPECT_EQ(events.count("app.folders_moved"), 1u);
    const auto moved = events.last("app.folders_moved");
    ASSERT_TRUE(moved.has_value());
    EXPECT_NE(moved->msg.find("3 moved, 0 left in place"), std::string::npos) << moved->msg;
    EXPECT_TRUE(fs::exists(home / ".config" / "tamsel" / "settings.toml"));
    EXPECT_TRUE(fs::exists(home / ".local" / "state" / "tamsel" / "tamsel-desktop.log"));
    EXPECT_TRUE(fs::exists(home / ".local" / "share" / "tamsel" / "tamsel.sqlite3"));
    EXPECT_FALSE(fs::exists(home / ".config" / "tamsel" / "Tamsel"));
    EXPECT_FALSE(fs::exists(home / ".local" / "share" / "Tamsel"));
}

// The preview road with the GUI replaced: the scene the window would open on, as its title label.
std::optional<std::string> preview_opens_on(std::vector<std::string> args, const fs::path& home) {
    RunPorts ports;
    ports.environment = [home](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "HOME") return home.string();
        if (std::string_view(name) == "XDG_RUNTIME_DIR") return (home / "run").string();
        return std::nullopt;
    };
    ports.out = std::tmpfile();
    ports.err = std::tmpfile();
    std::optional<std::string> label;
    bool preview = false;
    ports.gui = [&](GuiSession& session) -> int {
        preview = session.preview;
        if (session.presenter) label = session.presenter->title_label();
        return 0;
    };
    std::FILE* out = ports.out;
    std::FILE* err = ports.err;
    EXPECT_EQ(run(std::move(args), std::move(ports)), 0);
    std::fclose(out);
    std::fclose(err);
    EXPECT_TRUE(preview);
    return label;
}

TEST(Run, PreviewOpensTheDeckAtTheNamedSceneOrTheFirst) {
    platform::testing::TempFolder temp;
    struct Row {
        std::vector<std::string> args;
        std::string opens_on;
    };
    const Row rows[] = {
        {{"--preview", "settings-mac"}, "settings-mac"},
        {{"--preview"}, "onboarding-welcome"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.back().substr(0, 40));
        EXPECT_EQ(preview_opens_on(row.args, temp.path()), row.opens_on);
    }
}

// A scene the preview does not have is a usage error that names the scenes it has; nothing starts
// and nothing is written, not even the demonstration's own folder.
TEST(Run, PreviewOfAnUnknownSceneIsAUsageError) {
    for (const std::string& scene : {std::string("no-such-scene"), std::string("browsers-safari"),
                                    std::string("settings-mac "), std::string(5'000, 'x')}) {
        SCOPED_TRACE(scene.substr(0, 40));
        platform::testing::TempFolder temp;
        const fs::path home = temp.path() / "home";
        const fs::path tmp = temp.path() / "tmp";
        fs::create_directories(home);
        fs::create_directories(tmp);
        RunPorts ports;
        ports.environment = [home, tmp](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "HOME") return home.string();
            if (std::string_view(name) == "TMPDIR") return tmp.string();
            if (std::string_view(name) == "XDG_RUNTIME_DIR") return (home / "run").string();
            return std::nullopt;
        };
        ports.out = std::tmpfile();
        ports.err = std::tmpfile();
        ports.gui = [](GuiSession&) -> int {
            ADD_FAILURE() << "no window for an unknown scene";
            return 0;
        };
        std::FILE* out = ports.out;
        std::FILE* err = ports.err;
        observe::CaptureSink events;
        const std::vector<std::string> args{"--preview", scene};
        EXPECT_EQ(run(args, std::move(ports)), 2);
        std::string text;
        std::rewind(err);
        for (int c = 0; (c = std::fgetc(err)) != EOF;) text.push_back(static_cast<char>(c));
        std::fclose(out);
        std::fclose(err);
        EXPECT_EQ(text.rfind("unknown preview scene `" + scene + "`\nthe scenes are:\n  onboarding-welcome\n", 0), 0u)
            << text.substr(0, 200);
        EXPECT_NE(text.find("\n  settings-mac\n  settings-startup-off-mac\n"), std::string::npos);
        EXPECT_TRUE(text.ends_with("\n  settings-startup-approval-mac\n"));
        EXPECT_EQ(text.find("browsers-safari\n"), std::string::npos) << "the preview never shows it";
        EXPECT_EQ(events.count("app.usage_error"), 1u);
        EXPECT_EQ(events.count("app.start"), 0u);
        EXPECT_TRUE(fs::is_empty(home));
        EXPECT_TRUE(fs::is_empty(tmp));
    }
}

// The normal road up to the GUI, which reports the App's update handle and returns at once.
TEST(Run, TheUpdateEngineStartsWithTheSettingsModeExceptInADemonstration) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool engine;
    };
    const Case cases[] = {{"real service", {}, true}, {"demonstration", {"--fake-daemon"}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::testing::TempFolder temp;
        const fs::path config = temp.path() / ".config" / "tamsel" / "Tamsel" / "config";
        fs::create_directories(config);
        std::FILE* settings = std::fopen((config / "settings.toml").c_str(), "w");
        ASSERT_NE(settings, nullptr);
        std::fputs("version = 2\n[updates]\nmode = \"ask\"\n", settings);
        std::fclose(settings);
        RunPorts ports;
        const fs::path home = temp.path();
        ports.environment = [home](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "HOME") return home.string();
            if (std::string_view(name) == "XDG_RUNTIME_DIR") return (home / "run").string();
            if (std::string_view(name) == "TAMSEL_BIND") return "127.0.0.1:0";
            return std::nullopt;
        };
        ports.err = std::tmpfile();
        bool has_engine = false;
        std::optional<update::UpdateMode> mode;
        ports.gui = [&](GuiSession& session) -> int {
            if (const auto& handle = session.app.update_handle()) {
                has_engine = true;
                mode = handle->status().mode;
            }
            return 0;
        };
        std::FILE* err = ports.err;
        EXPECT_EQ(run(c.args, std::move(ports)), 0);
        std::fclose(err);
        EXPECT_EQ(has_engine, c.engine);
        if (c.engine) {
            EXPECT_EQ(mode, update::UpdateMode::Ask);
        }
    }
    // The real service began its model download, from the real hub where one answers. The program
    // waits for it before it exits; so does this test, or the process's exit would tear TLS down
    // under a handshake still at work.
    for (int i = 0; i < 3000 && platform::background_threads().running() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(platform::background_threads().running(), 0u) << "a background job ran for more than 30 s";
}

// The event loop ends when the update engine asks the program to quit for the updater.
TEST(Run, TheEventLoopQuitsForAHandOff) {
    platform::testing::TempFolder temp;
    RunPorts ports;
    const fs::path home = temp.path();
    ports.environment = [home](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "HOME") return home.string();
        if (std::string_view(name) == "XDG_RUNTIME_DIR") return (home / "run").string();
        if (std::string_view(name) == "TMPDIR") return (home / "tmp").string();
        return std::nullopt;
    };
    fs::create_directories(home / "tmp");
    ports.err = std::tmpfile();
    std::FILE* err = ports.err;
    // A run that missed the request would wait for a stop signal; the bound sends it one.
    block_stop_signals();
    ports.gui = [](GuiSession& session) -> int {
        session.app.with_update_handle(
            std::make_shared<update::PreviewUpdateHandle>(update::UpdateSnapshot{}, true));
        auto waiting = std::async(std::launch::async, [&session] { return run_event_loop(session); });
        if (waiting.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "the run did not quit for the hand-off";
            ::kill(::getpid(), SIGTERM);
        }
        return waiting.get();
    };
    const std::vector<std::string> args = {"--fake-daemon"};
    EXPECT_EQ(run(args, std::move(ports)), 0);
    std::fclose(err);
    unblock_stop_signals();
}

// A relative TMPDIR names no folder the program may rely on: the demonstration's own folder goes
// into /tmp, never below the working folder.
TEST(Run, ARelativeTemporaryFolderIsNotTakenForTheDemonstration) {
    platform::testing::TempFolder temp;
    const fs::path home = temp.path();
    const fs::path working = home / "work";
    fs::create_directories(working / "tmp");
    // No assertion returns before the earlier working folder is back.
    const fs::path was = fs::current_path();
    fs::current_path(working);
    for (const char* relative : {"tmp", "./tmp", "tmp/"}) {
        SCOPED_TRACE(relative);
        RunPorts ports;
        ports.environment = [home, relative](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "HOME") return home.string();
            if (std::string_view(name) == "XDG_RUNTIME_DIR") return (home / "run").string();
            if (std::string_view(name) == "TAMSEL_BIND") return "127.0.0.1:0";
            if (std::string_view(name) == "TMPDIR") return relative;
            return std::nullopt;
        };
        ports.out = std::tmpfile();
        ports.err = std::tmpfile();
        std::FILE* out = ports.out;
        std::FILE* err = ports.err;
        std::optional<fs::path> config;
        bool working_folder_untouched = false;
        ports.gui = [&](GuiSession& session) -> int {
            config = session.config;
            working_folder_untouched = fs::is_empty(working / "tmp");
            return 0;
        };
        EXPECT_EQ(run(std::vector<std::string>{"--fake-daemon"}, std::move(ports)), 0);
        std::fclose(out);
        std::fclose(err);
        if (!config) {
            ADD_FAILURE() << "the demonstration did not start";
            continue;
        }
        EXPECT_EQ(config->parent_path(), fs::path("/tmp"));
        EXPECT_TRUE(config->filename().string().starts_with("tamsel-demo-")) << *config;
        EXPECT_TRUE(working_folder_untouched);
        EXPECT_FALSE(fs::exists(*config));
    }
    fs::current_path(was);
}

// The normal road over the headless window layer, driven from the loop's turns.
struct LoopRun {
    int code = -1;
    std::optional<fs::path> config{};
};
// The one demonstration folder a running demonstration has in the home's temporary folder.
std::optional<fs::path> demonstration_folder(const fs::path& home) {
    std::vector<fs::path> made;
    std::error_code error;
    for (fs::directory_iterator it(home / "tmp", error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().starts_with("tamsel-demo-")) made.push_back(it->path());
    if (made.size() != 1) return std::nullopt;
    return made.front();
}

LoopRun run_over_headless(std::vector<std::string> args, const fs::path& home, HeadlessGui gui) {
    fs::create_directories(home / "tmp");
    RunPorts ports;
    ports.environment = [home](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "HOME") return home.string();
        if (std::string_view(name) == "XDG_RUNTIME_DIR") return (home / "run").string();
        if (std::string_view(name) == "TAMSEL_BIND") return "127.0.0.1:0";
        if (std::string_view(name) == "TMPDIR") return (home / "tmp").string();
        return std::nullopt;
    };
    ports.out = std::tmpfile();
    ports.err = std::tmpfile();
    std::FILE* out = ports.out;
    std::FILE* err = ports.err;
    LoopRun result;
    ports.gui = [&](GuiSession& session) -> int {
        result.config = session.config;
        return run_headless_gui(session, std::move(gui));
    };
    result.code = run(std::move(args), std::move(ports));
    std::fclose(out);
    std::fclose(err);
    return result;
}

// A loop that never gets where the test leads it is ended by a stop signal after this many turns
// (each turn is at most one 500 ms wait).
constexpr int k_turn_bound = 240;

TEST(Run, ARaiseRequestReopensTheWindowAndAStopSignalEndsTheLoop) {
    platform::testing::TempFolder temp;
    auto toolkit = std::make_shared<HeadlessToolkit>();
    const fs::path home = temp.path();
    fs::path folder;
    std::size_t windows_before = 0;
    enum class Step { CloseWindow, AskToRaise, WaitForWindow, Stopped } step = Step::CloseWindow;
    int turns = 0;
    HeadlessGui gui;
    gui.toolkit = toolkit;
    gui.after_turn = [&](HeadlessLoop& events) {
        if (++turns > k_turn_bound && step != Step::Stopped) {
            ADD_FAILURE() << "the loop did not get past step " << static_cast<int>(step);
            step = Step::Stopped;
            ::kill(::getpid(), SIGTERM);
        }
        switch (step) {
            case Step::CloseWindow:
                // The second turn has handled the opening that the start may have posted.
                if (turns < 2) break;
                if (WindowRecord* open = toolkit->open_window())
                    events.send_window_event(open->id, WindowEventKind::CloseRequested);
                step = Step::AskToRaise;
                break;
            case Step::AskToRaise:
                if (toolkit->open_window()) break;
                windows_before = toolkit->windows().size();
                // A demonstration keeps its files in a folder of its own.
                folder = demonstration_folder(home).value_or(fs::path());
                if (folder.empty()) {
                    ADD_FAILURE() << "no demonstration folder";
                    step = Step::Stopped;
                    ::kill(::getpid(), SIGTERM);
                    break;
                }
                {
                    std::FILE* request = std::fopen((folder / "raise-window").c_str(), "w");
                    ASSERT_NE(request, nullptr);
                    std::fputs("raise", request);
                    std::fclose(request);
                }
                step = Step::WaitForWindow;
                break;
            case Step::WaitForWindow:
                if (toolkit->windows().size() == windows_before || !toolkit->open_window()) break;
                step = Step::Stopped;
                ::kill(::getpid(), SIGTERM);
                break;
            case Step::Stopped:
                break;
        }
    };
    block_stop_signals();
    const LoopRun result = run_over_headless({"--fake-daemon"}, home, std::move(gui));
    unblock_stop_signals();
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.config, folder);
    EXPECT_FALSE(fs::exists(folder)) << "the demonstration's folder outlived it";
    EXPECT_EQ(step, Step::Stopped);
    // Nothing of the user's own folders was touched: no settings, no logs, no registrations.
    EXPECT_FALSE(fs::exists(home / ".config"));
    EXPECT_FALSE(fs::exists(home / ".local"));
    EXPECT_FALSE(fs::exists(folder / "raise-window"));
    EXPECT_EQ(toolkit->windows().size(), windows_before + 1);
    EXPECT_EQ(toolkit->open_window(), nullptr) << "the quit closes the window";
}

// A hand-off's exit request wakes the loop: the program quits at once, not at the loop's next
// wake-up (the stepped clock would have moved on to it).
TEST(Run, AnExitRequestQuitsWithoutWaitingForTheNextWakeUp) {
    platform::testing::TempFolder temp;
    auto time = std::make_shared<platform::testing::FakeClock>();
    auto handle = std::make_shared<update::PreviewUpdateHandle>();
    std::optional<std::int64_t> raised_at;
    int turns = 0;
    HeadlessGui gui;
    gui.clock = time;
    gui.after_turn = [&](HeadlessLoop&) {
        if (++turns == 3) {
            raised_at = time->monotonic_ms();
            handle->raise_exit_request();
        } else if (turns == k_turn_bound) {
            ADD_FAILURE() << "the exit request did not end the loop";
            ::kill(::getpid(), SIGTERM);
        }
    };
    RunPorts ports;
    const fs::path home = temp.path();
    ports.environment = [home](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "HOME") return home.string();
        if (std::string_view(name) == "XDG_RUNTIME_DIR") return (home / "run").string();
        if (std::string_view(name) == "TAMSEL_BIND") return "127.0.0.1:0";
        return std::nullopt;
    };
    ports.out = std::tmpfile();
    ports.err = std::tmpfile();
    std::FILE* out = ports.out;
    std::FILE* err = ports.err;
    ports.gui = [&](GuiSession& session) -> int {
        session.app.with_update_handle(handle);
        return run_headless_gui(session, std::move(gui));
    };
    block_stop_signals();
    const std::vector<std::string> args = {"--fake-daemon"};
    EXPECT_EQ(run(args, std::move(ports)), 0);
    unblock_stop_signals();
    std::fclose(out);
    std::fclose(err);
    ASSERT_TRUE(raised_at.has_value());
    EXPECT_EQ(time->monotonic_ms(), *raised_at);
    EXPECT_FALSE(handle->take_exit_request()) << "the loop took the request";
}

TEST(Run, ThePreviewOpensItsWindowAtStartOnTheNamedSceneAndClosingItEnds) {
    platform::testing::TempFolder temp;
    auto toolkit = std::make_shared<HeadlessToolkit>();
    int turns = 0;
    std::optional<int> opened_at_turn;
    bool asked = false;
    std::string title;
    const std::string app_name = i18n::catalog_text(i18n::embedded_catalog(), "app.name");
    HeadlessGui gui;
    gui.toolkit = toolkit;
    gui.after_turn = [&](HeadlessLoop& events) {
        ++turns;
        if (turns > k_turn_bound) {
            ADD_FAILURE() << "the preview did not end";
            if (WindowRecord* open = toolkit->open_window())
                events.send_window_event(open->id, WindowEventKind::CloseRequested);
            return;
        }
        WindowRecord* open = toolkit->open_window();
        if (!open) return;
        if (!opened_at_turn) opened_at_turn = turns;
        if (!asked) {
            // Any message from the page names the scene in the title.
            asked = true;
            toolkit->open_web_view()->post_message(std::string(k_page_origin), "{}");
        } else if (open->title != app_name) {
            title = open->title;
            events.send_window_event(open->id, WindowEventKind::CloseRequested);
        }
    };
    const LoopRun result = run_over_headless({"--preview", "settings-mac"}, temp.path(), std::move(gui));
    EXPECT_EQ(result.code, 0);
    // Its logs went to a folder of its own, which is gone with the run.
    ASSERT_TRUE(result.config.has_value());
    EXPECT_EQ(result.config->parent_path(), temp.path() / "tmp");
    EXPECT_TRUE(result.config->filename().string().starts_with("tamsel-demo-")) << *result.config;
    EXPECT_FALSE(fs::exists(*result.config));
    EXPECT_FALSE(fs::exists(temp.path() / ".config"));
    EXPECT_FALSE(fs::exists(temp.path() / ".local"));
    // The start posts the opening, which the next turn handles before any wake-up.
    EXPECT_EQ(opened_at_turn, 2);
    EXPECT_EQ(toolkit->windows().size(), 1U);
    EXPECT_EQ(title, app_name + " - settings-mac");
    EXPECT_EQ(toolkit->open_window(), nullptr);
}

}  // namespace
}  // namespace tamsel::desktop::startup
