#pragma once
// What the updater's system and program tests share: files, environment and folder changes undone
// at the end of a test, waiting for a file another process writes, and running a program.

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tamsel/platform/child_process.hpp"

namespace tamsel::updater::test {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Sets a variable of this process (inherited by its children) for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = ::getenv(name)) m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

class ScopedCwd {
public:
    explicit ScopedCwd(const fs::path& folder) : m_old(fs::current_path()) { fs::current_path(folder); }
    ~ScopedCwd() { fs::current_path(m_old); }
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

private:
    fs::path m_old;
};

// Waits until another process has made the file; gives up after 20 s so a broken child cannot
// hang the run (the caller's assertion then fails).
inline bool wait_for_file(const fs::path& path) {
    for (int i = 0; i < 2000; ++i) {
        if (fs::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Runs the program to its end with its streams on the null device; its exit code, or -1.
inline int run_to_end(const fs::path& program, std::vector<std::string> args) {
    platform::SpawnRequest request{
        {program, std::move(args)}, platform::Stdio::Null, platform::Stdio::Null, platform::Stdio::Null};
    auto child = platform::spawn_process(request);
    if (!child) return -1;
    auto status = child.value().wait();
    if (!status || !status.value().exit_code()) return -1;
    return *status.value().exit_code();
}

}  // namespace tamsel::updater::test
