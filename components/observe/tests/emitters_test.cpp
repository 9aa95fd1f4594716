// Typed emitters and dispatch end to end: gates, field kinds, redaction, the pending stack and the
// relay override, through the real collector into a capture.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "tamsel/observe/assembly.hpp"
#include "tamsel/observe/catalogue.hpp"
#include "tamsel/observe/collector.hpp"
#include "tamsel/observe/dispatch.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/observe/pending.hpp"
#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/testing/fake_clock.hpp"

namespace tamsel::observe {
namespace {

// Reads through at(), so a field the record does not carry throws and fails the test, instead of
// passing as an empty text.
std::string text_of(const Record& record, const std::string& field) { return record.fields.at(field).as_text(); }

// The capture is set up before the emitter runs, since the record is taken during the call. The
// three integers 1, 4, 0 become both separate fields and the "1.4.0" of the message.
TEST(Emitters, RecordCarriesEntryFieldsAndMessage) {
    CaptureSink events;
    emit_update_downloaded(1, 4, 0);
    const auto record = events.last("update.downloaded");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->msg, "update 1.4.0 downloaded");
    EXPECT_EQ(record->level, Level::info);
    EXPECT_EQ(record->source, Area::app);
    EXPECT_EQ(record->fields.at("major"), Value::of_int(1));
    EXPECT_EQ(record->fields.at("patch"), Value::of_int(0));
    // Nothing was cut, and the event was raised in this process with no relay override in place,
    // so trunc is empty and origin stays unset.
    EXPECT_TRUE(record->trunc.empty());
    EXPECT_FALSE(record->dev);
    EXPECT_FALSE(record->origin);
    // 10 characters of date, the T, 12 of time with milliseconds and 6 of offset make 29, as in
    // 2026-12-31T23:59:59.999+05:30.
    EXPECT_EQ(record->ts.size(), 29u);
}

// Fields whose stored text is worked out from the argument. Exit codes become 0x and eight
// lower-case hex digits, padded with zeros, and an image summary becomes format/bytes/verdict.
TEST(Emitters, ComputedKinds) {
    CaptureSink events;
    // 3221225477 is 0xc0000005, a value above the signed 32-bit range, so it must stay unsigned
    // all the way to the text.
    emit_helper_exit(2, 3221225477u, 17, Cause{.domain = "helper", .kind = "exited"});
    emit_update_helper_msiexec(1603);
    emit_update_helper_result(1, 2, 3, "installed", false, 0);
    // The cast wraps -1 to 4294967295, which must print as 0xffffffff and not as a negative
    // number. The cause has no kind here, only a domain.
    emit_helper_exit(3, static_cast<std::uint32_t>(-1), 0, Cause{.domain = "helper"});
    emit_inference_image(ImageSummary{.format = "png", .verdict = "allow", .bytes = 2048}, "secret.example.com",
                         "https://secret.example.com/a.png");
    // Nothing decoded and no bytes: the zero is still written, as 0B, so the text keeps its three
    // parts.
    emit_inference_image(ImageSummary{.format = "undecoded", .verdict = "block", .bytes = 0}, "", "");
    const auto records = events.records();
    // Stops the test on a wrong count, because the lines below index up to records[5].
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(text_of(records[0], "exit_code"), "0xc0000005");
    EXPECT_EQ(records[0].msg, "helper#2 exited code=0xc0000005 after 17 s (helper/exited)");
    EXPECT_EQ(text_of(records[1], "exit_code"), "0x00000643");
    EXPECT_EQ(text_of(records[2], "exit_code"), "0x00000000");
    // The flag is kept as a boolean value, not as the text "false"; values of different kinds
    // never compare equal.
    EXPECT_EQ(records[2].fields.at("msiexec_ran"), Value::of_bool(false));
    EXPECT_EQ(text_of(records[3], "exit_code"), "0xffffffff");
    EXPECT_EQ(text_of(records[4], "image"), "png/2048B/allow");
    EXPECT_EQ(records[4].msg, "image png/2048B/allow from <redacted> at <redacted>");
    EXPECT_EQ(text_of(records[5], "image"), "undecoded/0B/block");
}

TEST(Emitters, RedactedKindsNeverReadTheArgument) {
    CaptureSink events;
    // Far longer than the 5000 bytes that get cut in TextPushesAreCutAndScrubbed. Had the hash
    // been pushed as text, trunc would name it, so the empty trunc below shows that the argument's
    // length played no part.
    const std::string huge(10000, 'h');
    emit_ext_classify("allowed", "allow", "clean", "jpeg", 10, 5, "r-2", "host.example", "https://u.example/x", huge);
    emit_db_verdict_failed("read", "data:text/plain,abc", Cause{.domain = "database"});
    // The filter text may hold anything a user typed, so the message shows the placeholder in
    // place of the whole text, including the harmless first part.
    emit_observe_filter_invalid("app=verbose,secret=/home/alice");
    const auto classify = events.last("ext.classify");
    ASSERT_TRUE(classify);
    for (const char* field : {"host", "url", "hash"}) EXPECT_EQ(text_of(*classify, field), "<redacted>");
    EXPECT_TRUE(classify->trunc.empty());
    EXPECT_EQ(text_of(*events.last("db.verdict_failed"), "host"), "<redacted>");
    EXPECT_EQ(events.last("observe.filter_invalid")->msg, "invalid log filter <redacted>, using the default");
}

TEST(Emitters, TextPushesAreCutAndScrubbed) {
    CaptureSink events;
    // Of 5000 bytes 904 are cut, which leaves 4096 of the original, and the marker states the
    // number lost. Only the name of the field goes into trunc.
    emit_update_failed(std::string(5000, '.'));
    emit_dep_log("cannot read /home/alice/.netrc from 10.0.0.1");
    // A path travels in two forms. The message takes the display form, {outside}, and the full
    // path with the user's name must not reach it.
    emit_db_open_failed(PathValue{.display = "{outside}", .full = "/home/alice/db.sqlite3"},
                        Cause{.domain = "database", .kind = "OPEN_FAILED", .message = "unable to open"});
    const auto failed = events.last("update.failed");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->trunc, std::vector<std::string>{"stage"});
    EXPECT_TRUE(text_of(*failed, "stage").ends_with("...[+904 bytes]"));
    // Only the sensitive parts are replaced: the user's folder name becomes {user} and the address
    // <ip>, while the rest of the path stays readable.
    EXPECT_EQ(text_of(*events.last("dep.log"), "message"), "cannot read /home/{user}/.netrc from <ip>");
    // A library message raised directly, not through the bridge, still loses its secrets.
    emit_dep_log("retrying with Authorization: Bearer abc.def.ghi and code 482913");
    // last() now returns the second dep.log record. The checks ask only that the token and the
    // code are gone, whatever text stands in their place.
    const std::string dep = text_of(*events.last("dep.log"), "message");
    EXPECT_EQ(dep.find("abc.def.ghi"), std::string::npos) << dep;
    EXPECT_EQ(dep.find("482913"), std::string::npos) << dep;
    const auto open = events.last("db.open_failed");
    ASSERT_TRUE(open);
    EXPECT_EQ(open->msg, "database could not be opened at {outside}: \"database/OPEN_FAILED: unable to open\"");
    EXPECT_EQ(open->msg.find("alice"), std::string::npos);
}

