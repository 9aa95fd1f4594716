#pragma once
// The queue of a loop's events, shared by the loop and the proxies it hands out, and the turns of
// a loop over it. The headless loop and the GTK loop differ only in how a queued event wakes the
// loop (a condition variable; the GLib main context), which each gives as its `wake_loop`, and in
// how it waits for the next event (`next_event`); queueing, the proxy and the turns are these.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "tamsel/desktop/window/toolkit.hpp"
#include "tamsel/platform/clock.hpp"

namespace tamsel::desktop {

struct LoopQueue {
    std::mutex mutex;
    std::deque<LoopEvent> queue;
    bool closed = false;  // the loop has ended: nothing is queued any more

    virtual ~LoopQueue() = default;

    // Queues the event unless the loop has ended, then wakes the loop; answers whether it queued.
    bool push(LoopEvent event);
    // The same for a user event, which comes back once the loop has ended.
    [[nodiscard]] std::optional<UiEvent> post(UiEvent event);

    // Ends the loop's wait; called after an event was queued, without the mutex, from any thread.
    virtual void wake_loop() = 0;
};

// The proxy of every loop: posts and wake-ups go into the shared queue.
[[nodiscard]] std::shared_ptr<LoopProxy> proxy_of(std::shared_ptr<LoopQueue> queue);

// A loop's turns over its queue, on the thread that runs the loop.
class QueuedLoop {
public:
    QueuedLoop(const QueuedLoop&) = delete;
    QueuedLoop& operator=(const QueuedLoop&) = delete;

    [[nodiscard]] std::shared_ptr<LoopProxy> proxy() const { return proxy_of(m_queue); }
    [[nodiscard]] const std::shared_ptr<platform::Clock>& clock() const { return m_clock; }

    // One turn: the start on the first call; else the next queued event, or, when none comes before
    // the deadline, a wake-up. Answers the exit code once the handler ended the loop (the end event
    // has then been handled too); after that every call answers it again and handles nothing.
    std::optional<int> run_once(const LoopHandler& handler);

    [[nodiscard]] bool ended() const;
    // The deadline the handler set last.
    [[nodiscard]] const ControlFlow& flow() const { return m_flow; }

protected:
    QueuedLoop(std::shared_ptr<platform::Clock> clock, std::shared_ptr<LoopQueue> queue);
    ~QueuedLoop();

    // Takes the next queued event, waiting for one until `deadline` on the clock's monotonic time;
    // none once the deadline passed without one.
    virtual std::optional<LoopEvent> next_event(LoopInstant deadline) = 0;

    [[nodiscard]] LoopQueue& queue() const { return *m_queue; }

private:
    std::shared_ptr<platform::Clock> m_clock;
    std::shared_ptr<LoopQueue> m_queue;
    bool m_started = false;
    std::optional<int> m_exit{};
    ControlFlow m_flow{};
};

}  // namespace tamsel::desktop
