/*
 * Checks that a thread has two names: the full one kept by the program and the one the operating
 * system holds, which is cut to a byte limit. The cutting is tested alone first, then on real
 * threads, where each body records what it sees into a SeenNames that the test reads after the
 * join.
 */
#include "tamsel/platform/thread.hpp"

#include <pthread.h>

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "thread_name.hpp"

namespace tamsel::platform {
namespace {

// Both names as seen from inside one thread, since each is looked up for the calling thread.
struct SeenNames {
    std::string full;
    std::string os;
};

std::string os_name_of_this_thread() {
    // Larger than any name Linux returns, so a name cut short was cut when it was set and not
    // while being read.
    std::array<char, 64> buffer{};
    EXPECT_EQ(pthread_getname_np(pthread_self(), buffer.data(), buffer.size()), 0);
    return buffer.data();
}

// The limit counts bytes, not characters: "tamsel-pipelines" has 16 and loses its last one. A
// character that would be split is dropped whole, so the result can be shorter than 15 bytes, as
// with the 14 of "model-download".
TEST(OsThreadName, KeepsWholeCharactersWithinTheLimit) {
    struct Case {
        const char* name;
        // A std::string and not a plain pointer, because one row carries a NUL byte in the middle
        // and needs its explicit length of 7.
        std::string full;
        std::string os;
    };
    const Case cases[] = {
        {"short", "http", "http"},
        {"empty", "", ""},
        {"exactly the limit", "tamsel-pipeline", "tamsel-pipeline"},
        {"one byte over", "tamsel-pipelines", "tamsel-pipeline"},
        {"long", "tamsel-inference-worker-3", "tamsel-inferenc"},
        // "ü" takes bytes 15 and 16: the whole character goes.
        {"two-byte character at the cut", "model-downloadü-x", "model-download"},
        {"two-byte character just fits", "model-downloaü-x", "model-downloaü"},
        // "日" takes bytes 14..16.
        {"three-byte character at the cut", "status-writer-日本", "status-writer-"},
        {"stops at a NUL byte", std::string("log\0ger", 7), "log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string os = os_thread_name(c.full);
        EXPECT_EQ(os, c.os);
        EXPECT_LE(os.size(), os_thread_name_limit);
    }
}

TEST(StartThread, OsKeepsFifteenBytesWhileTheFullNameStays) {
    SeenNames seen;
    auto thread = start_thread("tamsel-inference-worker-3", [&] {
        seen.full = current_thread_name();
        seen.os = os_name_of_this_thread();
    });
    ASSERT_TRUE(thread) << thread.error().message;
    // The body writes to seen by reference, so the join must come before the checks read it.
    thread->join();
    EXPECT_EQ(seen.full, "tamsel-inference-worker-3");
    EXPECT_EQ(seen.os, "tamsel-inferenc");
}

TEST(StartThread, NamesBelongToEachThread) {
    SeenNames outer;
    SeenNames inner;
    auto thread = start_thread("outer-thread", [&] {
        auto nested = start_thread("inner-thread-with-a-long-name", [&] { inner.full = current_thread_name(); });
        ASSERT_TRUE(nested);
        nested->join();
        // Read after the inner thread has been named and has ended, to show that its name did not
        // replace this one.
        outer.full = current_thread_name();
    });
    ASSERT_TRUE(thread);
    thread->join();
    EXPECT_EQ(outer.full, "outer-thread");
    EXPECT_EQ(inner.full, "inner-thread-with-a-long-name");
}

TEST(CurrentThreadName, FallsBackToTheOsNameAndCanBeSet) {
    SeenNames before;
    SeenNames after;
    // A plain std::thread bypasses start_thread, so no full name is recorded and the lookup has to
    // fall back to the system's.
    std::thread plain([&] {
        ASSERT_EQ(pthread_setname_np(pthread_self(), "plain-os-name"), 0);
        before.full = current_thread_name();
        // Sets both names at once: the full text is kept, while the system gets its first 15
        // bytes, "main-event-loop".
        set_current_thread_name("main-event-loop-of-the-desktop");
        after.full = current_thread_name();
        after.os = os_name_of_this_thread();
    });
    plain.join();
    EXPECT_EQ(before.full, "plain-os-name");
    EXPECT_EQ(after.full, "main-event-loop-of-the-desktop");
    EXPECT_EQ(after.os, "main-event-loop");
}

}  // namespace
}  // namespace tamsel::platform
