#pragma once
// Correlation scopes. A component opens a scope around a piece of work (a request, a batch, a
// pairing session) and every record raised while the scope is entered carries its ids; nested scopes
// merge, the innermost id winning. The current scope is per thread; a copy of a Scope can be entered
// on another thread or task to carry the ids along. A coroutine must not hold an entered scope
// across a suspension; it carries its scope on a ScopedExecutor (scoped_executor.hpp).

#include <memory>
#include <optional>
#include <string_view>

#include "tamsel/observe/record.hpp"

namespace tamsel::observe {

namespace detail {
struct ScopeNode;
}

// A handle to one scope; copies share it. A default Scope is disabled: entering it does nothing.
class Scope {
public:
    Scope() = default;

    [[nodiscard]] bool enabled() const noexcept { return m_node != nullptr; }
    // Equal when both are copies of one scope (or both disabled).
    friend bool operator==(const Scope&, const Scope&) = default;
    // Sets the ids present in `ids` (in token form only); records raised later see them.
    void record(const Ids& ids) const;

    class Entered;
    // Makes this scope current on the calling thread until the returned guard ends.
    [[nodiscard]] Entered enter() const;

private:
    friend Scope enter_scope(const Ids& ids);
    friend Scope current_scope();
    explicit Scope(std::shared_ptr<detail::ScopeNode> node) : m_node(std::move(node)) {}

    std::shared_ptr<detail::ScopeNode> m_node;
};

class Scope::Entered {
public:
    Entered(Entered&& other) noexcept;
    Entered& operator=(Entered&&) = delete;
    Entered(const Entered&) = delete;
    Entered& operator=(const Entered&) = delete;
    ~Entered();

private:
    friend class Scope;
    Entered(std::shared_ptr<detail::ScopeNode> entered, std::shared_ptr<detail::ScopeNode> previous);

    bool m_active = false;
    std::shared_ptr<detail::ScopeNode> m_entered;
    std::shared_ptr<detail::ScopeNode> m_previous;
};

// A new scope (not yet entered) inside the calling thread's current one. Ids reach records only in
// token form (1 to 24 bytes of a-z, 0-9 and "-"): ids taken from request headers are outside input,
// and any other value is left out. Disabled when logging admits nothing or the filter turns scopes off.
[[nodiscard]] Scope enter_scope(const Ids& ids);
[[nodiscard]] Scope session_scope(std::string_view session, std::optional<std::string_view> install,
                                  std::optional<std::string_view> browser);
[[nodiscard]] Scope batch_scope(std::string_view batch);
// The scope current on the calling thread (disabled when none is).
[[nodiscard]] Scope current_scope();

// The ids of the calling thread's current scope merged with every enclosing one, innermost winning.
[[nodiscard]] Ids current_ids();

}  // namespace tamsel::observe
