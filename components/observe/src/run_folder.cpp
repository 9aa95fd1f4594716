/*
 * Decides where a run's logs and descriptive files live, names the run, and clears out old run
 * folders. Development runs get a folder of their own under logs/runs, named by start time and run
 * id, while installed programs write fixed file names directly into the root. Pruning recognises
 * folders by that name pattern and relies on the names sorting by time, so run_folder_name,
 * is_run_folder_name and prune_run_folders_with must change together. The small text files are
 * replaced atomically, with the bytes built in memory beforehand.
 */
#include "tamsel/observe/run_folder.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "run_folder_internal.hpp"
#include "tamsel/core/escape.hpp"
#include "tamsel/platform/atomic_file.hpp"
#include "tamsel/platform/this_platform.hpp"

namespace tamsel::observe {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view k_fallback_run_id = "3f9c1d";
const std::string_view k_os_word = core::word(platform::k_this_os);

// This alphabet is shared by the check in make_run_id and the one in is_run_folder_name, so an id
// that passes here also gives a folder that pruning can find.
bool is_run_id_char(char c) { return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Each program that can run beside another writes logs of its own name.
std::string_view base_name(ProcessKind process) {
    switch (process) {
        case ProcessKind::updater:
            return "tamsel-updater";
        case ProcessKind::daemon_bin:
            return "tamsel-service";
        default:
            return "tamsel-desktop";
    }
}

}  // namespace

std::string start_time_text(const LocalDateTime& t) { return format_timestamp(t); }

// Deterministic: the same start, pid and elapsed time give the same id. The separators keep
// neighbouring numbers apart, so pid 1 with 23 ms and pid 12 with 3 ms hash different texts.
std::string make_run_id(const LocalDateTime& start, std::uint32_t pid, std::uint64_t elapsed_ms) {
    const std::string text = fmt::format("{}|{}|{}", start_time_text(start), pid, elapsed_ms);
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    // Folds higher bits of the hash into the low 24, which always print as six lowercase hex
    // digits; 0xab becomes `0000ab`.
    const std::uint64_t folded = ((hash >> 24) ^ (hash >> 48) ^ hash) & 0xffffffULL;
    std::string id = fmt::format("{:06x}", folded);
    const bool acceptable = !id.empty() && id.size() <= 24 && std::all_of(id.begin(), id.end(), is_run_id_char);
    return acceptable ? id : std::string(k_fallback_run_id);
}

// For example, 5 March 2024 at 07:08:09 with id `0a1b2c` gives `20240305-070809-0a1b2c`. The zero
// padding is what makes alphabetical order equal to time order.
std::string run_folder_name(const LocalDateTime& t, std::string_view run_id) {
    return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}-{}", t.year, t.month, t.day, t.hour, t.minute, t.second,
                       run_id);
}

// Checks the shape, not the calendar: `99999999-999999-a` passes. The length test comes first
// because the fixed positions below are indexed directly, and it also guarantees at least one
// character of run id.
bool is_run_folder_name(std::string_view name) {
    if (name.size() < 8 + 1 + 6 + 1 + 1) return false;
    for (std::size_t i = 0; i < 8; ++i)
        if (!is_digit(name[i])) return false;
    if (name[8] != '-') return false;
    for (std::size_t i = 9; i < 15; ++i)
        if (!is_digit(name[i])) return false;
    if (name[15] != '-') return false;
    return std::all_of(name.begin() + 16, name.end(), is_run_id_char);
}

// Only computes paths and creates nothing. In development the process kind is ignored, since the
// folder already separates the runs. For an installed program `start` and `run_id` are unused, and
// run_json and state_json are left as they were default-constructed.
RunLayout run_layout(bool development, ProcessKind process, const fs::path& root, const LocalDateTime& start,
                     std::string_view run_id) {
    RunLayout layout;
    layout.development = development;
    if (development) {
        layout.base = root / "logs" / "runs" / run_folder_name(start, run_id);
        layout.text_log = layout.base / "events.log";
        layout.json_log = layout.base / "events.jsonl";
        layout.run_json = layout.base / "run.json";
        layout.state_json = layout.base / "state.json";
    } else {
        const std::string base(base_name(process));
        layout.base = root;
        layout.text_log = root / (base + ".log");
        layout.json_log = root / (base + ".jsonl");
    }
    return layout;
}

