#pragma once
// UTF-8 checks for texts that must be valid before they reach SQLite (the database path).

#include <string>
#include <string_view>

namespace tamsel::store::detail {

bool is_valid_utf8(std::string_view text);

// The text with every byte sequence that is not valid UTF-8 replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view text);

}  // namespace tamsel::store::detail
