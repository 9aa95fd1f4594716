/*
 * Carries events from the threads that post them to the thread that runs the loop. A proxy pushes
 * into the shared LoopQueue and wakes the loop, and each call of run_once hands one event to the
 * handler together with the control flow. The queue's mutex guards the events and the closed flag
 * together, so a post is either queued before the close or refused.
 */
#include "tamsel/desktop/window/loop_queue.hpp"

#include <utility>

namespace tamsel::desktop {

bool LoopQueue::push(LoopEvent event) {
    {
        std::lock_guard lock(mutex);
        if (closed) return false;
        queue.push_back(std::move(event));
    }
    // Called after the lock is released, so the loop thread that wakes can take the mutex at once.
    wake_loop();
    return true;
}

// An empty result means the event was queued. Once the loop has closed, the event itself comes
// back, so the caller can still report it.
std::optional<UiEvent> LoopQueue::post(UiEvent event) {
    {
        std::lock_guard lock(mutex);
        if (closed) return event;
        queue.push_back(LoopEvent{LoopEvent::User{std::move(event)}});
    }
    wake_loop();
    return std::nullopt;
}

namespace {

class QueueProxy final : public LoopProxy {
public:
    explicit QueueProxy(std::shared_ptr<LoopQueue> queue) : m_queue(std::move(queue)) {}

    std::optional<UiEvent> post(UiEvent event) override { return m_queue->post(std::move(event)); }
    bool wake() override { return m_queue->push(LoopEvent{LoopEvent::WakeUp{}}); }

private:
    std::shared_ptr<LoopQueue> m_queue;
};

}  // namespace

std::shared_ptr<LoopProxy> proxy_of(std::shared_ptr<LoopQueue> queue) {
    return std::make_shared<QueueProxy>(std::move(queue));
}

QueuedLoop::QueuedLoop(std::shared_ptr<platform::Clock> clock, std::shared_ptr<LoopQueue> queue)
    : m_clock(std::move(clock)), m_queue(std::move(queue)) {}

QueuedLoop::~QueuedLoop() = default;

std::optional<int> QueuedLoop::run_once(const LoopHandler& handler) {
    if (m_exit) return m_exit;
    if (!m_started) {
        m_started = true;
        handler(LoopEvent{LoopEvent::Started{}}, m_flow);
    } else {
        const auto* waiting = std::get_if<ControlFlow::WaitUntil>(&m_flow.value);
        // Without a WaitUntil the deadline is now. If next_event returns nothing, the handler gets
        // a WakeUp.
        const LoopInstant deadline = waiting ? waiting->deadline : m_clock->monotonic_ms();
        std::optional<LoopEvent> next = next_event(deadline);
        handler(next ? std::move(*next) : LoopEvent{LoopEvent::WakeUp{}}, m_flow);
    }
    // Once the handler asked to exit, the queue takes no more events and drops what it holds, and
    // the handler gets the end event.
    const auto* exit = std::get_if<ControlFlow::Exit>(&m_flow.value);
    if (!exit) return std::nullopt;
    m_exit = exit->code;
    {
        std::lock_guard lock(m_queue->mutex);
        m_queue->closed = true;
        m_queue->queue.clear();
    }
    // The code is already in m_exit, so what the handler writes into the flow here changes
    // nothing, and later calls return that code without calling it.
    handler(LoopEvent{LoopEvent::Ended{}}, m_flow);
    return m_exit;
}

bool QueuedLoop::ended() const {
    std::lock_guard lock(m_queue->mutex);
    return m_queue->closed;
}

}  // namespace tamsel::desktop
