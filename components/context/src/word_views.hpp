#pragma once
// The words of a text as views into it, for the rule analysis, which keeps the text while it reads.

#include <string_view>
#include <vector>

namespace tamsel::context {

// What `tokenize` gives, without copying: every word is a contiguous part of the text.
[[nodiscard]] std::vector<std::string_view> word_views(std::string_view text);

}  // namespace tamsel::context
