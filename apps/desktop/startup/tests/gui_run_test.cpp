// tamsel-desktop's normal road on the GTK layer, on the demonstration backend, under a private Xvfb
// and D-Bus session (under_xvfb.sh): the window and its page, the page's messages, the tray through
// its status notifier item, and what the run leaves in the home folder.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tamsel/desktop/gtk/gtk_layer.hpp"
#include "tamsel/desktop/gtk/testing/bus_fakes.hpp"
#include "tamsel/desktop/startup/gtk_gui.hpp"
#include "tamsel/desktop/startup/gui.hpp"
#include "tamsel/desktop/startup/run.hpp"
#include "tamsel/desktop/startup/signals.hpp"
#include "tamsel/i18n/catalog.hpp"
#include "tamsel/icon/render.hpp"
#include "tamsel/icon/style.hpp"
#include "tamsel/icon/theme.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel/shell/settings.hpp"

namespace tamsel::desktop::startup {
namespace {

namespace fs = std::filesystem;
using gtk::testing::BusCall;
using gtk::testing::BusFakes;

// Each turn waits at most 500 ms; a run that never gets where the test leads it ends after this
// many turns with a failure.
constexpr int k_turn_bound = 240;

// Expected wording is looked up in the embedded catalog, so the tests compare the page, the title
// and the menu rows with catalog entries instead of spelling the words out here.
std::string text(std::string_view key) { return i18n::catalog_text(i18n::embedded_catalog(), key); }

// Changes the mask of the calling thread only. It pairs with block_stop_signals() in run_gtk:
// without it, a test process that has finished one run would go on holding back SIGINT, SIGTERM
// and SIGHUP.
void unblock_stop_signals() {
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal);
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

// Ends a run by posting the tray's Quit event through the loop's proxy, with the post's result
// ignored. The turn that calls it carries on, and after_turn may be called again, which is why
// each test has a Done step that does nothing.
void quit(GtkGuiParts& parts) { (void)parts.loop.proxy()->post(UiEvent{UiEvent::Tray{TrayAction::Quit}}); }

// A question to the page, asked at most once at a time; its answer makes the loop turn again.
struct PageProbe {
    // True while a script's result is outstanding. It takes the return value of evaluate_for_text,
    // so a false there leaves the probe free and the next turn can ask again.
    bool pending = false;
    std::optional<std::string> answer{};

    // The callback holds `this`, so the probe must stay in place until the answer has come. The
    // tests keep it as a local that outlives run_gtk.
    void ask(GtkGuiParts& parts, const std::string& script) {
        // A question put while another is outstanding is dropped, not queued. Callers may
        // therefore repeat the same question on each turn without piling up evaluations.
        if (pending) return;
        // An answer nobody took is discarded here, so take() cannot hand out the result of an
        // earlier script as that of the new one.
        answer.reset();
        pending = parts.toolkit.evaluate_for_text(script, [this](Result<std::string, std::string> result) {
            pending = false;
            // A failed evaluation also becomes an answer, beginning with "error: ". It matches no
            // expected heading, so the test keeps asking, and the text shows up in the message if
            // the turns run out.
            answer = result ? *result : "error: " + result.error();
        });
    }
    // The answer once, then none until asked again.
    std::optional<std::string> take() { return std::exchange(answer, std::nullopt); }
};

// The heading of the screen, once the page has drawn and its typeface is in.
constexpr const char* k_heading_script =
    "(() => { const h = document.getElementById('screen-heading');"
    " const images = [...document.images];"
    " const drawn = images.length > 0 && images.every((i) => i.complete && i.naturalWidth > 0);"
    " return h && drawn && document.fonts.status === 'loaded' ? h.textContent"
    " : 'waiting ' + images.map((i) => i.src + ':' + i.complete + ':' + i.naturalWidth).join(' '); })()";

// A home folder of its own for one run, removed with the fixture. The config folder is only named
// here: a test that wants settings in place before the run has to create it first.
struct Fixture {
    platform::testing::TempFolder temp;
    fs::path config() const { return temp.path() / "config"; }
    fs::path data() const { return config() / "data"; }

