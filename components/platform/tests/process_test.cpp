#include "tamsel/platform/process.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

#include <gtest/gtest.h>

namespace tamsel::platform {
namespace {

TEST(CurrentProcessId, IsTheChildsOwnIdAfterFork) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const std::uint32_t parent = current_process_id();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::uint32_t own = current_process_id();
        const bool written = ::write(pipe_fds[1], &own, sizeof own) == sizeof own;
        ::_exit(written ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    std::uint32_t reported = 0;
    EXPECT_EQ(::read(pipe_fds[0], &reported, sizeof reported), static_cast<ssize_t>(sizeof reported));
    ::close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(reported, static_cast<std::uint32_t>(child));
    EXPECT_NE(reported, parent);
    EXPECT_EQ(parent, static_cast<std::uint32_t>(::getpid()));
}

}  // namespace
}  // namespace tamsel::platform
