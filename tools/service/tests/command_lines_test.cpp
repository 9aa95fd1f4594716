// The three programs' command lines, run as built: `--help` prints the usage and exits 0; an
// unknown option, a stray word and an option without its value are usage errors (exit 2). Neither
// makes a folder nor binds the port: the folders the programs would use are paths that do not
// exist, and must not exist afterwards; the port the service would listen on is still free.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tamsel/platform/child_process.hpp"
#include "tamsel/platform/testing/child_processes.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel_build_paths.hpp"

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A loopback port that no one listens on now; none when no socket can be had.
std::optional<std::uint16_t> free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    ::close(fd);
    if (!bound) return std::nullopt;
    return ntohs(address.sin_port);
}

bool port_is_free(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

struct Ran {
    std::optional<int> code;  // none: it did not end by itself
    std::string out;
    std::string err;
};

// The program with every folder it could use under `absent` and the service's address at `port`.
Ran run(const fs::path& program, const std::vector<std::string>& args, const fs::path& absent,
        std::uint16_t port) {
    std::vector<std::string> command = {
        "TAMSEL_CONFIG_DIR=" + (absent / "config").string(),
        "TAMSEL_DATA_DIR=" + (absent / "data").string(),
        "TAMSEL_BIND=127.0.0.1:" + std::to_string(port),
        "HOME=" + (absent / "home").string(),
        "XDG_CONFIG_HOME=" + (absent / "xdg-config").string(),
        "XDG_DATA_HOME=" + (absent / "xdg-data").string(),
        "XDG_STATE_HOME=" + (absent / "xdg-state").string(),
        "XDG_RUNTIME_DIR=" + (absent / "run").string(),
        "TMPDIR=" + (absent / "tmp").string(),
        program.string()};
    command.insert(command.end(), args.begin(), args.end());
    auto child = platform::spawn_process(platform::SpawnRequest{.command = {"/usr/bin/env", command},
                                                                .in = platform::Stdio::Null,
                                                                .out = platform::Stdio::Pipe,
                                                                .err = platform::Stdio::Pipe});
    if (!child) return Ran{std::nullopt, "", child.error().message};
    // A program that started its service would run on: it is given a generous while, then stopped.
    std::optional<platform::ExitStatus> status;
    for (int i = 0; i < 3000 && !status; ++i) {
        auto polled = child->try_wait();
        if (polled && *polled) status = **polled;
        else std::this_thread::sleep_for(10ms);
    }
    if (!status) {
        (void)child->kill();
        (void)child->wait();
    }
    Ran ran;
    ran.code = status ? status->exit_code() : std::nullopt;
    ran.out = platform::testing::read_to_end(child->stdout_pipe().get());
    ran.err = platform::testing::read_to_end(child->stderr_pipe().get());
    return ran;
}

TEST(CommandLines, HelpPrintsTheUsageAndWhatIsNotUnderstoodIsAUsageError) {
    const std::optional<std::uint16_t> port = free_port();
    ASSERT_TRUE(port.has_value());
    platform::testing::TempFolder folder;
    const fs::path absent = folder.path() / "never";

    struct Program {
        const char* name;
        fs::path path;
        // Whether a usage error writes the usage after its own line (else only its line, or for the
        // host nothing at all: its standard error is the record channel of the program that starts it).
        bool usage_after_error;
        bool silent_errors;
        std::vector<std::string> options_with_values;
    };
    const Program programs[] = {
        {"tamsel-service", TAMSEL_SERVICE_PROGRAM, true, false, {"--models-from"}},
        {"tamsel-inference-host", TAMSEL_HOST_PROGRAM, false, true,
         {"--dylib", "--run-id", "--attempt", "--log-level", "--intra-threads"}},
        {"tamsel-desktop", TAMSEL_DESKTOP_PROGRAM, false, false, {"--startup", "--models-from"}},
    };
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        const Ran help = run(program.path, {"--help"}, absent, *port);
        EXPECT_EQ(help.code, 0);
        EXPECT_TRUE(help.out.starts_with(std::string("Usage: ") + program.name + " [options]\n")) << help.out;
        EXPECT_EQ(help.err, "");

        struct Refused {
            std::vector<std::string> args;
            std::string line;
        };
        std::vector<Refused> refused = {
            {{"--no-such-option"}, "unknown option `--no-such-option`"},
            {{"stray"}, "unknown option `stray`"},
            {{"--help", "--help"}, "unknown option `--help`"},
        };
        for (const std::string& option : program.options_with_values)
            refused.push_back({{option}, "option `" + option + "` needs a value"});
        for (const Refused& row : refused) {
            SCOPED_TRACE(row.args.front());
            const Ran ran = run(program.path, row.args, absent, *port);
            EXPECT_EQ(ran.code, 2);
            EXPECT_EQ(ran.out, "");
            const std::string expected =
                program.silent_errors ? "" : row.line + "\n" + (program.usage_after_error ? help.out : "");
            EXPECT_EQ(ran.err, expected);
        }
        EXPECT_FALSE(fs::exists(absent)) << "a folder was made";
        EXPECT_TRUE(port_is_free(*port)) << "the port was bound";
    }
}

}  // namespace
}  // namespace tamsel
