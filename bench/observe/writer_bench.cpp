// The log writer under load: records per second from 1 and 4 producers through the writer to the
// text and JSON-lines sinks, against writing the same rendered lines with plain write calls; emit
// latency on the calling thread while the writer is saturated by a stalling disk; and the memory the
// queues hold under overload.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tamsel/observe/collector.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/observe/rotating_file.hpp"
#include "tamsel/observe/sink.hpp"
#include "tamsel/observe/writer.hpp"
#include "tamsel/platform/clock.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tamsel::observe;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t k_file_cap = 1ULL << 40;  // no rotation inside a measurement
// With 4 producers this makes 80,000 records in one measurement.
constexpr std::size_t k_records_per_producer = 20'000;

using tamsel::platform::testing::TempFolder;

// Builds a record from its index alone, so the writer run and the plain-write baseline can produce
// the same lines independently. Index 100, for example, gives mono_ms 5142, request id r-100 and a
// duration of 3 ms, since 100 % 97 is 3.
Record sample_record(std::uint64_t i) {
    Record record;
    record.ts = "2025-03-07T14:05:09.123+01:00";
    record.mono_ms = 5042 + i;
    record.level = Level::debug;
    record.source = Area::http;
    record.event = "http.request";
    record.msg = "POST classify -> 200 in " + std::to_string(i % 97) + " ms";
    record.run = "45a158";
    record.pid = 4242;
    record.ids.req = "r-" + std::to_string(i);
    record.fields.emplace("method", Value::of_text("POST"));
    record.fields.emplace("route", Value::of_text("classify"));
    record.fields.emplace("status", Value::of_int(200));
    record.fields.emplace("ms", Value::of_int(i % 97));
    return record;
}

// Opens both log files in the given folder and returns the text sink first, then the JSON one. A
// file that cannot be opened aborts the process, because a figure measured with one sink would not
// be comparable.
std::vector<std::shared_ptr<Sink>> file_sinks(const fs::path& folder) {
    auto text = open_rotating_file(folder / "events.log", k_file_cap, 2);
    auto json = open_rotating_file(folder / "events.jsonl", k_file_cap, 2);
    if (!text || !json) std::abort();
    return {make_text_file_sink(std::move(text).value()), make_json_file_sink(std::move(json).value())};
}

std::shared_ptr<LogWriter> spawn(std::vector<std::shared_ptr<Sink>> sinks) {
    auto writer = spawn_log_writer(std::move(sinks), tamsel::platform::system_clock(), false);
    if (!writer) std::abort();
    return std::move(writer).value();
}

// Producers hand over records as fast as the writer takes them (backing off instead of overrunning
// the queues, so that every record is written), then wait for the flush.
double writer_seconds(const fs::path& folder, int producers) {
    auto writer = spawn(file_sinks(folder));
    // The clock starts once the files are open and the writer exists, so only producing, queueing,
    // writing and flushing are timed.
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            // The load check and the enqueue are separate steps, so several producers can pass the
            // check together and push the queue slightly above 3000 entries. The threshold
            // therefore has to stay some way below the queue's real limit.
            for (std::size_t i = 0; i < k_records_per_producer; ++i) {
                while (writer_queue_load(*writer).normal_entries > 3000) std::this_thread::yield();
                // Each producer owns one block of indexes: producer 0 sends 0 to 19,999 and
                // producer 1 sends 20,000 to 39,999. Together they cover exactly the indexes that
                // the baseline renders, though the order in the file may differ.
                enqueue_record(*writer, sample_record(p * k_records_per_producer + i));
            }
        });
    }
    for (auto& t : threads) t.join();
    // Joining only proves that the records were queued. The flush has to finish before the clock
    // is read, or records still waiting would count as written; a flush that fails within its 60
    // seconds aborts.
    if (!flush_writer(*writer, std::chrono::seconds(60))) std::abort();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    stop_writer(*writer);
    return seconds;
}

