// tamsel-desktop's normal road (demonstration backend) from the start of the run to the page's first
// drawing on the GTK layer, against the same road to the headless layer's first drawing (the first
// render script handed to its web view), in the same run. Needs a display for the GTK side:
//   apps/desktop/gtk/tests/under_xvfb.sh build/release/bench/desktop/bench_desktop_gui
// Each iteration is one whole run in a fresh folder; the time is taken by hand.

#include <benchmark/benchmark.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tamsel/bench/process_setup.hpp"
#include "tamsel/bench/ratio_reporter.hpp"
#include "tamsel/desktop/gtk/gtk_layer.hpp"
#include "tamsel/desktop/startup/gtk_gui.hpp"
#include "tamsel/desktop/startup/gui.hpp"
#include "tamsel/desktop/startup/run.hpp"
#include "tamsel/desktop/startup/signals.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace {

using namespace tamsel::desktop;
using namespace tamsel::desktop::startup;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Bound on the loop turns of one run. Both after_turn hooks count against it, so a page that never
// draws ends its run with Quit on turn 401 instead of keeping the loop going for good.
constexpr int k_turn_bound = 400;

// Runs the whole start-up once, with every setting taken from the lambda below: a name it doesn't
// list reads as unset, so the caller's real environment can't leak into the measurement. Port 0 in
// TAMSEL_BIND lets the system choose a free port for each run.
int run_once(const fs::path& home, GuiRunner runner) {
    RunPorts ports;
    ports.environment = [home](const char* name) -> std::optional<std::string> {
        const std::string_view wanted(name);
        if (wanted == "HOME") return home.string();
        if (wanted == "TAMSEL_CONFIG_DIR") return (home / "config").string();
        if (wanted == "XDG_RUNTIME_DIR") return (home / "run").string();
        if (wanted == "TAMSEL_BIND") return "127.0.0.1:0";
        return std::nullopt;
    };
    ports.out = std::tmpfile();
    ports.err = std::tmpfile();
    // The handles are copied out before ports is moved into run, because they are closed here once
    // run has returned.
    std::FILE* out = ports.out;
    std::FILE* err = ports.err;
    ports.gui = std::move(runner);
    const int code = run(std::vector<std::string>{"--fake-daemon"}, std::move(ports));
    std::fclose(out);
    std::fclose(err);
    return code;
}

void BM_HeadlessFirstDrawing(benchmark::State& state) {
    for (auto _ : state) {
        tamsel::platform::testing::TempFolder temp;
        const auto start = Clock::now();
        // Stays empty until the first drawing is seen; the time between start and this point is
        // all that is reported.
        std::optional<Clock::time_point> drawn;
        auto toolkit = std::make_shared<HeadlessToolkit>();
        int turns = 0;
        const int code = run_once(temp.path(), [&](GuiSession& session) {
            HeadlessGui gui;
            gui.toolkit = toolkit;
            gui.after_turn = [&](HeadlessLoop& loop) {
                const WebViewRecord* view = toolkit->open_web_view();
                // A script already handed over short-circuits the test, so turns grows only while
                // there is nothing to see. Reaching the bound also sets drawn, which is why the
                // check after the run looks at turns as well.
                if ((view != nullptr && !view->scripts().empty()) || ++turns > k_turn_bound) {
                    // The hook can run again before the posted Quit is handled; the first time
                    // must stand.
                    if (!drawn) drawn = Clock::now();
                    (void)loop.proxy()->post(UiEvent{UiEvent::Tray{TrayAction::Quit}});
                }
            };
            return run_headless_gui(session, std::move(gui));
        });
        if (code != 0 || !drawn || turns > k_turn_bound) {
            state.SkipWithError("the headless run did not draw");
            return;
        }
        // Closing down after Quit, and making the temporary folder before start, stay outside the
        // reported time.
        state.SetIterationTime(std::chrono::duration<double>(*drawn - start).count());
    }
}

void BM_GtkFirstDrawing(benchmark::State& state) {
    if (!gtk::open_display()) {
        state.SkipWithError("no display: run under apps/desktop/gtk/tests/under_xvfb.sh");
        return;
    }
    for (auto _ : state) {
        tamsel::platform::testing::TempFolder temp;
        const auto start = Clock::now();
        std::optional<Clock::time_point> drawn;
        // True while an answer from the page is outstanding, so that turns in between don't pile
        // up further scripts.
        bool asking = false;
        int turns = 0;
        const int code = run_once(temp.path(), [&](GuiSession& session) {
            GtkGui gui;
            gui.after_turn = [&](GtkGuiParts& parts) {
                // Here the bound leaves drawn empty, unlike in the headless run, so the check
                // after the run needs no look at turns.
                if (drawn || ++turns > k_turn_bound) {
                    (void)parts.loop.proxy()->post(UiEvent{UiEvent::Tray{TrayAction::Quit}});
                    return;
                }
                if (asking) return;
                gtk::GtkLoop& loop = parts.loop;
                // The page has drawn once its root holds the screen; each answer turns the loop.
                asking = parts.toolkit.evaluate_for_text(
                    "(() => { const root = document.getElementById('app');"
                    " return root !== null && root.childElementCount > 0 ? 'drawn' : ''; })()",
                    [&](tamsel::Result<std::string, std::string> answer) {
                        // Cleared for a failed or empty answer too, so a later turn can ask again.
                        asking = false;
                        // The time is taken when the answer arrives, so it includes the script's
                        // way to the page and back.
                        if (answer && *answer == "drawn" && !drawn) drawn = Clock::now();
                        // An event of no window of ours: the loop turns and asks again at once.
                        loop.send_window_event(0, WindowEventKind::Other);
                    });
            };
            return run_gtk_gui(session, std::move(gui));
        });
        if (code != 0 || !drawn) {
            state.SkipWithError("the GTK run did not draw");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(*drawn - start).count());
    }
}

// The iteration count and manual timing become part of the reported name, as in
// "BM_GtkFirstDrawing/iterations:5/manual_time"; change them together with the names in main.
BENCHMARK(BM_HeadlessFirstDrawing)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GtkFirstDrawing)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    tamsel::bench::set_up_process();
    block_stop_signals();
    // Has to come before run_with_ratios, since the GTK benchmark opens the display from there.
    prepare_window_environment();
    const tamsel::bench::Ratio ratios[] = {
        {"start to the page's first drawing, GTK against headless", "BM_GtkFirstDrawing/iterations:5/manual_time",
         "BM_HeadlessFirstDrawing/iterations:5/manual_time", 1.5},
    };
    return tamsel::bench::run_with_ratios(argc, argv, ratios);
}
