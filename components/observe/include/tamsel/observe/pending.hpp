#pragma once
// One event in flight on its emitting thread, and the per-thread state it travels through: the
// pending stack (the typed emitter pushes, the collector reads the top, the dispatch cuts back)
// and the relay override that re-emission of another process's records sets around its dispatch.
// Nothing here takes a lock; re-entrance on one thread is refused, never waited for.
//
// The stack refers to the events pushed on it rather than holding copies: an event stays where
// its dispatch keeps it, and is cut from the stack before that frame ends. A cut is refused only
// while the stack is being read, and a push is refused then too, so an event pushed before a read
// began is never left on the stack after its dispatch returns.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "tamsel/observe/fields.hpp"

namespace tamsel::observe {

struct CatalogEntry;

struct PendingEvent {
    FieldSet fields{};
    std::optional<std::string> origin{};  // becomes the record's origin
    std::optional<std::uint32_t> pid{};   // replaces the collector's own pid
    const CatalogEntry* entry = nullptr;
    bool dev = false;  // false for every typed emitter; relayed records keep theirs
};

// The index the event now lies at, or nothing when the stack is in use (the event is dropped).
// The stack refers to `event`, which must stay in place until pending_truncate removes it.
[[nodiscard]] std::optional<std::size_t> pending_push(const PendingEvent& event);
// Drops every entry at or above `length`; does nothing while the stack is in use.
void pending_truncate(std::size_t length);
[[nodiscard]] std::size_t pending_length() noexcept;

// Calls `read(const PendingEvent&)` on the top entry under a shared borrow; false when the
// stack is empty or held exclusively.
template <class F>
bool pending_read_top(F&& read);

struct RelayOverride {
    std::string origin{};
    std::uint32_t pid = 0;

    bool operator==(const RelayOverride&) const = default;
};

// Stores the thread's override and returns the previous one, which the caller puts back.
[[nodiscard]] std::optional<RelayOverride> swap_relay_override(std::optional<RelayOverride> next);
[[nodiscard]] const std::optional<RelayOverride>& relay_override() noexcept;

namespace detail {
// Borrow flag: 0 free, > 0 shared readers, -1 exclusive.
const PendingEvent* pending_borrow_top() noexcept;
void pending_release_top() noexcept;
}  // namespace detail

template <class F>
bool pending_read_top(F&& read) {
    const PendingEvent* top = detail::pending_borrow_top();
    if (top == nullptr) return false;
    struct Release {
        ~Release() { detail::pending_release_top(); }
    } release;
    std::forward<F>(read)(*top);
    return true;
}

}  // namespace tamsel::observe
