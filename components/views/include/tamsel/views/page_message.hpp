#pragma once
// The reading half of a page message's handling: the intent of the text, or, for a text the
// reader refuses, event `ui.message_ignored` with the reader's description and nothing else.

#include <optional>
#include <string_view>

#include "tamsel/views/intent.hpp"

namespace tamsel::views {

std::optional<Intent> read_page_message(std::string_view text);

}  // namespace tamsel::views
