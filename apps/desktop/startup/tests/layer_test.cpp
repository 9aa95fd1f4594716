/*
 * Runs choose_window_layer over a table of small environments and compares both parts of its
 * answer, the layer and whether it was forced. The rows fix the precedence: the explicit switch
 * beats the test channel, the channel beats a display, and with none of them the layer is
 * headless.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tamsel/desktop/startup/gui.hpp"

namespace tamsel::desktop::startup {
namespace {

TEST(WindowLayer, TheDisplayTheChannelAndTheSwitchChooseIt) {
    using enum WindowLayer;
    const struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        LayerChoice expected;
    } cases[] = {
        {"nothing set", {}, {Headless, false}},
        {"an X display", {{"DISPLAY", ":0"}}, {Gtk, false}},
        {"a Wayland display", {{"WAYLAND_DISPLAY", "wayland-0"}}, {Gtk, false}},
        {"empty display names count as unset", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, {Headless, false}},
        {"the test channel keeps the headless layer",
         {{"DISPLAY", ":0"}, {"TAMSEL_WINDOW_CHANNEL", "/run/x/window.sock"}},
         {Headless, false}},
        {"forced headless on a display", {{"DISPLAY", ":0"}, {"TAMSEL_WINDOW_LAYER", "headless"}}, {Headless, true}},
        {"forced GTK without a display", {{"TAMSEL_WINDOW_LAYER", "gtk"}}, {Gtk, true}},
        {"forced GTK over the channel",
         {{"TAMSEL_WINDOW_CHANNEL", "/run/x/window.sock"}, {"TAMSEL_WINDOW_LAYER", "gtk"}},
         {Gtk, true}},
        {"an unknown layer name is no switch", {{"TAMSEL_WINDOW_LAYER", "GTK"}}, {Headless, false}},
    };
    for (const Case& row : cases) {
        // A variable that is set but empty comes back as an empty string, not as nullopt, so the
        // row with empty display names tests the function's own handling. An unknown switch such
        // as "GTK" leaves `forced` false because the names are case-sensitive.
        const auto choice = choose_window_layer([&](const char* name) -> std::optional<std::string> {
            const auto found = row.environment.find(name);
            if (found == row.environment.end()) return std::nullopt;
            return found->second;
        });
        EXPECT_EQ(choice.layer, row.expected.layer) << row.name;
        EXPECT_EQ(choice.forced, row.expected.forced) << row.name;
    }
}

}  // namespace
}  // namespace tamsel::desktop::startup
