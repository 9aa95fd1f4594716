/*
 * Drives the window channel, a Unix socket on which titles, scripts and tray menus go out as JSON
 * lines and page messages and tray choices come in. Peer plays the far end and waits for lines;
 * Inbox gathers what the channel delivers from another thread, so that the test thread can wait
 * for it. Tests of the socket itself only open or refuse one, while the others attach the channel
 * to a headless toolkit or tray first and connect afterwards. What was shown before the peer
 * connected has to reach it as well, in order.
 */
#include "tamsel/desktop/window/window_channel.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loop_rig.hpp"
#include "tamsel/desktop/tray/headless_tray.hpp"
#include "tamsel/desktop/window/headless.hpp"
#include "tamsel/desktop/window/main_window.hpp"
#include "tamsel/json/reader.hpp"
#include "tamsel/json/value.hpp"
#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::desktop {
namespace {

namespace fs = std::filesystem;

constexpr int k_wait_ms = 10000;  // a safeguard against a hang, never a measure

// The test's end of the channel.
class Peer {
public:
    explicit Peer(const fs::path& path) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address is zeroed above and one byte is held back, so the path stays terminated even
        // when it is cut.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        // Kept for the test to assert on, because gtest's fatal assertions cannot be used in a
        // constructor.
        connected = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~Peer() { ::close(m_fd); }
    // A copy would close the same descriptor a second time.
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    void send(std::string_view text) {
        // A short write counts as a failure too. The assertion leaves only send(), not the test
        // that called it.
        ASSERT_EQ(::write(m_fd, text.data(), text.size()), ssize_t(text.size()));
    }

    // The next line, or an empty text when none comes.
    std::string line() {
        for (;;) {
            // Looked at before polling, because one read can bring several lines. Otherwise poll
            // could wait for new data while a whole line was already here.
            if (const auto end = m_pending.find('\n'); end != std::string::npos) {
                std::string line = m_pending.substr(0, end);
                m_pending.erase(0, end + 1);
                return line;
            }
            pollfd fd{m_fd, POLLIN, 0};
            // Covers both a timeout (0) and an error (-1).
            if (::poll(&fd, 1, k_wait_ms) != 1) return {};
            char buffer[4096];
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            // Zero means the channel closed its end; an unfinished line is then not handed out.
            if (got <= 0) return {};
            m_pending.append(buffer, static_cast<std::size_t>(got));
        }
    }

    bool connected = false;

private:
    int m_fd = -1;
    std::string m_pending;
};

// What came in over the channel, for the test thread to wait on.
struct Inbox {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::string> texts;

