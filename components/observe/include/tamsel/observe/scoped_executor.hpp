#pragma once
// Correlation scopes for Asio coroutines. The current scope is per thread, and one pool thread runs
// many coroutines by turns: a scope entered inside a coroutine and held across a co_await would tag
// the records of whichever coroutine the thread runs next. A coroutine spawned on a ScopedExecutor
// instead carries its scope: everything the executor runs for it (its start and each resumption
// after a co_await) runs with the scope entered, and the thread's own scope is back when it
// suspends. Coroutines spawned from inside (on `co_await this_coro::executor`) carry it too.
//
//     const observe::Scope request = observe::enter_scope(ids);
//     asio::co_spawn(observe::ScopedExecutor(pool.get_executor(), request), serve(...), asio::detached);
//
// Asio's executor headers come with this one, so only code that runs coroutines includes it.

#include <type_traits>
#include <utility>

#include <boost/asio/execution.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/require.hpp>

#include "tamsel/observe/scope.hpp"

namespace tamsel::observe {

template <class Inner>
class ScopedExecutor {
public:
    ScopedExecutor(Inner inner, Scope scope) noexcept : m_inner(std::move(inner)), m_scope(std::move(scope)) {}

    [[nodiscard]] const Inner& inner() const noexcept { return m_inner; }
    [[nodiscard]] const Scope& scope() const noexcept { return m_scope; }

    // Properties are the inner executor's; a required or preferred one keeps the scope.
    template <class Property>
    auto query(const Property& property) const
        noexcept(noexcept(boost::asio::query(std::declval<const Inner&>(), property)))
            -> decltype(boost::asio::query(std::declval<const Inner&>(), property)) {
        return boost::asio::query(m_inner, property);
    }
    template <class Property>
    auto require(const Property& property) const
        -> ScopedExecutor<std::decay_t<decltype(boost::asio::require(std::declval<const Inner&>(), property))>> {
        return {boost::asio::require(m_inner, property), m_scope};
    }
    template <class Property>
    auto prefer(const Property& property) const
        -> ScopedExecutor<std::decay_t<decltype(boost::asio::prefer(std::declval<const Inner&>(), property))>> {
        return {boost::asio::prefer(m_inner, property), m_scope};
    }

    template <class Function>
    void execute(Function&& function) const {
        m_inner.execute(Entering<std::decay_t<Function>>{m_scope, std::forward<Function>(function)});
    }

    friend bool operator==(const ScopedExecutor& a, const ScopedExecutor& b) noexcept {
        return a.m_inner == b.m_inner && a.m_scope == b.m_scope;
    }

private:
    // Runs once, with the scope entered for exactly as long as the function runs.
    template <class Function>
    struct Entering {
        Scope scope;
        Function function;

        void operator()() {
            const Scope::Entered entered = scope.enter();
            std::move(function)();
        }
    };

    Inner m_inner;
    Scope m_scope;
};

template <class Inner>
ScopedExecutor(Inner, Scope) -> ScopedExecutor<Inner>;

}  // namespace tamsel::observe
