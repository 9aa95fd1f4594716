#pragma once
// Whole files: read at once, and replaced so that readers and crashes never see them half done.

#include <filesystem>
#include <string>
#include <string_view>

#include "tamsel/core/result.hpp"
#include "tamsel/platform/error.hpp"

namespace tamsel::platform {

// Makes `target` hold exactly `bytes`: writes a uniquely named temporary file beside it, flushes
// it to disk, renames it over `target` and flushes the folder. Readers see the old content or the
// new, never a mix. On failure before the rename the old file is untouched and the temporary file
// is gone; a failure to flush the folder after the rename is still reported, though the new
// content is then in place. A replaced file keeps its permission bits; a new one gets 0666 less
// the umask. The folder must exist.
Result<void, Error> replace_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// Every byte of the file at `path`. The failure is the errno of the open or the read that failed
// (ENOENT for a file that is not there), for callers that map it to their own codes.
Result<std::string, int> read_whole_file(const std::filesystem::path& path);

}  // namespace tamsel::platform
