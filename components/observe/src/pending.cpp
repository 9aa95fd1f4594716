#include "tamsel/observe/pending.hpp"

#include <vector>

namespace tamsel::observe {
namespace {

constexpr int k_exclusive = -1;

struct ThreadState {
    std::vector<const PendingEvent*> stack;  // the events stay in their dispatch frames
    int borrow = 0;  // 0 free, > 0 shared readers, k_exclusive while pushing or cutting
    std::optional<RelayOverride> relay;
    ~ThreadState();
};

// Trivially destructible, so it can still be read from other thread-local destructors after the
// state itself is gone: events raised then are dropped.
thread_local bool t_state_gone = false;

ThreadState::~ThreadState() { t_state_gone = true; }

ThreadState* state() noexcept {
    if (t_state_gone) return nullptr;
    thread_local ThreadState t_state;
    return &t_state;
}

}  // namespace

std::optional<std::size_t> pending_push(const PendingEvent& event) {
    ThreadState* s = state();
    if (s == nullptr || s->borrow != 0) return std::nullopt;
    s->borrow = k_exclusive;
    const std::size_t index = s->stack.size();
    s->stack.push_back(&event);
    s->borrow = 0;
    return index;
}

void pending_truncate(std::size_t length) {
    ThreadState* s = state();
    if (s == nullptr || s->borrow != 0 || s->stack.size() <= length) return;
    s->borrow = k_exclusive;
    s->stack.resize(length);
    s->borrow = 0;
}

std::size_t pending_length() noexcept {
    ThreadState* s = state();
    return s == nullptr ? 0 : s->stack.size();
}

std::optional<RelayOverride> swap_relay_override(std::optional<RelayOverride> next) {
    ThreadState* s = state();
    if (s == nullptr) return std::nullopt;
    std::swap(s->relay, next);
    return next;
}

const std::optional<RelayOverride>& relay_override() noexcept {
    static const std::optional<RelayOverride> k_none;
    ThreadState* s = state();
    return s == nullptr ? k_none : s->relay;
}

namespace detail {

const PendingEvent* pending_borrow_top() noexcept {
    ThreadState* s = state();
    if (s == nullptr || s->borrow < 0 || s->stack.empty()) return nullptr;
    ++s->borrow;
    return s->stack.back();
}

void pending_release_top() noexcept {
    ThreadState* s = state();
    if (s != nullptr && s->borrow > 0) --s->borrow;
}

}  // namespace detail
}  // namespace tamsel::observe
