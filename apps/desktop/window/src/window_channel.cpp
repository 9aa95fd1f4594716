/*
 * Mirrors the window's scripts, titles and tray to one peer process over a Unix socket and takes
 * page messages and tray choices back, one JSON object per line in both directions. Senders write
 * to the peer on their own thread, or fill a backlog while there is none. A service thread accepts
 * peers, cuts the input into lines and calls the receivers. ChannelTray wraps another tray
 * toolkit, sends on what that toolkit accepted and turns choices into actions. The service thread
 * uses State through a raw pointer, so it has to be joined before State goes.
 */
#include "tamsel/desktop/window/window_channel.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "tamsel/json/reader.hpp"
#include "tamsel/json/value.hpp"
#include "tamsel/json/writer.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/observe/fields.hpp"
#include "tamsel/platform/thread.hpp"

namespace tamsel::desktop {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t k_max_line = std::size_t{1} << 20;  // bytes of one incoming line
constexpr std::size_t k_max_backlog = 4096;               // lines kept for a peer still to come
constexpr int k_send_timeout_s = 5;

void ignore_line(std::string description) {
    observe::emit_ui_message_ignored(
        observe::Cause{"page_message", "unparseable", std::nullopt, std::move(description)});
}

// Reads errno itself, so it belongs right after the failed call.
std::string os_error(std::string_view what) { return fmt::format("{}: {}", what, std::strerror(errno)); }

// The kind decides which members follow: an action adds id and enabled, a submenu adds children,
// and text is written for all kinds, separators included. Submenus recurse, so a menu inside a
// menu becomes an array inside an array.
void write_menu(json::Writer& out, const TrayMenu& menu) {
    out.begin_array();
    for (const TrayMenuItem& item : menu) {
        out.begin_object();
        out.key("kind");
        switch (item.kind) {
            case TrayMenuItem::Kind::Text:
                out.string("text");
                break;
            case TrayMenuItem::Kind::Separator:
                out.string("separator");
                break;
            case TrayMenuItem::Kind::Action:
                out.string("action");
                break;
            case TrayMenuItem::Kind::Submenu:
                out.string("submenu");
                break;
        }
        if (item.kind == TrayMenuItem::Kind::Action) {
            out.key("id");
            out.string(item.id);
            out.key("enabled");
            out.boolean(item.enabled);
        }
        out.key("text");
        out.string(item.text);
        if (item.kind == TrayMenuItem::Kind::Submenu) {
            out.key("children");
            write_menu(out, item.children);
        }
        out.end_object();
    }
    out.end_array();
}

// The newline ends the message. JSON escapes line breaks inside strings, so a script of several
// lines still travels as one line.
std::string one_member_line(std::string_view name, std::string_view text) {
    std::string line;
    json::Writer out(line);
    out.begin_object();
    out.key(name);
    out.string(text);
    out.end_object();
    line.push_back('\n');
    return line;
}

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a closed peer into an
// error instead of a SIGPIPE that would end the process. After false, part of the line may already
// be out, so the callers close the connection and do not go on with it.
bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// The folder must be a real folder of this user that no one else may enter or write.
Result<void, std::string> check_folder(const fs::path& folder) {
    // lstat does not follow a link, so a link to a folder fails the folder test below.
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return fail(os_error(fmt::format("the folder {}", folder.string())));
    if (!S_ISDIR(info.st_mode)) return fail(fmt::format("{} is not a folder", folder.string()));
    if (info.st_uid != ::geteuid())
        return fail(fmt::format("the folder {} is not this user's", folder.string()));
    // 077 covers the group's and others' bits: mode 0700 passes, while 0750 leaves 050 and is
    // refused.
    if ((info.st_mode & 077) != 0) {
        return fail(fmt::format("the folder {} is open to other users (mode {:o})", folder.string(),
                                info.st_mode & 0777));
    }
    return {};
}

}  // namespace

// What the channel's owner and the service thread share. The path, the listener and the wake pipe
// are set before the thread starts and stay as they are until it has been joined, so they need no
// lock.
struct WindowChannel::State {
    fs::path path;
    int listener = -1;
    // The service thread polls wake[0], and the destructor writes to wake[1] to stop it.
    int wake[2] = {-1, -1};
    std::thread thread;

    std::mutex mutex;  // the peer and the backlog
    int peer = -1;
    std::deque<std::string> backlog;

