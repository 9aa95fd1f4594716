#pragma once
// The desktop program's command line: the one-shot modes for support (self-check, connections
// report, start with the computer, browser list), the substitute backends (preview, demonstration),
// the reset of the saved state and the development log switch.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/command_line.hpp"
#include "tamsel/core/result.hpp"
#include "tamsel/core/words.hpp"

namespace tamsel::desktop::startup {

enum class ResetLevel : std::uint8_t { None = 0, State = 1, StateAndModels = 2 };

enum class StartupAction : std::uint8_t { None = 0, Status = 1, Enable = 2, Disable = 3 };
constexpr auto enum_words(core::WordsOf<StartupAction>) {
    return core::word_table<StartupAction>("none", "status", "enable", "disable");
}

struct PreviewRequest {
    std::optional<std::string> scene{};

    bool operator==(const PreviewRequest&) const = default;
};

struct Options {
    std::optional<PreviewRequest> preview{};
    bool fake_daemon = false;
    bool self_check = false;
    bool list_connections = false;
    bool list_browsers = false;
    bool dev_log = false;
    ResetLevel reset = ResetLevel::None;
    StartupAction startup = StartupAction::None;
    // `--models-from DIR`, in the order given: folders searched for the pinned model files.
    std::vector<std::filesystem::path> models_from{};
    bool help = false;  // `--help` as the only argument; anywhere else it is an unknown option

    bool operator==(const Options&) const = default;
};

// Its text (core::to_string) is also the usage text of a usage error.
using CliError = core::CliError;

// What `--help` prints: the options with a line each, the exit codes.
[[nodiscard]] std::string_view usage_text();

// The arguments after the program name, in order; the first error ends the reading.
[[nodiscard]] Result<Options, CliError> parse_options(std::span<const std::string> args);

}  // namespace tamsel::desktop::startup
