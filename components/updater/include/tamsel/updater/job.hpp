#pragma once
// The two files the desktop program and tamsel-updater share: the apply job the desktop writes
// ("apply.json", pretty JSON, read strictly here) and the result the updater leaves beside it
// ("result.json", seven lines, read tolerantly by the desktop at its next start).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "tamsel/core/result.hpp"
#include "tamsel/core/words.hpp"

namespace tamsel::updater {

// The suffix of program files on this platform.
inline constexpr std::string_view k_exe_suffix = "";

// The program files of an update: the applier beside the desktop program, its versioned work copy
// in the updates folder, and the desktop program it starts again.
[[nodiscard]] inline std::string updater_file_name() { return "tamsel-updater" + std::string(k_exe_suffix); }
[[nodiscard]] inline std::string apply_copy_file_name(std::string_view version) {
    return "tamsel-apply-" + std::string(version) + std::string(k_exe_suffix);
}
[[nodiscard]] inline std::string desktop_file_name() { return "tamsel-desktop" + std::string(k_exe_suffix); }

inline constexpr std::string_view k_job_file = "apply.json";
inline constexpr std::string_view k_result_file = "result.json";

struct MsiMethod {
    std::string installer;
    std::string sha256;
    std::uint64_t size = 0;
    std::string install_folder;
    bool operator==(const MsiMethod&) const = default;
};

struct SwapMethod {
    std::string installed;
    std::string staged;
    std::string backup;
    bool operator==(const SwapMethod&) const = default;
};

using Method = std::variant<MsiMethod, SwapMethod>;

// Paths are kept as the text the file holds, exactly.
struct Job {
    std::string version;
    Method method;
    std::string launch;
    std::string lock_target;
    std::string log;
    bool login_item_was_enabled = false;
    bool operator==(const Job&) const = default;
};

enum class ApplyStatus : std::uint8_t {
    installed = 0,
    swapped = 1,
    lock_timeout = 2,
    installer_rejected = 3,
    msiexec_missing = 4,
    msiexec_failed = 5,
    partial = 6,
    swap_failed = 7,
    launch_failed = 8,
};
constexpr auto enum_words(core::WordsOf<ApplyStatus>) {
    return core::word_table<ApplyStatus>("installed", "swapped", "lock_timeout", "installer_rejected",
                                         "msiexec_missing", "msiexec_failed", "partial", "swap_failed",
                                         "launch_failed");
}
[[nodiscard]] constexpr bool is_success(ApplyStatus status) {
    return status == ApplyStatus::installed || status == ApplyStatus::swapped;
}

struct JobResult {
    std::string version;
    ApplyStatus status = ApplyStatus::installed;
    std::optional<std::int32_t> exit_code;
    std::optional<std::string> backup;
    bool login_item_was_enabled = false;
    bool operator==(const JobResult&) const = default;
};

// A failed file operation or document: the errno behind it (0 for a document that does not read),
// and its display text, which for a document is the JSON reader's message with line and column.
// Not platform::Error, the errno-carrying failure of every other file call: a job's document fault
// is one of these too, and the updater's texts name the path its own way; a platform failure is
// taken over with its errno and message.
struct FileError {
    int os_error = 0;
    std::string message;
    bool json = false;  // the document itself is wrong
    bool operator==(const FileError&) const = default;
};

// The documents as text.
[[nodiscard]] Result<std::string, FileError> job_text(const Job& job);
[[nodiscard]] Result<Job, FileError> parse_job(std::string_view text);
[[nodiscard]] Result<std::string, FileError> result_text(const JobResult& result);
[[nodiscard]] Result<JobResult, FileError> parse_result(std::string_view text);

// The files. write_job makes the folder and replaces its apply.json; read_job reads a job file;
// write_result replaces result.json in the job folder (made with its parents when missing).
[[nodiscard]] Result<void, FileError> write_job(const Job& job, const std::filesystem::path& folder);
[[nodiscard]] Result<Job, FileError> read_job(const std::filesystem::path& job_path);
[[nodiscard]] Result<void, FileError> write_result(const std::filesystem::path& folder,
                                                   const JobResult& result);

// The desktop's next start: reads result.json of the updates folder and deletes it whether or not it
// read, so a result counts once and a corrupt one does not come back. None when missing or corrupt.
[[nodiscard]] std::optional<JobResult> read_job_result(const std::filesystem::path& updates_folder);

}  // namespace tamsel::updater