// The removal deletes the folder with its contents; symbolic links inside are removed themselves,
// not followed.
std::vector<std::error_code> prune_run_folders(const fs::path& root, std::size_t keep) {
    return detail::prune_run_folders_with(root, keep, [](const fs::path& folder) {
        std::error_code ec;
        fs::remove_all(folder, ec);
        return ec;
    });
}

namespace detail {

std::vector<std::error_code> prune_run_folders_with(const fs::path& root, std::size_t keep,
                                                    const RemoveFolder& remove_folder) {
    std::vector<std::error_code> failures;
    const fs::path runs = root / "logs" / "runs";
    std::error_code ec;
    fs::directory_iterator it(runs, ec);
    if (ec) return failures;  // nothing to prune on a first run

    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code status_ec;
        // symlink_status: a link to a folder is no run folder and is never followed.
        auto status = it->symlink_status(status_ec);
        if (status_ec || !fs::is_directory(status)) continue;
        std::string name = it->path().filename().string();
        if (is_run_folder_name(name)) names.push_back(std::move(name));
    }
    // This guard also protects the subtraction below, which is unsigned and would wrap to a huge
    // count if there were fewer folders than `keep`.
    if (names.size() <= keep) return failures;
    // Oldest first, so the folders to delete are at the front: with 12 names and keep = 10, the
    // first two go. Runs started in the same second are ordered by run id.
    std::stable_sort(names.begin(), names.end());
    const std::size_t doomed = names.size() - keep;
    for (std::size_t i = 0; i < doomed; ++i) {
        // One folder that cannot be removed does not stop the others; its error is collected and
        // the loop moves on.
        if (std::error_code failure = remove_folder(runs / names[i])) failures.push_back(failure);
    }
    return failures;
}

}  // namespace detail

Result<void, platform::Error> write_atomic(const fs::path& path, std::string_view bytes) {
    // A crash leaves the old file or the new one, never a mix.
    auto replaced = platform::replace_file_atomically(path, bytes);
    // A failure that carries no system error number is reported as EIO, because 0 would read as
    // success.
    if (!replaced) return fail(platform::os_error(replaced.error().os_error != 0 ? replaced.error().os_error : EIO, "run file"));
    return {};
}

// Records the newest run's folder name as a line of text in logs/latest. The logs directory is
// created first, as the file may be written before anything else exists there.
Result<void, platform::Error> write_latest(const fs::path& root, std::string_view folder_name) {
    const fs::path logs = root / "logs";
    std::error_code ec;
    fs::create_directories(logs, ec);
    if (ec) return fail(platform::os_error(ec.value(), "latest run"));
    std::string text(folder_name);
    text.push_back('\n');
    return write_atomic(logs / "latest", text);
}

// Builds the object by hand to control its layout. The `text` and `optional_text` helpers end with
// a comma, so another member has to come last and close the object without one; that is
// `error_count`.
std::string run_info_json(const RunInfo& info) {
    std::string out = "{\n";
    auto key = [&](std::string_view name) {
        out += "  ";
        core::append_json_quoted(out, name);
        out += ": ";
    };
    auto text = [&](std::string_view name, std::string_view value) {
        key(name);
        core::append_json_quoted(out, value);
        out += ",\n";
    };
    auto optional_text = [&](std::string_view name, const std::optional<std::string>& value) {
        key(name);
        if (value) core::append_json_quoted(out, *value);
        else out += "null";
        out += ",\n";
    };
    text("run", info.run);
    text("process", core::word(info.process));
    text("version", info.version);
    text("profile", info.profile);
    text("mode", info.development ? "development" : "installed");
    key("marker");
    out += info.marker ? "true,\n" : "false,\n";
    text("os", k_os_word);
    key("pid");
    out += fmt::format("{},\n", info.pid);
    text("filter", info.filter);
    text("started", info.started);
    optional_text("ended", info.ended);
    optional_text("first_error", info.first_error);
    key("error_count");
    // In the format string `}}` stands for a single closing brace.
    out += fmt::format("{}\n}}\n", info.error_count);
    return out;
}

}  // namespace tamsel::observe