// The baseline: the same lines, already rendered, each written with its own plain write call.
double plain_write_seconds(const fs::path& folder, const std::vector<std::string>& text_lines,
                           const std::vector<std::string>& json_lines) {
    // Opening the files is not timed. A failed open gives -1, and the first write to that
    // descriptor then fails and aborts.
    int text = ::open((folder / "plain.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    int json = ::open((folder / "plain.jsonl").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const auto start = Clock::now();
    // The text list sets the loop's length for both files, so json_lines must hold at least as
    // many entries. Each record costs two system calls, one per file.
    for (std::size_t i = 0; i < text_lines.size(); ++i) {
        if (::write(text, text_lines[i].data(), text_lines[i].size()) < 0) std::abort();
        if (::write(json, json_lines[i].data(), json_lines[i].size()) < 0) std::abort();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(text);
    ::close(json);
    return seconds;
}

// Compares the writer with plain writes in the same iteration and the same folder, so that both
// meet the same disk. Only the writer's seconds become the reported iteration time; the plain run
// shows up in the counters alone.
void BM_WriterThroughput(benchmark::State& state) {
    const int producers = static_cast<int>(state.range(0));
    const std::size_t total = k_records_per_producer * static_cast<std::size_t>(producers);
    std::vector<std::string> text_lines, json_lines;
    // The lines are rendered before any timing. The writer's time includes building its records,
    // while the baseline's time holds nothing but write calls.
    for (std::size_t i = 0; i < total; ++i) {
        const Record record = sample_record(i);
        text_lines.push_back(render_text_line(record) + "\n");
        json_lines.push_back(record_json_line(record) + "\n");
    }
    double writer_total = 0, plain_total = 0;
    for (auto _ : state) {
        TempFolder folder;
        const double writer = writer_seconds(folder.path(), producers);
        const double plain = plain_write_seconds(folder.path(), text_lines, json_lines);
        state.SetIterationTime(writer);
        writer_total += writer;
        plain_total += plain;
    }
    const double iterations = static_cast<double>(state.iterations());
    // The totals run over all iterations, so the record count is multiplied by them: 20,000
    // records in 5 iterations taking 0.5 s together give 200,000 records per second.
    state.counters["writer_records_per_s"] = static_cast<double>(total) * iterations / writer_total;
    state.counters["plain_write_records_per_s"] = static_cast<double>(total) * iterations / plain_total;
    // Above 1 means that the writer is faster: 0.4 s of plain writes against 0.8 s through the
    // writer gives 0.5, half the plain speed.
    state.counters["ratio_to_plain_write"] = plain_total / writer_total;
}
BENCHMARK(BM_WriterThroughput)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Real file sinks behind a disk that stalls for 20 ms every 200 records.
class StallingSink final : public Sink {
public:
    explicit StallingSink(std::shared_ptr<Sink> inner) : m_inner(std::move(inner)) {}
    std::string_view name() const override { return m_inner->name(); }
    tamsel::Result<void, tamsel::platform::Error> write(const Record& record) override {
        // The counter is not atomic, so one sink must not be written from two threads at once.
        // Each wrapper counts for itself: with the text and JSON sinks both wrapped, 200 records
        // bring two stalls, 40 ms in all.
        if (++m_count % 200 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return m_inner->write(record);
    }
    tamsel::Result<void, tamsel::platform::Error> flush() override { return m_inner->flush(); }

private:
    std::shared_ptr<Sink> m_inner;
    std::uint64_t m_count = 0;
};


class Discard final : public RecordConsumer {
public:
    void consume(Record&&) override {}
};

// Ties the installed collector to a scope: the constructor installs one that lets every level
// through, the destructor removes it, so that no later benchmark emits into this one's consumer.
struct Collected {
    explicit Collected(std::shared_ptr<RecordConsumer> consumer) {
        CollectorConfig config;
        config.run = "45a158";
        config.pid = static_cast<std::uint32_t>(::getpid());
        config.filter = std::make_shared<LevelOnlyFilter>(LevelFilter::trace);
        config.consumer = std::move(consumer);
        install_collector(std::move(config));
    }
    ~Collected() { set_subscriber(nullptr); }
};

// Emit latency on the calling thread while three other threads emit at full speed: through the
// writer, whose disk stalls (range 1), and, as the baseline, into a consumer that discards (range 0).
void BM_EmitLatencyWhileSaturated(benchmark::State& state) {
    const bool through_writer = state.range(0) == 1;
    TempFolder folder;
    std::shared_ptr<LogWriter> writer;
    std::shared_ptr<RecordConsumer> consumer = std::make_shared<Discard>();
    if (through_writer) {
        std::vector<std::shared_ptr<Sink>> sinks;
        for (auto& sink : file_sinks(folder.path())) sinks.push_back(std::make_shared<StallingSink>(sink));
        writer = spawn(std::move(sinks));
        consumer = writer;
    }
    // Declared after the writer and the folder, so it is destroyed before them and the collector
    // is detached while both still exist.
    Collected collected(consumer);
    std::atomic<bool> running{true};
    std::vector<std::thread> load;
    for (int t = 0; t < 3; ++t)
        load.emplace_back([&] {
            // Relaxed order is enough, since the flag only ends the loop and publishes no data;
            // the joins below do the synchronizing.
            for (std::uint64_t i = 0; running.load(std::memory_order_relaxed); ++i)
                emit_http_request("POST", "classify", 200, i % 97);
        });
    std::vector<std::uint64_t> samples;
    // Room for 1,048,576 samples, more than the 200,000 iterations need, so the vector never
    // reallocates during the loop.
    samples.reserve(1 << 20);
    std::uint64_t i = 0;
    for (auto _ : state) {
        // Each sample also contains the cost of reading the clock, equally for both ranges, so
        // compare the two ranges rather than trusting a single value.
        const auto start = Clock::now();
        emit_http_request("POST", "classify", 200, ++i % 97);
        const auto end = Clock::now();
        samples.push_back(static_cast<std::uint64_t>(std::chrono::nanoseconds(end - start).count()));
    }
    running.store(false);
    // The threads use running by reference and must end before it goes out of scope. Joining them
    // first also means that nobody emits any more when the writer is stopped.
    for (auto& t : load) t.join();
    std::sort(samples.begin(), samples.end());
    // Takes the sample at the rounded-down rank, without interpolation. With 200,000 samples, 0.99
    // * 199,999 is 197,999.01 and picks index 197,999. The list must be sorted and not empty, as
    // size() - 1 would wrap around at zero.
    auto at = [&](double q) { return static_cast<double>(samples[static_cast<std::size_t>(q * (samples.size() - 1))]); };
    state.counters["p50_ns"] = at(0.50);
    state.counters["p99_ns"] = at(0.99);
    state.counters["p999_ns"] = at(0.999);
    if (writer) stop_writer(*writer);
}
BENCHMARK(BM_EmitLatencyWhileSaturated)->Arg(0)->Arg(1)->Iterations(200'000);

// A writer stuck in a write while producers keep emitting: the queues fill to their budgets and stop
// there. Reported: the budgets' estimate and the heap the queued records really hold.
class StuckSink final : public Sink {
public:
    std::atomic<bool> release{false};
    std::string_view name() const override { return "stuck"; }
    tamsel::Result<void, tamsel::platform::Error> write(const Record&) override {
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return {};
    }
    tamsel::Result<void, tamsel::platform::Error> flush() override { return {}; }
};

void BM_QueueMemoryUnderOverload(benchmark::State& state) {
    for (auto _ : state) {
        auto stuck = std::make_shared<StuckSink>();
        auto writer = spawn({stuck});
        Collected collected(writer);
        // This first event occupies the writer, which then stays in StuckSink::write, so what
        // follows piles up in the queues.
        emit_http_request("POST", "classify", 200, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the writer is inside its first write
        const std::size_t heap_before = ::mallinfo2().uordblks;
        for (std::uint64_t i = 0; i < 100'000; ++i) {
            emit_http_request("POST", "classify", 200, i % 97);
            // Every third round adds a failure event, 33,334 of them beside the 100,000 requests,
            // so the load is a mix of two kinds.
            if (i % 3 == 0) emit_app_step_failed("open_folder", Cause{.domain = "io", .kind = "NotFound", .code = 2,
                                                                      .message = "gone"});
        }
        // Read before the counters below are stored, so that their own allocations do not count as
        // queued records.
        const std::size_t heap_after = ::mallinfo2().uordblks;
        const QueueLoad load = writer_queue_load(*writer);
        state.counters["normal_entries"] = static_cast<double>(load.normal_entries);
        state.counters["urgent_entries"] = static_cast<double>(load.urgent_entries);
        state.counters["estimated_bytes"] = static_cast<double>(load.normal_bytes + load.urgent_bytes);
        state.counters["heap_bytes_held"] = static_cast<double>(heap_after - heap_before);
        // Must come before stop_writer: the sink's write keeps looping until it sees this flag.
        stuck->release.store(true);
        stop_writer(*writer);
    }
}
BENCHMARK(BM_QueueMemoryUnderOverload)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
