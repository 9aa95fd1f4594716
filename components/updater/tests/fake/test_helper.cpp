// Plays the programs the updater meets in tests.
//   (no arguments)                    writes its current folder to "launched-from" there (the desktop)
//   hold <name> <ready> <seconds>     takes the instance lock, creates <ready>, keeps it that long
//   hold-spawn <name> <ready>         takes the lock, starts a long-lived child, creates <ready>, exits
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tamsel/platform/instance_lock.hpp"
#include "tamsel/platform/process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tamsel::platform;

int hold(const std::string& name, const fs::path& ready, int seconds, bool spawn) {
    auto attempt = acquire_instance_lock(name, process_environment());
    if (!attempt || attempt.value().state != LockState::Acquired) return 3;
    if (spawn && !spawn_detached(ProcessCommand{"/bin/sleep", {"5"}}).has_value()) return 4;
    std::ofstream(ready) << "ready";
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc == 1) {
        // Written aside and renamed, so that a test that sees the file also sees what it says.
        std::ofstream("launched-from.part") << fs::current_path().string();
        fs::rename("launched-from.part", "launched-from");
        return 0;
    }
    if (mode == "hold" && argc == 5) return hold(argv[2], argv[3], std::atoi(argv[4]), false);
    if (mode == "hold-spawn" && argc == 4) return hold(argv[2], argv[3], 0, true);
    return 2;
}
