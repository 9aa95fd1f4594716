/*
 * Owns a set of threads and joins each once its body has returned. A thread lists its own id as
 * ended; the next start or stop takes those threads out under the mutex and joins them after
 * releasing it. Stopping is final: it refuses new threads and wakes the sleepers, but a body has
 * to notice it through stopping or sleep_for.
 */
#include "tamsel/platform/thread_group.hpp"

#include <algorithm>
#include <utility>

#include "tamsel/platform/thread.hpp"

namespace tamsel::platform {

ThreadGroup::~ThreadGroup() { (void)stop(std::chrono::milliseconds::max()); }

std::vector<std::thread> ThreadGroup::take_ended() {
    std::vector<std::thread> ended;
    for (const std::uint64_t id : m_ended) {
        const auto found = m_threads.find(id);
        if (found == m_threads.end()) continue;
        ended.push_back(std::move(found->second));
        m_threads.erase(found);
    }
    m_ended.clear();
    return ended;
}

Result<void, Error> ThreadGroup::start(std::string name, std::function<void()> body) {
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return fail(
                Error{Code::ThreadStart, "could not start thread \"" + name + "\": the program is stopping"});
        ended = take_ended();
        const std::uint64_t id = m_next++;
        // Started under the lock, so that the thread is listed before it can end.
        auto thread = start_thread(std::move(name), [this, id, body = std::move(body)]() mutable {
            body();
            // Destroys what the body captured before the thread counts as ended, so no capture
            // outlives a completed stop.
            body = nullptr;
            {
                std::lock_guard ending(m_mutex);
                m_ended.push_back(id);
            }
            m_changed.notify_all();
        });
        if (!thread) {
            for (std::thread& done : ended) done.join();
            return fail(std::move(thread).error());
        }
        m_threads.emplace(id, std::move(thread).value());
    }
    // Each of these has done its work and only has to return.
    for (std::thread& done : ended) done.join();
    return {};
}

bool ThreadGroup::stop(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    m_stopping = true;
    m_changed.notify_all();
    // A thread of the group that stops it cannot wait for itself.
    const std::thread::id self = std::this_thread::get_id();
    const std::size_t own = static_cast<std::size_t>(std::ranges::count_if(
        m_threads, [self](const auto& entry) { return entry.second.get_id() == self; }));
    // With three threads, one of them calling stop, own is 1 and the wait is over once two have
    // ended.
    const auto all_ended = [this, own] { return m_ended.size() + own >= m_threads.size(); };
    bool ended = true;
    // Adding the largest duration to the current time would overflow, so no limit means a plain
    // wait.
    if (limit == std::chrono::milliseconds::max())
        m_changed.wait(lock, all_ended);
    else
        ended = m_changed.wait_for(lock, limit, all_ended);
    std::vector<std::thread> finished = take_ended();
    lock.unlock();
    // Joined without the lock; the join also outlasts the thread's last notify_all, which still
    // uses this object.
    for (std::thread& done : finished) done.join();
    return ended;
}

bool ThreadGroup::stopping() const {
    std::lock_guard lock(m_mutex);
    return m_stopping;
}

std::size_t ThreadGroup::running() const {
    std::lock_guard lock(m_mutex);
    return m_threads.size() - std::min(m_threads.size(), m_ended.size());
}

bool ThreadGroup::sleep_for(std::chrono::milliseconds duration) {
    std::unique_lock lock(m_mutex);
    // True after the full duration, false when stopping. Ending threads notify as well, and the
    // predicate sends the sleeper back to wait.
    return !m_changed.wait_for(lock, duration, [this] { return m_stopping; });
}

ThreadGroup& background_threads() {
    // Never deleted, so no destructor waits for threads at exit and late users still find the
    // group.
    static ThreadGroup* const group = new ThreadGroup();
    return *group;
}

}  // namespace tamsel::platform