// Each capture has a block of its own, so it is destroyed before the next one with another level
// is created.
TEST(Emitters, LevelGateAndNoSubscriber) {
    {
        // At warn app.config is held back, while update.failed and protection.lost pass. The next
        // block holds update.failed back at error, which pins its level to exactly warn.
        CaptureSink events(LevelFilter::warn);
        emit_app_config(PathValue{"{config}", "/home/u/.config"}, PathValue{"{exe}", "/opt/t"});
        emit_update_failed("download");
        emit_protection_lost("on_hold", "setup_not_finished", "MODEL_NOT_INSTALLED", "automatic",
                             Cause{.domain = "protection", .kind = "MODEL_NOT_INSTALLED"});
        EXPECT_EQ(events.count("app.config"), 0u);
        EXPECT_EQ(events.count("update.failed"), 1u);
        EXPECT_EQ(events.count("protection.lost"), 1u);
    }
    {
        CaptureSink events(LevelFilter::error);
        emit_update_failed("download");
        emit_app_panic("components/x.cpp:1", "boom", Cause{.domain = "io"});
        EXPECT_EQ(events.count("update.failed"), 0u);
        EXPECT_EQ(events.count("app.panic"), 1u);
    }
    // With no subscriber the maximum level reads off, and even an error event must return quietly
    // and leave nothing on the pending stack.
    set_subscriber(nullptr);
    EXPECT_EQ(current_max_level(), LevelFilter::off);
    emit_app_panic("components/x.cpp:1", "boom", Cause{.domain = "io"});
    EXPECT_EQ(pending_length(), 0u);
}