    void add(std::string text) {
        {
            // The lock ends with this block, before the notify, so a woken waiter does not run
            // straight into a held mutex.
            std::lock_guard lock(mutex);
            texts.push_back(std::move(text));
        }
        arrived.notify_all();
    }
    bool wait_for(std::size_t count) {
        std::unique_lock lock(mutex);
        // The condition is checked before waiting as well, so texts that arrived earlier count and
        // a spurious wake-up does not. The result is false when the time runs out first.
        return arrived.wait_for(lock, std::chrono::milliseconds(k_wait_ms),
                                [&] { return texts.size() >= count; });
    }
};

// Reads one string member from a line. Failures come back as readable texts, so a comparison in a
// test fails and shows why; a member that is not a string counts as missing.
std::string member(const std::string& line, std::string_view name) {
    json::Reader reader(line);
    auto value = reader.read_value();
    if (!value) return "(not JSON)";
    const json::Value* found = value->find(name);
    return found && found->kind() == json::Kind::String ? found->as_string() : "(missing)";
}

TEST(WindowChannel, IsOffUnlessTheEnvironmentNamesAPath) {
    auto none = open_window_channel([](const char*) -> std::optional<std::string> { return std::nullopt; });
    ASSERT_TRUE(none);
    // No path is not an error: the call succeeds and holds a null channel.
    EXPECT_EQ(none.value(), nullptr);

    platform::testing::TempFolder folder;
    const std::string path = folder.file("window");
    auto named = open_window_channel([&](const char* name) -> std::optional<std::string> {
        // Answers to the one expected name only. A lookup under another name would find nothing
        // and leave the channel off.
        return std::string(name) == k_window_channel_variable ? std::optional(path) : std::nullopt;
    });
    ASSERT_TRUE(named) << named.error();
    ASSERT_NE(named.value(), nullptr);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // The mask drops the file type bits. What is left lets only the owner read and write, and on
    // Linux connecting needs write permission.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    named.value().reset();
    EXPECT_FALSE(fs::exists(path)) << "the socket outlives its channel";
}

TEST(WindowChannel, RefusesPlacesOthersCouldReach) {
    platform::testing::TempFolder folder;
    const fs::path open_folder = folder.path() / "open";
    // The mode given here depends on the umask, so chmod sets it explicitly afterwards.
    fs::create_directory(open_folder);
    ::chmod(open_folder.c_str(), 0755);
    const fs::path file = folder.path() / "taken";
    {
        std::FILE* f = std::fopen(file.c_str(), "w");
        std::fclose(f);
    }
    struct Case {
        fs::path path;
        std::string_view why;
    };
    // Mode 0755 lets everyone enter the first folder. The last name is 200 characters long, while
    // a socket path on Linux has room for 108 bytes.
    const Case cases[] = {
        {open_folder / "window", "a folder others may enter"},
        {file, "a path that exists already"},
        {folder.path() / "missing" / "window", "a folder that does not exist"},
        {folder.path() / std::string(200, 'x'), "a path too long for a socket address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_FALSE(WindowChannel::listen(c.path));
    }
    EXPECT_TRUE(fs::is_regular_file(file)) << "a refused channel removed what was there";
}

// The toolkit's window and web view with the channel attached, as the program builds them.
struct ChannelRig {
    // The order of these members matters. The channel listens inside the folder, so the folder
    // comes first; the web view's handler writes into `messages`, so the web view comes later and
    // is destroyed earlier.
    platform::testing::TempFolder folder;
    std::shared_ptr<WindowChannel> channel = WindowChannel::listen(folder.path() / "window").value();
    HeadlessToolkit toolkit;
    Inbox messages;
    std::unique_ptr<Window> window;
    std::unique_ptr<WebView> web_view;

    ChannelRig() {
        // Attached before anything is created, so that the first title already goes through the
        // channel.
        toolkit.attach_channel(channel);
        window = toolkit.create_window(WindowAttributes{.title = "Tamsel"}).value();
        WebViewAttributes attributes;
        attributes.on_message = [this](const std::string& origin, const std::string& text) {
            messages.add(origin + " " + text);
        };
        web_view = toolkit.create_web_view(*window, std::move(attributes)).value();
    }
};

TEST(WindowChannel, APeerSeesEveryScriptAndTitleFromTheStart) {
    ChannelRig rig;
    // Full of quotes and backslashes, which must come back unchanged after being escaped into a
    // JSON line and read again by member().
    const std::string script = "window.render(\"{\\\"a\\\":\\\"\\n\\\"}\")";
    ASSERT_TRUE(rig.web_view->evaluate_script(script));
    // connect() can succeed before the other side has accepted, so the next title may be replayed
    // or sent live. The peer must see the same order either way.
    Peer peer(rig.folder.path() / "window");
    ASSERT_TRUE(peer.connected);
    rig.window->set_title("Tamsel - paused");
    ASSERT_TRUE(rig.web_view->evaluate_script("second()"));

    EXPECT_EQ(member(peer.line(), "title"), "Tamsel");
    EXPECT_EQ(member(peer.line(), "script"), script);
    EXPECT_EQ(member(peer.line(), "title"), "Tamsel - paused");
    EXPECT_EQ(member(peer.line(), "script"), "second()");
    EXPECT_EQ(rig.toolkit.open_web_view()->scripts().size(), 2u) << "the web view still records";
}

TEST(WindowChannel, PageMessagesArriveWithThePagesOrigin) {
    ChannelRig rig;
    Peer peer(rig.folder.path() / "window");
    ASSERT_TRUE(peer.connected);
    // Two lines in one write, which the channel has to split. The first carries JSON inside a
    // string; the second shows that the text is passed on without being parsed.
    peer.send(R"({"page_message":"{\"intent\":\"continue\"}"})"
              "\n"
              R"({"page_message":"not json either"})"
              "\n");
    ASSERT_TRUE(rig.messages.wait_for(2));
    // The peer names no origin; the channel supplies the page's own, and the handler above joins
    // it to the text with a space.
    EXPECT_EQ(rig.messages.texts[0], std::string(k_page_origin) + R"( {"intent":"continue"})");
    EXPECT_EQ(rig.messages.texts[1], std::string(k_page_origin) + " not json either");
}

TEST(WindowChannel, JunkLinesAreEachIgnoredOnceAndDeliverNothing) {
    // Besides broken JSON, these cover a wrong type, two known members at once, an unknown member
    // and text after a complete object.
    const std::string junk[] = {
        "not json",
        "[]",
        R"("page_message")",
        R"({"page_message":7})",
        R"({"page_message":"a","tray_choice":"quit"})",
        R"({"dance":"now"})",
        R"({"page_message":"a"} trailing)",
        R"({"tray_choice":"quit"})",  // no tray on this channel
    };
    for (const std::string& line : junk) {
        SCOPED_TRACE(line);
        observe::CaptureSink events;
        ChannelRig rig;
        Peer peer(rig.folder.path() / "window");
        ASSERT_TRUE(peer.connected);
        // The good line doubles as a marker. Once it has arrived, the junk before it has been
        // dealt with, so the test need not wait to see that nothing comes.
        peer.send(line + "\n" + R"({"page_message":"after"})" + "\n");
        ASSERT_TRUE(rig.messages.wait_for(1));
        EXPECT_EQ(rig.messages.texts, std::vector<std::string>{std::string(k_page_origin) + " after"});
        EXPECT_EQ(events.count("ui.message_ignored"), 1u);
    }
}

TEST(WindowChannel, TrayChoicesOfEnabledItemsOfTheShownMenu) {
    platform::testing::TempFolder folder;
    auto channel = WindowChannel::listen(folder.path() / "window").value();
    auto inner = std::make_shared<HeadlessTray>();
    Inbox actions;
    ChannelTray tray(inner, channel,
                     [&](TrayAction action) { actions.add(std::string(tray_action_name(action))); });
    // Pause5m sits inside a submenu, so finding it means searching the children as well. Fix is in
    // the menu but disabled.
    const TrayMenu menu = {
        {.kind = TrayMenuItem::Kind::Text, .text = "Protected"},
        {.kind = TrayMenuItem::Kind::Submenu,
         .text = "Pause",
         .children = {{.kind = TrayMenuItem::Kind::Action,
                       .id = std::string(tray_action_name(TrayAction::Pause5m)),
                       .text = "5 minutes",
                       .enabled = true}}},
        {.kind = TrayMenuItem::Kind::Action,
         .id = std::string(tray_action_name(TrayAction::Fix)),
         .text = "Fix",
         .enabled = false},
        {.kind = TrayMenuItem::Kind::Action,
         .id = std::string(tray_action_name(TrayAction::Quit)),
         .text = "Quit",
         .enabled = true},
    };
    ASSERT_TRUE(tray.create(menu, "Tamsel", icon::RgbaImage{}));
    ASSERT_TRUE(tray.set_tooltip("Tamsel: paused"));
    // The wrapped tray gets the same menu and tooltip that the peer is told about.
    EXPECT_EQ(inner->menu(), menu);
    EXPECT_EQ(inner->tooltip(), "Tamsel: paused");

    Peer peer(folder.path() / "window");
    ASSERT_TRUE(peer.connected);
    const std::string created = peer.line();
    EXPECT_NE(created.find(R"("tooltip":"Tamsel")"), std::string::npos) << created;
    const std::string quit = std::string(tray_action_name(TrayAction::Quit));
    // Searched for as plain text, so the order of the members within the item is part of what is
    // checked.
    EXPECT_NE(created.find(R"({"kind":"action","id":")" + quit + R"(","enabled":true,"text":"Quit"})"),
              std::string::npos)
        << created;
    EXPECT_NE(peer.line().find(R"("tooltip":"Tamsel: paused")"), std::string::npos);

    observe::CaptureSink events;
    const std::string fix = std::string(tray_action_name(TrayAction::Fix));
    const std::string pause = std::string(tray_action_name(TrayAction::Pause5m));
    // The two choices to be refused go first. By the time both good ones have arrived, the
    // refusals have been counted.
    peer.send(R"({"tray_choice":")" + fix + "\"}\n" + R"({"tray_choice":"nowhere"})" + "\n" +
              R"({"tray_choice":")" + pause + "\"}\n" + R"({"tray_choice":")" + quit + "\"}\n");
    ASSERT_TRUE(actions.wait_for(2));
    EXPECT_EQ(actions.texts, (std::vector<std::string>{pause, quit}));
    EXPECT_EQ(events.count("ui.message_ignored"), 2u) << "the disabled and the unknown item";
}