    // Runs the whole program in this process and returns its exit code. It blocks until the loop
    // ends, so whatever a test wants to do or see during the run has to happen in gui.after_turn.
    int run_gtk(std::vector<std::string> args, GtkGui gui) {
        RunPorts ports;
        const fs::path home = temp.path();
        // The run sees just these four variables and finds all others unset, whatever the real
        // environment holds. `home` is captured by value, so the function does not depend on this
        // frame.
        ports.environment = [home](const char* name) -> std::optional<std::string> {
            const std::string_view wanted(name);
            if (wanted == "HOME") return home.string();
            if (wanted == "TAMSEL_CONFIG_DIR") return (home / "config").string();
            if (wanted == "XDG_RUNTIME_DIR") return (home / "run").string();
            // Port 0 lets the system pick a free port, so a run does not collide with another
            // listener on the machine.
            if (wanted == "TAMSEL_BIND") return "127.0.0.1:0";
            return std::nullopt;
        };
        ports.out = std::tmpfile();
        ports.err = std::tmpfile();
        // `ports` is moved into run() below, so the two streams are remembered here to be closed
        // once the run is over.
        std::FILE* out = ports.out;
        std::FILE* err = ports.err;
        // `gui` is captured by reference and moved out when called, so this port is good for one
        // call, made while run_gtk is still on the stack. If run() returned before reaching it,
        // after_turn would never fire and the test would find its step still at the first value.
        ports.gui = [&gui](GuiSession& session) { return run_gtk_gui(session, std::move(gui)); };
        block_stop_signals();
        const int code = run(std::move(args), std::move(ports));
        unblock_stop_signals();
        std::fclose(out);
        std::fclose(err);
        return code;
    }
};

// Each test gets a new Fixture, and so an empty home, while the display is opened once for the
// whole suite.
class GuiRun : public testing::Test {
protected:
    static void SetUpTestSuite() {
        prepare_window_environment();  // as tamsel-desktop's main does
        ASSERT_TRUE(gtk::open_display()) << "under_xvfb.sh gives every gui test a display";
    }
    Fixture fixture;
};

// Parses the "left,top,width,height" text the page returns: "12,600,436,48" gives {12, 600, 436,
// 48}. Reading stops at the first thing that is not a whole number, so "12,x" gives {12} and an
// "error: ..." answer gives an empty list. Callers have to check the count before indexing.
std::vector<int> numbers(const std::string& csv) {
    std::vector<int> out;
    const char* at = csv.data();
    const char* end = csv.data() + csv.size();
    while (at < end) {
        int value = 0;
        auto [next, error] = std::from_chars(at, end, value);
        if (error != std::errc{}) break;
        out.push_back(value);
        at = next;
        if (at < end && *at == ',') ++at;
    }
    return out;
}

// Rows follow each other without padding, four bytes to a pixel, and the alpha byte is left out of
// the result. In a picture 460 wide, pixel (2, 2) starts at byte (2 * 460 + 2) * 4 = 3688. Nothing
// here checks the range, so x and y must lie inside the picture.
std::array<std::uint8_t, 3> pixel(const gtk::Snapshot& shot, int x, int y) {
    const std::uint8_t* at = shot.rgba.data() + (static_cast<std::size_t>(y) * shot.width + x) * 4;
    return {at[0], at[1], at[2]};
}

// Where the variable names a file, the picture goes there as PNG (to look at by eye).
void save_screenshot(const gtk::Snapshot& shot, const char* variable) {
    const char* path = std::getenv(variable);
    // Unset and empty both mean that no picture is wanted, which is the ordinary case.
    if (path == nullptr || *path == '\0') return;
    auto png = icon::encode_png(shot.width, shot.height, shot.rgba);
    // A fatal assertion leaves this helper only. The test is marked as failed but goes on with its
    // remaining checks.
    ASSERT_TRUE(png);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()),
                                                static_cast<std::streamsize>(png->size()));
}

// Files under a folder, as paths relative to it.
std::vector<std::string> files_under(const fs::path& root) {
    std::vector<std::string> out;
    std::error_code error;
    // The error_code forms do not throw. A root that does not exist sets the error at once and
    // gives an empty list, so a missing folder counts as one with no files; an error further on
    // ends the walk with what was found so far.
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        // Folders themselves are not listed, so a tree of empty folders also gives an empty list.
        if (it->is_regular_file()) out.push_back(fs::relative(it->path(), root).string());
    }
    return out;
}

