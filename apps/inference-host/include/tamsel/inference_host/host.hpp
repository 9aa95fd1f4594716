#pragma once
// tamsel-inference-host: the program tamsel-desktop starts to run the image models out of its own
// process. It reads its command line, then either reports which execution providers work here
// (the self-check) or serves the desktop's requests from standard input, one at a time, with at
// most 8 model sessions, answering each on standard output, and writes its event records on
// standard error.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tamsel/core/result.hpp"
#include "tamsel/inference/manifest_source.hpp"
#include "tamsel/inference/pipe_protocol.hpp"
#include "tamsel/inference/runtime.hpp"
#include "tamsel/observe/levels.hpp"

namespace tamsel::inference_host {

inline constexpr std::size_t kMaxSessions = 8;
inline constexpr std::size_t kDefaultIntraThreads = 2;

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct HostOptions {
    std::optional<std::string> dylib;
    std::optional<std::string> run_id;
    std::optional<std::uint32_t> attempt;  // checked only
    bool dev_log = false;                  // accepted; no effect here
    std::optional<observe::Level> log_level;
    bool self_check = false;
    std::size_t intra_threads = kDefaultIntraThreads;
    bool help = false;  // `--help` as the only argument

    bool operator==(const HostOptions&) const = default;
};

// The arguments after the program name; none for a bad command line. Every option is matched
// exactly, a later occurrence replaces an earlier one.
[[nodiscard]] std::optional<HostOptions> parse_host_args(std::span<const std::string_view> args);

// What `--help` prints: what the host is, who starts it, its options and exit codes. A bad command
// line prints nothing: only the programs that start the host write its command lines, and its
// standard error is their record channel.
[[nodiscard]] std::string_view host_usage_text();

// The --dylib path, else the runtime library beside the program when it exists, else none.
[[nodiscard]] std::optional<std::string> host_runtime_library(const HostOptions& options,
                                                              const std::filesystem::path& program_folder);

struct ServeConfig {
    inference::RuntimeOptions runtime;
    std::shared_ptr<const inference::ManifestSource> manifests;  // what model bytes are checked against
};

// Serves until the input ends between frames (success) or the stream or codec fails.
[[nodiscard]] Result<void, inference::PipeError> serve(const ServeConfig& config,
                                                       inference::ByteSource& input,
                                                       inference::ByteSink& output);

// Prints the self-check report to `out`; the exit code.
[[nodiscard]] int self_check(const std::optional<std::string>& library, std::FILE* out);

// Event records of target `helper` from `level` up, one JSON line each on standard error, stamped
// with the run id; the panic hook. False when a subscriber was already installed (nothing changed).
bool install_host_records(std::string run_id, observe::Level level);

// The whole program after the command line has been split; the exit code.
[[nodiscard]] int run_host(std::span<const std::string_view> args,
                           std::shared_ptr<const inference::ManifestSource> manifests);

}  // namespace tamsel::inference_host
