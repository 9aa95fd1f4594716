/*
 * Decides whether a manifest payload gives this program an installer to offer, and works out the
 * rollout bucket and the time of the next check. evaluate_candidate applies its rules in a fixed
 * order and returns at the first one that settles the answer, so a payload with several faults
 * reports the earliest. It reads the state but leaves it unchanged; updating it is up to the
 * caller. The parsing, address and number helpers depend on their arguments alone.
 */
#include "tamsel/update/offer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tamsel/core/ascii.hpp"

namespace tamsel::update {
namespace {

// Two numbers can overflow only when they have the same sign, so the sign of b tells which end was
// passed.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

bool is_lower_hex_digest(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// NaN is caught first because std::clamp would hand it back, and converting NaN to an integer is
// undefined.
double clamp_unit(double r) {
    if (std::isnan(r)) return 0.0;
    return std::clamp(r, 0.0, 1.0);
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
    std::uint32_t parts[3] = {};
    std::size_t index = 0;
    for (;;) {
        if (index == 3) return std::nullopt;
        const std::size_t dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        if (part.empty()) return std::nullopt;
        std::uint64_t value = 0;
        for (const char c : part) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
            // Testing after each digit keeps value far below the 64-bit limit, however long the
            // part is. "4294967295" passes and "4294967296" is refused. Leading zeros are
            // accepted, so "01.2.3" reads as 1.2.3.
            if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        }
        parts[index++] = static_cast<std::uint32_t>(value);
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    if (index != 3) return std::nullopt;
    return Version{parts[0], parts[1], parts[2]};
}

std::string fmt_version(const Version& version) {
    return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
           std::to_string(version.patch);
}

std::string_view trim_trailing_slashes(std::string_view url) {
    while (!url.empty() && url.back() == '/') url.remove_suffix(1);
    return url;
}

std::string release_file_name(std::string_view version_text, bool macos) {
    return "tamsel-" + std::string(version_text) + (macos ? "-arm64.dmg" : "-x64.msi");
}

// Compares parsed numbers instead of text, so "01.2.3" blocks 1.2.3. An entry that does not parse
// blocks nothing.
bool is_blocked_version(const Version& version, const Payload& payload, const State& state) {
    const auto names = [&](const std::string& text) {
        const std::optional<Version> parsed = parse_version(text);
        return parsed && *parsed == version;
    };
    return std::any_of(payload.blocked_versions.begin(), payload.blocked_versions.end(), names) ||
           std::any_of(state.bad_local.begin(), state.bad_local.end(), names);
}

std::uint8_t rollout_bucket(double r) {
    // 0.256 gives bucket 25. Exactly 1.0 would give 100, so the result is capped at 99 and a
    // rollout of 100 percent includes every drawn bucket.
    const auto bucket = static_cast<int>(clamp_unit(r) * 100.0);
    return static_cast<std::uint8_t>(std::min(bucket, 99));
}

std::int64_t next_check_time(std::int64_t now, double r) {
    // Adds up to six hours to the day's wait; 0.5 gives 10800 seconds.
    const auto jitter = static_cast<std::int64_t>(clamp_unit(r) * 21600.0);
    return saturating_add(saturating_add(now, 86400), jitter);
}

Evaluation evaluate_candidate(const Payload& payload, std::int64_t now, const CandidateContext& context,
                              const State& state, std::string_view base_url) {
    if (now > payload.expires_at) return RejectReason::Expired;
    // An equal sequence passes, so the manifest already seen can be evaluated again.
    if (payload.sequence < state.highest_sequence) return RejectReason::Replay;
    if (payload.halt) return NotOfferedReason::Halted;
    const std::optional<PlatformEntry>& slot =
        context.macos ? payload.platforms.macos_arm64 : payload.platforms.windows_x64;
    if (!slot) return NotOfferedReason::NoEntry;
    const PlatformEntry& entry = *slot;
    const std::optional<Version> version = parse_version(entry.version);
    if (!version) return RejectReason::Malformed;
    std::optional<Version> minimum;
    if (entry.minimum_supported) {
        minimum = parse_version(*entry.minimum_supported);
        if (!minimum) return RejectReason::Malformed;
    }
    if (!is_lower_hex_digest(entry.sha256)) return RejectReason::Malformed;
    if (entry.size < 1 || entry.size > kLargestInstaller) return RejectReason::Malformed;
    const std::string expected = std::string(trim_trailing_slashes(base_url)) + "/release/" +
                                 release_file_name(entry.version, context.macos);
    if (entry.url != expected) return RejectReason::WrongHost;
    if (*version < context.current) return RejectReason::Downgrade;
    if (*version == context.current) return NotOfferedReason::None;
    if (is_blocked_version(*version, payload, state)) return RejectReason::Blocked;
    Offer offer{.url = entry.url,
                .sha256 = entry.sha256,
                .notes = entry.notes,
                .size = entry.size,
                .version = *version,
                .forced = false};
    // A program below the minimum gets the offer whatever its bucket, so this comes before the
    // rollout test. Blocked versions have already been refused by then.
    if (minimum && context.current < *minimum) {
        offer.forced = true;
        return offer;
    }
    // Bucket 25 is left out at 25 percent and included from 26.
    if (context.bucket >= payload.rollout_percent) return NotOfferedReason::NotInRollout;
    return offer;
}

}  // namespace tamsel::update
