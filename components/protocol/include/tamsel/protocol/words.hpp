#pragma once
// The fixed word lists of the local API's documents and of the service's settings file.
// Each enumeration is one byte whose value is the position of its word in its table; words are
// lowercase ASCII and compared exactly, and the JSON reader and writer take them from the table.
// A decision's verdict and reason, and the other members of the shared vocabulary, are domain's own
// types with their own words.

#include <cstdint>

#include "tamsel/core/words.hpp"
#include "tamsel/domain/browser.hpp"
#include "tamsel/domain/compatibility.hpp"
#include "tamsel/domain/feedback_reason.hpp"
#include "tamsel/domain/link_verdict.hpp"
#include "tamsel/domain/protection_state.hpp"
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
using domain::Compatibility;
using domain::FeedbackReason;
using domain::LinkVerdict;
using domain::ProtectionState;
using domain::ResolverChoice;
using domain::SiteScope;

enum class MarkOutcome : std::uint8_t { Added = 0, AlreadyMarked = 1 };
constexpr auto enum_words(core::WordsOf<MarkOutcome>) {
    return core::word_table<MarkOutcome>("added", "already_marked");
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
