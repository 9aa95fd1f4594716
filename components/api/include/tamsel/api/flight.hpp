#pragma once
// Classify work in flight: the first request for an image in a page context leads, later ones for
// the same image and context join and wait for its outcome instead of running the models again.
// An entry leaves the table before its outcome is published, and it is abandoned (taken out, its
// leader told) as soon as no request waits on it any more. The asynchronous leader and the wait are
// in flow.hpp; this is the table under its mutex.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tamsel/api/admission.hpp"
#include "tamsel/core/result.hpp"
#include "tamsel/decision/requests.hpp"
#include "tamsel/protocol/api_error.hpp"
#include "tamsel/protocol/classify.hpp"
#include "tamsel/protocol/responses.hpp"

namespace tamsel::api {

struct FlightKeys {
    std::string entry{};  // media digest | context key
    std::string full{};   // entry key | media_url | page_url | candidate JSON

    friend bool operator==(const FlightKeys&, const FlightKeys&) = default;
};

// The reuse context key of a request's page context; none when it cannot be formed.
using ContextKeyFn = std::function<std::optional<std::string>(const decision::ClassifyRequest&)>;

// None for metadata that failed its check, or when a key part cannot be formed.
[[nodiscard]] std::optional<FlightKeys> flight_keys(const decision::ClassifyRequest& request,
                                                    const ContextKeyFn& context_key);

class FlightTable;

// One classify shared by its leader and every waiting request.
class FlightEntry {
public:
    FlightEntry(std::string entry_key, std::string full_key, protocol::Priority priority);

    [[nodiscard]] const std::string& entry_key() const noexcept { return m_entry_key; }
    [[nodiscard]] const std::string& full_key() const noexcept { return m_full_key; }
    [[nodiscard]] std::shared_ptr<PriorityCell> priority_cell() const noexcept { return m_priority; }

    // Every reader still there sees the outcome; later calls change nothing.
    void publish(decision::ClassifyOutcome outcome);
    // Ends the entry without an outcome.
    void close();

    struct Seen {
        bool finished = false;
        std::optional<decision::ClassifyOutcome> outcome{};  // when finished with one
    };
    // What the entry holds now; when unfinished, `wake` is called once it finishes (from any thread).
    [[nodiscard]] Seen watch(std::function<void()> wake);

    // The leader's side: `wake` is called once when the last reader has gone.
    // Returns true at once (and keeps nothing) when that already happened.
    [[nodiscard]] bool on_unwatched(std::function<void()> wake);
    [[nodiscard]] bool abandoned() const;

private:
    friend class FlightTable;
    void mark_abandoned();

    std::string m_entry_key;
    std::string m_full_key;
    std::shared_ptr<PriorityCell> m_priority;
    mutable std::mutex m_mutex;
    bool m_finished = false;
    bool m_abandoned = false;
    std::optional<decision::ClassifyOutcome> m_outcome;
    std::vector<std::function<void()>> m_wakers;
    std::function<void()> m_unwatched;
};

// A waiting request's hold on an entry; the last one to go abandons an unfinished entry.
class FlightReader {
public:
    FlightReader() = default;
    FlightReader(std::shared_ptr<FlightTable> table, std::shared_ptr<FlightEntry> entry)
        : m_table(std::move(table)), m_entry(std::move(entry)) {}
    FlightReader(FlightReader&&) noexcept = default;
    FlightReader& operator=(FlightReader&& other) noexcept;
    FlightReader(const FlightReader&) = delete;
    FlightReader& operator=(const FlightReader&) = delete;
    ~FlightReader() { reset(); }

    void reset();
    [[nodiscard]] const std::shared_ptr<FlightEntry>& entry() const noexcept { return m_entry; }

private:
    std::shared_ptr<FlightTable> m_table;
    std::shared_ptr<FlightEntry> m_entry;
};

class FlightTable : public std::enable_shared_from_this<FlightTable> {
public:
    struct Joined {
        bool leads = false;
        FlightReader reader{};
    };
    // A present entry gets its priority lowered to `priority` and a new reader; else a new entry is
    // made, led by the caller.
    [[nodiscard]] Joined join_or_lead(const std::string& entry_key, const std::string& full_key,
                                      protocol::Priority priority);
    // How many requests wait on the entry under the key (its leader included).
    [[nodiscard]] std::size_t waiting(const std::string& entry_key) const;
    // The entry under the key, if one is in flight.
    [[nodiscard]] std::shared_ptr<FlightEntry> find(const std::string& entry_key) const;
    // Takes the entry out of the table (only that entry, when a newer one took the key).
    void remove(const FlightEntry& entry);
    [[nodiscard]] std::size_t size() const;

private:
    friend class FlightReader;
    void drop_reader(const std::shared_ptr<FlightEntry>& entry);

    struct Slot {
        std::shared_ptr<FlightEntry> entry;
        std::size_t readers = 0;
    };
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Slot> m_entries;
};

}  // namespace tamsel::api
