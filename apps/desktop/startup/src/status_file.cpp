/*
 * Hands snapshots of the service's status to a writer passed in, and runs a thread that offers a
 * new one after each pause. A round gathers the state from the control backend, renders it as text
 * and skips the writer when that text went out a short while ago. Stopping joins the thread before
 * the closing snapshot is written, so no round of the loop can come after it.
 */
#include "tamsel/desktop/startup/status_file.hpp"

#include <system_error>
#include <utility>

#include "tamsel/api/snapshot.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/observe/state_json.hpp"
#include "tamsel/platform/thread.hpp"

namespace tamsel::desktop::startup {

StatusSnapshots::StatusSnapshots(std::shared_ptr<control::ControlBackend> control,
                                 std::shared_ptr<platform::Clock> clock, SnapshotWriter writer)
    : m_control(std::move(control)), m_clock(std::move(clock)), m_writer(std::move(writer)) {}

void StatusSnapshots::write(SnapshotWrite when) {
    const auto status = m_control->status();
    const auto port = m_control->listening_port();
    const auto connections = m_control->connections();
    const auto models = m_control->model_states();
    const observe::FieldSet fields =
        api::status_snapshot_fields(api::status_summary(status, port, connections, models));
    std::string text = observe::fields_to_pretty_json(fields);
    const std::int64_t now = m_clock->monotonic_ms();
    {
        std::lock_guard lock(m_mutex);
        // The division drops the fraction: 2999 ms since the last write count as 2 s. m_written
        // keeps a first call from passing for a repeat.
        const std::int64_t whole_seconds = (now - m_last_written_ms) / 1000;
        if (when == SnapshotWrite::WhenDue && m_written && text == m_last_text &&
            whole_seconds < k_snapshot_refresh_s)
            return;
    }
    // The writer runs with the lock released, so slow output does not hold m_mutex.
    auto written = m_writer(fields);
    std::lock_guard lock(m_mutex);
    if (written) {
        // Text and time move on only after a success, so the next call compares with what was
        // really written.
        m_last_text = std::move(text);
        m_last_written_ms = now;
        m_written = true;
        m_failing = false;
        return;
    }
    // A row of failures is reported once; the next success clears m_failing and arms the report
    // again.
    if (!m_failing)
        observe::emit_app_step_failed("state_file",
                                      observe::cause_from_io_error(written.error().error_code()));
    m_failing = true;
}

StatusFileThread::StatusFileThread(std::shared_ptr<StatusSnapshots> snapshots, std::chrono::milliseconds park)
    : m_snapshots(std::move(snapshots)), m_park(park) {}

StatusFileThread::~StatusFileThread() { stop(); }

void StatusFileThread::start() {
    m_snapshots->write();
    auto thread = platform::start_thread("state-file", [this] { run(); });
    if (!thread) {
        observe::emit_app_step_failed(
            "state_file_thread",
            observe::cause_from_io_error(std::error_code(thread.error().os_error, std::system_category())));
        return;
    }
    m_thread = std::move(thread).value();
}

void StatusFileThread::run() {
    try {
        for (;;) {
            {
                // Held for the wait alone, so stop() can set its flag while a snapshot is being
                // written.
                std::unique_lock lock(m_mutex);
                if (m_stop) return;
                m_wake.wait_for(lock, m_park, [this] { return m_stop; });
                if (m_stop) return;
            }
            m_snapshots->write();
        }
    } catch (...) {
        std::lock_guard lock(m_mutex);
        m_panicked = true;
    }
}

void StatusFileThread::stop() {
    {
        std::lock_guard lock(m_mutex);
        // The destructor comes through here too; after an explicit stop it must not write or
        // report a second time.
        if (m_stopped) return;
        m_stopped = true;
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
    // Read without the lock because the join has already ended the thread that sets it.
    if (m_panicked)
        observe::emit_app_step_failed("state_file_thread",
                                      observe::Cause{"thread", "PANICKED", std::nullopt, std::nullopt});
    m_snapshots->write(SnapshotWrite::Always);
}

}  // namespace tamsel::desktop::startup