// A consumer that raises another event while it takes a record, as the writer does when it
// reports a failing sink.
class NestingConsumer final : public RecordConsumer {
public:
    // The order matters: the depth is noted first, then the nested event is raised and consumed
    // completely, and only then is the outer record kept. That is why the inner record comes first
    // in seen. The test on the event name ends the recursion, since the nested record is
    // observe.sink_failed.
    void consume(Record&& record) override {
        lengths.push_back(pending_length());
        if (record.event == "update.failed") emit_observe_sink_failed("text", Cause{.domain = "io"});
        seen.push_back(std::move(record));
    }
    std::vector<Record> seen;
    std::vector<std::size_t> lengths;
};

// The consumer runs while its event is still on the stack but no longer being read, so a nested
// event gets through. Compare EventRaisedWhileTheStackIsReadIsDropped, where the same nesting
// during a read loses the event.
TEST(Dispatch, PendingStackReturnsToItsLength) {
    auto consumer = std::make_shared<NestingConsumer>();
    const auto previous = current_subscriber();
    install_collector(CollectorConfig{.run = "r", .pid = 1, .consumer = consumer});
    emit_update_failed("swap");
    // The earlier subscriber goes back before the first ASSERT, because a failing ASSERT leaves
    // the test at once and would otherwise keep this consumer installed for later tests.
    set_subscriber(previous);
    ASSERT_EQ(consumer->seen.size(), 2u);
    EXPECT_EQ(consumer->seen[0].event, "observe.sink_failed");  // raised after the borrow ended
    EXPECT_EQ(consumer->seen[1].event, "update.failed");
    // The outer event is alone on the stack when consumed, depth 1; the nested one lies on top of
    // it, depth 2.
    EXPECT_EQ(consumer->lengths, (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(pending_length(), 0u);
}

TEST(Dispatch, RelayOverrideReplacesOriginAndPid) {
    CaptureSink events;
    // The swap returns the override that was in force. Handing that back in the second swap
    // restores the earlier state and returns the one set here, which shows that emitting an event
    // does not use the override up.
    const auto before = swap_relay_override(RelayOverride{.origin = "3", .pid = 777});
    emit_helper_unknown_event("helper.future_thing");
    const auto restored = swap_relay_override(before);
    emit_update_check("none");
    EXPECT_EQ(restored, (RelayOverride{.origin = "3", .pid = 777}));
    const auto relayed = events.last("helper.unknown_event");
    ASSERT_TRUE(relayed);
    EXPECT_EQ(relayed->origin, "3");
    EXPECT_EQ(relayed->pid, 777u);
    const auto own = events.last("update.check");
    ASSERT_TRUE(own);
    EXPECT_FALSE(own->origin);
    EXPECT_NE(own->pid, 777u);
}

// Records what reaches the facility, to see callsites rather than records.
class RecordingSubscriber final : public Subscriber {
public:
    explicit RecordingSubscriber(Interest interest) : m_interest(interest) {}
    // The same answer for every callsite. As enabled() says yes and max_level() is trace, this
    // interest alone decides whether an event is raised, which InterestNeverIsNotRaised relies on.
    Interest register_callsite(const CallsiteMeta&) override { return m_interest; }
    bool enabled(const CallsiteMeta&) override { return true; }
    // Target and code are copied into strings, so the list does not depend on what the arguments
    // point to. The pending stack is read here because the event lies on it only while it is being
    // raised.
    void event(const CallsiteMeta& meta, std::string_view code) override {
        raised.push_back({std::string(meta.target), meta.level, std::string(code)});
        top_fields = pending_read_top([&](const PendingEvent& top) { top_count = top.fields.fields.size(); });
    }
    LevelFilter max_level() const override { return LevelFilter::trace; }

    struct Raised {
        std::string target;
        Level level;
        std::string code;
        bool operator==(const Raised&) const = default;
    };
    std::vector<Raised> raised;
    // Both hold the outcome of the latest event only; each new one overwrites them.
    bool top_fields = false;
    std::size_t top_count = 0;

private:
    Interest m_interest;
};

// Two ways to raise are compared. Going by the entry uses the target "helper" and the code
// "reemit", with the level taken from the entry, here debug. The typed emitter uses its area as
// the target and the event's id as the code.
TEST(Dispatch, ByEntryRaisesAtTheLevelCallsiteWithTargetHelper) {
    auto recording = std::make_shared<RecordingSubscriber>(Interest::always);
    const auto previous = current_subscriber();
    set_subscriber(recording);
    const CatalogEntry* heartbeat = find_entry("ext.heartbeat");
    PendingEvent event;
    event.entry = heartbeat;
    event.fields.fields.push_back(Field{"req", Value::of_text("r-2")});
    dispatch_by_entry(std::move(event), *heartbeat);
    emit_app_start("1.0.0", "installed");
    set_subscriber(previous);
    ASSERT_EQ(recording->raised.size(), 2u);
    EXPECT_EQ(recording->raised[0], (RecordingSubscriber::Raised{"helper", Level::debug, "reemit"}));
    EXPECT_EQ(recording->raised[1], (RecordingSubscriber::Raised{"app", Level::info, "app.start"}));
    // Set by the last event, app.start: its fields were on the stack while the subscriber was
    // called.
    EXPECT_TRUE(recording->top_fields);
    EXPECT_EQ(pending_length(), 0u);
}

// Covers a typed emitter and the separate entry point for HTTP bodies. Neither may call the
// subscriber, nor leave its event on the stack.
TEST(Dispatch, InterestNeverIsNotRaised) {
    auto recording = std::make_shared<RecordingSubscriber>(Interest::never);
    const auto previous = current_subscriber();
    set_subscriber(recording);
    emit_app_start("1.0.0", "installed");
    dispatch_http_body(PendingEvent{.entry = find_entry("http.body")});
    set_subscriber(previous);
    EXPECT_TRUE(recording->raised.empty());
    EXPECT_EQ(pending_length(), 0u);
}

}  // namespace
}  // namespace tamsel::observe

