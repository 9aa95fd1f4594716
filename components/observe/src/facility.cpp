#include "tamsel/observe/facility.hpp"

#include <mutex>
#include <vector>

namespace tamsel::observe {

namespace detail {
std::atomic<std::uint8_t> g_max_level{static_cast<std::uint8_t>(LevelFilter::off)};
}

// Every callsite that has registered, chained through the callsites themselves so that
// registration allocates nothing. Written under the mutex, read under it too (rebuilds are rare).
class CallsiteRegistry {
public:
    static CallsiteRegistry& instance() {
        static CallsiteRegistry registry;
        return registry;
    }

    // The subscriber as hot paths read it; the owning pointer lives in m_owned.
    std::atomic<Subscriber*> current{nullptr};
    std::atomic<bool> ever_set{false};

    // Asks the current subscriber and links the callsite, under the lock so that a concurrent
    // change of subscriber cannot leave a stale answer behind.
    Interest register_site(Callsite& site) {
        std::lock_guard lock(m_mutex);
        Subscriber* sub = m_current.get();
        const Interest answer = sub ? sub->register_callsite(site.m_meta) : Interest::never;
        site.m_next = m_head;
        m_head = &site;
        site.m_interest.store(static_cast<std::uint8_t>(answer), std::memory_order_release);
        return answer;
    }

    void set(std::shared_ptr<Subscriber> subscriber) {
        std::lock_guard lock(m_mutex);
        if (subscriber) m_owned.push_back(subscriber);
        m_current = std::move(subscriber);
        current.store(m_current.get(), std::memory_order_release);
        if (m_current) ever_set.store(true, std::memory_order_relaxed);
        rebuild_locked();
    }

    std::shared_ptr<Subscriber> get() {
        std::lock_guard lock(m_mutex);
        return m_current;
    }

    void rebuild() {
        std::lock_guard lock(m_mutex);
        rebuild_locked();
    }

private:
    void rebuild_locked() {
        Subscriber* sub = m_current.get();
        const LevelFilter max = sub ? sub->max_level() : LevelFilter::off;
        for (Callsite* site = m_head; site != nullptr; site = site->m_next) {
            const Interest interest = sub ? sub->register_callsite(site->m_meta) : Interest::never;
            site->m_interest.store(static_cast<std::uint8_t>(interest), std::memory_order_relaxed);
        }
        detail::g_max_level.store(static_cast<std::uint8_t>(max), std::memory_order_release);
    }

    std::mutex m_mutex;
    Callsite* m_head = nullptr;
    std::shared_ptr<Subscriber> m_current;
    // Every subscriber ever installed stays alive: another thread may still be inside one.
    std::vector<std::shared_ptr<Subscriber>> m_owned;
};

LevelFilter current_max_level() noexcept {
    return static_cast<LevelFilter>(detail::g_max_level.load(std::memory_order_relaxed));
}

bool callsite_enabled(Callsite& site) noexcept {
    std::uint8_t interest = site.m_interest.load(std::memory_order_relaxed);
    if (interest == static_cast<std::uint8_t>(Interest::never)) return false;
    if (interest == static_cast<std::uint8_t>(Interest::always)) return true;
    auto& registry = CallsiteRegistry::instance();
    if (interest == Callsite::k_unknown) {
        std::uint8_t expected = Callsite::k_unknown;
        if (site.m_interest.compare_exchange_strong(expected, Callsite::k_registering, std::memory_order_acq_rel)) {
            const Interest answer = registry.register_site(site);
            if (answer == Interest::never) return false;
            if (answer == Interest::always) return true;
        } else if (expected == static_cast<std::uint8_t>(Interest::never)) {
            return false;
        } else if (expected == static_cast<std::uint8_t>(Interest::always)) {
            return true;
        }
        // Registration under way on another thread: as for `sometimes`.
    }
    Subscriber* sub = registry.current.load(std::memory_order_acquire);
    return sub != nullptr && sub->enabled(site.m_meta);
}

void set_subscriber(std::shared_ptr<Subscriber> subscriber) {
    CallsiteRegistry::instance().set(std::move(subscriber));
}

std::shared_ptr<Subscriber> current_subscriber() { return CallsiteRegistry::instance().get(); }

bool subscriber_ever_set() noexcept {
    return CallsiteRegistry::instance().ever_set.load(std::memory_order_relaxed);
}

void rebuild_interest() { CallsiteRegistry::instance().rebuild(); }

void raise_event(const CallsiteMeta& meta, std::string_view code) {
    Subscriber* sub = CallsiteRegistry::instance().current.load(std::memory_order_acquire);
    if (sub != nullptr) sub->event(meta, code);
}

}  // namespace tamsel::observe
