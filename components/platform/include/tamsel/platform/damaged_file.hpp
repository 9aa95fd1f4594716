#pragma once
// Small documents that people and other programs may have touched. A leading byte-order mark, which
// some editors add, is not part of the document; a file that cannot be read as its kind is moved out
// of the way rather than overwritten by the next save, so that what it held can still be looked at.

#include <filesystem>
#include <string_view>

#include "tamsel/core/result.hpp"

namespace tamsel::platform {

// The text without one leading UTF-8 byte-order mark.
[[nodiscard]] std::string_view without_byte_order_mark(std::string_view text) noexcept;

// The name a damaged file is moved to: its own name followed by ".corrupt".
[[nodiscard]] std::filesystem::path damaged_file_path(const std::filesystem::path& path);

// Renames the file at `path` to damaged_file_path(path), replacing an older one. The failure is
// the rename's errno.
Result<void, int> set_aside_damaged_file(const std::filesystem::path& path);

}  // namespace tamsel::platform
