#pragma once
// The record of a start's move of an earlier version's folders (platform::move_earlier_layout),
// which the desktop program and the service program both make before their records start.

#include <vector>

#include "tamsel/platform/folders.hpp"

namespace tamsel::service {

// Emits app.folders_moved with how many entries moved and how many were left in place, naming
// each (and why it stayed); nothing when there was nothing to move.
void report_folder_moves(const std::vector<platform::FolderMove>& moves);

}  // namespace tamsel::service