// after_turn is called after each turn of the loop and must not wait, so the test is a small state
// machine: a step starts something asynchronous, returns, and looks for the result on later turns.
// The results are kept in locals and checked once the run has ended.
TEST_F(GuiRun, TheWindowOpensOnTheFirstOnboardingStepAndDrawsIt) {
    enum class Step { Heading, Button, Snapshot, Done } step = Step::Heading;
    int turns = 0;
    PageProbe probe;
    std::string heading;
    std::vector<int> button;
    std::optional<LogicalSize> size;
    std::optional<std::string> title;
    std::optional<gtk::Snapshot> shot;
    std::string snapshot_error;
    bool snapping = false;
    GtkGui gui;
    gui.after_turn = [&](GtkGuiParts& parts) {
        // Leaving out the Done step keeps the failure to a single report, even if more turns pass
        // before the loop ends.
        if (++turns > k_turn_bound && step != Step::Done) {
            ADD_FAILURE() << "the page did not get past step " << static_cast<int>(step) << " (heading '" << heading
                          << "')";
            step = Step::Done;
            quit(parts);
        }
        switch (step) {
            case Step::Heading:
                // The last answer is kept, including the "waiting ..." text that lists each
                // image's state, so a timeout message tells what the page was still missing.
                if (auto answer = probe.take()) heading = *answer;
                if (heading == text("onboarding.welcome.title")) {
                    step = Step::Button;
                } else {
                    probe.ask(parts, k_heading_script);
                    break;
                }
                // The heading's answer has just been taken, so the next step finds none and puts
                // its own question in this same turn.
                [[fallthrough]];
            case Step::Button:
                if (auto answer = probe.take()) {
                    // getBoundingClientRect gives CSS pixels relative to the page's view, rounded
                    // to whole numbers by the script.
                    button = numbers(*answer);
                    step = Step::Snapshot;
                } else {
                    probe.ask(parts,
                              "(() => { const r = document.querySelector('.button-primary').getBoundingClientRect();"
                              " return [r.left, r.top, r.width, r.height].map(Math.round).join(','); })()");
                    break;
                }
                [[fallthrough]];
            case Step::Snapshot:
                // Either outcome of the snapshot ends the wait. On an error `shot` stays empty,
                // and the ASSERT after the run prints the error text.
                if (shot || !snapshot_error.empty()) {
                    // `parts` is only handed to this callback, so size and title are read here,
                    // before the quit is posted.
                    size = parts.toolkit.open_window_size();
                    title = parts.toolkit.open_window_title();
                    step = Step::Done;
                    quit(parts);
                } else if (!snapping) {
                    // The return value becomes the flag: false means another try on the next turn,
                    // true means the result is awaited and no second snapshot is asked for.
                    snapping = parts.toolkit.snapshot([&](Result<gtk::Snapshot, std::string> taken) {
                        if (taken)
                            shot = std::move(taken).value();
                        else
                            snapshot_error = taken.error();
                    });
                }
                break;
            case Step::Done:
                break;
        }
    };
    EXPECT_EQ(fixture.run_gtk({"--fake-daemon"}, std::move(gui)), 0);
    // Running out of turns also sets Done, but that path has already recorded its own failure. Any
    // other step here means the loop ended before the test had finished.
    ASSERT_EQ(step, Step::Done);
    EXPECT_EQ(heading, text("onboarding.welcome.title"));
    EXPECT_EQ(title, text("app.name"));
    EXPECT_EQ(size, (LogicalSize{460, 700}));
    ASSERT_TRUE(shot) << snapshot_error;
    save_screenshot(*shot, "TAMSEL_GUI_SCREENSHOT");
    EXPECT_EQ(shot->width, 460u);
    EXPECT_EQ(shot->height, 700u);

    // The corners show the page's background colour; the primary button's edge is drawn in a
    // colour of its own.
    auto theme = icon::theme();
    ASSERT_TRUE(theme);
    const auto background = icon::theme_role_color(**theme, "background");
    ASSERT_TRUE(background);
    const std::array<std::uint8_t, 3> expected{background->rgb.r, background->rgb.g, background->rgb.b};
    // The four points lie two pixels in from each edge: the last column is 459 and the last row
    // 699, hence 457 and 697.
    for (const auto& [x, y] : {std::pair{2, 2}, std::pair{457, 2}, std::pair{2, 697}, std::pair{457, 697}})
        EXPECT_EQ(pixel(*shot, x, y), expected) << "at " << x << "," << y;
    // Fewer than four numbers means the page answered with something else, and the indexing below
    // would run past the end.
    ASSERT_EQ(button.size(), 4u);
    EXPECT_GT(button[2], 40);
    // A point just inside the left edge at half height, where the button's fill is expected. A
    // button at left 12, top 600 and height 48 gives (18, 624). Page coordinates serve as picture
    // coordinates because the snapshot has the window's logical size, checked above.
    const int inside_x = button[0] + 6;
    const int inside_y = button[1] + button[3] / 2;
    // pixel() does not check its range, so a button laid out beyond the right or lower edge has to
    // stop the test here.
    ASSERT_LT(inside_x, 460);
    ASSERT_LT(inside_y, 700);
    EXPECT_NE(pixel(*shot, inside_x, inside_y), expected) << "the button is drawn";

    // The web view and its processes kept nothing in the home's cache or data folders.
    const char* home = std::getenv("TAMSEL_GUI_HOME");
    ASSERT_NE(home, nullptr) << "under_xvfb.sh names the home it made";
    for (const char* sub : {".cache", ".local/share"})
        EXPECT_EQ(files_under(fs::path(home) / sub), std::vector<std::string>{}) << sub;
}

