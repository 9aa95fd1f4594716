#pragma once
// Small fixtures for the writer side of the event framework: the clock the tests start from, a
// recording sink that can be made to fail or to hold the writer, and a collector
// installed for the length of a test.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <cerrno>
#include <unistd.h>

#include "tamsel/observe/collector.hpp"
#include "tamsel/observe/facility.hpp"
#include "tamsel/observe/writer.hpp"
#include "tamsel/platform/testing/fake_clock.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::observe::testing {

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline std::vector<std::string> read_lines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Reads 2025-03-07T14:05:09.123+01:00, 17 ms after its start.
inline std::shared_ptr<platform::testing::FakeClock> fixture_clock() {
    using namespace std::chrono_literals;
    auto clock = std::make_shared<platform::testing::FakeClock>(1'741'352'709'123ms - 17ms, 60min);
    clock->advance(17ms);
    return clock;
}

// Keeps every record it is given. It can fail from a given write on, and it can hold the writer
// inside a write until the test opens the gate.
class RecordingSink final : public Sink {
public:
    explicit RecordingSink(std::string name = "recording") : m_name(std::move(name)) {}

    std::string_view name() const override { return m_name; }
    Result<void, platform::Error> write(const Record& record) override {
        std::unique_lock lock(m_mutex);
        ++m_write_calls;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return !m_gate_closed; });
        if (m_fail_from && m_write_calls >= *m_fail_from) return fail(platform::os_error(ENOSPC, "write"));
        m_records.push_back(record);
        return {};
    }
    Result<void, platform::Error> flush() override {
        std::lock_guard lock(m_mutex);
        ++m_flushes;
        m_changed.notify_all();
        return {};
    }

    void close_gate() {
        std::lock_guard lock(m_mutex);
        m_gate_closed = true;
    }
    void open_gate() {
        std::lock_guard lock(m_mutex);
        m_gate_closed = false;
        m_changed.notify_all();
    }
    // Fails the n-th write (counting from 1) and every later one.
    void fail_from_write(std::size_t n) {
        std::lock_guard lock(m_mutex);
        m_fail_from = n;
    }
    // Waits (bounded) until the writer is inside its n-th write call.
    bool wait_for_write_calls(std::size_t n) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_write_calls >= n; });
    }
    std::vector<Record> records() const {
        std::lock_guard lock(m_mutex);
        return m_records;
    }
    std::size_t flushes() const {
        std::lock_guard lock(m_mutex);
        return m_flushes;
    }

private:
    std::string m_name;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_gate_closed = false;
    std::optional<std::size_t> m_fail_from;
    std::size_t m_write_calls = 0;
    std::size_t m_flushes = 0;
    std::vector<Record> m_records;
};

// Makes a collector that admits everything up to `max` the process-wide subscriber for the life of
// the object, with `consumer` receiving its records.
class InstalledCollector {
public:
    explicit InstalledCollector(std::shared_ptr<RecordConsumer> consumer, LevelFilter max = LevelFilter::trace,
                                std::shared_ptr<const EventFilter> filter = nullptr,
                                std::function<Ids()> current_ids = nullptr) {
        CollectorConfig config;
        config.run = "0a1b2c";
        config.pid = static_cast<std::uint32_t>(::getpid());
        config.clock = fixture_clock();
        config.filter = filter ? std::move(filter) : std::make_shared<LevelOnlyFilter>(max);
        config.consumer = std::move(consumer);
        config.current_ids = std::move(current_ids);
        install_collector(std::move(config));
    }
    ~InstalledCollector() { set_subscriber(nullptr); }
    InstalledCollector(const InstalledCollector&) = delete;
    InstalledCollector& operator=(const InstalledCollector&) = delete;
};

// Collects records handed to it, like the writer's consumer side.
class RecordList final : public RecordConsumer {
public:
    void consume(Record&& record) override {
        std::lock_guard lock(m_mutex);
        m_records.push_back(std::move(record));
    }
    std::vector<Record> records() const {
        std::lock_guard lock(m_mutex);
        return m_records;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_records.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Record> m_records;
};

}  // namespace tamsel::observe::testing
