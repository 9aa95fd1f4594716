#pragma once
// The marked cut shared by scrubbing and message rendering; the ASCII, UTF-8 and Unicode classes
// are in core.

#include <cstddef>
#include <string>
#include <string_view>

namespace tamsel::observe::detail {

// Shortens `text` in place to at most `limit` bytes on a character boundary and appends
// "...[+N bytes]"; true when it was cut.
bool cut_in_place(std::string& text, std::size_t limit);

}  // namespace tamsel::observe::detail
