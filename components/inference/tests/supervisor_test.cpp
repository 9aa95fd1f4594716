/*
 * Drives the helper supervisor through its states with a hand-moved clock and a queue of tasks the
 * test runs itself, so each step falls on an exact millisecond. A tick notices a raised failure
 * generation, drops the sessions and starts a back-off; a tick at the due time queues a relaunch,
 * and running that task settles the outcome. Success leads back to idle, repeated failure to the
 * crash loop. Advancing the clock alone changes no state: a tick must follow.
 */
#include "tamsel/inference/supervisor.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "tamsel/core/testing/words.hpp"
#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/testing/fake_clock.hpp"

namespace tamsel::inference {
namespace {

using namespace std::chrono_literals;

// A failure shows as a rise of this counter, so there is no flag to clear; a test fails the host
// by adding one.
struct FakeHelper final : HelperFailureSource {
    std::atomic<std::uint64_t> generation{0};
    std::uint64_t failure_generation() const override { return generation.load(); }
};

// Relaunches answer as told, one answer per call; a relaunch may also make the host fail again.
struct RecordingActions final : HelperActions {
    std::deque<bool> answers;
    FakeHelper* fail_during_relaunch = nullptr;
    int drops = 0;
    int relaunches = 0;
    void drop_sessions() override { ++drops; }
    bool relaunch() override {
        ++relaunches;
        if (fail_during_relaunch != nullptr) ++fail_during_relaunch->generation;
        // With no answers left a relaunch succeeds, so a test lists answers only up to the last
        // failure it wants.
        if (answers.empty()) return true;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// Keeps the relaunch tasks until the test runs them.
struct ManualSpawner final : TaskSpawner {
    std::deque<std::function<void()>> tasks;
    void spawn(std::function<void()> task) override { tasks.push_back(std::move(task)); }
    bool run_one() {
        if (tasks.empty()) return false;
        // The task leaves the queue before it runs, so tasks holds only waiting work. The false
        // for an empty queue lets ASSERT_TRUE(run_one()) also prove that a relaunch was queued.
        auto task = std::move(tasks.front());
        tasks.pop_front();
        task();
        return true;
    }
};

struct Fixture {
    std::shared_ptr<FakeHelper> helper = std::make_shared<FakeHelper>();
    std::shared_ptr<RecordingActions> actions = std::make_shared<RecordingActions>();
    std::shared_ptr<platform::testing::FakeClock> clock = std::make_shared<platform::testing::FakeClock>();
    ManualSpawner spawner;
    std::shared_ptr<HelperSupervisor> supervisor =
        HelperSupervisor::create(helper, daemon_restart_policy(300));
    observe::CaptureSink events;

    void tick() { supervisor->tick(actions, spawner, clock); }
    void fail_host() { ++helper->generation; }
    void advance(std::chrono::milliseconds by) { clock->advance(by); }
    SupervisorState state() const { return supervisor->state(); }
};

// Failure n waits base times 2^(n-1), held at the maximum: failure 5 gives 16 s, failure 6 would
// give 32 and gets 30. Failure 0 is treated as the first. In the huge policy 2^40 times 2^32 is
// 2^72, past 64 bits, and wrapping would turn the longest wait into none.
TEST(Backoff, DoublesUpToItsLimitAndSaturates) {
    const RestartPolicy policy = daemon_restart_policy(300);
    struct Row {
        std::uint32_t failure;
        std::uint64_t seconds;
    };
    constexpr Row rows[] = {{1, 1}, {2, 2}, {3, 4}, {4, 8}, {5, 16}, {6, 30}, {40, 30}, {0, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.failure);
        EXPECT_EQ(backoff_seconds(policy, row.failure), row.seconds);
    }
    const RestartPolicy huge{.backoff_base_s = 1ULL << 40,
                             .backoff_max_s = ~0ULL,
                             .window_s = 60,
                             .quiet_s = 0,
                             .max_attempts = 5};
    EXPECT_EQ(backoff_seconds(huge, 33), ~0ULL) << "base times 2^32 saturates";
}

// The at_ms of a back-off is a point on the clock, not a length: the failure comes at 0 ms, so the
// relaunch is due at 1000.
TEST(HelperSupervisor, FirstFailureBacksOffOneSecondThenRelaunches) {
    Fixture f;
    f.tick();
    EXPECT_EQ(f.state().kind, SupervisorStateKind::Idle);
    f.fail_host();
    EXPECT_TRUE(f.supervisor->failure_pending());
    EXPECT_TRUE(f.supervisor->helper_down());
    f.tick();
    EXPECT_EQ(f.state(), (SupervisorState{SupervisorStateKind::BackingOff, 1'000}));
    EXPECT_EQ(f.actions->drops, 1);
    EXPECT_EQ(f.events.count("helper.sessions_dropped"), 1u);
    const auto relaunch = f.events.last("helper.relaunch");
    ASSERT_TRUE(relaunch);
    EXPECT_EQ(relaunch->msg, "relaunching helper attempt=1 after 1000 ms");
    f.tick();
    EXPECT_TRUE(f.spawner.tasks.empty()) << "not before its time";
    f.advance(1s);
    f.tick();
    EXPECT_EQ(f.state().kind, SupervisorStateKind::Relaunching);
    ASSERT_TRUE(f.spawner.run_one());
    EXPECT_EQ(f.state().kind, SupervisorStateKind::Idle);
    EXPECT_EQ(f.events.last("helper.relaunch_result")->msg, "relaunch ok");
    EXPECT_FALSE(f.supervisor->helper_down());
}

// The host's failure and five failed relaunches make six failures, and the sixth leads to the
// crash loop instead of another wait. The waits add up to 31 s, so last ends at 31000 ms, the
// moment the loop began.
TEST(HelperSupervisor, FailingRelaunchesBackOffOneToSixteenThenTheCrashLoop) {
    Fixture f;
    f.actions->answers = {false, false, false, false, false};
    f.fail_host();
    f.tick();
    std::vector<std::uint64_t> delays;
    std::uint64_t last = 0;
    for (int relaunch = 0; relaunch < 5; ++relaunch) {
        const SupervisorState backing = f.state();
        ASSERT_EQ(backing.kind, SupervisorStateKind::BackingOff);
        delays.push_back((backing.at_ms - last) / 1000);
        f.advance(std::chrono::milliseconds(backing.at_ms - last));
        last = backing.at_ms;
        f.tick();
        // The task itself records the failure and sets the next back-off, so the state can be read
        // again without a tick.
        ASSERT_TRUE(f.spawner.run_one());
    }
    EXPECT_EQ(delays, (std::vector<std::uint64_t>{1, 2, 4, 8, 16}));
    EXPECT_EQ(f.state(), (SupervisorState{SupervisorStateKind::CrashLoop, last}));
    EXPECT_TRUE(f.supervisor->in_crash_loop());
    EXPECT_EQ(f.events.count("helper.relaunch"), 1u) << "only the first back-off is announced";
    EXPECT_EQ(f.events.count("helper.relaunch_result"), 5u);
    EXPECT_EQ(f.events.last("helper.gave_up")->msg,
              "helper kept ending after 6 attempts (helper/crash_loop)");

    // The quiet period: ticks do nothing until it has passed, then one fresh series begins.
    EXPECT_EQ(f.supervisor->quiet_remaining(last + 100'000), 200u);
    f.advance(299s);
    f.tick();
    EXPECT_TRUE(f.spawner.tasks.empty());
    f.advance(1s);
    f.tick();
    // The quiet retry goes straight to relaunching in the same tick, without a back-off, and the
    // failure count starts again at zero.
    EXPECT_EQ(f.state().kind, SupervisorStateKind::Relaunching);
    EXPECT_EQ(f.supervisor->failures(), 0u);
    EXPECT_EQ(f.events.last("helper.quiet_retry")->msg,
              "quiet interval over; one fresh attempt window after 300 s");
    EXPECT_EQ(f.supervisor->quiet_remaining(last + 305'000), std::nullopt) << "no longer in the crash loop";
    ASSERT_TRUE(f.spawner.run_one());
    EXPECT_EQ(f.state().kind, SupervisorStateKind::Idle);
}

// With max_attempts 0 the first failure enters the crash loop at 0 ms. At 15 s the 10 s quiet
// period is 5 s past, where a plain unsigned subtraction would wrap to a huge number.
TEST(HelperSupervisor, QuietRemainingIsNeverNegative) {
    Fixture f;
    f.supervisor = HelperSupervisor::create(
        f.helper,
        RestartPolicy{
            .backoff_base_s = 1, .backoff_max_s = 30, .window_s = 60, .quiet_s = 10, .max_attempts = 0});
    f.fail_host();
    f.tick();
    ASSERT_TRUE(f.supervisor->in_crash_loop());
    EXPECT_EQ(f.supervisor->quiet_remaining(0), 10u);
    EXPECT_EQ(f.supervisor->quiet_remaining(15'000), 0u);
}

// Failures fall at 0.999, 1.999, 3.999, 7.999, 15.999 and 31.999 s; each wait is probed 1 ms
// before its end and again at its end.
TEST(HelperSupervisor, NoRelaunchComesSoonerThanItsDelayWhenTheClockStandsJustBeforeASecond) {
    // Each wait starts 1 ms before a second ticks over: a clock counting whole seconds would end it
    // at that tick, 999 ms early.
    Fixture f;
    f.actions->answers = {false, false, false, false, false};
    f.advance(999ms);
    f.fail_host();
    f.tick();
    EXPECT_EQ(f.events.last("helper.relaunch")->msg, "relaunching helper attempt=1 after 1000 ms");
    for (const auto delay : {1s, 2s, 4s, 8s, 16s}) {
        SCOPED_TRACE(delay.count());
        f.advance(delay - 1ms);
        f.tick();
        ASSERT_TRUE(f.spawner.tasks.empty()) << "relaunched 1 ms before its delay";
        f.advance(1ms);
        f.tick();
        // Fails at x.999 s: the next wait starts just before a second again.
        ASSERT_TRUE(f.spawner.run_one());
    }
    ASSERT_TRUE(f.supervisor->in_crash_loop());
    f.advance(300s - 1ms);
    EXPECT_EQ(f.supervisor->quiet_remaining(supervisor_now_ms(*f.clock)), 1u) << "1 ms left shows as 1 s";
    f.tick();
    EXPECT_TRUE(f.spawner.tasks.empty()) << "the quiet period ended 1 ms early";
    f.advance(1ms);
    f.tick();
    EXPECT_EQ(f.state().kind, SupervisorStateKind::Relaunching);
}

// The window runs from the success, which comes at 1 s in both rows, not from the failure. A
// failure 59 s later is 60 s after the first and still counts as the second, due at 1 + 59 + 2 =
// 62 s; 60 s later it counts as the first, due at 1 + 60 + 1 = 62 s. The due times agree, so only
// failures() tells the rows apart.
TEST(HelperSupervisor, TheWindowForgetsFailuresSixtySecondsAfterASuccess) {
    struct Row {
        const char* name;
        std::chrono::seconds after_success;
        std::uint32_t failure;
        std::uint64_t backoff;
    };
    const Row rows[] = {{"59 s later", 59s, 2, 2}, {"60 s later", 60s, 1, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        f.fail_host();
        f.tick();
        f.advance(1s);
        f.tick();
        ASSERT_TRUE(f.spawner.run_one());
        ASSERT_EQ(f.state().kind, SupervisorStateKind::Idle);
        f.advance(row.after_success);
        f.fail_host();
        f.tick();
        EXPECT_EQ(f.supervisor->failures(), row.failure);
        EXPECT_EQ(f.state().at_ms,
                  1'000 * (1 + static_cast<std::uint64_t>(row.after_success.count()) + row.backoff));
    }
}

// The relaunch answers true, but the raised generation outweighs it. This is the second failure,
// so the wait is 2 s, counted from 1000 ms.
TEST(HelperSupervisor, ARelaunchThatSucceedsWhileTheHostFailedAgainCountsAsFailed) {
    Fixture f;
    f.fail_host();
    f.tick();
    f.advance(1s);
    f.tick();
    f.actions->fail_during_relaunch = f.helper.get();
    const int drops = f.actions->drops;
    ASSERT_TRUE(f.spawner.run_one());
    EXPECT_EQ(f.actions->drops, drops + 1);
    EXPECT_EQ(f.state(), (SupervisorState{SupervisorStateKind::BackingOff, 1'000 + 2'000}));
    EXPECT_EQ(f.events.last("helper.relaunch_result")->msg, "relaunch failed");
    EXPECT_FALSE(f.supervisor->failure_pending()) << "the failure during the relaunch is counted once";
}

// The old relaunch must not touch the state after the reset: a false that still counted would show
// as a back-off and one failure. The sessions are dropped all the same when the task ends.
TEST(HelperSupervisor, AResetDuringARelaunchDiscardsItsResult) {
    Fixture f;
    f.fail_host();
    f.tick();
    f.advance(1s);
    f.tick();
    f.actions->answers = {false};
    f.supervisor->reset();
    const int drops = f.actions->drops;
    ASSERT_TRUE(f.spawner.run_one());
    EXPECT_EQ(f.actions->drops, drops + 1);
    EXPECT_EQ(f.state().kind, SupervisorStateKind::Idle);
    EXPECT_EQ(f.supervisor->failures(), 0u);
    EXPECT_EQ(f.events.count("helper.relaunch_result"), 0u);
}

// A tick during a relaunch neither takes up the new failure nor queues a second task; the failure
// stays pending.
TEST(HelperSupervisor, AFailureWhileRelaunchingIsLeftToTheRelaunch) {
    Fixture f;
    f.fail_host();
    f.tick();
    f.advance(1s);
    f.tick();
    f.fail_host();
    f.tick();
    EXPECT_EQ(f.state().kind, SupervisorStateKind::Relaunching);
    EXPECT_TRUE(f.supervisor->failure_pending());
    EXPECT_EQ(f.spawner.tasks.size(), 1u) << "one relaunch in flight at most";
}

TEST(SupervisorWords, StatesRoundTrip) {
    core::testing::expect_words_in_order<SupervisorStateKind>(
        {"idle", "backing_off", "relaunching", "crash_loop"});
}

}  // namespace
}  // namespace tamsel::inference
