/*
 * Moves log records from the threads that produce them to the sinks on one background thread.
 * Enqueueing puts a record into a bounded urgent or normal queue under one mutex, or drops it when
 * that queue is full. The writer thread swaps both queues out, merges them by sequence number and
 * writes with the mutex released. To flush, a caller raises flush_target and waits until durable
 * reaches the number it saw. Stopping refuses new records, lets the thread drain the accepted ones
 * and then joins it.
 */
#include "tamsel/observe/writer.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include "tamsel/observe/events.hpp"
#include "tamsel/platform/thread.hpp"

namespace tamsel::observe {
namespace {

constexpr const char* k_thread_name = "observe-writer";
// Means that no drop time is recorded; being the maximum, it loses std::min to a real clock
// reading.
constexpr std::uint64_t k_no_drop = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t k_estimate_floor = 256;
constexpr std::uint64_t k_scalar_estimate = 8;

struct Entry {
    Record record;
    std::uint64_t sequence = 0;
};

// Urgent records have their own queue, so a flood of lower levels cannot crowd them out, and a
// batch that contains one is flushed at once.
bool is_urgent(Level level) { return level == Level::error || level == Level::warn; }

// The writer this thread serves (set on the writer thread only), and whether this thread is inside
// the queue lock; both let flush_writer refuse to wait for itself.
thread_local const void* t_serving_writer = nullptr;
thread_local bool t_holds_queue_lock = false;

}  // namespace

// Both LogWriter and the thread's lambda hold this through a shared_ptr, so it lives until the
// later of the two is done.
struct LogWriter::Shared {
    std::shared_ptr<platform::Clock> clock;
    bool development = false;

    // Guards the queues, their byte counts, next_sequence, flush_target, durable and stop.
    std::mutex mutex;
    std::deque<Entry> urgent;
    std::deque<Entry> normal;
    std::uint64_t urgent_bytes = 0;
    std::uint64_t normal_bytes = 0;
    std::uint64_t next_sequence = 0;
    // Every record numbered below flush_target must become durable; every record numbered below
    // durable has been written and flushed. A flush is acknowledged once durable reaches its target.
    std::uint64_t flush_target = 0;
    std::uint64_t durable = 0;
    bool stop = false;
    // The writer thread sleeps on `work`; callers of flush_writer sleep on `flushed`.
    std::condition_variable work;
    std::condition_variable flushed;

    // Set when a queue refused a record, cleared when the writer empties it: under overload producers
    // drop without touching the lock, so the writer is never starved of it.
    std::atomic<bool> urgent_full{false};
    std::atomic<bool> normal_full{false};

    std::atomic<std::uint64_t> dropped{0};
    std::atomic<std::uint64_t> first_drop{k_no_drop};

    // Separate from the queue mutex, so reading the statistics does not hold up producers.
    mutable std::mutex stats_mutex;
    WriterStats stats;

    std::mutex join_mutex;
    std::thread thread;

    // Owned by the writer thread.
    std::vector<std::shared_ptr<Sink>> sinks;

