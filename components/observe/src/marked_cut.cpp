/*
 * Cuts text that is too long and notes how much went.
 */
#include "marked_cut.hpp"

#include <fmt/format.h>

#include "tamsel/core/utf8.hpp"

namespace tamsel::observe::detail {

bool cut_in_place(std::string& text, std::size_t limit) {
    if (text.size() <= limit) return false;
    const std::size_t at = core::utf8_cut(text, limit);
    // 120 bytes cut at 100 end in ...[+20 bytes], which goes beyond limit.
    const std::size_t removed = text.size() - at;
    text.resize(at);
    fmt::format_to(std::back_inserter(text), "...[+{} bytes]", removed);
    return true;
}

}  // namespace tamsel::observe::detail
