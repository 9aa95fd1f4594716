// The thread that starts the children that end with their parent, in a process forked after the
// thread was made.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tamsel/platform/child_process.hpp"

namespace tamsel::platform {
namespace {

SpawnRequest quiet_child_ending_with_parent() {
    return SpawnRequest{.command = {.program = "/bin/sh", .args = {"-c", "exit 0"}},
                        .in = Stdio::Null,
                        .out = Stdio::Null,
                        .err = Stdio::Null,
                        .ends_with_parent = true};
}

// '1' when a child ending with its parent started and exited well, '0' otherwise.
char start_and_wait() {
    auto child = spawn_process(quiet_child_ending_with_parent());
    if (!child) return '0';
    auto status = child->wait();
    return status && status->exit_code() == 0 ? '1' : '0';
}

// fork copies only the thread that calls it: the forked process has no starter thread of its
// parent's, and a start that waited on one would wait for ever.
TEST(ProcessStarter, AProcessForkedAfterItsParentStartedAChildStartsItsOwn) {
    ASSERT_EQ(start_and_wait(), '1');  // this process's starter thread now runs

    int result[2];
    ASSERT_EQ(::pipe(result), 0);
    const pid_t forked = ::fork();
    ASSERT_GE(forked, 0);
    if (forked == 0) {
        ::close(result[0]);
        const char answer = start_and_wait();
        (void)!::write(result[1], &answer, 1);
        ::_exit(0);
    }
    ::close(result[1]);
    // A generous bound on what takes milliseconds, so that a hang fails here rather than at the
    // test run's time-out.
    constexpr int kBoundMs = 10'000;
    pollfd readable{.fd = result[0], .events = POLLIN, .revents = 0};
    int ready = 0;
    do {
        ready = ::poll(&readable, 1, kBoundMs);
    } while (ready < 0 && errno == EINTR);
    char answer = 0;
    if (ready == 1) {
        while (::read(result[0], &answer, 1) < 0 && errno == EINTR) {
        }
    } else {
        (void)::kill(forked, SIGKILL);
    }
    ::close(result[0]);
    int raw = 0;
    ASSERT_EQ(::waitpid(forked, &raw, 0), forked);
    EXPECT_EQ(ready, 1) << "the forked process's start did not end within " << kBoundMs / 1000 << " s";
    EXPECT_EQ(answer, '1');
    // The parent's own starter still serves it.
    EXPECT_EQ(start_and_wait(), '1');
}

}  // namespace
}  // namespace tamsel::platform
