#include "tamsel/decision/store_faults.hpp"

#include <system_error>

#include "tamsel/observe/events.hpp"
#include "tamsel/observe/fields.hpp"
#include "tamsel/platform/thread_group.hpp"

namespace tamsel::decision {

namespace {

void note(std::atomic<bool>& failing, const store::StoreError* failure, std::string_view fault_code,
          const observe::PathValue& store, void (*emit)(const observe::PathValue&, const observe::Cause&)) {
    if (!failure) {
        failing.store(false);
        return;
    }
    if (failing.exchange(true)) return;
    observe::Cause cause = store::store_error_cause(*failure);
    if (!fault_code.empty()) cause.kind = fault_code;
    emit(store, cause);
}

}  // namespace

void StoreFaults::note_write(const store::StoreError* failure, std::string_view fault_code) {
    note(m_write_failing, failure, fault_code, m_store, &observe::emit_db_write_failed);
}

void StoreFaults::note_read(const store::StoreError* failure, std::string_view fault_code) {
    note(m_read_failing, failure, fault_code, m_store, &observe::emit_db_read_failed);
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
