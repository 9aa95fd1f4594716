/*
 * Holds two forms of the update handle: one passes wishes to the engine's thread through a shared
 * block, the other answers from its own fields. In the first, a change of mode, an install request
 * or the handle's end is written under the shared mutex, and wake is notified after unlocking.
 * Exit requests travel the other way, as a flag that is taken once and a callback that is run
 * outside the lock.
 */
#include "tamsel/update/handle.hpp"

#include <utility>

namespace tamsel::update {

EngineUpdateHandle::EngineUpdateHandle(std::shared_ptr<UpdateShared> shared) : m_shared(std::move(shared)) {}

EngineUpdateHandle::~EngineUpdateHandle() {
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->stop = true;
    }
    m_shared->wake.notify_all();
}

UpdateSnapshot EngineUpdateHandle::status() {
    const std::lock_guard lock(m_shared->mutex);
    // Off hides the stored status without clearing it, so it shows again once the mode changes.
    if (m_shared->mode == UpdateMode::Off) return {UpdateStatus::none(), m_shared->mode};
    return {m_shared->status, m_shared->mode};
}

void EngineUpdateHandle::set_mode(UpdateMode mode) {
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->mode = mode;
    }
    m_shared->wake.notify_all();
}

void EngineUpdateHandle::request_install() {
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->install_requested = true;
    }
    m_shared->wake.notify_all();
}

bool EngineUpdateHandle::take_exit_request() {
    const std::lock_guard lock(m_shared->mutex);
    // Reading and clearing happen under one lock, so a single request reaches a single caller.
    return std::exchange(m_shared->exit_requested, false);
}

void EngineUpdateHandle::on_exit_request(std::function<void()> tell) {
    std::unique_lock lock(m_shared->mutex);
    m_shared->on_exit_request = tell;
    const bool waiting = m_shared->exit_requested;
    lock.unlock();
    // A request raised before the callback was registered is told now. The lock is released first
    // because tell may call take_exit_request, which locks the same mutex.
    if (waiting && tell) tell();
}

PreviewUpdateHandle::PreviewUpdateHandle(UpdateSnapshot snapshot, bool exit_requested)
    : m_snapshot(std::move(snapshot)), m_exit_requested(exit_requested) {}

UpdateSnapshot PreviewUpdateHandle::status() {
    const std::lock_guard lock(m_mutex);
    return m_snapshot;
}

void PreviewUpdateHandle::set_mode(UpdateMode mode) {
    const std::lock_guard lock(m_mutex);
    m_snapshot.mode = mode;
}

void PreviewUpdateHandle::request_install() {
    const std::lock_guard lock(m_mutex);
    ++m_install_requests;
}

bool PreviewUpdateHandle::take_exit_request() {
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_exit_requested, false);
}

void PreviewUpdateHandle::on_exit_request(std::function<void()> tell) {
    std::unique_lock lock(m_mutex);
    m_on_exit_request = tell;
    const bool waiting = m_exit_requested;
    lock.unlock();
    if (waiting && tell) tell();
}

void PreviewUpdateHandle::set_status(UpdateStatus status) {
    const std::lock_guard lock(m_mutex);
    m_snapshot.status = std::move(status);
}

void PreviewUpdateHandle::raise_exit_request() {
    std::unique_lock lock(m_mutex);
    m_exit_requested = true;
    // Copied under the lock, since on_exit_request may replace the callback meanwhile. The flag
    // stays raised until it is taken.
    const std::function<void()> tell = m_on_exit_request;
    lock.unlock();
    if (tell) tell();
}

std::uint32_t PreviewUpdateHandle::install_requests() {
    const std::lock_guard lock(m_mutex);
    return m_install_requests;
}

}  // namespace tamsel::update
