#pragma once
// The shell's way into the update engine. The engine's thread and the shell share one small block
// under one mutex: the status the thread publishes, the mode the user chose, the user's request to
// install, the stop flag and the thread's request that the program quit for the updater. The
// shell sees the block only through an `UpdateHandle`; the preview scenes use a scripted one.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "tamsel/core/words.hpp"
#include "tamsel/shell/settings.hpp"

namespace tamsel::update {

// Chosen in the settings; stored in settings.toml, so its one home is the shell's settings.
using shell::UpdateMode;

enum class UpdateStatusKind : std::uint8_t { None = 0, Available = 1, Ready = 2, Manual = 3 };
constexpr auto enum_words(core::WordsOf<UpdateStatusKind>) {
    return core::word_table<UpdateStatusKind>("none", "available", "ready", "manual");
}

// What the views show about updates. `version` (MAJOR.MINOR.PATCH) is set for available and ready
// only: available waits for the user (mode ask), ready has a verified installer staged, manual
// asks the user to fetch the new version by hand.
struct UpdateStatus {
    UpdateStatusKind kind = UpdateStatusKind::None;
    std::string version;

    [[nodiscard]] static UpdateStatus none() { return {}; }
    [[nodiscard]] static UpdateStatus available(std::string version) {
        return {UpdateStatusKind::Available, std::move(version)};
    }
    [[nodiscard]] static UpdateStatus ready(std::string version) {
        return {UpdateStatusKind::Ready, std::move(version)};
    }
    [[nodiscard]] static UpdateStatus manual() { return {UpdateStatusKind::Manual, {}}; }

    friend bool operator==(const UpdateStatus&, const UpdateStatus&) = default;
};

// What `UpdateHandle::status` reads: the status and the mode, copied out together.
struct UpdateSnapshot {
    UpdateStatus status;
    UpdateMode mode = UpdateMode::Automatic;

    friend bool operator==(const UpdateSnapshot&, const UpdateSnapshot&) = default;
};

// The block between the update thread and the shell. Every field is read and written with `mutex`
// held; whoever changes a field the other side waits for notifies all waiters on `wake`.
// The thread takes the lock only at the start of a pass and when it publishes, so the shell never
// waits on the thread's work.
struct UpdateShared {
    explicit UpdateShared(UpdateMode initial_mode) : mode(initial_mode) {}

    std::mutex mutex;
    std::condition_variable wake;

    UpdateStatus status;             // written by the thread at the end of every pass
    bool install_requested = false;  // set by the handle, cleared by the thread when it takes it
    bool stop = false;               // set when the last handle is dropped
    bool exit_requested = false;     // set by the thread after a hand-off, cleared by take_exit_request
    UpdateMode mode;                 // set by the handle
    // Told by the thread, with the lock released, once it has set exit_requested; set by the handle.
    std::function<void()> on_exit_request{};
};

// The shell's side of the engine. May be shared between the App, the event loop and the tray, all
// on the main thread; every operation holds the block's lock only for a moment.
class UpdateHandle {
public:
    virtual ~UpdateHandle() = default;
    // The published status and the mode; reads none while the mode is off.
    [[nodiscard]] virtual UpdateSnapshot status() = 0;
    // Stores the mode and wakes the thread.
    virtual void set_mode(UpdateMode mode) = 0;
    // Asks the thread to install now and wakes it; the next pass consumes the request.
    virtual void request_install() = 0;
    // Whether a hand-off asked the program to quit; answers true once per request.
    [[nodiscard]] virtual bool take_exit_request() = 0;
    // Whom to tell, from the engine's thread, when a hand-off asks the program to quit, so that the
    // shell asks `take_exit_request` at once instead of at its next tick; told at once when a request
    // is already waiting. An empty function tells no one.
    virtual void on_exit_request(std::function<void()> tell) = 0;
};

// The real handle over the engine's block. It is the only handle of its engine (share it through
// its shared_ptr): dropping it sets stop and wakes the thread, which then ends within one pass.
class EngineUpdateHandle final : public UpdateHandle {
public:
    explicit EngineUpdateHandle(std::shared_ptr<UpdateShared> shared);
    ~EngineUpdateHandle() override;
    EngineUpdateHandle(const EngineUpdateHandle&) = delete;
    EngineUpdateHandle& operator=(const EngineUpdateHandle&) = delete;

    [[nodiscard]] UpdateSnapshot status() override;
    void set_mode(UpdateMode mode) override;
    void request_install() override;
    [[nodiscard]] bool take_exit_request() override;
    void on_exit_request(std::function<void()> tell) override;

private:
    std::shared_ptr<UpdateShared> m_shared;
};

// The scripted handle of the preview scenes: it reports what the scene stored, unmasked even with
// the mode off, counts install requests and wakes nothing but whom an exit request is told to.
class PreviewUpdateHandle final : public UpdateHandle {
public:
    explicit PreviewUpdateHandle(UpdateSnapshot snapshot = {}, bool exit_requested = false);

    [[nodiscard]] UpdateSnapshot status() override;
    void set_mode(UpdateMode mode) override;
    void request_install() override;
    [[nodiscard]] bool take_exit_request() override;
    void on_exit_request(std::function<void()> tell) override;

    void set_status(UpdateStatus status);
    void raise_exit_request();
    [[nodiscard]] std::uint32_t install_requests();

private:
    std::mutex m_mutex;
    UpdateSnapshot m_snapshot;
    bool m_exit_requested;
    std::function<void()> m_on_exit_request{};
    std::uint32_t m_install_requests = 0;
};

}  // namespace tamsel::update
