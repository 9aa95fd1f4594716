#pragma once
// Small stand-ins on the private session bus of a gui test: a StatusNotifierWatcher (with a host, so
// that the tray library registers a real item) and a notification service that records what it
// was sent. They run on a thread of their own with their own bus connection; tests read what they
// recorded under a lock. BusCall is the test's own client: an asynchronous call from the loop's
// thread, answered while the loop turns.

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tamsel::desktop::gtk::testing {

struct SentNotification {
    std::uint32_t id = 0;
    std::uint32_t replaces = 0;
    std::string app_name;
    std::string app_icon;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
    std::optional<std::uint8_t> urgency;
    std::optional<std::string> desktop_entry;
};

class BusFakes {
public:
    struct Options {
        bool watcher = false;
        bool notifications = false;
    };

    // Owns the names on the session bus before it returns; false (with the reason) without a bus.
    explicit BusFakes(Options options);
    ~BusFakes();
    BusFakes(const BusFakes&) = delete;
    BusFakes& operator=(const BusFakes&) = delete;

    [[nodiscard]] bool ready() const { return m_ready; }
    [[nodiscard]] const std::string& error() const { return m_error; }

    // The items registered with the watcher: each one's bus name and object path.
    struct Item {
        std::string service;
        std::string path;
    };
    [[nodiscard]] std::vector<Item> items() const;
    [[nodiscard]] std::vector<SentNotification> notified() const;
    [[nodiscard]] std::vector<std::uint32_t> closed() const;
    // The service tells its client that the person clicked the notification's default action.
    void invoke_default_action(std::uint32_t id);

    struct Shared;

private:
    void run();

    Options m_options;
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
    bool m_ready = false;
    std::string m_error;
};

// One call on the loop thread's session connection; done once the reply (or an error) came back.
class BusCall {
public:
    BusCall(const std::string& service, const std::string& path, const std::string& interface,
            const std::string& method, GVariant* parameters);
    ~BusCall();
    BusCall(const BusCall&) = delete;
    BusCall& operator=(const BusCall&) = delete;

    [[nodiscard]] bool done() const { return m_state->done; }
    // The reply, or null after an error (see error()).
    [[nodiscard]] GVariant* reply() const { return m_state->reply; }
    [[nodiscard]] const std::string& error() const { return m_state->error; }

    struct State {
        bool done = false;
        GVariant* reply = nullptr;
        std::string error;
    };

private:
    std::shared_ptr<State> m_state;
};

// A dbusmenu layout's items, flattened: id, label, enabled.
struct MenuRow {
    std::int32_t id = 0;
    std::string label;
    bool enabled = true;
};
[[nodiscard]] std::vector<MenuRow> menu_rows(GVariant* layout_reply);

// A string property of a Properties.GetAll reply.
[[nodiscard]] std::optional<std::string> string_property(GVariant* get_all_reply, const char* name);

}  // namespace tamsel::desktop::gtk::testing
