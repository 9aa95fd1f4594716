#include "tamsel/desktop/startup/run.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tamsel::desktop::startup {
namespace {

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

}  // namespace
}  // namespace tamsel::desktop::startup
