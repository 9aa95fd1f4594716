// The built program as processes over temporary folders.

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tamsel/desktop/startup/instance.hpp"
#include "tamsel/observe/init.hpp"
#include "tamsel/platform/instance_lock.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel/shell/startup.hpp"
#include "tamsel_build_paths.hpp"

namespace tamsel::desktop::startup {
namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

const fs::path k_program = TAMSEL_DESKTOP_BINARY;

// A file that is missing or cannot be opened reads as an empty text, not as an error. The polling
// loops further down count on that while the program has not yet written the file they look for.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates the missing parent folders and replaces an earlier file. The stream is a temporary, so
// it is flushed and closed by the end of the statement, before a test starts a program that reads
// the file.
void write_file(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Lets this process ask the platform code about a child's environment instead of its own. The map
// is captured by value, so the returned function may outlive the argument. An unset name gives
// nullopt, which differs from a name set to an empty text.
platform::EnvironmentLookup lookup(const Env& env) {
    return [env](const char* name) -> std::optional<std::string> {
        auto found = env.find(name);
        if (found == env.end()) return std::nullopt;
        return found->second;
    };
}

// One started copy of the program, its output in files of the test's folder.
class Copy {
public:
    // The argument and environment texts are complete before the fork, and the child inherits its
    // own copy of them. `name` must differ between copies within one folder, because the output
    // files are opened with O_TRUNC and a second copy would wipe the first one's output.
    Copy(const fs::path& program, const std::vector<std::string>& args, const Env& env,
         const fs::path& folder, std::string name)
        : m_out(folder / (name + ".out")), m_err(folder / (name + ".err")) {
        std::vector<std::string> argv_text{program.string()};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<std::string> env_text;
        for (const auto& [key, value] : env) env_text.push_back(key + "=" + value);
        m_pid = ::fork();
        if (m_pid == 0) {
            // Output goes to files rather than pipes, so a child that prints a lot cannot block on
            // a full pipe while the test waits for its exit.
            const int out = ::open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
            ::dup2(err, 2);
            const int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, 0);
            // execve wants arrays of char pointers ended by a null pointer. The pointers lead into
            // argv_text and env_text, which must not change from here on.
            std::vector<char*> argv;
            for (auto& a : argv_text) argv.push_back(a.data());
            argv.push_back(nullptr);
            std::vector<char*> envp;
            for (auto& e : env_text) envp.push_back(e.data());
            envp.push_back(nullptr);
            // A signal mask survives both fork and exec. Clearing it makes sure the SIGTERM a test
            // sends is delivered even when the test runner itself started with signals blocked.
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
    }
    // A test that leaves early through a failed ASSERT still ends its child here. A copy that was
    // already waited for is left alone, since the system may have given its process id to another
    // process.
    ~Copy() {
        if (m_pid > 0 && !m_waited) {
            ::kill(m_pid, SIGKILL);
            (void)wait();
        }
    }

    // Blocks until the child ends and reaps it, so signals must be sent before this call. A normal
    // exit gives the exit code; death by a signal gives 128 plus its number as a shell does, for
    // example 128 + 9 = 137 for SIGKILL. A wait interrupted by a signal is taken up again.
    int wait() {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_waited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void signal(int number) const { ::kill(m_pid, number); }
    // May be read while the child still runs, and then holds whatever has been written so far. It
    // is complete once wait() has returned.
    std::string out() const { return read_file(m_out); }
    std::string err() const { return read_file(m_err); }

private:
    fs::path m_out, m_err;
    pid_t m_pid = -1;
    // Set by wait() and read by the destructor, so that a child is not signalled after it was
    // reaped.
    bool m_waited = false;
};

// The result of a run that has ended: the exit code as Copy::wait() gives it, and both outputs
// read after the exit.
struct Finished {
    int code;
    std::string out;
    std::string err;
};

class DesktopProcess : public ::testing::Test {
protected:
    // Each call within one test names the same folders, so separate runs share settings,
    // registrations and the lock like successive starts on one machine. Port 0 lets the system
    // pick a free port, so copies running side by side do not compete for one.
    Env env() const {
        // The desktop's folders are the test's own, so the machine's browsers stay out of it.
        Env values{{"HOME", (m_temp.path() / "home").string()},
                   {"XDG_DATA_DIRS", (m_temp.path() / "share").string()},
                   {"XDG_CONFIG_DIRS", (m_temp.path() / "xdg").string()},
                   {"XDG_RUNTIME_DIR", (m_temp.path() / "run").string()},
                   {"TAMSEL_CONFIG_DIR", (m_temp.path() / "config").string()},
                   {"TAMSEL_BIND", "127.0.0.1:0"}};
        return with_base(std::move(values));
    }
    // The search path, and the sanitizers' settings of a sanitizer build.
    static Env with_base(Env values) {
        // emplace keeps a value that is already there, so a test may pass a PATH or sanitizer
        // options of its own.
        values.emplace("PATH", "/usr/bin:/bin");
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) values.emplace(name, value);
        }
        return values;
    }
    // Runs a copy to its end, so it suits command lines that finish by themselves; a copy that
    // should keep running is made as a Copy and signalled. The counter gives every run its own
    // output files: run0.out, run1.out and so on.
    Finished run(const std::vector<std::string>& args, const Env& env, const fs::path& program = k_program) {
        Copy copy(program, args, env, m_temp.path(), fmt::format("run{}", m_runs++));
        const int code = copy.wait();
        return Finished{code, copy.out(), copy.err()};
    }
    // Waits until some copy holds the lock of that environment; ctest's time-out bounds a hang.
    static void wait_until_held(const Env& env) {
        // The name is worked out from the child's environment, not the test's, so that the probe
        // asks about the same lock the child takes.
        const std::string name = instance_name(lookup(env));
        while (platform::probe_instance_lock(name, lookup(env)) != platform::LockProbe::Held)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // symlink_status looks at the path itself, so a dangling link still counts as present.
    static void wait_until_gone(const fs::path& path) {
        while (fs::exists(fs::symlink_status(path)))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const fs::path& folder() const { return m_temp.path(); }

    // Messages reach standard error only while the event records own no run folder.
    static bool messages_shown() { return !observe::development_switch(); }

private:
    // Belongs to the fixture, so it outlives the Copy objects in a test body: they are killed and
    // reaped before the folder goes away.
    platform::testing::TempFolder m_temp;
    int m_runs = 0;
};

TEST_F(DesktopProcess, UsageErrorExitsWithTwo) {
    // A known option in front must not keep the unknown one behind it from being found. The exit
    // code is checked in each mode, the text only where messages reach standard error.
    const auto finished = run({"--dev-log", "--nope"}, env());
    EXPECT_EQ(finished.code, 2);
    if (messages_shown()) {
        EXPECT_EQ(finished.err, "unknown option `--nope`\n");
    }
    const auto missing = run({"--startup"}, env());
    EXPECT_EQ(missing.code, 2);
    if (messages_shown()) {
        EXPECT_EQ(missing.err, "option `--startup` needs a value\n");
    }
    // 0xFF cannot occur in UTF-8. The message shows the replacement character U+FFFD in its place,
    // which is the three bytes EF BF BD, so what is printed stays valid text.
    const auto bytes = run({"--x\xff"}, env());
    EXPECT_EQ(bytes.code, 2);
    if (messages_shown()) {
        EXPECT_EQ(bytes.err, "unknown option `--x\xEF\xBF\xBD`\n");
    }
}

TEST_F(DesktopProcess, HelpAloneShowsTheOptionsAndStartsNothing) {
    // One environment for the whole test, so that the check on the configuration folder looks at
    // the folder the help run was given.
    const Env e = env();
    const auto help = run({"--help"}, e);
    EXPECT_EQ(help.code, 0) << help.err;
    EXPECT_TRUE(help.out.starts_with("Usage: tamsel-desktop")) << help.out;
    for (const char* option :
         {"--self-check", "--list-connections", "--startup enable|disable|status", "--list-browsers",
          "--preview [scene]", "--fake-daemon", "--reset-state", "--reset-models", "--dev-log"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(help.err, "");
    EXPECT_FALSE(fs::exists(e.at("TAMSEL_CONFIG_DIR")));
    // Help is accepted alone; together with another option, even a valid one, it is a usage error.
    EXPECT_EQ(run({"--help", "--dev-log"}, e).code, 2);
}

// A command line the program cannot use gets its message and leaves no trace: no folder, no log.
TEST_F(DesktopProcess, AUsageErrorTouchesNothingOnDisk) {
    // Without a configuration folder of its own the program would fall back to places under HOME,
    // which is why the home folder is checked at the end too.
    Env on_defaults = env();
    on_defaults.erase("TAMSEL_CONFIG_DIR");
    on_defaults.erase("TAMSEL_DATA_DIR");
    for (const Env& e : {env(), on_defaults}) {
        // The first list spells out its type because the element type cannot be deduced from bare
        // nested braces. Four command lines on two environments make eight runs.
        for (const std::vector<std::string>& args : {std::vector<std::string>{"--bogus"},
                                                     {"--help", "--dev-log"},
                                                     {"--startup"},
                                                     {"--fake-daemon", "--startup", "on"}}) {
            SCOPED_TRACE(args.front());
            const auto refused = run(args, e);
            EXPECT_EQ(refused.code, 2);
            // This piece occurs in both kinds of message, the unknown option and the option
            // without its value.
            EXPECT_NE(refused.err.find("option `"), std::string::npos) << refused.err;
        }
    }
    EXPECT_FALSE(fs::exists(env().at("TAMSEL_CONFIG_DIR")));
    EXPECT_FALSE(fs::exists(folder() / "home"));
}

TEST_F(DesktopProcess, WithoutAHomeThereIsNoPlaceForSettings) {
    // A demonstration would run on a folder of its own; the service's start has none.
    const auto finished = run({}, with_base({}));
    EXPECT_EQ(finished.code, 1);
    EXPECT_NE(finished.err.find("could not find a place to keep settings\n"), std::string::npos)
        << finished.err;
}

TEST_F(DesktopProcess, SelfCheckNeedsTheRuntimeLibrary) {
    Env with_library = env();
    // An empty file is enough for the check to pass, so the self-check reports where the library
    // is and does not load it.
    write_file(folder() / "lib" / "libonnxruntime.so.1", "");
    with_library["TAMSEL_ORT_DYLIB"] = (folder() / "lib" / "libonnxruntime.so.1").string();
    const auto present = run({"--self-check"}, with_library);
    EXPECT_EQ(present.code, 0) << present.out;
    EXPECT_NE(
        present.out.find("self-check: onnx runtime library: " + with_library["TAMSEL_ORT_DYLIB"] + "\n"),
        std::string::npos)
        << present.out;
    // The program turns the runtime's telemetry off itself: the test's environment does not.
    EXPECT_NE(present.out.find("self-check: onnx runtime telemetry: off\n"), std::string::npos)
        << present.out;
    EXPECT_NE(present.out.find("self-check: web view runtime: headless\n"), std::string::npos);
    EXPECT_NE(present.out.find("self-check: start with the computer: Tamsel off\n"),
              std::string::npos)
        << present.out;

    // A copy of the program in a prefix of its own, at first without the library: the line says
    // what to set; then with the library where an installation keeps it.
    const fs::path prefix = folder() / "prefix";
    fs::create_directories(prefix / "bin");
    // The copy looks for the library relative to its own place, bin/../lib/tamsel, so a prefix in
    // the test's folder stands for an installation. These runs take a fresh env(), which does not
    // set TAMSEL_ORT_DYLIB.
    fs::copy_file(k_program, prefix / "bin" / "tamsel-desktop");
    const fs::path installed = prefix / "lib" / "tamsel" / "libonnxruntime.so.1";
    const auto missing = run({"--self-check"}, env(), prefix / "bin" / "tamsel-desktop");
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.out.find("self-check: onnx runtime library: MISSING (set TAMSEL_ORT_DYLIB to the library's "
                               "absolute path, or install libonnxruntime.so.1 as " +
                               installed.string() + ")\n"),
              std::string::npos)
        << missing.out;
    write_file(installed, "");
    const auto found = run({"--self-check"}, env(), prefix / "bin" / "tamsel-desktop");
    EXPECT_EQ(found.code, 0) << found.out;
    EXPECT_NE(found.out.find("self-check: onnx runtime library: " + installed.string() + "\n"), std::string::npos)
        << found.out;
}

TEST_F(DesktopProcess, DevLogWritesTheDevelopmentLogWithARunFolderPerRunAndLatest) {
    const Env e = env();
    const fs::path logs = fs::path(e.at("TAMSEL_CONFIG_DIR")) / "logs";
    // Holds only where the development switch is off; with it on, a run without the option is not
    // expected to be an installed one.
    if (!observe::development_switch()) {
        const auto installed = run({"--self-check"}, e);
        EXPECT_NE(installed.out.find("self-check: log mode: installed\n"), std::string::npos)
            << installed.out;
        EXPECT_FALSE(fs::exists(logs)) << "an installed run keeps no run folders";
    }
    std::vector<std::string> runs;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto checked = run({"--self-check", "--dev-log"}, e);
        EXPECT_NE(checked.out.find("self-check: log mode: development\n"), std::string::npos) << checked.out;
        // `latest` is a text file holding the name of the newest folder under `runs` and a
        // newline. The ASSERT also protects pop_back, which must not be called on an empty string.
        std::string latest = read_file(logs / "latest");
        ASSERT_TRUE(latest.ends_with("\n")) << latest;
        latest.pop_back();
        const fs::path folder = logs / "runs" / latest;
        for (const char* name : {"events.log", "events.jsonl", "run.json"})
            EXPECT_TRUE(fs::exists(folder / name)) << folder / name;
        const std::string info = read_file(folder / "run.json");
        EXPECT_NE(info.find("\"mode\": \"development\""), std::string::npos) << info;
        // The self-check must leave a record of its own, so creating an empty events file is not
        // enough.
        EXPECT_NE(read_file(folder / "events.jsonl").find("\"app.self_check\""), std::string::npos);
        runs.push_back(latest);
    }
    EXPECT_NE(runs[0], runs[1]) << "each run has its own folder";
    EXPECT_TRUE(fs::exists(logs / "runs" / runs[0])) << "the earlier run is kept";
}

TEST_F(DesktopProcess, StartupEnableStatusDisableByTheProgramCopiedBeside) {
    const fs::path bin = folder() / "bin";
    fs::create_directories(bin);
    // The entry names the program that wrote it, and the marker used at the end lies beside the
    // program, so the test needs a copy in a folder it may write to.
    fs::copy_file(k_program, bin / "tamsel-desktop");
    const struct {
        std::vector<std::string> args;
        std::string line;
    } steps[] = {
        {{"--startup", "status"}, "startup: Tamsel off\n"},
        {{"--startup", "enable"}, "startup: Tamsel on\n"},
        {{"--startup", "status"}, "startup: Tamsel on\n"},
        {{"--startup", "disable"}, "startup: Tamsel off\n"},
    };
    // The order matters: every step is a new process and learns the state only from what the step
    // before left on disk.
    for (const auto& step : steps) {
        const auto finished = run(step.args, env(), bin / "tamsel-desktop");
        EXPECT_EQ(finished.code, 0) << step.args[1];
        EXPECT_EQ(finished.out, step.line);
    }
    // The autostart entry runs this copy's own path, with nothing else.
    ASSERT_EQ(run({"--startup", "enable"}, env(), bin / "tamsel-desktop").code, 0);
    const std::string entry = read_file(folder() / "home" / ".config" / "autostart" / "Tamsel.desktop");
    // The line breaks on both sides make this match a whole line, so an argument added after the
    // path would fail the test.
    EXPECT_NE(entry.find("\nExec=\"" + (bin / "tamsel-desktop").string() + "\"\n"), std::string::npos)
        << entry;

    // Another copy's entry under the same name, or one the user switched off.
    write_file(folder() / "home" / ".config" / "autostart" / "Tamsel.desktop",
               "[Desktop Entry]\nType=Application\nExec=/opt/old/tamsel-desktop\n");
    // The entry exists under the right name but starts /opt/old/tamsel-desktop, so the status is
    // off and gives the reason.
    EXPECT_EQ(run({"--startup", "status"}, env(), bin / "tamsel-desktop").out,
              "startup: Tamsel off: the autostart entry starts another copy of the program\n");
    // The program's own entry with one line added: the path matches again, so the added switch
    // alone must turn the status to off.
    write_file(folder() / "home" / ".config" / "autostart" / "Tamsel.desktop",
               entry + "X-GNOME-Autostart-enabled=false\n");
    EXPECT_EQ(run({"--startup", "status"}, env(), bin / "tamsel-desktop").out,
              "startup: Tamsel off: switched off in the desktop's startup applications\n");
    // Enabling again must win over the switched-off entry. It also leaves Tamsel on for the next
    // check.
    ASSERT_EQ(run({"--startup", "enable"}, env(), bin / "tamsel-desktop").out, "startup: Tamsel on\n");

    // With the marker beside it the program goes by the name TamselDev. Tamsel was enabled just
    // before, so the answer "off" shows that the two names are registered apart.
    write_file(bin / "dev-stage.marker", "");
    EXPECT_EQ(run({"--startup", "status"}, env(), bin / "tamsel-desktop").out,
              "startup: TamselDev off\n");
}

TEST_F(DesktopProcess, ListBrowsersFromTheDesktopEntries) {
    const auto empty = run({"--list-browsers"}, env());
    EXPECT_EQ(empty.code, 0);
    EXPECT_EQ(empty.out, "no browsers found\n");

    const fs::path chromium = folder() / "programs" / "chromium" / "chromium";
    // Written without the execute permission; the listing accepts it all the same.
    write_file(chromium, "#!/bin/sh\n");
    write_file(folder() / "share" / "applications" / "chromium.desktop",
               "[Desktop Entry]\nType=Application\nName=Chromium Web Browser\nExec=" + chromium.string() +
                   " %U\nMimeType=x-scheme-handler/https;\n");
    // The quote in Exec is never closed, and the entry has no name or type. It must be skipped
    // without spoiling the listing or the exit code.
    write_file(folder() / "share" / "applications" / "broken.desktop",
               "[Desktop Entry]\nExec=\"unbalanced %U\n");
    const auto listed = run({"--list-browsers"}, env());
    EXPECT_EQ(listed.code, 0);
    // The path comes from Exec with the %U placeholder left out.
    EXPECT_EQ(listed.out, "chromium: Chromium Web Browser (chromium) " + chromium.string() + "\n");
}

TEST_F(DesktopProcess, WithoutAHomeNothingIsFoundAndNothingRegistered) {
    // The configuration folder is given but HOME is not, so the program can run yet has nowhere to
    // put an autostart entry. Enabling must then fail openly and not leave a registration in the
    // configuration folder instead.
    const Env homeless = with_base({{"TAMSEL_CONFIG_DIR", (folder() / "config").string()}});
    const auto listed = run({"--list-browsers"}, homeless);
    EXPECT_EQ(listed.code, 0);
    EXPECT_EQ(listed.out, "no browsers found\n");
    const auto status = run({"--startup", "enable"}, homeless);
    EXPECT_EQ(status.code, 1);
    EXPECT_EQ(status.out, "startup: Tamsel FAILED (no per-user folder holds the registration)\n");
    EXPECT_FALSE(fs::exists(folder() / "config" / "registry"));
}

// Every file below `folder`, relative to it.
std::vector<std::string> files_below(const fs::path& folder) {
    // A missing folder gives an empty list, because the error code overloads do not throw. The
    // result is sorted since the order of a directory walk is unspecified and tests compare whole
    // lists.
    std::vector<std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_directory(error)) files.push_back(fs::relative(it->path(), folder).string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST_F(DesktopProcess, ARunOnItsOwnConfigurationFolderWritesNothingElseInTheHome) {
    // Without a runtime folder too, as on a machine without a desktop session.
    Env run_env = env();
    run_env.erase("XDG_RUNTIME_DIR");
    // The exit codes are ignored here: this test judges the files left behind, not whether each
    // command succeeds.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--startup", "enable"},
                                                 {"--startup", "status"},
                                                 {"--list-browsers"},
                                                 {"--self-check"},
                                                 {"--list-connections"}}) {
        (void)run(args, run_env);
    }
    Copy running(k_program, {"--fake-daemon"}, run_env, folder(), "running");
    wait_until_held(run_env);
    running.signal(SIGTERM);
    EXPECT_EQ(running.wait(), 0) << running.err();
    // The one file allowed is the entry that `--startup enable` wrote; the later commands must
    // neither remove it nor add to it.
    EXPECT_EQ(files_below(folder() / "home"), std::vector<std::string>{".config/autostart/Tamsel.desktop"});
    // Shows that the runs did write something, so that the clean home above is not just the result
    // of programs that never got that far.
    EXPECT_FALSE(files_below(run_env.at("TAMSEL_CONFIG_DIR")).empty());
}

// What a start writes (settings, registrations, logs, the autostart entry) is the user's alone,
// whatever the umask it was started with.
TEST_F(DesktopProcess, EverythingAStartCreatesIsPrivate) {
    const Env e = env();
    // The child inherits the umask. Under 022 a file created with the usual 0666 ends up as 0644
    // and a folder as 0755, so the program passes only by asking for the narrower modes itself.
    const mode_t before = ::umask(022);
    ASSERT_EQ(run({"--startup", "enable"}, e).code, 0);
    Copy running(k_program, {"--fake-daemon"}, e, folder(), "private");
    wait_until_held(e);
    running.signal(SIGTERM);
    EXPECT_EQ(running.wait(), 0) << running.err();
    ::umask(before);
    std::size_t files = 0;
    for (const fs::path& top : {fs::path(e.at("TAMSEL_CONFIG_DIR")), folder() / "home"}) {
        std::error_code error;
        for (fs::recursive_directory_iterator it(top, error), end; !error && it != end; it.increment(error)) {
            // lstat describes the entry itself. Links are passed over because their own mode bits
            // read as 0777 on Linux and say nothing about access.
            struct stat info {};
            ASSERT_EQ(::lstat(it->path().c_str(), &info), 0) << it->path();
            if (S_ISLNK(info.st_mode)) continue;
            files += S_ISREG(info.st_mode) ? 1 : 0;
            EXPECT_EQ(info.st_mode & 0777, S_ISDIR(info.st_mode) ? 0700u : 0600u) << it->path();
        }
    }
    // Guards against an empty walk: without a minimum the loop would also pass when nothing had
    // been created.
    EXPECT_GE(files, 3u) << "settings, logs and the autostart entry";
}

TEST_F(DesktopProcess, ASecondCopyHandsOverAndAKilledOneLeavesTheLockFree) {
    const Env first_env = env();
    const fs::path config = first_env.at("TAMSEL_CONFIG_DIR");
    // A request left over from an earlier run is no request to this one.
    write_file(config / "raise-window", "raise");
    Copy first(k_program, {"--fake-daemon"}, first_env, folder(), "first");
    wait_until_held(first_env);
    // The left-over must be gone before the second copy starts; otherwise the wait further down
    // could not tell it from the second copy's request.
    wait_until_gone(config / "raise-window");

    // Handing over counts as success: the second copy ends by itself with 0 while the first keeps
    // the lock.
    const auto second = run({"--fake-daemon"}, first_env);
    EXPECT_EQ(second.code, 0) << second.err;
    // The running copy takes the request at its next wake-up.
    wait_until_gone(config / "raise-window");

    // Another configuration folder is another instance.
    Env other = first_env;
    other["TAMSEL_CONFIG_DIR"] = (folder() / "other").string();
    // Starts while the first copy still runs, so reaching a held lock shows that the two
    // configuration folders do not share one.
    Copy beside(k_program, {"--fake-daemon"}, other, folder(), "beside");
    wait_until_held(other);
    beside.signal(SIGTERM);
    EXPECT_EQ(beside.wait(), 0);

    first.signal(SIGKILL);
    // SIGKILL gives the program no chance to clean up. Waiting for its end here also means that a
    // lock found held afterwards belongs to the third copy and not to this one.
    EXPECT_EQ(first.wait(), 128 + SIGKILL);
    Copy third(k_program, {"--fake-daemon"}, first_env, folder(), "third");
    // The exit code alone would prove little, as a copy that hands over ends with 0 too. The held
    // lock is what shows that the third one really started.
    wait_until_held(first_env);
    third.signal(SIGTERM);
    EXPECT_EQ(third.wait(), 0) << third.err();
}

// Whether a file under `folder` holds `text`.
bool some_file_holds(const fs::path& folder, std::string_view text) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error) && read_file(it->path()).find(text) != std::string::npos) return true;
    }
    return false;
}

