#pragma once
// The stored form of a session's capability set (`capabilities_json`): a compact JSON array of the
// capability words in their declared order, each at most once ("[]" for none).

#include "tamsel/core/result.hpp"
#include "tamsel/store/stored_words.hpp"

#include <string>
#include <string_view>

namespace tamsel::store {

std::string capability_list_json(const CapabilitySet& capabilities);

// Any JSON array of capability words (in any order, repeats collapsing, whitespace anywhere); a word
// may also come as an object whose only member is the word with the value null. Anything else fails
// with the reader's reason, which names the place in the text.
Result<CapabilitySet, std::string> capability_list_from_json(std::string_view text);

}  // namespace tamsel::store
