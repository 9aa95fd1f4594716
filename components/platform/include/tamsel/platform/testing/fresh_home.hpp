#pragma once
// For tests that a program leaves nothing in the user's home folder: a home folder of its own, the
// command that starts a program with only that home in its environment, and what the home holds
// afterwards.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>
#include <vector>

#include "tamsel/platform/process.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::platform::testing {

class FreshHome {
public:
    FreshHome() { std::filesystem::create_directories(path()); }

    [[nodiscard]] std::filesystem::path path() const { return m_folder.path() / "home"; }

    // `program` with `args`, started through env(1) with an environment of this home, a plain search
    // path, the runtime library's variable and the sanitizers' settings of this process, and nothing
    // else: no cache folder setting (so the home's default one is used), nothing this process may
    // have set for itself.
    [[nodiscard]] ProcessCommand command(const std::filesystem::path& program,
                                         const std::vector<std::string>& args) const {
        ProcessCommand command{.program = "/usr/bin/env",
                               .args = {"-i", "HOME=" + path().string(), "PATH=/usr/bin:/bin"}};
        for (const char* name :
             {"TAMSEL_ORT_DYLIB", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name))
                command.args.push_back(std::string(name) + "=" + value);
        }
        command.args.push_back(program.string());
        command.args.insert(command.args.end(), args.begin(), args.end());
        return command;
    }

    // Every file and folder below the home, relative to it, sorted.
    [[nodiscard]] std::vector<std::string> entries() const {
        std::vector<std::string> found;
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(path(), error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
            found.push_back(std::filesystem::relative(it->path(), path()).string());
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    TempFolder m_folder;
};

}  // namespace tamsel::platform::testing
