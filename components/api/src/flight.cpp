/*
 * Lets concurrent requests for the same image and context share one classification. flight_keys
 * names the work, and join_or_lead makes the first caller the leader and later ones readers of its
 * entry. The entry ends by publish, by close without an outcome, or by being abandoned when its
 * last reader leaves. The table's mutex guards entries and reader counts, each entry's mutex
 * guards its own state, and callbacks run after the lock is released.
 */
#include "tamsel/api/flight.hpp"

#include "tamsel/observe/events.hpp"
#include "tamsel/observe/filter.hpp"
#include "tamsel/protocol/digest.hpp"

namespace tamsel::api {

namespace {

constexpr std::size_t k_candidate_capacity = 128;
constexpr std::string_view k_flight_site = "crates\\api\\src\\flight";
constexpr std::uint32_t k_flight_line = 78;

}  // namespace

// No keys means that the request cannot be shared. That happens for invalid metadata, an absent
// context function or context, and candidates that cannot be written in digest form.
std::optional<FlightKeys> flight_keys(const decision::ClassifyRequest& request,
                                      const ContextKeyFn& context_key) {
    if (!request.metadata_valid) return std::nullopt;
    const protocol::ClassifyMetadata& metadata = request.metadata;
    const std::string digest = domain::sha256_to_hex(request.image.sha256);
    const std::optional<std::string> context = context_key ? context_key(request) : std::nullopt;
    if (!context) return std::nullopt;
    std::string candidates;
    candidates.reserve(k_candidate_capacity);
    if (!protocol::write_candidate_digest_form(metadata.candidates, candidates)) {
        if (observe::swallowed_should_log(k_flight_site, k_flight_line))
            observe::emit_observe_swallowed(k_flight_site, k_flight_line, "reuse_unavailable");
        return std::nullopt;
    }
    FlightKeys keys;
    keys.entry = digest + "|" + *context;
    // For digest "ab" and context "c", entry is "ab|c", and full appends the media URL, page URL
    // and candidates to it.
    keys.full = keys.entry + "|" + metadata.media_url + "|" + metadata.page_url + "|" + candidates;
    return keys;
}

FlightEntry::FlightEntry(std::string entry_key, std::string full_key, protocol::Priority priority)
    : m_entry_key(std::move(entry_key)),
      m_full_key(std::move(full_key)),
      m_priority(std::make_shared<PriorityCell>(priority)) {}

void FlightEntry::publish(decision::ClassifyOutcome outcome) {
    std::vector<std::function<void()>> wakers;
    {
        std::lock_guard lock(m_mutex);
        // The first ending wins: an outcome that arrives after close or an earlier publish is
        // dropped.
        if (m_finished) return;
        m_finished = true;
        m_outcome = std::move(outcome);
        wakers.swap(m_wakers);
    }
    // The wakers run outside the lock because one that calls back into this entry, for example
    // through watch, would otherwise block on a mutex its own thread holds.
    for (auto& wake : wakers) wake();
}

// Ends the entry without setting an outcome, so watchers wake and find it finished with nothing to
// reuse.
void FlightEntry::close() {
    std::vector<std::function<void()>> wakers;
    {
        std::lock_guard lock(m_mutex);
        if (m_finished) return;
        m_finished = true;
        wakers.swap(m_wakers);
    }
    for (auto& wake : wakers) wake();
}

// On a finished entry the callback is neither stored nor called; the caller must act on the
// returned Seen. Checking and storing under one lock means that an ending cannot slip in between
// and leave a watcher asleep.
FlightEntry::Seen FlightEntry::watch(std::function<void()> wake) {
    std::lock_guard lock(m_mutex);
    if (m_finished) return Seen{true, m_outcome};
    m_wakers.push_back(std::move(wake));
    return Seen{};
}

// True means that the entry was already abandoned and the callback will not run, so the caller has
// to react itself. There is one slot, so a second call replaces the earlier callback.
bool FlightEntry::on_unwatched(std::function<void()> wake) {
    std::lock_guard lock(m_mutex);
    if (m_abandoned) return true;
    m_unwatched = std::move(wake);
    return false;
}

bool FlightEntry::abandoned() const {
    std::lock_guard lock(m_mutex);
    return m_abandoned;
}

void FlightEntry::mark_abandoned() {
    std::function<void()> wake;
    {
        std::lock_guard lock(m_mutex);
        // A finished entry cannot become abandoned, so readers leaving after the outcome do not
        // trigger the unwatched callback.
        if (m_finished || m_abandoned) return;
        m_abandoned = true;
        wake = std::move(m_unwatched);
    }
    if (wake) wake();
}

FlightReader& FlightReader::operator=(FlightReader&& other) noexcept {
    if (this != &other) {
        // The place held so far is given up first, or its reader count would never fall. The
        // moved-from reader ends up with null pointers, so its own reset counts nothing twice.
        reset();
        m_table = std::move(other.m_table);
        m_entry = std::move(other.m_entry);
    }
    return *this;
}

void FlightReader::reset() {
    if (m_table && m_entry) m_table->drop_reader(m_entry);
    m_table.reset();
    m_entry.reset();
}

// Matching uses entry_key alone; a joiner's full_key is not stored, and the entry keeps the
// leader's. The returned readers hold the table through shared_from_this, so the table itself must
// be owned by a shared_ptr.
FlightTable::Joined FlightTable::join_or_lead(const std::string& entry_key, const std::string& full_key,
                                              protocol::Priority priority) {
    std::lock_guard lock(m_mutex);
    if (const auto it = m_entries.find(entry_key); it != m_entries.end()) {
        lower_priority(*it->second.entry->priority_cell(), priority);
        ++it->second.readers;
        return Joined{false, FlightReader(shared_from_this(), it->second.entry)};
    }
    auto entry = std::make_shared<FlightEntry>(entry_key, full_key, priority);
    // The count starts at 1 for the leader's own reader, so a leader with two joiners stands at 3.
    m_entries.emplace(entry_key, Slot{entry, 1});
    return Joined{true, FlightReader(shared_from_this(), std::move(entry))};
}

void FlightTable::remove(const FlightEntry& entry) {
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(entry.entry_key());
    // The address is compared as well as the key: after an entry was abandoned, a new leader may
    // have taken the same key, and late cleanup of the old entry must not remove the new one.
    if (it != m_entries.end() && it->second.entry.get() == &entry) m_entries.erase(it);
}

std::size_t FlightTable::waiting(const std::string& entry_key) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(entry_key);
    return it == m_entries.end() ? 0 : it->second.readers;
}

std::shared_ptr<FlightEntry> FlightTable::find(const std::string& entry_key) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(entry_key);
    return it == m_entries.end() ? nullptr : it->second.entry;
}

std::size_t FlightTable::size() const {
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

void FlightTable::drop_reader(const std::shared_ptr<FlightEntry>& entry) {
    bool unwatched = false;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_entries.find(entry->entry_key());
        // An entry already out of the table has finished or been abandoned: nothing to count.
        if (it == m_entries.end() || it->second.entry != entry) return;
        // Count and removal change under one lock, so nobody can join an entry whose last reader
        // has just left. With two readers, the first departure leaves 1 and the second erases the
        // entry.
        if (--it->second.readers == 0) {
            m_entries.erase(it);
            unwatched = true;
        }
    }
    // Called after the table's lock is released, since the callback it may run could turn to the
    // table again.
    if (unwatched) entry->mark_abandoned();
}

}  // namespace tamsel::api