// A single probe serves both for commands and for reading the heading, so `heading` holds whatever
// the last script returned: the empty text after the navigation, "clicked" after the click, and
// otherwise the heading script's answer.
TEST_F(GuiRun, AClickOnThePageMovesOnboardingAStepAndTheCloseButtonClosesTheWindowOnly) {
    enum class Step { Welcome, Click, Images, Closing, Done } step = Step::Welcome;
    // Empty until the navigation has been tried, which keeps that to a single attempt, and
    // afterwards the turn on which it was made.
    std::optional<int> navigated_at;
    int closed_at_turn = 0;
    int turns = 0;
    PageProbe probe;
    std::string heading;
    GtkGui gui;
    gui.after_turn = [&](GtkGuiParts& parts) {
        if (++turns > k_turn_bound && step != Step::Done) {
            ADD_FAILURE() << "the page did not get past step " << static_cast<int>(step) << " (heading '" << heading
                          << "')";
            step = Step::Done;
            quit(parts);
        }
        if (auto answer = probe.take()) heading = *answer;
        switch (step) {
            case Step::Welcome:
                if (heading == text("onboarding.welcome.title") && !navigated_at) {
                    // The web view keeps to the page: a navigation elsewhere is refused.
                    probe.ask(parts, "location.href = 'https://example.invalid/'; ''");
                    navigated_at = turns;
                } else if (heading == text("onboarding.welcome.title") && turns >= *navigated_at + 3) {
                    step = Step::Click;
                    // The person's click goes through the page's own handler and message channel.
                    probe.ask(parts, "document.querySelector('.button-primary').click(), 'clicked'");
                } else {
                    probe.ask(parts, k_heading_script);
                }
                break;
            case Step::Click:
                // "clicked" only says that the script ran. Whether onboarding moved on is seen in
                // the next step, from the heading the page then draws.
                if (heading == "clicked") step = Step::Images;
                break;
            case Step::Images:
                if (heading == text("onboarding.images.title")) {
                    step = Step::Closing;
                    EXPECT_TRUE(parts.toolkit.close_open_window());
                    closed_at_turn = turns;
                } else {
                    probe.ask(parts, k_heading_script);
                }
                break;
            case Step::Closing:
                // The window goes; the program stays (in the tray) until the person quits.
                if (parts.toolkit.open_window_size()) break;
                // The loop has to go on turning after the window is gone. With the close on turn
                // 20, the quit is posted on turn 22 at the earliest, so a program that ended along
                // with its window would never reach Done.
                if (turns < closed_at_turn + 2) break;
                step = Step::Done;
                quit(parts);
                break;
            case Step::Done:
                break;
        }
    };
    EXPECT_EQ(fixture.run_gtk({"--fake-daemon"}, std::move(gui)), 0);
    EXPECT_EQ(step, Step::Done);
    // No probe is taken with a new answer once the window has been closed, so this is still the
    // heading that led to the Closing step.
    EXPECT_EQ(heading, text("onboarding.images.title"));
}

