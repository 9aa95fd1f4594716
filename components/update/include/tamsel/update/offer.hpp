#pragma once
// Whether a verified manifest offers this installation a release: a pure decision over the
// payload, the time, the running version, the rollout bucket and what the state remembers.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "tamsel/core/words.hpp"
#include "tamsel/update/manifest.hpp"
#include "tamsel/update/state.hpp"

namespace tamsel::update {

struct Version {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;

    friend auto operator<=>(const Version&, const Version&) = default;
};

// Three dot-separated decimal numbers, each of ASCII digits only (leading zeros allowed) and at
// most 4294967295.
[[nodiscard]] std::optional<Version> parse_version(std::string_view text);
// "MAJOR.MINOR.PATCH" without leading zeros.
[[nodiscard]] std::string fmt_version(const Version& version);

struct CandidateContext {
    Version current;
    std::uint8_t bucket = 100;  // 0..99 once drawn; 100 when none is stored
    bool macos = false;
};

struct Offer {
    std::string url;
    std::string sha256;
    std::optional<std::string> notes;
    std::uint64_t size = 0;
    Version version;
    bool forced = false;

    friend bool operator==(const Offer&, const Offer&) = default;
};

enum class NotOfferedReason : std::uint8_t { Halted = 0, NoEntry = 1, None = 2, NotInRollout = 3 };
constexpr auto enum_words(core::WordsOf<NotOfferedReason>) {
    return core::word_table<NotOfferedReason>("halted", "no_entry", "none", "not_in_rollout");
}

using Evaluation = std::variant<Offer, NotOfferedReason, RejectReason>;

inline constexpr std::uint64_t kLargestInstaller = 314572800;

[[nodiscard]] Evaluation evaluate_candidate(const Payload& payload, std::int64_t now,
                                            const CandidateContext& context, const State& state,
                                            std::string_view base_url);

// True when the payload's blocked list or the state's abandoned versions name `version`.
[[nodiscard]] bool is_blocked_version(const Version& version, const Payload& payload, const State& state);

// "tamsel-{version}-x64.msi", or "tamsel-{version}-arm64.dmg" for macOS; the text as written.
[[nodiscard]] std::string release_file_name(std::string_view version_text, bool macos);

// floor(r * 100) for r clamped to [0, 1], at most 99.
[[nodiscard]] std::uint8_t rollout_bucket(double r);

// now + 86400 + floor(r * 21600) for r clamped to [0, 1], saturating.
[[nodiscard]] std::int64_t next_check_time(std::int64_t now, double r);

// `url` without its trailing "/" characters.
[[nodiscard]] std::string_view trim_trailing_slashes(std::string_view url);

}  // namespace tamsel::update
