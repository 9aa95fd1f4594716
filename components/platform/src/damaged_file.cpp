/*
 * Strips a leading byte order mark from text, and renames a damaged file so that its content is
 * kept while its path becomes free.
 */
#include "tamsel/platform/damaged_file.hpp"

#include <cerrno>
#include <cstdio>

namespace tamsel::platform {

namespace {
constexpr std::string_view k_byte_order_mark = "\xEF\xBB\xBF";
}  // namespace

std::string_view without_byte_order_mark(std::string_view text) noexcept {
    if (text.starts_with(k_byte_order_mark)) text.remove_prefix(k_byte_order_mark.size());
    return text;
}

std::filesystem::path damaged_file_path(const std::filesystem::path& path) {
    std::filesystem::path aside = path;
    // Appends to the name itself, where /= would add a folder level: a.json becomes
    // a.json.corrupt.
    aside += ".corrupt";
    return aside;
}

Result<void, int> set_aside_damaged_file(const std::filesystem::path& path) {
    // Replaces an earlier file of that name, so only the latest damaged one remains.
    if (std::rename(path.c_str(), damaged_file_path(path).c_str()) != 0) return fail(errno);
    return {};
}

}  // namespace tamsel::platform