// The item's menu, clicked as a status notifier host would click it.
struct TrayDriver {
    // Service name and object path of the registered item, to which the calls are addressed.
    BusFakes::Item item;
    // The call in flight or the last one finished. Its reply belongs to it, so replacing or
    // resetting the call ends the use of that reply.
    std::unique_ptr<BusCall> call{};
    std::string menu_path{};
    std::vector<std::string> icons{};  // each IconName the item reported
    std::optional<std::string> tooltip{};
};

// The test plays the tray host over D-Bus while the program runs in the same loop: it reads the
// item, opens the window through the menu, pauses through the menu, and then compares the icon and
// title with those read before the pause. All calls are started in one turn and collected in a
// later one.
TEST_F(GuiRun, TheTrayMenuReachesTheLoopAndItsIconFollowsTheProtection) {
    // The fake watcher has to be on the bus before the run starts, as the item registers with it,
    // and it lives until the end of the test.
    BusFakes fakes(BusFakes::Options{.watcher = true, .notifications = true});
    ASSERT_TRUE(fakes.ready()) << fakes.error();
    // ofstream does not create folders, so the config folder must exist before the settings are
    // written.
    fs::create_directories(fixture.config());
    shell::AppSettings settings;
    settings.onboarding.step = shell::Step::Ready;
    settings.onboarding.completed = true;
    // The stream is a temporary and closes at the end of this statement, so the settings are
    // complete on disk when the run reads them.
    std::ofstream(shell::settings_file_path(fixture.config())) << shell::write_app_settings(settings);

    // ClickOpen and ClickPause stand for waiting until the Event call has returned. The steps
    // after them wait for the effect of that click on the page.
    enum class Step {
        Registered,
        Properties,
        Layout,
        ClickOpen,
        StatusShown,
        LayoutAgain,
        ClickPause,
        Paused,
        PausedProperties,
        Snapshot,
        Done
    } step = Step::Registered;
    std::optional<gtk::Snapshot> shot;
    bool snapped = false;
    int turns = 0;
    TrayDriver tray;
    PageProbe probe;
    std::string page_text;
    bool window_before_open = false;
    std::string error;
    // Finds a row by its label, and only if it is enabled. A disabled row counts as absent, so the
    // caller asks for the layout again until the row can be clicked.
    auto find_row = [](GVariant* layout, const std::string& label) -> std::optional<std::int32_t> {
        for (const auto& row : gtk::testing::menu_rows(layout))
            if (row.label == label && row.enabled) return row.id;
        return std::nullopt;
    };
    // Event takes the row's id, the event name, a data value and a timestamp. This sends zero for
    // the last two.
    auto click = [&](std::int32_t id) {
        tray.call = std::make_unique<BusCall>(tray.item.service, tray.menu_path, "com.canonical.dbusmenu", "Event",
                                              g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
    };
    auto ask_properties = [&] {
        tray.call = std::make_unique<BusCall>(tray.item.service, tray.item.path, "org.freedesktop.DBus.Properties",
                                              "GetAll", g_variant_new("(s)", "org.kde.StatusNotifierItem"));
    };
    // Parent 0 is the root of the menu, depth -1 asks for all levels below it, and an empty list
    // of names asks for every property.
    auto ask_layout = [&] {
        tray.call = std::make_unique<BusCall>(tray.menu_path.empty() ? "/" : tray.item.service, tray.menu_path,
                                              "com.canonical.dbusmenu", "GetLayout",
                                              g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    };
    GtkGui gui;
    gui.after_turn = [&](GtkGuiParts& parts) {
        if (++turns > k_turn_bound && step != Step::Done) {
            ADD_FAILURE() << "the tray did not get past step " << static_cast<int>(step) << ": " << error;
            step = Step::Done;
            quit(parts);
            return;
        }
        // Nothing moves while a call is in flight, so the steps that read a reply can count on a
        // finished call. A finished call may still have failed, in which case its error is kept
        // for the timeout message.
        if (tray.call && !tray.call->done()) return;
        if (tray.call && tray.call->reply() == nullptr) error = tray.call->error();
        switch (step) {
            case Step::Registered:
                // The item registers some time after the loop has begun, so the list may be empty
                // for several turns.
                if (fakes.items().empty()) break;
                tray.item = fakes.items().front();
                // Read before any click, to show that the window was not opened by the start
                // itself.
                window_before_open = parts.toolkit.open_window_size().has_value();
                ask_properties();
                step = Step::Properties;
                break;
            case Step::Properties:
                if (auto icon = gtk::testing::string_property(tray.call->reply(), "IconName")) tray.icons.push_back(*icon);
                tray.tooltip = gtk::testing::string_property(tray.call->reply(), "Title");
                if (GVariant* reply = tray.call->reply()) {
                    // GetAll replies with a tuple whose first member is the dictionary of
                    // properties.
                    GVariant* all = g_variant_get_child_value(reply, 0);
                    const gchar* menu = nullptr;
                    // "&o" lends a pointer into `all`, so the path is copied into the string
                    // before the unref on the next line.
                    if (g_variant_lookup(all, "Menu", "&o", &menu)) tray.menu_path = menu;
                    g_variant_unref(all);
                }
                if (tray.menu_path.empty()) {
                    error = "the item names no menu";
                    step = Step::Done;
                    quit(parts);
                    break;
                }
                ask_layout();
                step = Step::Layout;
                break;
            case Step::Layout:
                if (auto id = find_row(tray.call->reply(), text("tray.open"))) {
                    click(*id);
                    step = Step::ClickOpen;
                } else {
                    error = "no open item in the menu";
                    // The menu may not have its rows yet. The layout is asked for again on each
                    // finished reply, with the turn bound as the limit.
                    ask_layout();
                }
                break;
            case Step::ClickOpen:
                tray.call.reset();
                step = Step::StatusShown;
                [[fallthrough]];
            case Step::StatusShown:
                if (auto answer = probe.take()) page_text = *answer;
                // Text without the paused wording is required before the pause is clicked, so that
                // its appearance later can only come from the click. An empty text means the fonts
                // are still loading.
                if (!page_text.empty() && page_text.find(text("status.paused")) == std::string::npos &&
                    page_text.find(text("app.name")) != std::string::npos) {
                    ask_layout();
                    step = Step::LayoutAgain;
                } else if (parts.toolkit.open_window_size()) {
                    probe.ask(parts, "document.fonts.status === 'loaded' ? document.body.innerText : ''");
                }
                break;
            case Step::LayoutAgain:
                if (auto id = find_row(tray.call->reply(), text("tray.pause.5m"))) {
                    click(*id);
                    step = Step::ClickPause;
                } else {
                    error = "no pause item in the menu";
                    ask_layout();
                }
                break;
            case Step::ClickPause:
                tray.call.reset();
                step = Step::Paused;
                [[fallthrough]];
            case Step::Paused:
                if (auto answer = probe.take()) page_text = *answer;
                // On the first pass `page_text` is still the unpaused status text, so at least one
                // new question is put before this can match.
                if (page_text.find(text("status.paused")) != std::string::npos) {
                    ask_properties();
                    step = Step::PausedProperties;
                } else {
                    probe.ask(parts, "document.body.innerText");
                }
                break;
            case Step::PausedProperties:
                if (auto icon = gtk::testing::string_property(tray.call->reply(), "IconName")) tray.icons.push_back(*icon);
                tray.tooltip = gtk::testing::string_property(tray.call->reply(), "Title");
                tray.call.reset();
                if (tray.icons.size() >= 2 && tray.icons.back() == tray.icons.front() && turns < k_turn_bound / 2) {
                    ask_properties();  // the icon follows at the loop's next wake-up
                    break;
                }
                step = Step::Snapshot;
                (void)parts.toolkit.snapshot([&](Result<gtk::Snapshot, std::string> taken) {
                    if (taken) shot = std::move(taken).value();
                    // Set on failure as well, so an unsuccessful snapshot ends the wait and is
                    // reported by the ASSERT on `shot` after the run.
                    snapped = true;
                });
                break;
            case Step::Snapshot:
                if (!snapped) break;
                step = Step::Done;
                quit(parts);
                break;
            case Step::Done:
                break;
        }
    };
    EXPECT_EQ(fixture.run_gtk({"--fake-daemon"}, std::move(gui)), 0);
    EXPECT_EQ(step, Step::Done) << error;
    EXPECT_FALSE(window_before_open) << "with onboarding done the program starts in the tray";
    EXPECT_NE(page_text.find(text("status.paused")), std::string::npos) << page_text;
    ASSERT_EQ(tray.icons.size(), 2u);
    EXPECT_NE(tray.icons[0], tray.icons[1]) << "the paused badge is another picture";
    EXPECT_EQ(tray.tooltip, text("tray.tooltip.paused"));
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->width, 460u);
    EXPECT_EQ(shot->height, 700u);
    save_screenshot(*shot, "TAMSEL_GUI_STATUS_SCREENSHOT");
    for (const auto& icon : tray.icons) {
        // The IconName is a full file path, not a theme name. It is checked after the run has
        // ended but before the fixture removes the home folder.
        EXPECT_EQ(fs::path(icon).parent_path(), fixture.data() / k_tray_folder_name);
        EXPECT_TRUE(fs::exists(icon)) << icon;
    }
}

// A host's view of the tray on the program's normal road: the item registers once, a left click
// opens the window, and a click on the id of "Resume filtering" read when the pause began resumes.
TEST_F(GuiRun, ALeftClickOnTheItemOpensTheWindowAndAnIdReadWhenThePauseBeganResumes) {
    BusFakes fakes(BusFakes::Options{.watcher = true, .notifications = true});
    ASSERT_TRUE(fakes.ready()) << fakes.error();
    fs::create_directories(fixture.config());
    shell::AppSettings settings;
    settings.onboarding.step = shell::Step::Ready;
    settings.onboarding.completed = true;
    std::ofstream(shell::settings_file_path(fixture.config())) << shell::write_app_settings(settings);

    // The id for the resume click is taken in PausedLayout and used in ClickResume's call, several
    // turns later. The Later step exists only to let those turns pass.
    enum class Step { Registered, Properties, Activate, WindowOpen, Layout, ClickPause, PausedLayout, Later,
                      ClickResume, ResumedLayout, Done } step = Step::Registered;
    int turns = 0;
    int paused_at = 0;
    TrayDriver tray;
    std::string error;
    std::vector<gtk::testing::MenuRow> paused_rows;
    std::vector<gtk::testing::MenuRow> resumed_rows;
    // Starts as true, and its partner below as false, so a run that never gets as far as the click
    // fails both checks instead of passing them by default.
    bool window_before_click = true;
    bool window_after_click = false;
    // Unlike a search for something to click, this returns disabled rows too: the end of the test
    // has to see that the resume row is present but disabled.
    auto row_of = [](const std::vector<gtk::testing::MenuRow>& rows, const std::string& label)
        -> std::optional<gtk::testing::MenuRow> {
        for (const auto& row : rows)
            if (row.label == label) return row;
        return std::nullopt;
    };
    auto ask_layout = [&] {
        tray.call = std::make_unique<BusCall>(tray.item.service, tray.menu_path, "com.canonical.dbusmenu", "GetLayout",
                                              g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    };
    auto click = [&](std::int32_t id) {
        tray.call = std::make_unique<BusCall>(tray.item.service, tray.menu_path, "com.canonical.dbusmenu", "Event",
                                              g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
    };
    GtkGui gui;
    gui.after_turn = [&](GtkGuiParts& parts) {
        if (++turns > k_turn_bound && step != Step::Done) {
            ADD_FAILURE() << "the tray did not get past step " << static_cast<int>(step) << ": " << error;
            step = Step::Done;
            quit(parts);
            return;
        }
        if (tray.call && !tray.call->done()) return;
        if (tray.call && tray.call->reply() == nullptr) error = tray.call->error();
        // Reads the rows out of the current call's reply each time, so it must be used before that
        // call is replaced or reset.
        const auto rows = [&] { return gtk::testing::menu_rows(tray.call ? tray.call->reply() : nullptr); };
        switch (step) {
            case Step::Registered:
                if (fakes.items().empty()) break;
                tray.item = fakes.items().front();
                tray.call = std::make_unique<BusCall>(tray.item.service, tray.item.path, "org.freedesktop.DBus.Properties",
                                                      "GetAll", g_variant_new("(s)", "org.kde.StatusNotifierItem"));
                step = Step::Properties;
                break;
            case Step::Properties:
                if (GVariant* reply = tray.call->reply()) {
                    GVariant* all = g_variant_get_child_value(reply, 0);
                    const gchar* menu = nullptr;
                    if (g_variant_lookup(all, "Menu", "&o", &menu)) tray.menu_path = menu;
                    g_variant_unref(all);
                }
                if (tray.menu_path.empty()) {
                    error = "the item names no menu";
                    step = Step::Done;
                    quit(parts);
                    break;
                }
                step = Step::Activate;
                [[fallthrough]];
            case Step::Activate:
                window_before_click = parts.toolkit.open_window_size().has_value();
                // The host's left click.
                tray.call = std::make_unique<BusCall>(tray.item.service, tray.item.path, "org.kde.StatusNotifierItem",
                                                      "Activate", g_variant_new("(ii)", 10, 10));
                step = Step::WindowOpen;
                break;
            case Step::WindowOpen:
                // The Activate call has returned by now, but the window may take further turns to
                // appear.
                if (!parts.toolkit.open_window_size()) break;
                window_after_click = true;
                ask_layout();
                step = Step::Layout;
                break;
            case Step::Layout:
                if (auto pause = row_of(rows(), text("tray.pause.5m")); pause && pause->enabled) {
                    click(pause->id);
                    step = Step::ClickPause;
                } else {
                    ask_layout();
                }
                break;
            case Step::ClickPause:
                ask_layout();
                step = Step::PausedLayout;
                break;
            case Step::PausedLayout:
                if (auto resume = row_of(rows(), text("tray.resume")); resume && resume->enabled) {
                    // These rows are kept as the host's old view of the menu. They are not
                    // refreshed while the pause goes on.
                    paused_rows = rows();
                    tray.call.reset();
                    paused_at = turns;
                    step = Step::Later;
                } else {
                    ask_layout();
                }
                break;
            case Step::Later:
                // A few of the loop's wake-ups later (the countdown's), the click on the id read then.
                if (turns < paused_at + 4) break;
                // Clicks the id from the stored rows on purpose, without a new layout. It works
                // only if the program keeps the row's id the same for as long as the pause lasts.
                if (auto resume = row_of(paused_rows, text("tray.resume"))) click(resume->id);
                step = Step::ClickResume;
                break;
            case Step::ClickResume:
                ask_layout();
                step = Step::ResumedLayout;
                break;
            case Step::ResumedLayout:
                // The click has been delivered, but the menu may still show the pause. It is read
                // again until the row is disabled.
                if (auto resume = row_of(rows(), text("tray.resume")); resume && resume->enabled) {
                    ask_layout();
                    break;
                }
                resumed_rows = rows();
                step = Step::Done;
                quit(parts);
                break;
            case Step::Done:
                break;
        }
    };
    EXPECT_EQ(fixture.run_gtk({"--fake-daemon"}, std::move(gui)), 0);
    EXPECT_EQ(step, Step::Done) << error;
    EXPECT_FALSE(window_before_click) << "with onboarding done the program starts in the tray";
    EXPECT_TRUE(window_after_click) << "a left click on the item opens the window";
    EXPECT_EQ(fakes.items().size(), 1u) << "the item registers once";

    // The click on the id read when the pause began resumed.
    const auto resume = row_of(resumed_rows, text("tray.resume"));
    ASSERT_TRUE(resume);
    EXPECT_FALSE(resume->enabled);
    // The row keeps its id across the change of state, so an id means the same row to a host
    // before and after the resume.
    EXPECT_EQ(resume->id, row_of(paused_rows, text("tray.resume"))->id);
}

}  // namespace
}  // namespace tamsel::desktop::startup
