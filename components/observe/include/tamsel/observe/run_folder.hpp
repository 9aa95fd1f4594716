#pragma once
// Where one run's logs live. The installed layout writes two rotating files straight into the log root;
// the development layout gives every run its own folder under logs/runs, named by its start time and
// run id, with a run description (run.json), a status snapshot (state.json) and the pointer "latest".

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/observe/assembly.hpp"
#include "tamsel/observe/levels.hpp"
#include "tamsel/observe/rotating_file.hpp"

namespace tamsel::observe {

inline constexpr std::uint64_t k_development_log_cap = 10'485'760;
inline constexpr std::uint64_t k_installed_log_cap = 5'242'880;
inline constexpr std::size_t k_run_folders_kept = 9;

// YYYY-MM-DDTHH:MM:SS.mmm+HH:MM
std::string start_time_text(const LocalDateTime& time);
// Six lowercase hex digits derived from the start time, the process id and the elapsed milliseconds.
std::string make_run_id(const LocalDateTime& start, std::uint32_t pid, std::uint64_t elapsed_ms);
// YYYYMMDD-HHMMSS-RUNID
std::string run_folder_name(const LocalDateTime& start, std::string_view run_id);
bool is_run_folder_name(std::string_view name);

struct RunLayout {
    std::filesystem::path base;  // the run folder (development) or the log root (installed)
    std::filesystem::path text_log;
    std::filesystem::path json_log;
    std::optional<std::filesystem::path> run_json;
    std::optional<std::filesystem::path> state_json;
    bool development = false;

    bool operator==(const RunLayout&) const = default;
};

// Computes the paths only; nothing is created.
RunLayout run_layout(bool development, ProcessKind process, const std::filesystem::path& root,
                     const LocalDateTime& start, std::string_view run_id);

// Deletes the oldest run folders under root/logs/runs so that `keep` remain. Only real folders with a
// run folder name count; links and other entries are never touched. A folder that cannot be deleted is
// skipped; every such failure is returned, in the order met.
std::vector<std::error_code> prune_run_folders(const std::filesystem::path& root, std::size_t keep);

// Replaces `path` with `bytes` so that a reader sees the old or the new content, never a mix.
[[nodiscard]] Result<void, platform::Error> write_atomic(const std::filesystem::path& path, std::string_view bytes);
// Writes root/logs/latest: the newest run folder's name and a newline.
[[nodiscard]] Result<void, platform::Error> write_latest(const std::filesystem::path& root, std::string_view folder_name);

// The content of run.json.
struct RunInfo {
    std::string run;
    ProcessKind process = ProcessKind::desktop;
    std::string version;
    std::string profile;
    bool development = false;
    bool marker = false;
    std::uint32_t pid = 0;
    std::string filter;
    std::string started;
    std::optional<std::string> ended;
    std::optional<std::string> first_error;
    std::uint64_t error_count = 0;

    bool operator==(const RunInfo&) const = default;
};

// Pretty-printed, keys in their fixed order, one newline at the end.
std::string run_info_json(const RunInfo& info);

}  // namespace tamsel::observe