    // Kept apart from the other mutex so that a receiver may send on the channel while it runs. A
    // receiver must not set a receiver, though, because that would lock this mutex a second time
    // on the same thread.
    std::mutex receive;  // held while a receiver runs
    Receiver page_message;
    Receiver tray_choice;

    // Writes on the caller's thread, which can block while the peer does not read. A line that
    // could not be sent whole goes to the backlog, and the next peer gets it from its beginning.
    void send(std::string line) {
        std::lock_guard lock(mutex);
        if (peer >= 0) {
            if (send_all(peer, line)) return;
            drop_peer();
        }
        // A full backlog gives up its oldest line, so the newest 4096 are kept.
        if (backlog.size() == k_max_backlog) backlog.pop_front();
        backlog.push_back(std::move(line));
    }

    // The caller must hold the mutex.
    void drop_peer() {
        if (peer < 0) return;
        ::close(peer);
        peer = -1;
    }

    // Takes over the descriptor: it becomes the peer or is closed here. One peer is served at a
    // time, so another connection is closed while the first lasts.
    void take_peer(int fd) {
        ucred credentials{};
        socklen_t size = sizeof credentials;
        // The kernel supplies these credentials, not the connecting process, and only a process of
        // the same user is let in.
        const bool own = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
                         credentials.uid == ::geteuid();
        std::lock_guard lock(mutex);
        if (!own || peer >= 0) {
            ::close(fd);
            return;
        }
        // Set before the backlog goes out, so a peer that stops reading cannot hold the mutex
        // without end.
        const timeval timeout{k_send_timeout_s, 0};
        (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        // The backlog is sent under the lock and before the peer is set, so older lines arrive
        // ahead of new ones. A line leaves the queue only after it was sent, so a failure keeps it
        // for the next peer.
        while (!backlog.empty()) {
            if (!send_all(fd, backlog.front())) {
                ::close(fd);
                return;
            }
            backlog.pop_front();
        }
        peer = fd;
    }

    // Takes a line such as {"tray_choice":"some-id"}. Other input is reported and dropped, and the
    // connection stays open.
    void dispatch(std::string_view line) {
        json::Reader reader(line);
        auto value = reader.read_value();
        if (!value) {
            ignore_line(json::to_string(value.error()));
            return;
        }
        // Refuses text that follows a complete value on the same line.
        if (auto finished = reader.finish(); !finished) {
            ignore_line(json::to_string(finished.error()));
            return;
        }
        const auto* members = value->kind() == json::Kind::Object ? &value->members() : nullptr;
        // The size is tested before front() is called, which an empty object would not allow.
        if (!members || members->size() != 1 || members->front().value.kind() != json::Kind::String) {
            ignore_line("a channel line is an object of one text member");
            return;
        }
        const json::Member& member = members->front();
        std::lock_guard lock(receive);
        const bool page = member.name == "page_message";
        if (page || member.name == "tray_choice") {
            const Receiver& receiver = page ? page_message : tray_choice;
            if (receiver) {
                receiver(member.value.as_string());
            } else {
                ignore_line(fmt::format("no {} takes \"{}\" now", page ? "page" : "tray", member.name));
            }
        } else {
            ignore_line(fmt::format("unknown channel member \"{}\"", member.name));
        }
    }

    // Runs until a byte arrives on the wake pipe or poll fails. Input collects in pending until a
    // newline completes a line.
    void serve() {
        std::string pending;
        bool skipping = false;  // inside a line that was too long
        for (;;) {
            int current = -1;
            {
                std::lock_guard lock(mutex);
                current = peer;
            }
            pollfd fds[3] = {{wake[0], POLLIN, 0}, {listener, POLLIN, 0}, {current, POLLIN, 0}};
            // The peer's entry comes last, so a count of 2 leaves it out while there is none. The
            // wait has no time limit, which is why stopping needs the pipe.
            if (::poll(fds, current >= 0 ? 3 : 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Looked at first, so a stop goes ahead of waiting connections and input.
            if (fds[0].revents != 0) return;
            if (fds[1].revents & POLLIN) {
                const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) take_peer(fd);
            }
            if (current < 0 || fds[2].revents == 0) continue;
            char buffer[65536];
            const ssize_t got = ::recv(current, buffer, sizeof buffer, 0);
            if (got < 0 && errno == EINTR) continue;
            // Zero means the peer has closed its end. Its half line is cleared so that it is not
            // joined to the next peer's first line.
            if (got <= 0) {
                std::lock_guard lock(mutex);
                // A failed send may have dropped this peer already, in which case there is nothing
                // left to close.
                if (peer == current) drop_peer();
                pending.clear();
                skipping = false;
                continue;
            }
            pending.append(buffer, static_cast<std::size_t>(got));
            std::size_t start = 0;
            // After each line start moves past its newline, also on continue. From "ab\ncd" the
            // loop dispatches "ab" and leaves "cd" for the next read.
            for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
                // This newline ends the line that was too long, so its tail is thrown away and the
                // next line counts again.
                if (skipping) {
                    skipping = false;
                    continue;
                }
                std::string_view line(pending.data() + start, end - start);
                if (!line.empty()) dispatch(line);
            }
            pending.erase(0, start);
            // Whole lines are gone by now, so the limit of 1048576 bytes applies to the unfinished
            // rest. The skipping flag keeps a line of several times that size from being reported
            // more than once.
            if (pending.size() > k_max_line) {
                if (!skipping) ignore_line(fmt::format("a channel line is longer than {} bytes", k_max_line));
                skipping = true;
                pending.clear();
            }
        }
    }

    ~State() {
        if (listener >= 0) ::close(listener);
        if (peer >= 0) ::close(peer);
        for (int fd : wake)
            if (fd >= 0) ::close(fd);
        if (!path.empty()) {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    }
};

WindowChannel::WindowChannel(std::shared_ptr<State> state) : m_state(std::move(state)) {}

// Wakes the thread out of poll and waits for it, because it still works on State. It must not run
// inside a receiver, since that is the very thread being joined.
WindowChannel::~WindowChannel() {
    if (m_state->thread.joinable()) {
        const char stop = 0;
        (void)!::write(m_state->wake[1], &stop, 1);
        m_state->thread.join();
    }
}

Result<std::shared_ptr<WindowChannel>, std::string> WindowChannel::listen(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // A path as long as sun_path is refused too, because one byte has to stay for the terminating
    // zero, which the zeroed address already holds.
    if (text.empty() || text.size() >= sizeof address.sun_path) {
        return fail(fmt::format("the window channel's path \"{}\" does not fit a socket address", text));
    }
    std::memcpy(address.sun_path, text.data(), text.size());
    // A bare file name has no parent path, so the current folder is the one to check.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    TAMSEL_TRY(check_folder(folder));

    // State's destructor closes whatever is open so far, so the failures below can simply return.
    auto state = std::make_shared<State>();
    state->listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (state->listener < 0) return fail(os_error("the window channel's socket"));
    // The folder is closed to others, so the socket is never reachable before its mode is set.
    if (::bind(state->listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return fail(os_error(fmt::format("the window channel at {}", text)));
    }
    // Set only after bind has created the socket file. If bind fails because something already has
    // that name, the destructor leaves that file alone.
    state->path = path;
    if (::chmod(text.c_str(), S_IRUSR | S_IWUSR) != 0) return fail(os_error("the window channel's mode"));
    if (::listen(state->listener, 4) != 0) return fail(os_error("the window channel's listen"));
    if (::pipe2(state->wake, O_CLOEXEC) != 0) return fail(os_error("the window channel's wake-up"));
    // Comes last, when the descriptors the thread reads are all in place.
    auto thread = platform::start_thread("window-channel", [raw = state.get()] { raw->serve(); });
    if (!thread) return fail(fmt::format("the window channel's thread: {}", thread.error().message));
    state->thread = std::move(thread).value();
    return std::shared_ptr<WindowChannel>(new WindowChannel(std::move(state)));
}

void WindowChannel::send_script(std::string_view script) { m_state->send(one_member_line("script", script)); }

void WindowChannel::send_title(std::string_view title) { m_state->send(one_member_line("title", title)); }

// Sends the whole menu and the tooltip each time, so the last tray line alone describes the tray.
void WindowChannel::send_tray(const TrayMenu& menu, std::string_view tooltip) {
    std::string line;
    json::Writer out(line);
    out.begin_object();
    out.key("tray");
    out.begin_object();
    out.key("tooltip");
    out.string(tooltip);
    out.key("menu");
    write_menu(out, menu);
    out.end_object();
    out.end_object();
    line.push_back('\n');
    m_state->send(std::move(line));
}

// Waits for a receiver that is running, so once this returns the former one is not called again.
void WindowChannel::on_page_message(Receiver receiver) {
    std::lock_guard lock(m_state->receive);
    m_state->page_message = std::move(receiver);
}

void WindowChannel::on_tray_choice(Receiver receiver) {
    std::lock_guard lock(m_state->receive);
    m_state->tray_choice = std::move(receiver);
}

// A variable that is unset or empty means no channel is wanted: the result is a success that holds
// a null pointer, which callers have to check for. An error means a channel was asked for and
// could not be opened.
Result<std::shared_ptr<WindowChannel>, std::string> open_window_channel(
    const platform::EnvironmentLookup& environment) {
    const auto path = environment(k_window_channel_variable);
    if (!path || path->empty()) return std::shared_ptr<WindowChannel>{};
    return WindowChannel::listen(fs::path(*path));
}

// Held by the tray and by the receiver it registers. The receiver runs on the channel's thread,
// hence the mutex.
struct ChannelTray::Shown {
    std::mutex mutex;
    TrayMenu menu;
    std::string tooltip;
};

namespace {

// Searches depth first and returns the first match. The pointer leads into the menu, so it is good
// only while the menu does not change.
const TrayMenuItem* find_action(const TrayMenu& menu, std::string_view id) {
    for (const TrayMenuItem& item : menu) {
        if (item.kind == TrayMenuItem::Kind::Action && item.id == id) return &item;
        if (const auto* inner = find_action(item.children, id)) return inner;
    }
    return nullptr;
}

}  // namespace

ChannelTray::ChannelTray(std::shared_ptr<TrayToolkit> inner, std::shared_ptr<WindowChannel> channel,
                         std::function<void(TrayAction)> on_action)
    : m_inner(std::move(inner)), m_channel(std::move(channel)), m_shown(std::make_shared<Shown>()) {
    // The id comes from the peer, so it counts only if the menu last shown has an enabled action
    // with that id.
    m_channel->on_tray_choice([shown = m_shown, on_action = std::move(on_action)](const std::string& id) {
        std::optional<TrayAction> action;
        {
            std::lock_guard lock(shown->mutex);
            const TrayMenuItem* item = find_action(shown->menu, id);
            if (item && item->enabled) action = tray_action_from_id(id);
        }
        if (!action) {
            ignore_line(fmt::format("no enabled tray item \"{}\"", id));
            return;
        }
        // Called after the menu's lock is released, so the action may change the tray. It runs on
        // the channel's thread with the receive lock held, so it must not destroy this tray.
        if (on_action) on_action(*action);
    });
}

// Clearing the receiver also waits for a choice in progress, so on_action is not called after
// this.
ChannelTray::~ChannelTray() { m_channel->on_tray_choice({}); }

// The wrapped tray goes first: if it fails, neither the kept menu nor the peer hears of the
// change.
Result<void, std::string> ChannelTray::create(const TrayMenu& menu, const std::string& tooltip,
                                              const icon::RgbaImage& icon) {
    TAMSEL_TRY(m_inner->create(menu, tooltip, icon));
    std::lock_guard lock(m_shown->mutex);
    m_shown->menu = menu;
    m_shown->tooltip = tooltip;
    // Sent while the lock is held, so the peer gets the lines in the order in which the kept menu
    // changed.
    m_channel->send_tray(menu, tooltip);
    return {};
}

Result<void, std::string> ChannelTray::set_menu(const TrayMenu& menu) {
    TAMSEL_TRY(m_inner->set_menu(menu));
    std::lock_guard lock(m_shown->mutex);
    m_shown->menu = menu;
    m_channel->send_tray(menu, m_shown->tooltip);
    return {};
}

// The icon goes to the wrapped tray alone, as the channel has no line for it.
Result<void, std::string> ChannelTray::set_icon(const icon::RgbaImage& icon) {
    return m_inner->set_icon(icon);
}

Result<void, std::string> ChannelTray::set_tooltip(const std::string& tooltip) {
    TAMSEL_TRY(m_inner->set_tooltip(tooltip));
    std::lock_guard lock(m_shown->mutex);
    m_shown->tooltip = tooltip;
    m_channel->send_tray(m_shown->menu, tooltip);
    return {};
}

}  // namespace tamsel::desktop
