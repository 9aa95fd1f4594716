#pragma once
// The idle hint of the user's logind session, over the system D-Bus. Not thread-safe: its owner
// serialises the calls.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

struct sd_bus;

namespace tamsel::platform {

class SessionIdle {
public:
    SessionIdle() = default;
    ~SessionIdle();
    SessionIdle(const SessionIdle&) = delete;
    SessionIdle& operator=(const SessionIdle&) = delete;

    // The idle time at `now_us` (wall-clock microseconds), or none without a session or an answer.
    std::optional<std::chrono::nanoseconds> idle_time(std::int64_t now_us);

private:
    bool connect();
    bool find_session();

    sd_bus* m_bus = nullptr;
    std::string m_session_path;
};

}  // namespace tamsel::platform
