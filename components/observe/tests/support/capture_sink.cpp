#include "tamsel/observe/testing.hpp"

#include <algorithm>

#include "tamsel/observe/collector.hpp"
#include "tamsel/observe/scope.hpp"
#include "tamsel/platform/process.hpp"

namespace tamsel::observe {

struct CaptureSink::Store final : RecordConsumer {
    mutable std::mutex mutex;
    std::vector<Record> records;

    void consume(Record&& record) override {
        std::lock_guard lock(mutex);
        records.push_back(std::move(record));
    }
};

CaptureSink::CaptureSink(LevelFilter max)
    : m_store(std::make_shared<Store>()), m_previous(current_subscriber()) {
    CollectorConfig config;
    config.run = "capture";
    config.pid = static_cast<std::uint32_t>(platform::current_process_id());
    config.filter = std::make_shared<LevelOnlyFilter>(max);
    config.consumer = m_store;
    // Records carry the ids of the scopes they are raised in, as the program's own collector gives them.
    config.current_ids = &current_ids;
    install_collector(std::move(config));
}

// The collector itself stays alive (another thread may still be inside it), so the captured
// records are freed here rather than with it.
CaptureSink::~CaptureSink() {
    set_subscriber(m_previous);
    clear();
}

std::vector<Record> CaptureSink::records() const {
    std::lock_guard lock(m_store->mutex);
    return m_store->records;
}

std::vector<Record> CaptureSink::take() {
    std::lock_guard lock(m_store->mutex);
    return std::exchange(m_store->records, {});
}

std::size_t CaptureSink::count(std::string_view event_id) const {
    std::lock_guard lock(m_store->mutex);
    return static_cast<std::size_t>(std::count_if(m_store->records.begin(), m_store->records.end(),
                                                  [&](const Record& r) { return r.event == event_id; }));
}

std::optional<Record> CaptureSink::last(std::string_view event_id) const {
    std::lock_guard lock(m_store->mutex);
    for (auto it = m_store->records.rbegin(); it != m_store->records.rend(); ++it) {
        if (it->event == event_id) return *it;
    }
    return std::nullopt;
}

void CaptureSink::clear() {
    std::lock_guard lock(m_store->mutex);
    m_store->records.clear();
}

}  // namespace tamsel::observe