    void run();
    void note_sink_failures(std::vector<std::pair<std::string, platform::Error>>& failures);
    void flush_all_sinks();
    void report_drops();
};

// A rough size for the queue budget. An event name of 10 bytes, a message of 100 and one integer
// field named "n" give 10 + 2 * (100 + 1 + 8) + 256 = 484.
std::uint64_t estimate_record_bytes(const Record& record) {
    std::uint64_t inner = record.msg.size();
    for (const auto& [name, value] : record.fields)
        inner += name.size() + (value.is_text() ? value.text_view().size() : k_scalar_estimate);
    return record.event.size() + 2 * inner + k_estimate_floor;
}

void LogWriter::Shared::note_sink_failures(std::vector<std::pair<std::string, platform::Error>>& failures) {
    for (auto& [name, error] : failures) emit_observe_sink_failed(name, cause_from_io_error(error.error_code()));
    failures.clear();
}

// A sink that fails is removed for good. Failures are collected first and reported after the loop,
// when `sinks` is no longer being iterated.
void LogWriter::Shared::flush_all_sinks() {
    std::vector<std::pair<std::string, platform::Error>> failures;
    for (auto it = sinks.begin(); it != sinks.end();) {
        if (auto result = (*it)->flush(); !result) {
            failures.emplace_back(std::string((*it)->name()), result.error());
            it = sinks.erase(it);
        } else {
            ++it;
        }
    }
    note_sink_failures(failures);
}

void LogWriter::Shared::report_drops() {
    const std::uint64_t count = dropped.exchange(0);
    if (count == 0) return;
    // A producer raises `dropped` before it stores first_drop, so a count can arrive here without
    // its time. The minimum below then picks the current time and the reported span is 0.
    const std::uint64_t first = first_drop.exchange(k_no_drop);
    const auto now = static_cast<std::uint64_t>(clock->monotonic_ms());
    const auto now2 = static_cast<std::uint64_t>(clock->monotonic_ms());
    const std::uint64_t since = std::min(now2, first);
    emit_observe_dropped(count, now >= since ? now - since : 0);
}

void LogWriter::Shared::run() {
    t_serving_writer = this;
    bool dirty = false;
    std::uint64_t written = 0;   // every record numbered below has gone to the sinks
    std::uint64_t durable_here = 0;
    std::vector<Entry> batch;
    std::deque<Entry> taken_urgent;
    std::deque<Entry> taken_normal;
    std::vector<std::pair<std::string, platform::Error>> failures;

    while (true) {
        bool noted_stop = false;
        std::uint64_t noted_target = 0;
        batch.clear();
        {
            std::unique_lock lock(mutex);
            auto idle = [&] { return urgent.empty() && normal.empty() && !stop && flush_target <= durable; };
            while (idle()) {
                // With unflushed records the wait is timed. A timeout leaves the loop with empty
                // queues, and that empty batch triggers the flush below.
                if (!dirty) {
                    work.wait(lock);
                } else if (work.wait_for(lock, k_idle_flush_after) == std::cv_status::timeout) {
                    break;
                }
            }
            // Swapped out whole, so producers wait only for the swap, never for the records' moves.
            taken_urgent.swap(urgent);
            taken_normal.swap(normal);
            urgent_bytes = 0;
            normal_bytes = 0;
            urgent_full.store(false, std::memory_order_relaxed);
            normal_full.store(false, std::memory_order_relaxed);
            noted_stop = stop;
            noted_target = flush_target;
        }
        // Both queues are in acceptance order; merging them restores the order across them.
        batch.reserve(taken_urgent.size() + taken_normal.size());
        // Urgent 3, 7 and normal 4, 5, 6 become 3, 4, 5, 6, 7.
        std::merge(std::make_move_iterator(taken_urgent.begin()), std::make_move_iterator(taken_urgent.end()),
                   std::make_move_iterator(taken_normal.begin()), std::make_move_iterator(taken_normal.end()),
                   std::back_inserter(batch), [](const Entry& a, const Entry& b) { return a.sequence < b.sequence; });
        taken_urgent.clear();
        taken_normal.clear();

        bool urgent_in_batch = false;
        for (const Entry& entry : batch) {
            const Record& record = entry.record;
            urgent_in_batch = urgent_in_batch || is_urgent(record.level);
            if (record.level == Level::error) {
                // Counted before the sinks see the record, so a failing sink does not change the
                // numbers; dropped records are not included.
                std::lock_guard stats_lock(stats_mutex);
                ++stats.error_count;
                if (!stats.first_error) stats.first_error = record.event;
            }
            for (auto it = sinks.begin(); it != sinks.end();) {
                if (auto result = (*it)->write(record); !result) {
                    failures.emplace_back(std::string((*it)->name()), result.error());
                    it = sinks.erase(it);
                } else {
                    ++it;
                }
            }
            note_sink_failures(failures);
            // Sequence numbers have no gaps and the batch is sorted, so everything below this
            // number has been handled.
            written = entry.sequence + 1;
        }

        report_drops();

        dirty = dirty || !batch.empty();
        // Ordinary records outside development mode may stay unflushed until the queue goes idle.
        // Urgent records, a stop, an empty batch or a waiting flush_writer call force the flush
        // now.
        if (dirty && (urgent_in_batch || development || noted_stop || batch.empty() || noted_target > durable_here)) {
            flush_all_sinks();
            dirty = false;
        }
        // Moves forward only when nothing is left unflushed. It does so even when no sinks remain,
        // so flush callers are still released.
        if (!dirty) durable_here = written;

        std::unique_lock lock(mutex);
        if (durable_here > durable) {
            durable = durable_here;
            flushed.notify_all();
        }
        // Producers are refused once `stop` is set, so the batch taken together with it was the
        // last one. The lock is released first, because flushing does I/O and may report failures.
        if (noted_stop && urgent.empty() && normal.empty()) {
            lock.unlock();
            flush_all_sinks();
            sinks.clear();
            return;
        }
    }
}

LogWriter::LogWriter(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

LogWriter::~LogWriter() { stop_writer(*this); }

void LogWriter::consume(Record&& record) { enqueue_record(*this, std::move(record)); }

// The thread starts before the LogWriter exists. If it cannot start, the caller gets an OS error,
// with EAGAIN standing in when no code was supplied.
Result<std::shared_ptr<LogWriter>, platform::Error> spawn_log_writer(std::vector<std::shared_ptr<Sink>> sinks,
                                                                    std::shared_ptr<platform::Clock> clock,
                                                                    bool development) {
    auto shared = std::make_shared<LogWriter::Shared>();
    shared->clock = std::move(clock);
    shared->development = development;
    shared->sinks = std::move(sinks);
    auto thread = platform::start_thread(k_thread_name, [shared] { shared->run(); });
    if (!thread) return fail(platform::os_error(thread.error().os_error != 0 ? thread.error().os_error : EAGAIN, "log writer thread"));
    shared->thread = std::move(thread).value();
    return std::make_shared<LogWriter>(std::move(shared));
}

void enqueue_record(LogWriter& writer, Record record) {
    LogWriter::Shared& s = *writer.m_shared;
    if (t_holds_queue_lock) return;  // raised from inside a failing enqueue (the panic hook): no way in
    const std::uint64_t estimate = estimate_record_bytes(record);
    const bool urgent = is_urgent(record.level);
    std::atomic<bool>& full = urgent ? s.urgent_full : s.normal_full;
    if (!full.load(std::memory_order_relaxed)) {
        std::lock_guard lock(s.mutex);
        // Declared after the lock, so the flag is cleared before the mutex is released, also when
        // push_back throws.
        struct Holding {
            Holding() { t_holds_queue_lock = true; }
            ~Holding() { t_holds_queue_lock = false; }
        } holding;
        if (s.stop) return;
        auto& queue = urgent ? s.urgent : s.normal;
        auto& bytes = urgent ? s.urgent_bytes : s.normal_bytes;
        const std::size_t limit = urgent ? k_urgent_queue_entries : k_normal_queue_entries;
        // Entry count and estimated bytes are limited for each queue separately. A refused record
        // uses up no sequence number.
        if (queue.size() < limit && bytes + estimate <= k_queue_byte_budget) {
            queue.push_back(Entry{std::move(record), s.next_sequence++});
            bytes += estimate;
            s.work.notify_one();
            return;
        }
        full.store(true, std::memory_order_relaxed);
    }
    // Only the first drop since the last report stores its time.
    if (s.dropped.fetch_add(1) == 0) s.first_drop.store(static_cast<std::uint64_t>(s.clock->monotonic_ms()));
}

// Returns true once every record accepted before the call is durable, and false on timeout or when
// the calling thread could only wait for itself. `limit` covers both getting the lock and waiting
// for the flush.
bool flush_writer(LogWriter& writer, std::chrono::nanoseconds limit) {
    LogWriter::Shared& s = *writer.m_shared;
    if (t_serving_writer == &s || t_holds_queue_lock) return false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The lock is only ever held briefly, but a thread that died holding it must not hang us.
    std::unique_lock lock(s.mutex, std::defer_lock);
    while (!lock.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    const std::uint64_t target = s.next_sequence;
    // Several callers may flush at once; the maximum keeps a smaller target from lowering a larger
    // one.
    s.flush_target = std::max(s.flush_target, target);
    s.work.notify_all();
    return s.flushed.wait_until(lock, deadline, [&] { return s.durable >= target; });
}

// May be called repeatedly, and the destructor calls it too: join_mutex lets one caller join while
// later ones find the thread no longer joinable.
void stop_writer(LogWriter& writer) {
    LogWriter::Shared& s = *writer.m_shared;
    {
        std::lock_guard lock(s.mutex);
        s.stop = true;
    }
    s.work.notify_all();
    std::lock_guard join_lock(s.join_mutex);
    if (s.thread.joinable()) {
        // A thread that joins itself would deadlock. After detaching, run() still finishes,
        // because its lambda keeps Shared alive.
        if (s.thread.get_id() == std::this_thread::get_id()) {
            s.thread.detach();  // the writer's own emit path released the last reference
        } else {
            s.thread.join();
        }
    }
}

WriterStats writer_stats(const LogWriter& writer) {
    std::lock_guard lock(writer.m_shared->stats_mutex);
    return writer.m_shared->stats;
}

// All four numbers are read under one lock, so they describe the same moment. Records already
// taken by the writer thread are not counted.
QueueLoad writer_queue_load(const LogWriter& writer) {
    LogWriter::Shared& s = *writer.m_shared;
    std::lock_guard lock(s.mutex);
    return {s.urgent.size(), s.normal.size(), s.urgent_bytes, s.normal_bytes};
}

}  // namespace tamsel::observe
