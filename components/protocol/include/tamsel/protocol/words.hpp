#pragma once
// The fixed word lists of the local API's documents and of the service's settings file.
// Each enumeration is one byte whose value is the position of its word in its list; words are
// lowercase ASCII and compared exactly. `WordsOf<E>::list` is the list in declared order; it drives
// reading (as a JSON string or the single-member object form) and writing (as a JSON string).
// A decision's verdict and reason are the decision vocabulary's own types, with their own words.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "tamsel/domain/verdict.hpp"

namespace tamsel::protocol {

// What the add-on does with an image, and why; each reason goes with exactly one verdict.
using Verdict = domain::Verdict;
using Reason = domain::Reason;
using domain::verdict_of;

// The outcome of the destination check of one page item.
enum class LinkVerdict : std::uint8_t { Allow = 0, Block = 1, Unknown = 2 };

enum class MarkOutcome : std::uint8_t { Added = 0, AlreadyMarked = 1 };

// Whether a site key is taken as a domain or as a single host.
enum class SiteScope : std::uint8_t { Domain = 0, Host = 1 };

// The service's judgement of the add-on's version.
enum class Compatibility : std::uint8_t { Compatible = 0, Outdated = 1, Incompatible = 2 };

enum class ProtectionState : std::uint8_t {
    Protected = 0,
    GettingReady = 1,
    Paused = 2,
    OnHold = 3,
    NotProtected = 4,
};

// Why the user hides an image.
enum class FeedbackReason : std::uint8_t {
    Pornography = 0,
    PornographyPromotion = 1,
    SexualizedClothing = 2,
    SexualizedBehavior = 3,
};

// The user's feedback on an image: hide it, or keep showing it.
enum class FeedbackAction : std::uint8_t { Block = 0, Fine = 1 };

// The kind of page whose links the add-on sends.
enum class Surface : std::uint8_t { Search = 0, Feed = 1 };

// Whether the image part holds the bytes as served or a re-encoding made by the add-on.
enum class PayloadForm : std::uint8_t { Original = 0, Reencoded = 1 };

// A feature that the add-on supports.
enum class Capability : std::uint8_t { ImageFiltering = 0, ContextExtraction = 1, Feedback = 2 };

enum class BrowserFamily : std::uint8_t { Firefox = 0, Chromium = 1, Safari = 2 };

// The family-safe resolver of the destination check, or off.
enum class ResolverChoice : std::uint8_t {
    AdguardFamily = 0,
    CleanbrowsingFamily = 1,
    OpendnsFamilyshield = 2,
    CloudflareFamily = 3,
    Off = 4,
};

template <class E>
struct WordsOf;

template <>
struct WordsOf<LinkVerdict> {
    static constexpr std::array<std::string_view, 3> list{"allow", "block", "unknown"};
};
template <>
struct WordsOf<MarkOutcome> {
    static constexpr std::array<std::string_view, 2> list{"added", "already_marked"};
};
template <>
struct WordsOf<SiteScope> {
    static constexpr std::array<std::string_view, 2> list{"domain", "host"};
};
template <>
struct WordsOf<Compatibility> {
    static constexpr std::array<std::string_view, 3> list{"compatible", "outdated", "incompatible"};
};
template <>
struct WordsOf<ProtectionState> {
    static constexpr std::array<std::string_view, 5> list{"protected", "getting_ready", "paused", "on_hold",
                                                          "not_protected"};
};
template <>
struct WordsOf<FeedbackReason> {
    static constexpr std::array<std::string_view, 4> list{"pornography", "pornography_promotion",
                                                          "sexualized_clothing", "sexualized_behavior"};
};
template <>
struct WordsOf<FeedbackAction> {
    static constexpr std::array<std::string_view, 2> list{"block", "fine"};
};
template <>
struct WordsOf<Surface> {
    static constexpr std::array<std::string_view, 2> list{"search", "feed"};
};
template <>
struct WordsOf<PayloadForm> {
    static constexpr std::array<std::string_view, 2> list{"original", "reencoded"};
};
template <>
struct WordsOf<Capability> {
    static constexpr std::array<std::string_view, 3> list{"image_filtering", "context_extraction",
                                                          "feedback"};
};
template <>
struct WordsOf<BrowserFamily> {
    static constexpr std::array<std::string_view, 3> list{"firefox", "chromium", "safari"};
};
template <>
struct WordsOf<ResolverChoice> {
    static constexpr std::array<std::string_view, 5> list{"adguard-family", "cleanbrowsing-family",
                                                          "opendns-familyshield", "cloudflare-family", "off"};
};

template <class E>
concept WordEnum = requires {
    WordsOf<E>::list;
};

// The word of a value.
template <WordEnum E>
[[nodiscard]] constexpr std::string_view to_string(E value) {
    return WordsOf<E>::list[static_cast<std::size_t>(value)];
}

// The value of an exact word, or none.
template <WordEnum E>
[[nodiscard]] constexpr std::optional<E> parse_word(std::string_view word) {
    const auto& list = WordsOf<E>::list;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == word) return static_cast<E>(i);
    }
    return std::nullopt;
}

}  // namespace tamsel::protocol
