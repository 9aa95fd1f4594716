/*
 * Checks how a group starts, counts, stops and joins its threads. Promises and futures fix the
 * moments that matter, so the tests do not depend on timing. A stop first marks the group as
 * stopping, which refuses new threads and ends sleeps, and then waits up to the given time for the
 * running ones.
 */
#include "tamsel/platform/thread_group.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include "tamsel/platform/thread.hpp"

namespace tamsel::platform {
namespace {

using namespace std::chrono_literals;

TEST(ThreadGroup, StopWaitsForTheRunningThreadsAndTheirCaptures) {
    ThreadGroup group;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto held = std::make_shared<int>(7);
    // The closure becomes the sole owner of the value, so this weak pointer expires exactly when
    // the thread's body is destroyed.
    const std::weak_ptr<int> watch = held;
    std::promise<std::string> name;
    ASSERT_TRUE(group.start("model-download", [held = std::move(held), released, &name] {
        name.set_value(current_thread_name());
        released.wait();
    }));
    // Waiting for the name proves that the body is running, and it then blocks on the release, so
    // the count of 1 below is certain.
    EXPECT_EQ(name.get_future().get(), "model-download");
    EXPECT_EQ(group.running(), 1u);
    EXPECT_FALSE(group.stop(0ms)) << "the thread is still at work";
    EXPECT_TRUE(group.stopping());
    // Must come before the unlimited stop, which would otherwise wait forever for the blocked
    // body.
    release.set_value();
    EXPECT_TRUE(group.stop(std::chrono::milliseconds::max()));
    EXPECT_EQ(group.running(), 0u);
    EXPECT_TRUE(watch.expired()) << "what the body held is gone once the thread has ended";
}

TEST(ThreadGroup, RefusesNewThreadsOnceStopped) {
    ThreadGroup group;
    // An empty group has nothing to wait for, so even a zero wait succeeds.
    EXPECT_TRUE(group.stop(0ms));
    std::atomic<bool> ran{false};
    const auto started = group.start("decision-write-retry", [&] { ran = true; });
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().code, Code::ThreadStart);
    EXPECT_NE(started.error().message.find("decision-write-retry"), std::string::npos);
    EXPECT_FALSE(ran.load());
}

TEST(ThreadGroup, StopEndsTheSleepsOfItsThreads) {
    ThreadGroup group;
    std::promise<void> sleeping;
    // Starts at -1 so that a body that never got past its sleep differs from both results, 1 for a
    // full sleep and 0 for one cut short.
    std::atomic<int> woke{-1};
    ASSERT_TRUE(group.start("retry", [&] {
        sleeping.set_value();
        woke = group.sleep_for(std::chrono::hours(1)) ? 1 : 0;
    }));
    // The stop may still arrive just before the sleep begins. That gives the same result, because
    // sleeping in a stopped group returns false, as the last check shows.
    sleeping.get_future().wait();
    EXPECT_TRUE(group.stop(std::chrono::milliseconds::max()));
    EXPECT_EQ(woke.load(), 0) << "the sleep ended because of the stop";
    EXPECT_FALSE(group.sleep_for(1h));
}

TEST(ThreadGroup, ThreadsStartThreadsAndEndedOnesAreJoinedAlongTheWay) {
    ThreadGroup group;
    std::atomic<int> runs{0};
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(group.start("job", [&] {
            ++runs;
            (void)group.start("nested", [&] { ++runs; });
        }));
    EXPECT_TRUE(group.stop(std::chrono::milliseconds::max()));
    EXPECT_EQ(group.running(), 0u);
    // Nested starts may be refused once the stop has begun, so the count lies between 20 and 40;
    // just the outer 20 are certain.
    EXPECT_GE(runs.load(), 20);
}

// An unlimited wait that included the calling thread would never end, so the stop leaves that
// thread out and can still report true.
TEST(ThreadGroup, AThreadOfTheGroupMayStopItWithoutWaitingForItself) {
    ThreadGroup group;
    std::promise<bool> stopped;
    ASSERT_TRUE(
        group.start("stopper", [&] { stopped.set_value(group.stop(std::chrono::milliseconds::max())); }));
    EXPECT_TRUE(stopped.get_future().get());
}

}  // namespace
}  // namespace tamsel::platform
