#pragma once
// What the update engine remembers between runs ("update-state.json" in the updates folder),
// the all-or-nothing replacement of its small files, and the two clean-ups of that folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/platform/error.hpp"

namespace tamsel::update {

inline constexpr std::string_view kStateFileName = "update-state.json";

struct FailedApply {
    std::string version;
    std::uint32_t count = 0;

    friend bool operator==(const FailedApply&, const FailedApply&) = default;
};

struct State {
    std::uint64_t highest_sequence = 0;
    std::optional<std::string> etag;
    std::optional<std::uint8_t> bucket;
    std::vector<std::string> bad_local;
    std::optional<std::int64_t> last_attempt_at;
    std::optional<std::int64_t> next_check_at;
    std::optional<std::int64_t> offered_since;
    std::optional<FailedApply> failed_apply;

    friend bool operator==(const State&, const State&) = default;
};

// The state stored in `folder`; a missing or damaged file gives the default state.
[[nodiscard]] State read_state(const std::filesystem::path& folder);
// The state as the file holds it: pretty-printed, every member, no newline at the end.
[[nodiscard]] std::string state_text(const State& state);
// The state parsed from the file's text, or none when any rule is broken.
[[nodiscard]] std::optional<State> parse_state(std::string_view text);
Result<void, platform::Error> write_state(const std::filesystem::path& folder, const State& state);

// Creates `folder` with its parents and makes `name` in it hold exactly `bytes`, flushed to disk
// and replaced in one rename: the old file or the new one, never a mix.
Result<void, platform::Error> write_file_atomic(const std::filesystem::path& folder, std::string_view name,
                                                std::string_view bytes);

[[nodiscard]] std::filesystem::path dir_join(const std::filesystem::path& folder, std::string_view name);

// Removes the files whose extension is exactly "part", "msi" or "dmg". Fails only when the folder
// cannot be listed.
Result<void, platform::Error> clean_staged_installers(const std::filesystem::path& folder);
// Removes the files whose name begins "tamsel-apply-". Fails only when the folder cannot be listed.
Result<void, platform::Error> clean_apply_leftovers(const std::filesystem::path& folder);

}  // namespace tamsel::update
