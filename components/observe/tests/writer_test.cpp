/*
 * Drives a running log writer and checks what reaches its sinks: which records are accepted,
 * dropped or reported, and how stopping, flushing and failing sinks behave. The fixture joins a
 * fake clock, a recording sink, the writer and an installed collector, which routes the writer's
 * own `observe.*` records back into its queues. Overload cases first hold the writer inside a
 * write, so that queue counts are exact, then open the gate and flush. A report queued during one
 * flush needs a second flush before the sink is read.
 */
#include "tamsel/observe/writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <string>
#include <thread>

#include "writer_fixtures.hpp"

namespace tamsel::observe {
namespace {

using namespace std::chrono_literals;
using platform::testing::FakeClock;
using testing::InstalledCollector;
using testing::RecordingSink;

constexpr auto k_generous = std::chrono::seconds(20);

// A record whose size estimate is exactly `estimate` bytes (at least 262): a six-byte event id, no
// fields, and a message of the rest.
Record record_of(Level level, std::size_t estimate, std::uint64_t index) {
    Record record;
    record.level = level;
    record.event = "t.test";
    // Inverts the estimate, 256 + 2 * (event + message): 300 gives (300 - 256 - 6) / 2 = 19
    // characters, 262 an empty message. Pass an even number, since the division drops a remainder;
    // below 262 the unsigned subtraction wraps to a huge length.
    const std::size_t message = (estimate - 256 - record.event.size()) / 2;
    record.msg = std::to_string(index);
    record.msg.resize(message, '.');
    record.mono_ms = index;  // carries the order the test produced them in
    return record;
}

std::size_t count_event(const std::vector<Record>& records, std::string_view id) {
    return static_cast<std::size_t>(
        std::count_if(records.begin(), records.end(), [&](const Record& r) { return r.event == id; }));
}

struct WriterFixture : ::testing::Test {
    std::shared_ptr<FakeClock> clock = testing::fixture_clock();
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>("text_file");
    std::shared_ptr<LogWriter> writer;
    std::optional<InstalledCollector> collector;

    // The writer becomes the collector's consumer, so that its own observe.* records come back to it.
    void start(std::vector<std::shared_ptr<Sink>> sinks, bool development = false) {
        auto spawned = spawn_log_writer(std::move(sinks), clock, development);
        ASSERT_TRUE(spawned.has_value());
        writer = std::move(spawned).value();
        // The collector runs on a fixture clock of its own, so advancing `clock` moves the
        // writer's time and not the collector's.
        collector.emplace(writer);
    }
    void start() { start({sink}); }

    // Puts the writer inside the write of one record, with both queues empty.
    void hold_writer() {
        // The gate must close before the record goes in, or the writer could pass through the
        // write unheld. This has to be the first record after the start, because the wait is for
        // write call 1.
        sink->close_gate();
        enqueue_record(*writer, record_of(Level::info, 300, 0));
        ASSERT_TRUE(sink->wait_for_write_calls(1));
    }

