#pragma once
// The structured-event facility every emitter goes through: a process-wide maximum level, static
// callsites with a cached interest, and one process-wide subscriber (the collector) that builds
// records. A filtered-out event costs two relaxed loads and two comparisons: no lock, no call into
// the subscriber, no allocation.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "tamsel/observe/levels.hpp"

namespace tamsel::observe {

// The most verbose level admitted; `off` admits nothing (the state before logging starts).
enum class LevelFilter : std::uint8_t { off = 0, error = 1, warn = 2, info = 3, debug = 4, trace = 5 };

[[nodiscard]] constexpr LevelFilter admit_up_to(Level level) noexcept {
    return static_cast<LevelFilter>(static_cast<std::uint8_t>(level) + 1);
}

enum class Interest : std::uint8_t { never = 0, sometimes = 1, always = 2 };

// A hint callsite is only asked whether such an event would be recorded; an event callsite raises.
enum class CallsiteKind : std::uint8_t { hint = 0, event = 1 };

struct CallsiteMeta {
    std::string_view name;
    std::string_view target;  // an area word for catalogue events
    Level level;
    CallsiteKind kind;
};

// One static callsite. Its interest is filled on first use and refreshed whenever the subscriber
// changes; concurrent first uses register it once.
class Callsite {
public:
    explicit constexpr Callsite(CallsiteMeta meta) noexcept : m_meta(meta) {}
    Callsite(const Callsite&) = delete;
    Callsite& operator=(const Callsite&) = delete;

    [[nodiscard]] const CallsiteMeta& meta() const noexcept { return m_meta; }
    // never, sometimes, always, or k_unknown / k_registering before registration completes.
    [[nodiscard]] std::uint8_t cached_interest() const noexcept {
        return m_interest.load(std::memory_order_relaxed);
    }

    static constexpr std::uint8_t k_unknown = 255;
    static constexpr std::uint8_t k_registering = 254;

private:
    friend class CallsiteRegistry;
    friend bool callsite_enabled(Callsite& site) noexcept;

    CallsiteMeta m_meta;
    std::atomic<std::uint8_t> m_interest{k_unknown};
    Callsite* m_next = nullptr;  // registry chain, written once at registration
};

// The collector's side of the facility. Called on the emitting thread; implementations must be
// safe for concurrent callers and must not block on I/O.
class Subscriber {
public:
    virtual ~Subscriber() = default;
    // Interest of a callsite, asked once per callsite and again after the subscriber changes.
    // Called under the callsite registry's lock: it must not raise events itself.
    virtual Interest register_callsite(const CallsiteMeta& meta) = 0;
    // For callsites of interest `sometimes`.
    virtual bool enabled(const CallsiteMeta& meta) = 0;
    // An event raised at an event callsite; `code` is the event id (or "reemit").
    virtual void event(const CallsiteMeta& meta, std::string_view code) = 0;
    // The most verbose level any callsite can be enabled at.
    virtual LevelFilter max_level() const = 0;
};

namespace detail {
extern std::atomic<std::uint8_t> g_max_level;
}

[[nodiscard]] inline bool level_admitted(Level level) noexcept {
    return static_cast<std::uint8_t>(level) < detail::g_max_level.load(std::memory_order_relaxed);
}
[[nodiscard]] LevelFilter current_max_level() noexcept;

// Steps after the level gate: cached interest (registering on first use), then the subscriber's
// answer for `sometimes`.
[[nodiscard]] bool callsite_enabled(Callsite& site) noexcept;

// The two comparisons of a filtered-out event are inline; only `sometimes` and a first use call
// out of line.
[[nodiscard]] inline bool would_record(Callsite& site) noexcept {
    if (!level_admitted(site.meta().level)) return false;
    const std::uint8_t interest = site.cached_interest();
    if (interest == static_cast<std::uint8_t>(Interest::never)) return false;
    if (interest == static_cast<std::uint8_t>(Interest::always)) return true;
    return callsite_enabled(site);
}

// Installs the process-wide subscriber (nullptr: none, every event filtered out), recomputes the
// interest of every registered callsite and the maximum level. Earlier subscribers are kept alive
// until the process ends, since other threads may still be inside them.
void set_subscriber(std::shared_ptr<Subscriber> subscriber);
[[nodiscard]] std::shared_ptr<Subscriber> current_subscriber();
[[nodiscard]] bool subscriber_ever_set() noexcept;
// Recomputes interest and maximum level against the current subscriber (after a filter change).
void rebuild_interest();

// Raises an event at an event callsite to the current subscriber.
void raise_event(const CallsiteMeta& meta, std::string_view code);

}  // namespace tamsel::observe