TEST(WindowChannel, APeerDrivesTheEventLoopAndQuitsFromTheTray) {
    testing::LoopRig rig;
    platform::testing::TempFolder folder;
    auto channel = WindowChannel::listen(folder.path() / "window").value();
    rig.toolkit->attach_channel(channel);
    auto proxy = rig.shell.proxy;
    // Replaced before the first turn, so the loop creates its tray through the channel. The
    // callback only posts an event, which leaves the handling to the loop's next turn on the test
    // thread.
    rig.shell.ports.tray = std::make_shared<ChannelTray>(
        rig.tray_toolkit, channel,
        [proxy](TrayAction action) { (void)post_ui_event(*proxy, UiEvent{UiEvent::Tray{action}}); });
    rig.presenter->tray = TrayModel{.entries = {MenuEntry{MenuEntry::Item{"quit", "tray.quit"}}}};
    rig.presenter->view_model = R"({"screen":"welcome"})";
    // No exit code means that the loop has settled and is still running.
    ASSERT_EQ(rig.settle(), std::nullopt);

    Peer peer(folder.path() / "window");
    ASSERT_TRUE(peer.connected);
    bool tray_seen = false;
    bool rendered = false;
    // The tray and script lines may come in either order, with others such as the title between
    // them. An empty line means nothing more came, and the checks below then tell which one was
    // missing.
    while (!(tray_seen && rendered)) {
        const std::string line = peer.line();
        if (line.empty()) break;
        tray_seen = tray_seen || line.starts_with(R"({"tray":)");
        rendered = rendered || member(line, "script") == render_script_text(R"({"screen":"welcome"})");
    }
    EXPECT_TRUE(tray_seen);
    EXPECT_TRUE(rendered) << "the peer never got the window's render script";

    // The page message goes before the quit, so it must be handled before the loop ends.
    peer.send(R"({"page_message":"{\"intent\":\"continue\"}"})"
              "\n"
              R"({"tray_choice":"quit"})"
              "\n");
    std::optional<int> code;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(k_wait_ms);
    // The loop's clock is stepped, but the peer's lines arrive in real time from another thread.
    // Turns are therefore repeated with a short sleep until the quit has come through.
    while (!code && std::chrono::steady_clock::now() < until) {
        code = rig.turn();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The recording presenter answers the tray's quit with TrayAnswer::Quit, and the loop ends
    // with code 0.
    EXPECT_EQ(code, std::optional<int>(0));
    EXPECT_EQ(rig.presenter->messages, std::vector<std::string>{R"({"intent":"continue"})"});
}

}  // namespace
}  // namespace tamsel::desktop