TEST_F(DesktopProcess, TheRunningCopyShowsItsWindowForASecondAndEndsOnSigterm) {
    const Env first_env = env();
    const fs::path config = first_env.at("TAMSEL_CONFIG_DIR");
    Copy first(k_program, {"--fake-daemon"}, first_env, folder(), "first");
    wait_until_held(first_env);
    const auto second = run({"--fake-daemon"}, first_env);
    EXPECT_EQ(second.code, 0) << second.err;
    // The second copy's own last record is written before it leaves the logs to the first.
    EXPECT_TRUE(some_file_holds(config, "asked_it_to_show_its_window"));
    // The first copy's records, or its standard error when it keeps none; ctest's time-out bounds
    // a hang.
    while (!some_file_holds(config, "showing_window") &&
           first.err().find("showing_window") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The request has to be taken away by the time the window is reported as shown, or it would be
    // answered a second time.
    EXPECT_FALSE(fs::exists(config / "raise-window"));
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait(), 0) << first.err();
}

// A peer of the window channel: connects once the program listens (ctest's time-out bounds a hang).
class ChannelPeer {
public:
    // Tries until the connection stands. The path has to fit sun_path with its ending zero, 108
    // bytes in total on Linux.
    explicit ChannelPeer(const fs::path& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        for (;;) {
            // A new socket for every attempt, because the state of a socket after a failed connect
            // is unspecified.
            m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) return;
            ::close(m_fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~ChannelPeer() { ::close(m_fd); }
    // The destructor closes the descriptor, so a copied object would close it twice.
    ChannelPeer(const ChannelPeer&) = delete;
    ChannelPeer& operator=(const ChannelPeer&) = delete;

    // The next line, or an empty text when the program closed the channel.
    std::string next_line() {
        // One read may bring several lines or part of one. Given "a\nb" the first call returns "a"
        // and keeps "b" until the rest of that line arrives. An unfinished line is dropped when
        // the channel closes, and a read error counts as closed.
        for (;;) {
            const std::size_t end = m_buffer.find('\n');
            if (end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            char chunk[4096];
            const ssize_t got = ::read(m_fd, chunk, sizeof(chunk));
            if (got <= 0) return {};
            m_buffer.append(chunk, static_cast<std::size_t>(got));
        }
    }
    void send(std::string_view line) const {
        const std::string text = std::string(line) + "\n";
        // A failed ASSERT leaves only this function; the test that called it is marked as failed
        // but goes on.
        ASSERT_EQ(::write(m_fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

private:
    int m_fd = -1;
    std::string m_buffer;
};

TEST_F(DesktopProcess, TheWindowChannelShowsTheWindowAndTakesTheTraysQuit) {
    Env with_channel = env();
    const fs::path channel_folder = folder() / "channel";
    fs::create_directories(channel_folder);
    // The program accepts a channel folder that belongs to its owner alone, so the permissions are
    // set outright and do not depend on the umask.
    fs::permissions(channel_folder, fs::perms::owner_all, fs::perm_options::replace);
    with_channel["TAMSEL_WINDOW_CHANNEL"] = (channel_folder / "window").string();
    Copy first(k_program, {"--fake-daemon"}, with_channel, folder(), "channel");
    {
        ChannelPeer peer(channel_folder / "window");
        // The window opens on the first step with the program's title and its page, and the tray
        // shows its menu, in whatever order the loop gives them.
        bool title = false, page = false, tray = false;
        // Each flag stays set once its line was seen, so other lines may come between them. A
        // closed channel gives an empty line, and the ASSERT then ends the test instead of letting
        // the loop spin.
        while (!(title && page && tray)) {
            const std::string line = peer.next_line();
            ASSERT_NE(line, "") << "the channel closed before the window and the tray were shown";
            title = title || line == R"({"title":"Tamsel"})";
            // The page travels as a text inside a JSON line, so its own quotes arrive with a
            // backslash in front; the raw string matches them as they are sent.
            page = page || line.find(R"(\"step\":\"welcome\")") != std::string::npos;
            tray = tray || line.starts_with(R"({"tray":)");
        }
        peer.send(R"({"tray_choice":"quit"})");
        // No signal is sent, and the peer is still connected at this point, so the end comes from
        // the tray's choice and not from SIGTERM or a lost connection.
        EXPECT_EQ(first.wait(), 0) << first.err();
    }
    // The program removes its socket file when it ends.
    EXPECT_FALSE(fs::exists(fs::symlink_status(channel_folder / "window")));
}

TEST_F(DesktopProcess, AWindowChannelThatCannotBeOpenedEndsTheRunWithOne) {
    Env with_channel = env();
    // A folder anyone may enter is refused: the channel can pause protection.
    const fs::path open_folder = folder() / "open";
    fs::create_directories(open_folder);
    fs::permissions(open_folder, fs::perms::all, fs::perm_options::replace);
    with_channel["TAMSEL_WINDOW_CHANNEL"] = (open_folder / "window").string();
    const auto refused = run({"--fake-daemon"}, with_channel);
    // One stands for a failed start, as opposed to two for a command line that cannot be used.
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("the window channel cannot be opened"), std::string::npos) << refused.err;
}

TEST_F(DesktopProcess, ASecondCopyThatCannotAskExitsWithOne) {
    const Env first_env = env();
    const fs::path config = first_env.at("TAMSEL_CONFIG_DIR");
    Copy first(k_program, {"--fake-daemon"}, first_env, folder(), "first");
    wait_until_held(first_env);
    // A folder in the request's place cannot be replaced by a file.
    fs::create_directories(config / "raise-window" / "inside");
    const auto second = run({"--fake-daemon"}, first_env);
    EXPECT_EQ(second.code, 1);
    constexpr std::string_view text =
        "another copy is already running, and it could not be asked to show its window: ";
    if (messages_shown()) {
        // The text ends at the colon because the reason that follows comes from the system and may
        // vary.
        EXPECT_NE(second.err.find(text), std::string::npos) << second.err;
    }
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait(), 0);
}

TEST_F(DesktopProcess, CorruptFilesNeverStopAStart) {
    const Env e = env();
    const fs::path config = e.at("TAMSEL_CONFIG_DIR");
    // Each file is broken in its own way: bad TOML, bad JSON, stray bytes, and an Exec line that
    // ends inside a quote. The start must get past them to the lock and still stop with 0.
    write_file(config / "settings.toml", "[onboarding\nstep = = 3");
    write_file(config / "registry" / "current_user.json", "{\"not\": a hive");
    write_file(folder() / "home" / ".config" / "autostart" / "Tamsel.desktop",
               std::string("\0\xff[Desktop", 10));
    write_file(folder() / "share" / "applications" / "x.desktop", "[Desktop Entry]\nExec=\"");
    Copy copy(k_program, {"--fake-daemon"}, e, folder(), "corrupt");
    wait_until_held(e);
    copy.signal(SIGTERM);
    EXPECT_EQ(copy.wait(), 0) << copy.err();
}

TEST_F(DesktopProcess, TheStatusFileIsKeptInADevelopmentRunFolderOnly) {
    const Env e = env();
    const fs::path logs = fs::path(e.at("TAMSEL_CONFIG_DIR")) / "logs";
    Copy copy(k_program, {"--fake-daemon"}, e, folder(), "status");
    wait_until_held(e);
    if (observe::development_switch()) {
        // Written once before the run settles, then by the thread; waited for without a deadline.
        while (!fs::exists(logs / "latest")) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::string run = read_file(logs / "latest");
        // Cuts the line break at the end: for "abc\n" the last other character is at 2, so erasing
        // starts at 3. When there is no other character, npos + 1 wraps to 0 and the text becomes
        // empty.
        run.erase(run.find_last_not_of('\n') + 1);
        const fs::path state = logs / "runs" / run / "state.json";
        // Also waits for the file to appear, since a missing one reads as empty.
        while (read_file(state).find("\"protection\"") == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        copy.signal(SIGTERM);
        EXPECT_EQ(copy.wait(), 0);
        // The demonstration backend reads as protected; the last write at stop left it whole.
        EXPECT_NE(read_file(state).find("\"protection\": \"protected\""), std::string::npos)
            << read_file(state);
    } else {
        copy.signal(SIGTERM);
        EXPECT_EQ(copy.wait(), 0);
        EXPECT_FALSE(fs::exists(logs / "runs")) << "an installed run keeps no run folder";
    }
}

TEST_F(DesktopProcess, TheRealServiceStartsAndStops) {
    Env e = env();
    e["TAMSEL_DATA_DIR"] = (folder() / "data").string();
    // No `--fake-daemon` here, so this start runs the service itself and needs a data folder of
    // the test's own.
    Copy copy(k_program, {}, e, folder(), "service");
    wait_until_held(e);
    // The service builds its store in the data folder before the program settles into its run.
    while (!fs::exists(folder() / "data" / "tamsel.sqlite3"))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    copy.signal(SIGTERM);
    EXPECT_EQ(copy.wait(), 0) << copy.err();

    // The store the service wrote, read without starting the service.
    const auto report = run({"--list-connections"}, e);
    EXPECT_EQ(report.code, 0) << report.err;
    EXPECT_EQ(report.out, "no extension sessions\n");
}

TEST_F(DesktopProcess, ListConnectionsWithoutADatabaseFails) {
    Env e = env();
    e["TAMSEL_DATA_DIR"] = (folder() / "nothing-here").string();
    const auto report = run({"--list-connections"}, e);
    EXPECT_EQ(report.code, 1);
    // The reason belongs on standard error; standard output stays empty so that a caller does not
    // take it for a report.
    EXPECT_EQ(report.out, "");
    if (messages_shown()) {
        EXPECT_NE(report.err.find("there is no database at "), std::string::npos) << report.err;
    }
    EXPECT_FALSE(fs::exists(folder() / "nothing-here" / "tamsel.sqlite3"))
        << "the report creates no database";
}

}  // namespace
}  // namespace tamsel::desktop::startup
