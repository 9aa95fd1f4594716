#pragma once
// The store's health as the service reports it, and the background jobs the decision bodies start.

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "tamsel/core/result.hpp"
#include "tamsel/observe/path_value.hpp"
#include "tamsel/store/error.hpp"

namespace tamsel::decision {

// One warning per streak of failures: a failure emits db.write_failed (or db.read_failed) only when
// the last result of its kind was a success; a success re-arms it. Safe from any thread.
class StoreFaults {
public:
    explicit StoreFaults(observe::PathValue store) : m_store(std::move(store)) {}

    // The warning's cause is the store error's own, or with a fault code ("DECISION_WRITE_FAILED")
    // the cause {domain "database", kind the code, message the store error's text}.
    void note_write(const store::StoreError* failure, std::string_view fault_code = {});
    void note_read(const store::StoreError* failure, std::string_view fault_code = {});
    template <class T>
    const Result<T, store::StoreError>& pass_write(const Result<T, store::StoreError>& result) {
        note_write(result ? nullptr : &result.error());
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
    std::atomic<bool> m_read_failing{false};
};

// Starts `job` on a thread named `name` among the process's background threads (which the program
// waits for before it exits); a thread that cannot be made, or one asked for once the program is
// stopping, emits daemon.job_not_started and the job never runs.
void spawn_background_job(const std::string& name, std::function<void()> job);

}  // namespace tamsel::decision
