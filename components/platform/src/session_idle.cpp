/*
 * Asks logind over the system D-Bus how long the user's session has been idle. A query first makes
 * sure of the bus connection, then of the session's object path, since that lookup needs the bus.
 * Both are kept for later queries, and a failed property read drops both. The two hints it reads
 * become a duration in idle_from_hint.
 */
#include "session_idle.hpp"

#include <systemd/sd-bus.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <cstdlib>

#include "tamsel/platform/system_probe.hpp"

namespace tamsel::platform {
namespace {

constexpr const char* k_logind = "org.freedesktop.login1";
constexpr const char* k_manager_path = "/org/freedesktop/login1";
constexpr const char* k_manager = "org.freedesktop.login1.Manager";
constexpr const char* k_session = "org.freedesktop.login1.Session";

// This process's own session, else the user's graphical one; empty when there is neither.
std::string session_id() {
    // sd-login allocates the string and the caller must free it; free accepts null, so the failure
    // paths need no test of their own.
    char* id = nullptr;
    if (sd_pid_get_session(0, &id) < 0 || id == nullptr) {
        std::free(id);
        id = nullptr;
        // A process started by the user's service manager belongs to no session, so the user's
        // display session is tried next.
        if (sd_uid_get_display(getuid(), &id) < 0 || id == nullptr) {
            std::free(id);
            return {};
        }
    }
    std::string out(id);
    std::free(id);
    return out;
}

}  // namespace

SessionIdle::~SessionIdle() {
    if (m_bus != nullptr) sd_bus_flush_close_unref(m_bus);
}

bool SessionIdle::connect() {
    if (m_bus != nullptr) return true;
    if (sd_bus_open_system(&m_bus) < 0) {
        m_bus = nullptr;
        return false;
    }
    return true;
}

bool SessionIdle::find_session() {
    if (!m_session_path.empty()) return true;
    const std::string id = session_id();
    if (id.empty()) return false;
    sd_bus_error error{};  // SD_BUS_ERROR_NULL, without its C compound literal
    sd_bus_message* reply = nullptr;
    const int called = sd_bus_call_method(m_bus, k_logind, k_manager_path, k_manager, "GetSession", &error,
                                          &reply, "s", id.c_str());
    sd_bus_error_free(&error);
    if (called < 0) return false;
    const char* path = nullptr;
    // The path points into the reply, so it is copied into the member before the reply is
    // released.
    if (sd_bus_message_read(reply, "o", &path) >= 0 && path != nullptr) m_session_path = path;
    sd_bus_message_unref(reply);
    return !m_session_path.empty();
}

std::optional<std::chrono::nanoseconds> SessionIdle::idle_time(std::int64_t now_us) {
    if (!connect() || !find_session()) return std::nullopt;
    sd_bus_error error{};  // SD_BUS_ERROR_NULL, without its C compound literal
    int idle_hint = 0;
    std::uint64_t idle_since = 0;
    // Type 'b' fills a whole int and 't' a 64-bit unsigned integer; a bool here would be overrun.
    const int hint = sd_bus_get_property_trivial(m_bus, k_logind, m_session_path.c_str(), k_session,
                                                 "IdleHint", &error, 'b', &idle_hint);
    sd_bus_error_free(&error);
    // A failed first read passes its code on, so the one check below covers both.
    const int since = hint < 0
                          ? hint
                          : sd_bus_get_property_trivial(m_bus, k_logind, m_session_path.c_str(), k_session,
                                                        "IdleSinceHint", &error, 't', &idle_since);
    sd_bus_error_free(&error);
    if (since < 0) {
        // The session may have ended, or the bus gone away: look both up again next time.
        m_session_path.clear();
        sd_bus_flush_close_unref(m_bus);
        m_bus = nullptr;
        return std::nullopt;
    }
    return idle_from_hint(idle_hint != 0, idle_since, now_us);
}

}  // namespace tamsel::platform
