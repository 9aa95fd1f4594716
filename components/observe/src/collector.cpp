/*
 * Connects the callsite facility to record assembly: the filter answers whether a callsite is
 * wanted, and event() turns the pending event into a record for the consumer. install_collector
 * makes a collector the current subscriber, after which the facility calls it.
 */
#include "tamsel/observe/collector.hpp"

#include <utility>

namespace tamsel::observe {

bool LevelOnlyFilter::admits(std::string_view, Level level) const {
    return static_cast<std::uint8_t>(level) < static_cast<std::uint8_t>(m_max);
}

// Clock and filter get defaults here because the other methods use them without a null test; the
// consumer and `current_ids` may stay empty and are tested.
Collector::Collector(CollectorConfig config) : m_config(std::move(config)) {
    if (!m_config.clock) m_config.clock = platform::system_clock();
    if (!m_config.filter) m_config.filter = std::make_shared<LevelOnlyFilter>(LevelFilter::trace);
}

// Runs under the registry's mutex, so a filter must not call back into the facility's locking
// functions. The answer is cached in the callsite: a filter that changes its mind needs
// rebuild_interest().
Interest Collector::register_callsite(const CallsiteMeta& meta) {
    return m_config.filter->admits(meta.target, meta.level) ? Interest::always : Interest::never;
}

bool Collector::enabled(const CallsiteMeta& meta) { return m_config.filter->admits(meta.target, meta.level); }

LevelFilter Collector::max_level() const { return m_config.filter->max_level(); }

AssemblyContext Collector::context() const {
    AssemblyContext context;
    if (m_config.current_ids) context.ids = m_config.current_ids();
    context.run = m_config.run;
    context.mono_ms = static_cast<std::uint64_t>(m_config.clock->monotonic_ms());
    context.now = m_config.clock->local_now();
    context.pid = m_config.pid;
    return context;
}

void Collector::event(const CallsiteMeta& meta, std::string_view) {
    // Only catalogue events (an area word as target) have a pending event behind them.
    if (meta.kind != CallsiteKind::event || !core::parse_word<Area>(meta.target)) return;
    // A plain local: an empty std::optional<Record> would be zeroed whole first.
    Record record;
    if (record_from_pending(context(), record) && m_config.consumer) m_config.consumer->consume(std::move(record));
}

// The registry shares ownership, so dropping the returned pointer does not end the collector.
std::shared_ptr<Collector> install_collector(CollectorConfig config) {
    auto collector = std::make_shared<Collector>(std::move(config));
    set_subscriber(collector);
    return collector;
}

}  // namespace tamsel::observe
