/*
 * Folds the moves of one start into a single event: two counts and one comma-separated line of
 * names.
 */
#include "tamsel/service/folder_moves.hpp"

#include <fmt/format.h>

#include <string>

#include "tamsel/observe/events.hpp"

namespace tamsel::service {

void report_folder_moves(const std::vector<platform::FolderMove>& moves) {
    if (moves.empty()) return;
    std::size_t left = 0;
    std::string names;
    for (const platform::FolderMove& move : moves) {
        if (!names.empty()) names += ", ";
        names += move.from.filename().string();
        // A non-empty failure text marks an entry as left: three moves with one failure report 2
        // and 1.
        if (!move.failure.empty()) {
            ++left;
            names += fmt::format(" (left: {})", move.failure);
        }
    }
    observe::emit_app_folders_moved(moves.size() - left, left, names);
}

}  // namespace tamsel::service
