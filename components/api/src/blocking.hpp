#pragma once
// Running a function on the blocking pool from a coroutine, and a one-shot signal that any thread
// may raise for a coroutine to wait on. Private to the sources that run coroutines.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "tamsel/api/flow.hpp"
#include "tamsel/core/result.hpp"
#include "tamsel/observe/scope.hpp"

namespace tamsel::api::detail {

namespace asio = boost::asio;

// Raised at most once (later raises are dropped); waited on by one coroutine.
class Signal {
public:
    explicit Signal(const asio::any_io_executor& executor) : m_channel(executor, 1) {}
    void raise() { (void)m_channel.try_send(boost::system::error_code{}); }
    // False when the wait was cancelled.
    asio::awaitable<bool> wait() {
        auto [error] = co_await m_channel.async_receive(asio::as_tuple(asio::use_awaitable));
        co_return !error;
    }

private:
    asio::experimental::concurrent_channel<void(boost::system::error_code)> m_channel;
};

inline std::shared_ptr<Signal> make_signal(const asio::any_io_executor& executor) {
    return std::make_shared<Signal>(executor);
}

enum class TaskFailure { Panicked, Cancelled };

// Runs `work` on the pool inside the caller's current observation scope and gives its value, or the
// failure: it threw (a panic), or the wait was cancelled. A cancelled wait leaves the task running.
template <class Work>
asio::awaitable<Result<std::invoke_result_t<Work&>, TaskFailure>> run_blocking(BlockingPool& pool,
                                                                               Work work) {
    using T = std::invoke_result_t<Work&>;
    struct State {
        explicit State(const asio::any_io_executor& executor) : done(executor) {}
        Signal done;
        std::optional<T> value;
    };
    auto state = std::make_shared<State>(co_await asio::this_coro::executor);
    // The lambda captures locals only: g++ 12 miscopies coroutine parameters captured into lambdas.
    auto owned = std::make_shared<std::optional<Work>>(std::move(work));
    auto task = [state, owned, scope = observe::current_scope()]() {
        {
            const observe::Scope::Entered entered = scope.enter();
            try {
                state->value.emplace((**owned)());
            } catch (...) {
                // A failing body is answered as internal; its payload is dropped.
            }
            // What the work holds (a permit) goes before its waiter hears of the result.
            owned->reset();
        }
        state->done.raise();
    };
    asio::post(pool.pool(), std::move(task));
    if (!co_await state->done.wait()) co_return fail(TaskFailure::Cancelled);
    if (!state->value) co_return fail(TaskFailure::Panicked);
    co_return std::move(*state->value);
}

}  // namespace tamsel::api::detail
