#include "tamsel/platform/child_process.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "tamsel/platform/testing/child_processes.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::platform {
namespace {

bool write_all(int fd, std::string_view text) {
    return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

SpawnRequest shell(std::string script, Stdio in = Stdio::Pipe, Stdio out = Stdio::Pipe,
                   Stdio err = Stdio::Pipe) {
    return SpawnRequest{.command = {.program = "/bin/sh", .args = {"-c", std::move(script)}},
                        .in = in,
                        .out = out,
                        .err = err};
}

TEST(SpawnProcess, TalksOverItsThreePipesAndReportsItsExitCode) {
    auto child = spawn_process(shell("read line; echo \"got $line\"; echo oops >&2; exit 3"));
    ASSERT_TRUE(child) << child.error().message;
    ASSERT_TRUE(child->stdin_pipe().valid() && child->stdout_pipe().valid() && child->stderr_pipe().valid());
    ASSERT_TRUE(write_all(child->stdin_pipe().get(), "ping\n"));
    child->stdin_pipe().reset();
    EXPECT_EQ(testing::read_to_end(child->stdout_pipe().get()), "got ping\n");
    EXPECT_EQ(testing::read_to_end(child->stderr_pipe().get()), "oops\n");
    auto status = child->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, (ExitStatus{ExitStatus::Kind::Exited, 3}));
    EXPECT_EQ(status->exit_code(), 3);
    // The status stays known after the child is reaped.
    auto again = child->try_wait();
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *status);
}

TEST(SpawnProcess, KilledChildReportsItsSignal) {
    auto child = spawn_process(shell("exec sleep 60", Stdio::Null, Stdio::Null, Stdio::Null));
    ASSERT_TRUE(child) << child.error().message;
    EXPECT_FALSE(child->stdout_pipe().valid());
    auto running = child->try_wait();
    ASSERT_TRUE(running);
    EXPECT_FALSE(running->has_value());
    ASSERT_TRUE(child->kill());
    auto status = child->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, (ExitStatus{ExitStatus::Kind::Signalled, SIGKILL}));
    EXPECT_EQ(status->exit_code(), std::nullopt);
    auto late = child->kill();
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().code, Code::InvalidArgument);
}

TEST(SpawnProcess, TheChildInheritsNoOtherDescriptor) {
    testing::TempFolder folder;
    // Opened close-on-exec as this program opens everything (database, lock file, sockets); the
    // pipes of an earlier child must not reach a later one either.
    const int kept = ::open(folder.file("db").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(kept, 0);
    auto first = spawn_process(shell("exec sleep 60"));
    ASSERT_TRUE(first);
    const std::string script = fmt::format(
        "for fd in {} {} {} {}; do if [ -e /proc/$$/fd/$fd ]; then echo leaked $fd; fi; done; echo done",
        kept, first->stdin_pipe().get(), first->stdout_pipe().get(), first->stderr_pipe().get());
    auto second = spawn_process(shell(script, Stdio::Null, Stdio::Pipe, Stdio::Null));
    ASSERT_TRUE(second);
    EXPECT_EQ(testing::read_to_end(second->stdout_pipe().get()), "done\n");
    EXPECT_EQ(second->wait()->exit_code(), 0);
    ::close(kept);
}

TEST(SpawnProcess, TheChildStartsWithDefaultSignalHandling) {
    // This program ignores SIGPIPE; a child that inherited that would never die of a closed pipe.
    ignore_sigpipe();
    auto child =
        spawn_process(shell("grep '^SigIgn:' /proc/self/status", Stdio::Null, Stdio::Pipe, Stdio::Null));
    ASSERT_TRUE(child);
    const std::string line = testing::read_to_end(child->stdout_pipe().get());
    ASSERT_EQ(line.rfind("SigIgn:", 0), 0u) << line;
    const unsigned long long ignored = std::stoull(line.substr(7), nullptr, 16);
    EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << line;
    EXPECT_EQ(child->wait()->exit_code(), 0);
}

TEST(SpawnProcess, RefusesAndReportsWhatCannotStart) {
    struct Row {
        const char* name;
        const char* program;
        Code code;
    };
    const Row rows[] = {
        {"a relative path", "sh", Code::InvalidArgument},
        {"a missing program", "/nonexistent/tamsel-inference-host", Code::NotFound},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto child = spawn_process(SpawnRequest{.command = {.program = row.program, .args = {}}});
        ASSERT_FALSE(child);
        EXPECT_EQ(child.error().code, row.code);
        EXPECT_NE(child.error().message.find(row.program), std::string::npos) << child.error().message;
    }
}

TEST(SpawnProcess, DroppingAChildKillsAndReapsIt) {
    pid_t pid = 0;
    {
        auto child = spawn_process(shell("exec sleep 60", Stdio::Null, Stdio::Null, Stdio::Null));
        ASSERT_TRUE(child);
        pid = static_cast<pid_t>(child->pid());
    }
    // Reaped: the id no longer names a process (not even a zombie) of ours.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

// A child forked from a process that may end first, asked whether its parent is still there: the
// answer comes back over `result` as '1' or '0'. When the parent ends first, the child asks only
// once `reaped` brings a byte: the test writes it after it has reaped the parent, and by then the
// child has another parent. (The parent's descriptors close before its children are handed on, so
// the end of a pipe the parent held would come too early.)
void answer_from_grandchild(int result, int reaped, bool parent_ends_first) {
    const pid_t parent = ::getpid();
    if (::fork() == 0) {
        if (parent_ends_first) {
            char byte = 0;
            while (::read(reaped, &byte, 1) < 0 && errno == EINTR) {
            }
        }
        ::setenv(std::string(parent_pid_variable).c_str(), std::to_string(parent).c_str(), 1);
        const char answer = end_with_parent() ? '1' : '0';
        (void)!::write(result, &answer, 1);
        ::_exit(0);
    }
    if (!parent_ends_first) {
        int raw = 0;
        (void)::wait(&raw);
    }
    ::_exit(0);
}

TEST(EndWithParent, AParentThatEndedBeforeTheRequestIsReported) {
    struct Row {
        const char* name;
        bool parent_ends_first;
        char answer;
    };
    for (const Row row : {Row{"parent still there", false, '1'}, Row{"parent already ended", true, '0'}}) {
        SCOPED_TRACE(row.name);
        int result[2];
        int reaped[2];
        ASSERT_EQ(::pipe(result), 0);
        ASSERT_EQ(::pipe(reaped), 0);
        const pid_t parent = ::fork();
        ASSERT_GE(parent, 0);
        if (parent == 0) {
            ::close(result[0]);
            ::close(reaped[1]);
            answer_from_grandchild(result[1], reaped[0], row.parent_ends_first);
        }
        ::close(result[1]);
        ::close(reaped[0]);
        int raw = 0;
        if (row.parent_ends_first) {
            ASSERT_EQ(::waitpid(parent, &raw, 0), parent);
            ASSERT_TRUE(write_all(reaped[1], "r"));
        }
        ::close(reaped[1]);
        char answer = 0;
        while (::read(result[0], &answer, 1) < 0 && errno == EINTR) {
        }
        ::close(result[0]);
        if (!row.parent_ends_first) {
            ASSERT_EQ(::waitpid(parent, &raw, 0), parent);
        }
        EXPECT_EQ(answer, row.answer);
    }
}

TEST(IgnoreSigpipe, AWriteToAClosedPipeFailsInstead) {
    ignore_sigpipe();
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ::close(fds[0]);
    EXPECT_EQ(::write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(fds[1]);
}

}  // namespace
}  // namespace tamsel::platform
