#pragma once
// The collector: the subscriber that turns each raised catalogue event into a Record from the
// top of the thread's pending stack and hands it to a replaceable consumer (the log writer; a
// capture in tests). Which callsites are enabled comes from an EventFilter.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tamsel/observe/assembly.hpp"
#include "tamsel/observe/facility.hpp"
#include "tamsel/observe/record.hpp"
#include "tamsel/platform/clock.hpp"

namespace tamsel::observe {

// Takes finished records. Called on the emitting thread, by many threads at once; must not block
// on a file.
class RecordConsumer {
public:
    virtual ~RecordConsumer() = default;
    virtual void consume(Record&& record) = 0;
};

// Decides per callsite (target and level); asked when a callsite registers and whenever the
// collector's interest is rebuilt, never per event. Must not raise events.
class EventFilter {
public:
    virtual ~EventFilter() = default;
    [[nodiscard]] virtual bool admits(std::string_view target, Level level) const = 0;
    [[nodiscard]] virtual LevelFilter max_level() const = 0;
};

// Admits every target up to one level.
class LevelOnlyFilter final : public EventFilter {
public:
    explicit LevelOnlyFilter(LevelFilter max) : m_max(max) {}
    [[nodiscard]] bool admits(std::string_view target, Level level) const override;
    [[nodiscard]] LevelFilter max_level() const override { return m_max; }

private:
    LevelFilter m_max;
};

struct CollectorConfig {
    std::string run{};
    std::uint32_t pid = 0;
    // Gives each record its local time and mono_ms (the monotonic reading); default: the system clock.
    std::shared_ptr<platform::Clock> clock{};
    std::shared_ptr<const EventFilter> filter{};  // default: LevelOnlyFilter(trace)
    std::shared_ptr<RecordConsumer> consumer{};   // default: records are dropped
    // The correlation ids of the current scope; default: none.
    std::function<Ids()> current_ids{};
};

class Collector final : public Subscriber {
public:
    explicit Collector(CollectorConfig config);

    Interest register_callsite(const CallsiteMeta& meta) override;
    bool enabled(const CallsiteMeta& meta) override;
    void event(const CallsiteMeta& meta, std::string_view code) override;
    LevelFilter max_level() const override;

    [[nodiscard]] const CollectorConfig& config() const noexcept { return m_config; }
    // What the collector adds to a pending event right now (no origin; its own pid).
    [[nodiscard]] AssemblyContext context() const;

private:
    CollectorConfig m_config;
};

// Builds a Collector from `config` and makes it the process-wide subscriber.
std::shared_ptr<Collector> install_collector(CollectorConfig config);

}  // namespace tamsel::observe
