#pragma once
// The log writer: one "observe-writer" thread per process takes finished records from two bounded
// queues (errors and warnings apart from the rest) and writes them to the sinks. Producers only
// queue: they never wait for a file, and when a queue is full the record is dropped, counted and
// reported once by `observe.dropped`. A failing sink is taken out of service and reported by
// `observe.sink_failed`; the program and the other sinks go on.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/observe/collector.hpp"
#include "tamsel/observe/record.hpp"
#include "tamsel/observe/rotating_file.hpp"

namespace tamsel::observe {

// One destination of records. Called only on the writer thread, which owns the sink list.
class Sink {
public:
    virtual ~Sink() = default;
    // Names the sink in `observe.sink_failed`.
    virtual std::string_view name() const = 0;
    virtual Result<void, platform::Error> write(const Record& record) = 0;
    virtual Result<void, platform::Error> flush() = 0;
};

inline constexpr std::size_t k_urgent_queue_entries = 1024;
inline constexpr std::size_t k_normal_queue_entries = 4096;
inline constexpr std::uint64_t k_queue_byte_budget = 524'288;
inline constexpr std::chrono::milliseconds k_idle_flush_after{1000};

// What a queued record is assumed to cost, for the byte budgets.
std::uint64_t estimate_record_bytes(const Record& record);

struct WriterStats {
    std::uint64_t error_count = 0;          // error-level records handled
    std::optional<std::string> first_error; // event id of the first of them

    bool operator==(const WriterStats&) const = default;
};

// What the queues hold right now (for measurements).
struct QueueLoad {
    std::size_t urgent_entries = 0;
    std::size_t normal_entries = 0;
    std::uint64_t urgent_bytes = 0;
    std::uint64_t normal_bytes = 0;
};

class LogWriter;

// Starts the writer thread over `sinks` (in order). `development` makes it flush after every batch.
[[nodiscard]] Result<std::shared_ptr<LogWriter>, platform::Error> spawn_log_writer(
    std::vector<std::shared_ptr<Sink>> sinks, std::shared_ptr<platform::Clock> clock, bool development);

// Takes the record over; never waits for the writer. Records after stop are discarded silently.
void enqueue_record(LogWriter& writer, Record record);

// True once every record accepted before the call has been written and the sinks flushed, within
// `limit`. Safe from any thread, the panic hook's included; it never blocks past the limit, and
// answers false at once on the writer thread itself or while the caller holds the queue lock.
bool flush_writer(LogWriter& writer, std::chrono::nanoseconds limit);

// Stops accepting, lets the writer drain both queues and flush, and joins it. Returns at once when
// the writer was stopped before.
void stop_writer(LogWriter& writer);

WriterStats writer_stats(const LogWriter& writer);
QueueLoad writer_queue_load(const LogWriter& writer);

class LogWriter final : public RecordConsumer {
public:
    struct Shared;
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;
    // Stops and joins the thread.
    ~LogWriter() override;

    // The collector's hand-over: enqueue_record.
    void consume(Record&& record) override;

    explicit LogWriter(std::shared_ptr<Shared> shared);  // internal: use spawn_log_writer

private:
    friend Result<std::shared_ptr<LogWriter>, platform::Error> spawn_log_writer(std::vector<std::shared_ptr<Sink>>,
                                                                       std::shared_ptr<platform::Clock>, bool);
    friend void enqueue_record(LogWriter&, Record);
    friend bool flush_writer(LogWriter&, std::chrono::nanoseconds);
    friend void stop_writer(LogWriter&);
    friend WriterStats writer_stats(const LogWriter&);
    friend QueueLoad writer_queue_load(const LogWriter&);

    std::shared_ptr<Shared> m_shared;
};

}  // namespace tamsel::observe
