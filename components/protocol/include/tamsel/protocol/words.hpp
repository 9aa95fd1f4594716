#pragma once
// The fixed word lists of the local API's documents and of the service's settings file.
// Each enumeration is one byte whose value is the position of its word in its table; words are
// lowercase ASCII and compared exactly, and the JSON reader and writer take them from the table.
// A decision's verdict and reason, and the other members of the shared vocabulary, are domain's own
// types with their own words.

#include <cstdint>

#include "tamsel/core/words.hpp"
#include "tamsel/domain/browser.hpp"
#include "tamsel/domain/feedback_reason.hpp"
#include "tamsel/domain/resolver.hpp"
#include "tamsel/domain/site_scope.hpp"
#include "tamsel/domain/verdict.hpp"

namespace tamsel::protocol {

// What the add-on does with an image, and why; each reason goes with exactly one verdict.
using Verdict = domain::Verdict;
using Reason = domain::Reason;
using domain::verdict_of;

// The vocabulary that the wire shares with the store and the destination check, with its words.
using domain::BrowserFamily;
using domain::Capability;
using domain::FeedbackReason;
using domain::ResolverChoice;
using domain::SiteScope;

// The outcome of the destination check of one page item.
enum class LinkVerdict : std::uint8_t { Allow = 0, Block = 1, Unknown = 2 };
constexpr auto enum_words(core::WordsOf<LinkVerdict>) {
    return core::word_table<LinkVerdict>("allow", "block", "unknown");
}

enum class MarkOutcome : std::uint8_t { Added = 0, AlreadyMarked = 1 };
constexpr auto enum_words(core::WordsOf<MarkOutcome>) {
    return core::word_table<MarkOutcome>("added", "already_marked");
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

}  // namespace tamsel::protocol