    void TearDown() override {
        if (writer) {
            // Stopping writes out what is queued, so with the gate still closed it would wait on
            // the stuck write.
            sink->open_gate();
            stop_writer(*writer);
        }
        collector.reset();
    }
};

TEST_F(WriterFixture, EstimateCountsEventMessageAndFields) {
    Record record = record_of(Level::info, 300, 1);
    EXPECT_EQ(estimate_record_bytes(record), 300u);
    record.fields.emplace("count", Value::of_int(5));
    record.fields.emplace("name", Value::of_text("abc"));
    // + 2 * (5 + 8 + 4 + 3)
    EXPECT_EQ(estimate_record_bytes(record), 340u);
}

TEST_F(WriterFixture, OverloadDropsBeyondTheByteBudgetAndReportsTheLossOnce) {
    start();
    hold_writer();
    clock->advance(83ms);  // the first loss, 100 ms after the start
    // The producer returns from every call while the writer is stuck in a write: it never waits.
    for (std::uint64_t i = 1; i <= 2000; ++i) enqueue_record(*writer, record_of(Level::info, 300, i));
    for (std::uint64_t i = 2001; i <= 2010; ++i) enqueue_record(*writer, record_of(Level::warn, 300, i));

    QueueLoad load = writer_queue_load(*writer);
    // Record 1748 would bring the total to 524,400 and is the first one lost. The held record has
    // left the queue and does not count.
    EXPECT_EQ(load.normal_entries, 1747u);  // 1747 * 300 = 524,100 <= 524,288
    EXPECT_EQ(load.normal_bytes, 524'100u);
    EXPECT_EQ(load.urgent_entries, 10u);  // a separate queue with its own budget

    clock->advance(340ms);  // the report, at 440 ms
    sink->open_gate();
    ASSERT_TRUE(flush_writer(*writer, k_generous));
    ASSERT_TRUE(flush_writer(*writer, k_generous));  // the drop report itself was queued by the first

    const auto records = sink->records();
    std::vector<std::uint64_t> produced;
    for (const Record& r : records)
        if (r.event == "t.test") produced.push_back(r.mono_ms);
    ASSERT_EQ(produced.size(), 1u + 1747u + 10u);
    // Index 0 is the held record, so `produced[1747]` is the last accepted info record and the
    // warnings follow from 2001: they did not overtake the normal queue.
    EXPECT_TRUE(std::is_sorted(produced.begin(), produced.end())) << "records leave in acceptance order";
    EXPECT_EQ(produced[1747], 1747u);
    EXPECT_EQ(produced[1748], 2001u);

    ASSERT_EQ(count_event(records, "observe.dropped"), 1u);
    auto dropped = std::find_if(records.begin(), records.end(), [](const Record& r) { return r.event == "observe.dropped"; });
    // 2000 sent less 1747 accepted; `since_ms` runs from the first loss at 100 ms to the report at
    // 440 ms.
    EXPECT_EQ(dropped->fields.at("count"), Value::of_int(253));
    EXPECT_EQ(dropped->fields.at("since_ms"), Value::of_int(340));
    EXPECT_EQ(dropped->level, Level::warn);
}

TEST_F(WriterFixture, UrgentQueueReachesItsEntryLimitFirst) {
    start();
    hold_writer();
    // 1024 records of 300 bytes come to 307,200, which still fits the byte budget, so the 1025th
    // is refused by the entry limit.
    for (std::uint64_t i = 1; i <= 1025; ++i) enqueue_record(*writer, record_of(Level::error, 300, i));
    EXPECT_EQ(writer_queue_load(*writer).urgent_entries, 1024u);
    sink->open_gate();
    ASSERT_TRUE(flush_writer(*writer, k_generous));
    ASSERT_TRUE(flush_writer(*writer, k_generous));
    const auto records = sink->records();
    auto dropped = std::find_if(records.begin(), records.end(), [](const Record& r) { return r.event == "observe.dropped"; });
    ASSERT_NE(dropped, records.end());
    EXPECT_EQ(dropped->fields.at("count"), Value::of_int(1));
    // The refused error is not counted, and neither are the held info record and the warn-level
    // drop report.
    EXPECT_EQ(writer_stats(*writer).error_count, 1024u);
    EXPECT_EQ(writer_stats(*writer).first_error, "t.test");
}

TEST_F(WriterFixture, StopWritesEveryAcceptedRecordAndRefusesLaterOnes) {
    start();
    hold_writer();
    for (std::uint64_t i = 1; i <= 3000; ++i)
        enqueue_record(*writer, record_of(i % 3 == 0 ? Level::warn : Level::info, 262, i));
    // Read while the gate is closed, when the writer can take nothing out. The count below is
    // built from it, plus 1 for the held record, so this test does not depend on the exact queue
    // limits.
    const QueueLoad load = writer_queue_load(*writer);
    sink->open_gate();
    stop_writer(*writer);
    enqueue_record(*writer, record_of(Level::error, 300, 9999));  // after stop: discarded, not counted

    const auto records = sink->records();
    EXPECT_EQ(count_event(records, "t.test"), 1 + load.normal_entries + load.urgent_entries);
    EXPECT_EQ(std::count_if(records.begin(), records.end(), [](const Record& r) { return r.mono_ms == 9999; }), 0);
    EXPECT_TRUE(flush_writer(*writer, std::chrono::milliseconds(10))) << "nothing is left to flush";
    stop_writer(*writer);  // a second stop returns at once
}

TEST_F(WriterFixture, FailingSinkIsRemovedOnceAndTheOthersGoOn) {
    auto json = std::make_shared<RecordingSink>("json_file");
    start({sink, json});
    // Record 1 reaches both sinks; the write of record 2 fails in `text_file` and that sink is
    // removed, while `json_file` gets all six.
    sink->fail_from_write(2);
    for (std::uint64_t i = 1; i <= 5; ++i) enqueue_record(*writer, record_of(Level::info, 300, i));
    ASSERT_TRUE(flush_writer(*writer, k_generous));
    ASSERT_TRUE(flush_writer(*writer, k_generous));
    enqueue_record(*writer, record_of(Level::info, 300, 6));
    ASSERT_TRUE(flush_writer(*writer, k_generous));

    EXPECT_EQ(count_event(sink->records(), "t.test"), 1u) << "no record reaches a removed sink";
    const auto kept = json->records();
    EXPECT_EQ(count_event(kept, "t.test"), 6u);
    ASSERT_EQ(count_event(kept, "observe.sink_failed"), 1u);
    auto failed = std::find_if(kept.begin(), kept.end(), [](const Record& r) { return r.event == "observe.sink_failed"; });
    EXPECT_EQ(failed->fields.at("sink"), Value::of_text("text_file"));
    // 28 is `ENOSPC` on Linux and macOS, the error `RecordingSink` fails with.
    EXPECT_TRUE(failed->fields.at("cause").as_text().starts_with("io/StorageFull#28")) << failed->msg;
}

// A sink whose flush fails: it is removed like one whose write fails.
class FlushFailingSink final : public Sink {
public:
    std::atomic<int> writes{0};
    std::string_view name() const override { return "terminal"; }
    Result<void, platform::Error> write(const Record&) override {
        ++writes;
        return {};
    }
    Result<void, platform::Error> flush() override { return fail(platform::os_error(EPIPE, "flush")); }
};

TEST_F(WriterFixture, SinkWhoseFlushFailsIsRemoved) {
    auto broken = std::make_shared<FlushFailingSink>();
    start({broken, sink});
    enqueue_record(*writer, record_of(Level::warn, 300, 1));
    ASSERT_TRUE(flush_writer(*writer, k_generous));
    ASSERT_TRUE(flush_writer(*writer, k_generous));
    enqueue_record(*writer, record_of(Level::info, 300, 2));
    ASSERT_TRUE(flush_writer(*writer, k_generous));
    EXPECT_EQ(broken->writes.load(), 1);
    const auto records = sink->records();
    ASSERT_EQ(count_event(records, "observe.sink_failed"), 1u);
    EXPECT_EQ(count_event(records, "t.test"), 2u);
}

TEST_F(WriterFixture, FlushIsAcknowledgedUnderSteadyLoad) {
    // The queues never run empty here; the flush still completes once everything accepted before it
    // has been written and flushed.
    start();
    std::atomic<bool> running{true};
    std::atomic<std::uint64_t> produced{0};
    std::thread producer([&] {
        for (std::uint64_t i = 1; running.load(); ++i) {
            while (writer_queue_load(*writer).normal_entries > 500 && running.load()) std::this_thread::yield();
            enqueue_record(*writer, record_of(Level::info, 300, i));
            // Stored after the enqueue returns, so `before` covers just records handed over ahead
            // of the flush. Later ones may be written too, hence the `GE` check.
            produced.store(i);
        }
    });
    while (produced.load() < 2000) std::this_thread::yield();
    const std::uint64_t before = produced.load();
    const std::size_t flushes_before = sink->flushes();
    const bool acknowledged = flush_writer(*writer, k_generous);
    const auto written = sink->records();
    running.store(false);
    // Joined before the first assertion, since returning with a joinable thread would terminate
    // the process.
    producer.join();

    ASSERT_TRUE(acknowledged);
    EXPECT_GT(sink->flushes(), flushes_before);
    std::uint64_t highest = 0;
    for (const Record& r : written) highest = std::max(highest, r.mono_ms);
    EXPECT_GE(highest, before);
    EXPECT_EQ(count_event(written, "observe.dropped"), 0u);
}

TEST_F(WriterFixture, FlushTimesOutWhileTheWriterIsStuck) {
    start();
    hold_writer();
    enqueue_record(*writer, record_of(Level::info, 300, 1));
    EXPECT_FALSE(flush_writer(*writer, std::chrono::milliseconds(50)));
}

// A sink that asks for a flush from inside the writer: the writer cannot wait for itself.
class SelfFlushingSink final : public Sink {
public:
    std::shared_ptr<LogWriter> writer;
    // -1 means no write has asked yet, so the final check for 0 also proves that the sink was
    // called.
    std::atomic<int> answers{-1};
    std::string_view name() const override { return "self"; }
    Result<void, platform::Error> write(const Record&) override {
        if (auto w = writer) answers.store(flush_writer(*w, std::chrono::seconds(5)) ? 1 : 0);
        return {};
    }
    Result<void, platform::Error> flush() override { return {}; }
};

TEST_F(WriterFixture, FlushFromTheWriterThreadAnswersFalseAtOnce) {
    auto self = std::make_shared<SelfFlushingSink>();
    start({self, sink});
    self->writer = writer;
    enqueue_record(*writer, record_of(Level::info, 300, 1));
    ASSERT_TRUE(flush_writer(*writer, k_generous));
    // Sink and writer refer to each other, so dropping this pointer lets both be freed.
    self->writer.reset();
    EXPECT_EQ(self->answers.load(), 0);
}

}  // namespace
}  // namespace tamsel::observe
