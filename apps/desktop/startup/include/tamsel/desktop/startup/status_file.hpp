#pragma once
// The status snapshot beside the run log: while the event records own a run folder, the
// "state-file" thread rewrites state.json when the service's status reads differently, or when
// 30 seconds have passed since the last write, for people and tools that look at the run folder.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tamsel/control/backend.hpp"
#include "tamsel/core/result.hpp"
#include "tamsel/observe/fields.hpp"
#include "tamsel/observe/rotating_file.hpp"
#include "tamsel/platform/clock.hpp"

namespace tamsel::desktop::startup {

// An unchanged snapshot is written again once this many whole seconds have passed.
inline constexpr std::int64_t k_snapshot_refresh_s = 30;

// Puts the snapshot in place (through the event records' guard in the program).
using SnapshotWriter = std::function<Result<void, platform::Error>(const observe::FieldSet&)>;

enum class SnapshotWrite : std::uint8_t { WhenDue = 0, Always = 1 };

// One writer of snapshots; safe to call from the thread and from start-up and stop.
class StatusSnapshots {
public:
    StatusSnapshots(std::shared_ptr<control::ControlBackend> control, std::shared_ptr<platform::Clock> clock,
                    SnapshotWriter writer);

    // Reads the status through the control interface (outside the lock) and writes it unless it is
    // not due: the text is the last one written and at most 29 whole seconds old. The first failure
    // after a success emits app.step_failed "state_file".
    void write(SnapshotWrite when = SnapshotWrite::WhenDue);

private:
    std::shared_ptr<control::ControlBackend> m_control;
    std::shared_ptr<platform::Clock> m_clock;
    SnapshotWriter m_writer;
    std::mutex m_mutex;
    std::string m_last_text;
    std::int64_t m_last_written_ms = 0;
    bool m_written = false;
    bool m_failing = false;
};

// The "state-file" thread over the snapshots: one write at start, then one after each park of at
// most `park`, and a last one at stop.
class StatusFileThread {
public:
    explicit StatusFileThread(std::shared_ptr<StatusSnapshots> snapshots,
                              std::chrono::milliseconds park = std::chrono::seconds(1));
    ~StatusFileThread();
    StatusFileThread(const StatusFileThread&) = delete;
    StatusFileThread& operator=(const StatusFileThread&) = delete;

    // Writes once, then starts the thread; a thread that cannot be made emits app.step_failed
    // "state_file_thread" with the I/O cause, and the snapshot is then only written at stop.
    void start();
    // Sets the stop flag, wakes and joins the thread (a thread that ended by an escaped exception
    // is reported as app.step_failed "state_file_thread", cause thread/PANICKED), then writes once
    // more. Called once; the destructor calls it when it was not.
    void stop();

private:
    void run();

    std::shared_ptr<StatusSnapshots> m_snapshots;
    std::chrono::milliseconds m_park;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_stopped = false;
    bool m_panicked = false;
    std::thread m_thread;
};

}  // namespace tamsel::desktop::startup
