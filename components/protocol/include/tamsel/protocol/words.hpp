#pragma once
// The fixed word lists of the local API's documents and of the service's settings file.
// Each enumeration is one byte whose value is the position of its word in its table; words are
// lowercase ASCII and compared exactly, and the JSON reader and writer take them from the table.
// A decision's verdict and reason are the decision vocabulary's own types, with their own words.

#include <cstdint>

#include "tamsel/core/words.hpp"
#include "tamsel/domain/verdict.hpp"

namespace tamsel::protocol {

// What the add-on does with an image, and why; each reason goes with exactly one verdict.
using Verdict = domain::Verdict;
using Reason = domain::Reason;
using domain::verdict_of;

// The outcome of the destination check of one page item.
enum class LinkVerdict : std::uint8_t { Allow = 0, Block = 1, Unknown = 2 };
constexpr auto enum_words(core::WordsOf<LinkVerdict>) {
    return core::word_table<LinkVerdict>("allow", "block", "unknown");
}

enum class MarkOutcome : std::uint8_t { Added = 0, AlreadyMarked = 1 };
constexpr auto enum_words(core::WordsOf<MarkOutcome>) {
    return core::word_table<MarkOutcome>("added", "already_marked");
}

// Whether a site key is taken as a domain or as a single host.
enum class SiteScope : std::uint8_t { Domain = 0, Host = 1 };
constexpr auto enum_words(core::WordsOf<SiteScope>) {
    return core::word_table<SiteScope>("domain", "host");
}

// The service's judgement of the add-on's version.
enum class Compatibility : std::uint8_t { Compatible = 0, Outdated = 1, Incompatible = 2 };
constexpr auto enum_words(core::WordsOf<Compatibility>) {
    return core::word_table<Compatibility>("compatible", "outdated", "incompatible");
}

enum class ProtectionState : std::uint8_t {
    Protected = 0,
    GettingReady = 1,
    Paused = 2,
    OnHold = 3,
    NotProtected = 4,
};
constexpr auto enum_words(core::WordsOf<ProtectionState>) {
    return core::word_table<ProtectionState>("protected", "getting_ready", "paused", "on_hold", "not_protected");
}

// Why the user hides an image.
enum class FeedbackReason : std::uint8_t {
    Pornography = 0,
    PornographyPromotion = 1,
    SexualizedClothing = 2,
    SexualizedBehavior = 3,
};
constexpr auto enum_words(core::WordsOf<FeedbackReason>) {
    return core::word_table<FeedbackReason>("pornography", "pornography_promotion", "sexualized_clothing", "sexualized_behavior");
}

// The user's feedback on an image: hide it, or keep showing it.
enum class FeedbackAction : std::uint8_t { Block = 0, Fine = 1 };
constexpr auto enum_words(core::WordsOf<FeedbackAction>) {
    return core::word_table<FeedbackAction>("block", "fine");
}

// The kind of page whose links the add-on sends.
enum class Surface : std::uint8_t { Search = 0, Feed = 1 };
constexpr auto enum_words(core::WordsOf<Surface>) {
    return core::word_table<Surface>("search", "feed");
}

// Whether the image part holds the bytes as served or a re-encoding made by the add-on.
enum class PayloadForm : std::uint8_t { Original = 0, Reencoded = 1 };
constexpr auto enum_words(core::WordsOf<PayloadForm>) {
    return core::word_table<PayloadForm>("original", "reencoded");
}

// A feature that the add-on supports.
enum class Capability : std::uint8_t { ImageFiltering = 0, ContextExtraction = 1, Feedback = 2 };
constexpr auto enum_words(core::WordsOf<Capability>) {
    return core::word_table<Capability>("image_filtering", "context_extraction", "feedback");
}

enum class BrowserFamily : std::uint8_t { Firefox = 0, Chromium = 1, Safari = 2 };
constexpr auto enum_words(core::WordsOf<BrowserFamily>) {
    return core::word_table<BrowserFamily>("firefox", "chromium", "safari");
}

// The family-safe resolver of the destination check, or off.
enum class ResolverChoice : std::uint8_t {
    AdguardFamily = 0,
    CleanbrowsingFamily = 1,
    OpendnsFamilyshield = 2,
    CloudflareFamily = 3,
    Off = 4,
};
constexpr auto enum_words(core::WordsOf<ResolverChoice>) {
    return core::word_table<ResolverChoice>("adguard-family", "cleanbrowsing-family", "opendns-familyshield", "cloudflare-family", "off");
}

}  // namespace tamsel::protocol
