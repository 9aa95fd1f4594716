/*
 * Serves the connect page from a real HTTP thread and has a Node script open it in headless
 * Chromium. The script gets the port as its argument and must exit with 0 and print just "ok". The
 * test is skipped where the browser or playwright-core is absent.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "flow_fixture.hpp"
#include "tamsel/api/routes.hpp"
#include "tamsel_build_paths.hpp"

namespace tamsel::api {
namespace {

// The page in real headless Chromium, driven by playwright-core (scripts/setup installs both).
TEST(ConnectPageInBrowser, LoadsWithItsAssetsAndRefusesAnInjectedScript) {
    const char* modules = std::getenv("TAMSEL_PLAYWRIGHT");
    const char* chromium = std::getenv("TAMSEL_CHROMIUM");
    const std::string browser = chromium ? chromium : "/usr/bin/chromium";
    if (!modules || !std::filesystem::exists(modules) || !std::filesystem::exists(browser))
        GTEST_SKIP() << "playwright-core or Chromium is not installed (scripts/setup installs them)";

    ServiceHandle handle;
    handle.state = make_service_state(std::make_shared<testing::RecordingBodies>(), 4, 32,
                                      std::make_shared<platform::testing::FakeClock>());
    handle.routes = service_routes();
    // Port 0 lets the system pick a free one; the chosen port is read back from thread->address
    // for the command.
    auto thread = spawn_http_thread(handle, SocketAddress{"127.0.0.1", 0, false});
    ASSERT_TRUE(thread.has_value());

    // Error output is merged into the pipe, so a failing script's message shows up in the test
    // report.
    const std::string command = "NODE_PATH='" + std::string(modules) +
                                "' node '" + TAMSEL_API_BROWSER_SCRIPT + "' " +
                                std::to_string(thread->address.port) + " 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
        // These checks are EXPECT, not ASSERT, because an early return would skip stop_http_thread
        // below.
        EXPECT_EQ(pclose(pipe), 0) << output;
    } else {
        ADD_FAILURE() << "could not start node";
    }
    stop_http_thread(*thread);
    EXPECT_EQ(output, "ok\n");
}

}  // namespace
}  // namespace tamsel::api