namespace tamsel::observe {
namespace {

// The stack cannot take a new event while its top is being read. An event raised from inside the
// reader is therefore dropped without an error, and the read itself still succeeds.
TEST(Dispatch, EventRaisedWhileTheStackIsReadIsDropped) {
    CaptureSink events;
    PendingEvent outer;
    outer.entry = find_entry("update.check");
    // Pushed by hand, without a dispatch that would cut the stack back, hence the explicit
    // truncate below.
    ASSERT_TRUE(pending_push(outer));
    const bool read = pending_read_top([&](const PendingEvent&) { emit_update_failed("nested"); });
    // Must come before the checks on the capture and the length, as it removes the outer event
    // that no dispatch owns.
    pending_truncate(0);
    EXPECT_TRUE(read);
    EXPECT_EQ(events.count("update.failed"), 0u);
    EXPECT_EQ(pending_length(), 0u);
}

// Eight threads interleave two kinds of event, one with a field and one without. No record may be
// lost, doubled or given another thread's value.
TEST(Dispatch, ConcurrentEmittersEachGetTheirRecords) {
    CaptureSink events;
    constexpr int k_threads = 8;
    constexpr int k_per_thread = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < k_threads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < k_per_thread; ++i) {
                // Gives each call a number of its own: thread 0 sends 0 to 199, thread 1 sends 200
                // to 399, and thread 7 ends at 1599.
                emit_daemon_epoch_advanced(static_cast<std::uint64_t>(t * k_per_thread + i));
                emit_models_download_retry();
            }
        });
    }
    // All emitting must be over before the records are counted.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(events.count("daemon.epoch_advanced"), std::size_t{k_threads * k_per_thread});
    EXPECT_EQ(events.count("models.download_retry"), std::size_t{k_threads * k_per_thread});
    // The count of 1600 alone would miss one value arriving twice while another is lost. Marking
    // each counter that was seen finds that. It is filled after the join, since neighbouring
    // elements of vector<bool> share storage and must not be written from several threads.
    std::vector<bool> seen(k_threads * k_per_thread, false);
    for (const Record& record : events.records()) {
        if (record.event == "daemon.epoch_advanced") seen[record.fields.at("counter").as_int()] = true;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), k_threads * k_per_thread);
}

}  // namespace
}  // namespace tamsel::observe

