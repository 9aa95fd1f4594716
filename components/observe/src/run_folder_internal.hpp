#pragma once
// Pruning with the folder removal supplied by the caller, so that a folder that cannot be deleted
// can be staged in a test.

#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

namespace tamsel::observe::detail {

using RemoveFolder = std::function<std::error_code(const std::filesystem::path&)>;

std::vector<std::error_code> prune_run_folders_with(const std::filesystem::path& root, std::size_t keep,
                                                    const RemoveFolder& remove_folder);

}  // namespace tamsel::observe::detail
