#include "tamsel/desktop/startup/run.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::desktop::startup {
namespace {

namespace fs = std::filesystem;

struct Captured {
    int code = -1;
    std::string out;
};

// run() in this process with the web view probe replaced; the GUI is never reached.
Captured run_without_web_view(std::vector<std::string> args, const fs::path& home) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    RunPorts ports;
    ports.environment = [home](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "HOME") return home.string();
        if (std::string_view(name) == "XDG_RUNTIME_DIR") return (home / "run").string();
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
    platform::testing::TempFolder temp;
    const auto check = run_without_web_view({"--self-check"}, temp.path());
    EXPECT_EQ(check.code, 1);
    EXPECT_NE(check.out.find("self-check: web view runtime: MISSING (no runtime here)\n"), std::string::npos)
        << check.out;
    EXPECT_EQ(run_without_web_view({"--fake-daemon"}, temp.path()).code, 1);
    EXPECT_EQ(run_without_web_view({"--preview"}, temp.path()).code, 1);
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

}  // namespace
}  // namespace tamsel::desktop::startup