namespace tamsel::observe {
namespace {

class KeepingConsumer final : public RecordConsumer {
public:
    void consume(Record&& record) override { records.push_back(std::move(record)); }
    std::vector<Record> records;
};

// With clock, run, pid and ids all supplied through the configuration, the record can be compared
// with exact values.
TEST(Collector, RecordTakesClockRunPidAndScopeIds) {
    using namespace std::chrono_literals;
    auto consumer = std::make_shared<KeepingConsumer>();
    const auto previous = current_subscriber();
    // 2026-12-31T23:59:59.999+05:30, 42 ms after the clock's start.
    auto clock = std::make_shared<platform::testing::FakeClock>(1'798'741'799'999ms - 42ms, 330min);
    // The clock was created 42 ms early and is moved on here, so mono_ms reads 42 while the wall
    // time reaches the last millisecond of the year. One more millisecond gives 43.
    clock->advance(42ms);
    install_collector(CollectorConfig{.run = "20261231-235959-abcd",
                                      .pid = 4321,
                                      .clock = clock,
                                      .consumer = consumer,
                                      .current_ids = [] { return Ids{.session = "p-7f3a", .req = "r-9"}; }});
    emit_pair_first_heartbeat(true);
    clock->advance(1ms);
    emit_pair_first_heartbeat(false);
    set_subscriber(previous);
    ASSERT_EQ(consumer->records.size(), 2u);
    const Record& first = consumer->records[0];
    EXPECT_EQ(first.ts, "2026-12-31T23:59:59.999+05:30");
    EXPECT_EQ(first.mono_ms, 42u);
    EXPECT_EQ(consumer->records[1].mono_ms, 43u);
    EXPECT_EQ(first.run, "20261231-235959-abcd");
    EXPECT_EQ(first.pid, 4321u);
    EXPECT_EQ(first.ids, (Ids{.session = "p-7f3a", .req = "r-9"}));
    // The area is daemon although the emitter's name starts with pair, so it cannot be derived
    // from the event's name.
    EXPECT_EQ(first.source, Area::daemon);
    EXPECT_EQ(first.msg, "first heartbeat of the session enforcing=true");
}

// The real clock allows only bounds. The monotonic reading may repeat within one millisecond,
// hence greater or equal, and a length of 29 means that the offset is written in digits in every
// time zone.
TEST(Collector, SystemClockReadsPlausibleTimes) {
    const auto clock = platform::system_clock();
    const std::int64_t before = clock->monotonic_ms();
    const LocalDateTime now = clock->local_now();
    EXPECT_GE(clock->monotonic_ms(), before);
    EXPECT_GE(now.year, 2020);
    EXPECT_LE(now.millisecond, 999);
    EXPECT_EQ(format_timestamp(now).size(), 29u);
}

}  // namespace
}  // namespace tamsel::observe

namespace tamsel::observe {
namespace {

class ThrowingConsumer final : public RecordConsumer {
public:
    void consume(Record&&) override { throw std::runtime_error("consumer failed"); }
};

// The exception passes through the collector and the emitter to the caller, so the stack has to be
// cut back during unwinding and not by a statement after the call.
TEST(Dispatch, FailureInTheCollectorStillCutsTheStackBack) {
    const auto previous = current_subscriber();
    install_collector(CollectorConfig{.run = "r", .consumer = std::make_shared<ThrowingConsumer>()});
    EXPECT_THROW(emit_update_check("none"), std::runtime_error);
    set_subscriber(previous);
    EXPECT_EQ(pending_length(), 0u);
}

}  // namespace
}  // namespace tamsel::observe
