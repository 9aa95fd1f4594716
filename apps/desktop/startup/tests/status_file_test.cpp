/*
 * Checks when a status snapshot is written, and how the thread that repeats the writes starts and
 * stops. A fake control supplies the status, a fake clock the age of the last write, and the write
 * function puts each text into a shared list instead of a file. The first two tests call write
 * directly; the last two let a real thread call it.
 */
#include "tamsel/desktop/startup/status_file.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tamsel/control/fake.hpp"
#include "tamsel/observe/state_json.hpp"
#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/testing/fake_clock.hpp"

namespace tamsel::desktop::startup {
namespace {

using std::chrono::seconds;

// The texts written, read by the test while the thread writes.
struct Written {
    // Guards both the texts and the failing flag; the write function in the fixture takes the same
    // lock.
    mutable std::mutex mutex;
    std::vector<std::string> texts;
    bool failing = false;

    std::size_t size() const {
        std::lock_guard lock(mutex);
        return texts.size();
    }
    std::string at(std::size_t i) const {
        std::lock_guard lock(mutex);
        return texts.at(i);
    }
    std::string back() const {
        std::lock_guard lock(mutex);
        return texts.back();
    }
    // Takes no lock itself: at() locks, and locking this mutex twice on one thread would be
    // undefined.
    std::string front() const { return at(0); }
    void set_failing(bool value) {
        std::lock_guard lock(mutex);
        failing = value;
    }
};

// Members are initialised in the order they stand, so snapshots comes last, built from the three
// above it.
struct Fixture {
    std::shared_ptr<control::FakeControl> control = std::make_shared<control::FakeControl>();
    std::shared_ptr<platform::testing::FakeClock> clock = std::make_shared<platform::testing::FakeClock>();
    std::shared_ptr<Written> written = std::make_shared<Written>();
    std::shared_ptr<StatusSnapshots> snapshots = std::make_shared<StatusSnapshots>(
        control, clock,
        [written = written](const observe::FieldSet& fields) -> Result<void, platform::Error> {
            std::lock_guard lock(written->mutex);
            if (written->failing) return fail(platform::os_error(28, "status file"));
            written->texts.push_back(observe::fields_to_pretty_json(fields));
            return {};
        });
};

TEST(StatusSnapshots, WrittenOnChangeAndAgainAfterThirtySeconds) {
    Fixture f;
    f.snapshots->write();
    ASSERT_EQ(f.written->size(), 1u);
    EXPECT_NE(f.written->front().find("\"protection\""), std::string::npos);
    // 29 s + 999 ms is 29.999 s, one millisecond short of the 30 s at which an unchanged text is
    // due again.
    f.clock->advance(seconds(29) + std::chrono::milliseconds(999));
    f.snapshots->write();
    EXPECT_EQ(f.written->size(), 1u) << "unchanged and 29 whole seconds old";
    f.clock->advance(std::chrono::milliseconds(1));
    f.snapshots->write();
    EXPECT_EQ(f.written->size(), 2u) << "30 seconds old";
    // The clock stands still from here on, so the third write comes from the changed status alone
    // and the fourth from Always alone.
    f.control->set_status(control::ControlStatus::paused(std::nullopt));
    f.snapshots->write();
    ASSERT_EQ(f.written->size(), 3u) << "changed";
    EXPECT_NE(f.written->at(2), f.written->at(1));
    f.snapshots->write(SnapshotWrite::Always);
    EXPECT_EQ(f.written->size(), 4u);
}

TEST(StatusSnapshots, OneStepFailedPerStreakOfFailures) {
    Fixture f;
    observe::CaptureSink events;
    f.written->set_failing(true);
    f.snapshots->write();
    f.snapshots->write();
    EXPECT_EQ(events.count("app.step_failed"), 1u);
    f.written->set_failing(false);
    f.snapshots->write();
    EXPECT_EQ(f.written->size(), 1u) << "a failed write is no write: the same text is due";
    f.written->set_failing(true);
    // A good write has just stored the current text, so without a change nothing would be due and
    // the second streak could not begin.
    f.control->set_status(control::ControlStatus::paused(std::nullopt));
    f.snapshots->write();
    EXPECT_EQ(events.count("app.step_failed"), 2u);
}

TEST(StatusFileThread, WritesAtStartAndALastTimeAtStop) {
    Fixture f;
    observe::CaptureSink events;
    {
        // A park far longer than the test: only start and stop write.
        StatusFileThread thread(f.snapshots, std::chrono::hours(1));
        thread.start();
        // Read without waiting: the first write is done when start returns.
        EXPECT_EQ(f.written->size(), 1u);
        thread.stop();
        EXPECT_EQ(f.written->size(), 2u);
        thread.stop();
    }
    EXPECT_EQ(f.written->size(), 2u) << "stopped once";
    EXPECT_EQ(events.count("app.step_failed"), 0u);
}

TEST(StatusFileThread, RewritesAChangeAtItsNextWakeUp) {
    Fixture f;
    StatusFileThread thread(f.snapshots, std::chrono::milliseconds(1));
    thread.start();
    // The fake clock never moves, so a second text can come only from this change, not from age.
    f.control->set_status(control::ControlStatus::paused(std::nullopt));
    // Waits for the thread without a deadline of its own; ctest's time-out bounds a hang.
    while (true) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (f.written->size() >= 2) break;
    }
    thread.stop();
    EXPECT_NE(f.written->back().find("paused"), std::string::npos);
}

}  // namespace
}  // namespace tamsel::desktop::startup
