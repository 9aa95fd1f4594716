#pragma once
// Threads that run on their own until their work is done (downloads, retries, loads), kept so that
// the program can wait for them before it exits: a thread still running while the process's static
// state is torn down (the libraries' finalisers) can crash the program on its way out.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/platform/error.hpp"

namespace tamsel::platform {

class ThreadGroup {
public:
    ThreadGroup() = default;
    // Waits for every thread still running.
    ~ThreadGroup();
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;

    // Starts `body` on a named thread (start_thread). Refused with ThreadStart once the group stops.
    // The body's captures are released before the thread counts as ended.
    Result<void, Error> start(std::string name, std::function<void()> body);

    // From here on no thread starts and every sleep_for ends at once; waits at most `limit` for the
    // running threads to end and joins them. True when none is left running. Not for the group's
    // own threads.
    bool stop(std::chrono::milliseconds limit);

    [[nodiscard]] bool stopping() const;
    // Threads started and not yet ended.
    [[nodiscard]] std::size_t running() const;
    // Sleeps `duration`, or less when the group stops meanwhile; false then.
    bool sleep_for(std::chrono::milliseconds duration);

private:
    std::vector<std::thread> take_ended();

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopping = false;
    std::uint64_t m_next = 0;
    std::map<std::uint64_t, std::thread> m_threads;  // running, or ended and not yet joined
    std::vector<std::uint64_t> m_ended;
};

// The process's own group, for the jobs a service starts; it is never destroyed, so it is there for
// the whole exit.
ThreadGroup& background_threads();

}  // namespace tamsel::platform
