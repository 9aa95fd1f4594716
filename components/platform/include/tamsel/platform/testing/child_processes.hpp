#pragma once
// For tests of code that starts programs: the calling process's children that have ended but were
// never reaped, read from /proc, and everything a child writes on a pipe.

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

namespace tamsel::platform::testing {

inline int zombie_children() {
    int zombies = 0;
    const std::string self = std::to_string(::getpid());
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // "pid (comm) state ppid ...": comm may hold spaces, so the fields are read after the last ')'.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        std::string state;
        std::string ppid;
        rest >> state >> ppid;
        if (ppid == self && state == "Z") ++zombies;
    }
    return zombies;
}

// Waits, up to a generous limit, for every ended child to be reaped; the number still unreaped.
inline int zombie_children_after_reaping() {
    int zombies = zombie_children();
    for (int i = 0; i < 2000 && zombies > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        zombies = zombie_children();
    }
    return zombies;
}

// Everything read from `fd` until its writer closes it (or a read fails).
inline std::string read_to_end(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return text;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace tamsel::platform::testing
