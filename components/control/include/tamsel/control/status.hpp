#pragma once
// The protection status that the service reports to the desktop shell: getting ready, protected,
// paused, or held back by a fault (on hold, or not protected at all), with the fault's reason, its
// cause and how it may recover. The byte values are fixed: the shell and the status file rely on them.

#include <cstdint>
#include <optional>
#include <variant>

#include "tamsel/core/words.hpp"

namespace tamsel::control {

// Why protection is held back, as the person is told.
enum class FaultReason : std::uint8_t {
    SetupNotFinished = 0,
    DownloadFailed = 1,
    DownloadUnreachable = 2,
    FilesDamaged = 3,
    RuntimeUnusable = 4,
    ComponentStopped = 5,
    ConnectionBusy = 6,
    DataUnavailable = 7,
    ResolverUnreachable = 8,
    Other = 9,
    NoBrowser = 10,
    BrowserNotResponding = 11,
};
constexpr auto enum_words(core::WordsOf<FaultReason>) {
    return core::word_table<FaultReason>("setup_not_finished", "download_failed", "download_unreachable",
                                         "files_damaged", "runtime_unusable", "component_stopped",
                                         "connection_busy", "data_unavailable", "resolver_unreachable",
                                         "other", "no_browser", "browser_not_responding");
}

// What went wrong, as a stable code for reports and events.
enum class FaultCause : std::uint8_t {
    ModelNotInstalled = 0,
    DownloadFailed = 1,
    DownloadUnreachable = 2,
    FileVerificationFailed = 3,
    RuntimeLoadFailed = 4,
    HelperCrashLoop = 5,
    PortUnavailable = 6,
    DatabaseOpenFailed = 7,
    DatabaseWriteFailed = 8,
    ResolverUnreachable = 9,
    StartupTimedOut = 10,
    ConfigInvalid = 11,
    StartFailed = 12,
    NoPairedBrowser = 13,
    BrowserSilent = 14,
};
constexpr auto enum_words(core::WordsOf<FaultCause>) {
    return core::word_table<FaultCause>(
        "MODEL_NOT_INSTALLED", "DOWNLOAD_FAILED", "DOWNLOAD_UNREACHABLE", "FILE_VERIFICATION_FAILED",
        "RUNTIME_LOAD_FAILED", "HELPER_CRASH_LOOP", "PORT_UNAVAILABLE", "DATABASE_OPEN_FAILED",
        "DATABASE_WRITE_FAILED", "RESOLVER_UNREACHABLE", "STARTUP_TIMED_OUT", "CONFIG_INVALID",
        "START_FAILED", "NO_PAIRED_BROWSER", "BROWSER_SILENT");
}

// How a fault may go away: by itself (optionally with the time of and the number of the next
// attempt), only when the person acts, or not at all.
struct Recovery {
    struct Automatic {
        std::optional<std::uint64_t> next_attempt_secs{};
        std::optional<std::uint32_t> attempt{};
        bool operator==(const Automatic&) const = default;
    };
    struct Manual {
        bool operator==(const Manual&) const = default;
    };
    struct None {
        bool operator==(const None&) const = default;
    };
    // Named by "automatic", "manual" and "none", in this order.
    enum class Kind : std::uint8_t { Automatic = 0, Manual = 1, None = 2 };

    std::variant<Automatic, Manual, None> value{Manual{}};

    static Recovery automatic(std::optional<std::uint64_t> next_attempt_secs = std::nullopt,
                              std::optional<std::uint32_t> attempt = std::nullopt) {
        return Recovery{Automatic{next_attempt_secs, attempt}};
    }
    static Recovery manual() { return Recovery{Manual{}}; }
    static Recovery none() { return Recovery{None{}}; }

    [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(value.index()); }
    // The plan of an automatic recovery; null otherwise.
    [[nodiscard]] const Automatic* plan() const noexcept { return std::get_if<Automatic>(&value); }

    bool operator==(const Recovery&) const = default;
};
constexpr auto enum_words(core::WordsOf<Recovery::Kind>) {
    return core::word_table<Recovery::Kind>("automatic", "manual", "none");
}

struct Fault {
    FaultReason reason = FaultReason::Other;
    FaultCause cause = FaultCause::StartFailed;
    Recovery recovery{};

    bool operator==(const Fault&) const = default;
};

// The answer of the status operation. Two statuses are equal when their kinds and every carried value
// are equal.
struct ControlStatus {
    struct GettingReady {
        bool operator==(const GettingReady&) const = default;
    };
    struct Protected {
        bool operator==(const Protected&) const = default;
    };
    struct Paused {
        std::optional<std::uint64_t> remaining_secs{};  // none: paused until resumed
        bool operator==(const Paused&) const = default;
    };
    struct OnHold {
        Fault fault{};
        bool operator==(const OnHold&) const = default;
    };
    struct NotProtected {
        Fault fault{};
        bool operator==(const NotProtected&) const = default;
    };
    // The variants in their fixed order, with their byte values.
    enum class Kind : std::uint8_t {
        GettingReady = 0,
        Protected = 1,
        Paused = 2,
        OnHold = 3,
        NotProtected = 4
    };

    std::variant<GettingReady, Protected, Paused, OnHold, NotProtected> value{GettingReady{}};

    static ControlStatus getting_ready() { return ControlStatus{GettingReady{}}; }
    static ControlStatus protected_() { return ControlStatus{Protected{}}; }
    static ControlStatus paused(std::optional<std::uint64_t> remaining_secs) {
        return ControlStatus{Paused{remaining_secs}};
    }
    static ControlStatus on_hold(Fault fault) { return ControlStatus{OnHold{fault}}; }
    static ControlStatus not_protected(Fault fault) { return ControlStatus{NotProtected{fault}}; }

    [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(value.index()); }
    // The fault of an on-hold or not-protected status; null otherwise.
    [[nodiscard]] const Fault* fault() const noexcept {
        if (const auto* held = std::get_if<OnHold>(&value)) return &held->fault;
        if (const auto* off = std::get_if<NotProtected>(&value)) return &off->fault;
        return nullptr;
    }

    bool operator==(const ControlStatus&) const = default;
};
constexpr auto enum_words(core::WordsOf<ControlStatus::Kind>) {
    return core::word_table<ControlStatus::Kind>("getting_ready", "protected", "paused", "on_hold",
                                                 "not_protected");
}

}  // namespace tamsel::control
