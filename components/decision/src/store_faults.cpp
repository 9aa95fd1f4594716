/*
 * Reports store failures once per streak instead of once per call, and starts background jobs.
 * Writes keep one bit for each path and reads share one flag; a noted success clears them, so the
 * next failure is reported again. A job that can't be started is reported as an event and not
 * returned to the caller.
 */
#include "tamsel/decision/store_faults.hpp"

#include <system_error>

#include "tamsel/observe/events.hpp"
#include "tamsel/observe/fields.hpp"
#include "tamsel/platform/thread_group.hpp"

namespace tamsel::decision {

namespace {

observe::Cause cause_of(const store::StoreError& failure, std::string_view fault_code) {
    observe::Cause cause = store::store_error_cause(failure);
    // A given fault code replaces the kind derived from the store error; an empty one keeps it.
    if (!fault_code.empty()) cause.kind = fault_code;
    return cause;
}

}  // namespace

void StoreFaults::note_write(WritePath path, const store::StoreError* failure, std::string_view fault_code) {
    if (!failure) {
        // A success on one path clears the bits of all paths.
        m_writes_reported.store(0);
        m_write_failing.store(false);
        return;
    }
    m_write_failing.store(true);
    // The path's number must stay below 32, the width of the mask. Path number 2, for example,
    // owns bit value 4.
    const std::uint32_t bit = std::uint32_t{1} << static_cast<std::uint8_t>(path);
    if ((m_writes_reported.fetch_or(bit) & bit) != 0) return;
    observe::emit_db_write_failed(m_store, cause_of(*failure, fault_code));
}

void StoreFaults::note_read(const store::StoreError* failure, std::string_view fault_code) {
    if (!failure) {
        m_read_failing.store(false);
        return;
    }
    // Setting and testing in one atomic step lets just one of several threads that fail together
    // emit the event.
    if (m_read_failing.exchange(true)) return;
    observe::emit_db_read_failed(m_store, cause_of(*failure, fault_code));
}

void spawn_background_job(const std::string& name, std::function<void()> job) {
    auto thread = platform::background_threads().start(name, std::move(job));
    if (!thread) {
        const auto token = observe::token_from_str(name);
        // No OS error: the program is stopping and starts nothing more.
        const int os_error = thread.error().os_error;
        observe::emit_daemon_job_not_started(
            token ? token->text() : std::string_view("unknown"),
            os_error != 0 ? observe::cause_from_io_error(std::error_code(os_error, std::system_category()))
                          : observe::cause_from_display("thread", "spawn", thread.error().message));
    }
}

}  // namespace tamsel::decision
