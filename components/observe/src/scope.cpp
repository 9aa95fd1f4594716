/*
 * Keeps a per-thread chain of scopes whose correlation ids are merged on request. Creating a scope
 * links it to the thread's current one but does not activate it; enter does that and returns a
 * guard that puts the previous scope back. Nodes are shared, so a scope taken with current_scope
 * can be entered on another thread, and ids recorded later are visible wherever the node is in
 * use.
 */
#include "tamsel/observe/scope.hpp"

#include <mutex>
#include <utility>
#include <vector>

#include "tamsel/observe/facility.hpp"
#include "tamsel/observe/fields.hpp"

namespace tamsel::observe {

namespace detail {
// `parent` is set before the node is shared and not changed afterwards, so it is read without the
// lock; `mutex` guards `ids`. Holding the parent keeps the entire chain alive.
struct ScopeNode {
    std::shared_ptr<ScopeNode> parent;
    mutable std::mutex mutex;
    Ids ids;
};
}  // namespace detail

namespace {

using detail::ScopeNode;

thread_local std::shared_ptr<ScopeNode> t_current;

// Scopes are spans of their own target, so the filter's rule for non-area targets decides.
Callsite g_scope_site({"scope", "tamsel_observe::scope", Level::error, CallsiteKind::hint});

// A value that is not in token form is ignored, leaving any earlier id in place.
void admit(std::optional<std::string>& into, const std::optional<std::string>& value) {
    if (value && token_from_str(*value)) into = *value;
}

// Overwrites the ids that `from` carries, in token form only.
void merge_tokens(Ids& into, const Ids& from) {
    admit(into.session, from.session);
    admit(into.req, from.req);
    admit(into.batch, from.batch);
    admit(into.install, from.install);
    admit(into.browser, from.browser);
    admit(into.tab, from.tab);
    admit(into.doc, from.doc);
}

// Needs no token check: ids enter a node through merge_tokens alone.
void merge_present(Ids& into, const Ids& from) {
    auto take = [](std::optional<std::string>& to, const std::optional<std::string>& value) {
        if (value) to = value;
    };
    take(into.session, from.session);
    take(into.req, from.req);
    take(into.batch, from.batch);
    take(into.install, from.install);
    take(into.browser, from.browser);
    take(into.tab, from.tab);
    take(into.doc, from.doc);
}

}  // namespace

void Scope::record(const Ids& ids) const {
    if (!m_node) return;
    std::lock_guard lock(m_node->mutex);
    merge_tokens(m_node->ids, ids);
}

Scope::Entered Scope::enter() const {
    if (!m_node) return Entered(nullptr, nullptr);
    std::shared_ptr<ScopeNode> previous = std::exchange(t_current, m_node);
    return Entered(m_node, std::move(previous));
}

Scope::Entered::Entered(std::shared_ptr<ScopeNode> entered, std::shared_ptr<ScopeNode> previous)
    : m_active(entered != nullptr), m_entered(std::move(entered)), m_previous(std::move(previous)) {}

Scope::Entered::Entered(Entered&& other) noexcept
    : m_active(std::exchange(other.m_active, false)),
      m_entered(std::move(other.m_entered)),
      m_previous(std::move(other.m_previous)) {}

// Restores this thread's scope, so guards must end on the thread that entered, in reverse order of
// entry. A moved-from guard is inactive and does nothing.
Scope::Entered::~Entered() {
    if (m_active) t_current = std::move(m_previous);
}

Scope enter_scope(const Ids& ids) {
    // When the filter rejects scopes, the result is an empty Scope, on which record and enter have
    // no effect.
    if (!would_record(g_scope_site)) return Scope();
    auto node = std::make_shared<ScopeNode>();
    node->parent = t_current;
    merge_tokens(node->ids, ids);
    return Scope(std::move(node));
}

Scope session_scope(std::string_view session, std::optional<std::string_view> install,
                    std::optional<std::string_view> browser) {
    Ids ids;
    ids.session = std::string(session);
    if (install) ids.install = std::string(*install);
    if (browser) ids.browser = std::string(*browser);
    return enter_scope(ids);
}

Scope batch_scope(std::string_view batch) {
    Ids ids;
    ids.batch = std::string(batch);
    return enter_scope(ids);
}

Scope current_scope() { return Scope(t_current); }

Ids current_ids() {
    Ids merged;
    const ScopeNode* node = t_current.get();
    if (node == nullptr) return merged;
    // Walk from the innermost outwards, then merge from the root inwards.
    std::vector<const ScopeNode*> chain;
    for (; node != nullptr; node = node->parent.get()) chain.push_back(node);
    // Merging from the root inwards lets inner ids win: an outer session `a` and an inner session
    // `b` give `b`, while a batch set only outside survives. One node is locked at a time.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        std::lock_guard lock((*it)->mutex);
        merge_present(merged, (*it)->ids);
    }
    return merged;
}

}  // namespace tamsel::observe
