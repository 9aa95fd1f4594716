#include "tamsel/desktop/startup/run.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "tamsel/desktop/app.hpp"
#include "tamsel/desktop/startup/signals.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel/update/handle.hpp"

namespace tamsel::desktop::startup {
namespace {

namespace fs = std::filesystem;

struct Captured {
    int code = -1;
    std::string out;
};

// run() in this process with the web view probe replaced; the GUI is never reached.
Captured run_without_web_view(std::vector<std::string> args) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    RunPorts ports;
    // No folder for settings: the event records stay off, and this process can start them again.
    ports.environment = [](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "TAMSEL_BIND") return "127.0.0.1:0";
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
        {{"--preview", "nosuch"}, "onboarding-welcome"},
        {{"--preview"}, "onboarding-welcome"},
        {{"--preview", "browsers-safari"}, "onboarding-welcome"},
        {{"--preview", std::string(5'000, 'x')}, "onboarding-welcome"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.back().substr(0, 40));
        EXPECT_EQ(preview_opens_on(row.args, temp.path()), row.opens_on);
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
}

// The headless run ends when the update engine asks the program to quit for the updater.
TEST(Run, TheHeadlessRunQuitsForAHandOff) {
    platform::testing::TempFolder temp;
    RunPorts ports;
    const fs::path home = temp.path();
    ports.environment = [home](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "HOME") return home.string();
        if (std::string_view(name) == "XDG_RUNTIME_DIR") return (home / "run").string();
        return std::nullopt;
    };
    ports.err = std::tmpfile();
    std::FILE* err = ports.err;
    // A run that missed the request would wait for a stop signal; the bound sends it one.
    block_stop_signals();
    ports.gui = [](GuiSession& session) -> int {
        session.app.with_update_handle(
            std::make_shared<update::PreviewUpdateHandle>(update::UpdateSnapshot{}, true));
        auto waiting = std::async(std::launch::async, [&session] { return wait_for_stop(session); });
        if (waiting.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "the run did not quit for the hand-off";
            ::kill(::getpid(), SIGTERM);
        }
        return waiting.get();
    };
    const std::vector<std::string> args = {"--fake-daemon"};
    EXPECT_EQ(run(args, std::move(ports)), 0);
    std::fclose(err);
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal);
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

}  // namespace
}  // namespace tamsel::desktop::startup
