#pragma once
// The store's health as the service reports it, and the background jobs the decision bodies start.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "tamsel/core/result.hpp"
#include "tamsel/observe/path_value.hpp"
#include "tamsel/store/error.hpp"

namespace tamsel::decision {

// The service's writes whose failures the user's log must explain.
enum class WritePath : std::uint8_t {
    decision = 0,
    site_overrides = 1,
    turn_on_requests = 2,
    feedback = 3,
    marks = 4,
    epoch = 5,
};

// The store's fault episodes: a write episode opens at a failed write and closes at the next
// successful one. Within an episode each write path emits db.write_failed once, for its first
// failure, so that every failing path leaves its cause in the log and none repeats it. Reads keep
// one streak: db.read_failed only when the last read was a success. Safe from any thread.
class StoreFaults {
public:
    explicit StoreFaults(observe::PathValue store) : m_store(std::move(store)) {}

    // The warning's cause is the store error's own, or with a fault code ("DECISION_WRITE_FAILED")
    // the cause {domain "database", kind the code, message the store error's text}.
    void note_write(WritePath path, const store::StoreError* failure, std::string_view fault_code = {});
    void note_read(const store::StoreError* failure, std::string_view fault_code = {});
    template <class T>
    const Result<T, store::StoreError>& pass_write(WritePath path,
                                                   const Result<T, store::StoreError>& result) {
        note_write(path, result ? nullptr : &result.error());
        return result;
    }
    template <class T>
    const Result<T, store::StoreError>& pass_read(const Result<T, store::StoreError>& result) {
        note_read(result ? nullptr : &result.error());
        return result;
    }
    [[nodiscard]] const observe::PathValue& store() const noexcept { return m_store; }
    // Whether the last write (read) failed: the database fault of the protection state.
    [[nodiscard]] bool write_failing() const noexcept { return m_write_failing.load(); }
    [[nodiscard]] bool read_failing() const noexcept { return m_read_failing.load(); }

private:
    observe::PathValue m_store;
    std::atomic<bool> m_write_failing{false};
    std::atomic<std::uint32_t> m_writes_reported{0};  // one bit per WritePath, this episode
    std::atomic<bool> m_read_failing{false};
};

// Starts `job` on a thread named `name` among the process's background threads (which the program
// waits for before it exits); a thread that cannot be made, or one asked for once the program is
// stopping, emits daemon.job_not_started and the job never runs.
void spawn_background_job(const std::string& name, std::function<void()> job);

}  // namespace tamsel::decision
