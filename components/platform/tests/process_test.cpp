#include "tamsel/platform/process.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tamsel/platform/child_process.hpp"
#include "tamsel/platform/folders.hpp"
#include "tamsel/platform/testing/child_processes.hpp"
#include "tamsel/platform/testing/descriptor_limits.hpp"
#include "tamsel/platform/testing/resident_memory.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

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

namespace tamsel::platform {
namespace {

namespace fs = std::filesystem;

// Waits (up to a generous limit) for `path` to appear; the child writes it last, by a rename.
bool wait_for_file(const fs::path& path) {
    for (int i = 0; i < 2000 && !fs::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return fs::exists(path);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

#if defined(__GLIBC__)
using testing::resident_bytes;
using testing::touched_block;
#endif

// A sanitizer's allocator stands in for glibc's and ignores its settings.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool k_sanitizer_allocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool k_sanitizer_allocator = true;
#else
constexpr bool k_sanitizer_allocator = false;
#endif
#else
constexpr bool k_sanitizer_allocator = false;
#endif

// A large block freed after the setting goes back to the system at once, even after a larger
// block freed before it would have had glibc keep blocks of that size on its heap. Checked in a
// child, so that the setting does not reach the other tests.
TEST(ConfigureProcessHeap, AFreedLargeBlockLeavesTheResidentSize) {
#if !defined(__GLIBC__)
    GTEST_SKIP() << "the setting is glibc's";
#else
    if (k_sanitizer_allocator) GTEST_SKIP() << "a sanitizer's allocator ignores glibc's settings";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::free(touched_block(std::size_t{24} << 20));
        configure_process_heap();
        void* block = touched_block(std::size_t{16} << 20);
        const std::uint64_t held = resident_bytes();
        std::free(block);
        const std::uint64_t after = resident_bytes();
        ::_exit(held > after && held - after >= (std::uint64_t{15} << 20) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the freed 16 MiB stayed resident";
#endif
}

// Small blocks freed below a block still in use stay with the heap until the heap is asked to give
// its free memory back.
TEST(ReleaseFreeHeap, GivesBackFreedBlocksBelowOneInUse) {
#if !defined(__GLIBC__)
    GTEST_SKIP() << "the call is glibc's";
#else
    if (k_sanitizer_allocator) GTEST_SKIP() << "a sanitizer's allocator ignores glibc's settings";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        configure_process_heap();
        std::vector<void*> blocks;
        for (int i = 0; i < 1024; ++i) blocks.push_back(touched_block(64 * 1024));
        void* const kept = touched_block(64 * 1024);
        for (void* block : blocks) std::free(block);
        const std::uint64_t held = resident_bytes();
        release_free_heap();
        const std::uint64_t after = resident_bytes();
        std::free(kept);
        ::_exit(held > after && held - after >= (std::uint64_t{48} << 20) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the freed 64 MiB stayed resident";
#endif
}

TEST(RaiseDescriptorLimit, RaisesTheSoftLimitToTheHardOneOnce) {
    const DescriptorLimits start = descriptor_limits();
    if (start.hard <= 256) GTEST_SKIP() << "the hard limit leaves no room to lower the soft one";
    // In a child: the lowered limit must not stay with this test program.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit lowered{};
        ::getrlimit(RLIMIT_NOFILE, &lowered);
        lowered.rlim_cur = 256;
        if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) ::_exit(10);
        const auto before = raise_descriptor_limit();
        if (!before || before->soft != 256 || before->hard != start.hard) ::_exit(11);
        if (descriptor_limits() != DescriptorLimits{start.hard, start.hard}) ::_exit(12);
        const auto again = raise_descriptor_limit();
        ::_exit(again && *again == DescriptorLimits{start.hard, start.hard} ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// After the raise, a program that is not ours starts with the soft limit of before it, however it
// is started; a child of our own that asks for it keeps the raised one. The hard limit stays.
TEST(RaiseDescriptorLimit, ProgramsNotOursStartWithTheLimitOfBeforeIt) {
    const auto limits = testing::lowered_then_raised_descriptor_limit();
    if (!limits) GTEST_SKIP() << "the hard limit leaves no room to lower the soft one";
    const DescriptorLimits raised = limits->raised;
    const DescriptorLimits others = limits->others;
    ASSERT_EQ(raised.soft, raised.hard);
    EXPECT_EQ(descriptor_limit_at_start(), others.soft);

    testing::TempFolder folder;
    // Descriptors of ours that no child may inherit: one without close-on-exec, and a copy of it
    // far above 1,024, where only the raised limit lets it be.
    const fs::path held_path = folder.path() / "held";
    const int held = ::open(held_path.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(held, 0);
    const int high = ::fcntl(held, F_DUPFD, 4000);
    ASSERT_GE(high, 4000);
    // Each child writes its limits and the targets of its descriptors.
    const auto reporter = [&](const std::string& name) {
        const fs::path script = folder.path() / (name + ".sh");
        const fs::path report = folder.path() / name;
        std::ofstream(script) << "#!/bin/sh\n{ cat /proc/$$/limits; for f in /proc/$$/fd/*; do readlink \"$f\"; done; true; } > '"
                              << report.string() << ".tmp' && mv '" << report.string() << ".tmp' '" << report.string()
                              << "'\n";
        fs::permissions(script, fs::perms::owner_all);
        return script;
    };
    ASSERT_TRUE(start_detached({reporter("detached"), {}}).has_value());
    ASSERT_TRUE(spawn_detached({reporter("session"), {}}, folder.path()).has_value());
    for (const bool keeps : {false, true}) {
        const std::string name = keeps ? "keeps" : "child";
        auto child = spawn_process(SpawnRequest{.command = {reporter(name), {}},
                                                .in = Stdio::Null,
                                                .out = Stdio::Null,
                                                .err = Stdio::Null,
                                                .keeps_descriptor_limit = keeps});
        ASSERT_TRUE(child.has_value()) << child.error().message;
        ASSERT_TRUE(child->wait().has_value());
    }
    // A child whose output comes back on a pipe.
    auto piped = spawn_process(SpawnRequest{
        .command = {"/bin/sh", {"-c", "cat /proc/$$/limits; for f in /proc/$$/fd/*; do readlink \"$f\"; done"}},
        .in = Stdio::Null,
        .out = Stdio::Pipe,
        .err = Stdio::Null});
    ASSERT_TRUE(piped.has_value()) << piped.error().message;
    const std::string reported = testing::read_to_end(piped->stdout_pipe().get());
    ASSERT_TRUE(piped->wait().has_value());
    EXPECT_EQ(testing::open_file_limits_in(reported), others);
    EXPECT_EQ(reported.find(held_path.string()), std::string::npos) << reported;

    for (const char* name : {"detached", "session", "child", "keeps"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(wait_for_file(folder.path() / name));
        const std::string report = read_file(folder.path() / name);
        EXPECT_EQ(testing::open_file_limits_in(report), std::string_view(name) == "keeps" ? raised : others);
        EXPECT_EQ(report.find(held_path.string()), std::string::npos) << report;
    }
    ::close(high);
    ::close(held);
}

TEST(CurrentProgramPath, NamesThisTestProgramsFile) {
    auto path = current_program_path();
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_TRUE(path->is_absolute());
    EXPECT_EQ(path->filename(), "tamsel_platform_tests");
    EXPECT_TRUE(std::filesystem::is_regular_file(*path));
}

TEST(CommandAddArgs, AppendsEachTextAsOneArgumentInOrder) {
    ProcessCommand command{"/bin/x", {"first"}};
    const std::vector<std::string> more{"a b", "", "c"};
    command_add_args(command, more);
    EXPECT_EQ(command.args, (std::vector<std::string>{"first", "a b", "", "c"}));
}

TEST(StartDetached, PassesEachArgumentAsOneAndGivesTheChildOnlyTheNullDevice) {
    testing::TempFolder folder;
    const fs::path script = folder.path() / "record.sh";
    const fs::path out = folder.path() / "out";
    std::ofstream(script)
        << "#!/bin/sh\n"
           "printf '%s\\n' \"$@\" > \"$0.args\"\n"
           "s0=$(readlink /proc/$$/fd/0); s1=$(readlink /proc/$$/fd/1); s2=$(readlink /proc/$$/fd/2)\n"
           "printf '%s\\n' \"$s0\" \"$s1\" \"$s2\" > \"$0.std\"\n"
           "for f in /proc/$$/fd/*; do readlink \"$f\"; done > \"$0.fds\"\n"
           "mv \"$0.args\" " +
               out.string() + "\n";
    fs::permissions(script, fs::perms::owner_all);
    // A descriptor of ours that the child must not inherit.
    const fs::path held_path = folder.path() / "held";
    const int held = ::open(held_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_TRUE(start_detached({script, {"a b", "x&y#z", "", "'q'"}}).has_value());
    ASSERT_TRUE(wait_for_file(out));
    ::close(held);
    EXPECT_EQ(read_file(out), "a b\nx&y#z\n\n'q'\n");
    EXPECT_EQ(read_file(script.string() + ".std"), "/dev/null\n/dev/null\n/dev/null\n");
    // The shell holds the null device, the script and its own output file, nothing of ours.
    std::istringstream fds(read_file(script.string() + ".fds"));
    int count = 0;
    for (std::string target; std::getline(fds, target); ++count) {
        EXPECT_NE(target, held_path.string());
        EXPECT_TRUE(target == "/dev/null" || target == script.string() || target == script.string() + ".fds")
            << target;
    }
    EXPECT_GE(count, 3);
}

TEST(StartDetached, LeavesNoZombieBehind) {
    ASSERT_TRUE(start_detached({"/bin/true", {}}).has_value());
    EXPECT_EQ(testing::zombie_children_after_reaping(), 0);
}

TEST(StartDetached, RefusesARelativeProgramAndReportsAMissingOne) {
    const auto relative = start_detached({"true", {}});
    ASSERT_FALSE(relative.has_value());
    EXPECT_EQ(relative.error().code, Code::InvalidArgument);
    const auto missing = start_detached({"/nonexistent/program", {}});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code, Code::NotFound);
    EXPECT_EQ(missing.error().os_error, ENOENT);
}

TEST(SpawnDetached, StartsInItsOwnSessionAndFolderWithOnlyTheNullDevice) {
    testing::TempFolder folder;
    const fs::path work = folder.path() / "work";
    fs::create_directories(work);
    const fs::path script = folder.path() / "where.sh";
    std::ofstream(script) << "#!/bin/sh\n"
                             "s0=$(readlink /proc/$$/fd/0); s2=$(readlink /proc/$$/fd/2)\n"
                             "ps -o sid= -p $$ | tr -d ' ' > sid.tmp\n"
                             "printf '%s\\n%s\\n%s\\n%s\\n' \"$(pwd)\" \"$s0\" \"$s2\" \"$$\" > out.tmp\n"
                             "mv sid.tmp sid; mv out.tmp out\n";
    fs::permissions(script, fs::perms::owner_all);
    ASSERT_TRUE(spawn_detached({script, {}}, work).has_value());
    ASSERT_TRUE(wait_for_file(work / "out"));
    std::istringstream lines(read_file(work / "out"));
    std::string cwd, in, err, pid;
    std::getline(lines, cwd);
    std::getline(lines, in);
    std::getline(lines, err);
    std::getline(lines, pid);
    EXPECT_EQ(cwd, work.string());
    EXPECT_EQ(in, "/dev/null");
    EXPECT_EQ(err, "/dev/null");
    // The leader of its own session.
    EXPECT_EQ(read_file(work / "sid"), pid + "\n");
    EXPECT_NE(pid, std::to_string(::getsid(0)));
}

TEST(SpawnDetached, AProgramThatCannotRunIsNotStarted) {
    testing::TempFolder folder;
    const fs::path plain = folder.path() / "plain";
    std::ofstream(plain) << "not a program";
    for (const fs::path& program : {fs::path("/nonexistent/program"), plain, folder.path(), fs::path()}) {
        SCOPED_TRACE(program.string());
        EXPECT_FALSE(spawn_detached({program, {}}).has_value());
    }
}

// A process that keeps its own files private still starts the user's programs with the user's
// mask, the null device and none of its descriptors, and still reports a program that cannot run.
TEST(StartDetached, GivesTheStartedProgramTheUsersFileMask) {
    ::umask(027);
    keep_new_files_private();
    testing::TempFolder folder;
    const fs::path script = folder.path() / "mask.sh";
    const fs::path out = folder.path() / "out";
    std::ofstream(script) << "#!/bin/sh\n"
                             "s1=$(readlink /proc/$$/fd/1)\n"
                             "printf '%s %s %s\\n' \"$(umask)\" \"$s1\" \"$1\" > \"$0.tmp\"\n"
                             "mv \"$0.tmp\" " + out.string() + "\n";
    fs::permissions(script, fs::perms::owner_all);
    ASSERT_TRUE(start_detached({script, {"a b"}}).has_value());
    ASSERT_TRUE(wait_for_file(out));
    // 027 unless an earlier test of this process already narrowed the mask.
    ASSERT_TRUE(user_file_mask().has_value());
    char mask[8];
    std::snprintf(mask, sizeof mask, "%04o", *user_file_mask());
    EXPECT_EQ(read_file(out), std::string(mask) + " /dev/null a b\n");
    const auto missing = start_detached({"/nonexistent/program", {}});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code, Code::NotFound);
    EXPECT_EQ(missing.error().os_error, ENOENT);
    EXPECT_EQ(testing::zombie_children_after_reaping(), 0);
    ::umask(022);
}

}  // namespace
}  // namespace tamsel::platform
