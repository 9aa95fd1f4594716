// The host's command line: exact option names, values checked, the last occurrence winning.

#include <charconv>
#include <limits>

#include "tamsel/core/command_line.hpp"
#include "tamsel/core/utf8.hpp"
#include "tamsel/inference_host/host.hpp"

namespace tamsel::inference_host {
namespace {

// Decimal digits after at most one "+"; none for anything else or an overflow of T.
template <class T>
std::optional<T> parse_unsigned(std::string_view text) {
    // Only one sign is dropped: "+7" parses as 7, a lone "+" becomes empty and fails, and "++7"
    // keeps its second sign, which the digit loop refuses.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    // Letting digits alone through turns away "-1", " 5" and "0x10" before the conversion; leading
    // zeros pass, so "007" is 7.
    for (const char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    T value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // An overflow is reported here instead of wrapping: "4294967296" read as a 32-bit value gives
    // none, not 0.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The text repeats by hand what the code holds elsewhere: the option names matched in
// parse_host_args, the default of kDefaultIntraThreads and the exit codes. A change to one of them
// has to be made here too.
constexpr std::string_view k_usage =
    "Usage: tamsel-inference-host [options]\n"
    "Runs the models out of the process of the program that starts it: tamsel-desktop and\n"
    "tamsel-service start it when a model is first used and talk to it over its standard input and\n"
    "output; its standard error carries its event records. It is not started by hand.\n"
    "\n"
    "Options:\n"
    "  --dylib PATH         the ONNX Runtime library to load (the one beside the program, else the\n"
    "                       system's search)\n"
    "  --run-id TEXT        the run id stamped on every event record\n"
    "  --attempt N          which start of the host this is, as the program that starts it counts\n"
    "  --log-level LEVEL    the least severe event records written: error, warn, info, debug or\n"
    "                       trace; records are written only with --run-id and --log-level both\n"
    "  --intra-threads N    threads for each model session (2)\n"
    "  --dev-log            accepted; no effect here\n"
    "  --self-check         print which execution providers work here, then exit\n"
    "  --help               print this text, then exit (only as the one argument)\n"
    "\n"
    "Exit codes: 0 when the input ended or the self-check passed, 1 when serving or the self-check\n"
    "failed, 2 a usage error (nothing is printed then).\n";

}  // namespace

std::string_view host_usage_text() { return k_usage; }

std::optional<HostOptions> parse_host_args(std::span<const std::string_view> args) {
    HostOptions options;
    // Help is settled before the loop, which has no branch for it: `--help` beside another option
    // ends in the final else and makes the whole command line bad.
    if (core::asks_for_help(args)) {
        options.help = true;
        return options;
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (!core::is_valid_utf8(arg)) return std::nullopt;
        // Steps the loop's own index, so the value is not read again as an option: in `--attempt 3
        // --dev-log` it moves i from 0 to 1 and the loop goes on at 2. Whatever follows is taken,
        // even if it looks like an option: `--run-id --dev-log` sets the run id to "--dev-log".
        const auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        const auto text_value = [&]() -> std::optional<std::string_view> {
            auto v = value();
            if (!v || !core::is_valid_utf8(*v)) return std::nullopt;
            return v;
        };
        if (arg == "--dylib") {
            const auto v = value();  // a path: any bytes the system accepts
            if (!v) return std::nullopt;
            options.dylib = std::string(*v);
        } else if (arg == "--run-id") {
            const auto v = text_value();
            if (!v) return std::nullopt;
            options.run_id = std::string(*v);
        } else if (arg == "--attempt") {
            const auto v = text_value();
            // A missing value and a malformed number both end as none, so one test covers them.
            const auto attempt = v ? parse_unsigned<std::uint32_t>(*v) : std::nullopt;
            if (!attempt) return std::nullopt;
            options.attempt = attempt;
        } else if (arg == "--log-level") {
            const auto v = text_value();
            const auto level = v ? core::parse_word<observe::Level>(*v) : std::nullopt;
            if (!level) return std::nullopt;
            options.log_level = level;
        } else if (arg == "--intra-threads") {
            const auto v = text_value();
            const auto threads = v ? parse_unsigned<std::size_t>(*v) : std::nullopt;
            // Zero passes, and so does a count too large for 32 bits; run_host caps the latter
            // when it fills the runtime options.
            if (!threads) return std::nullopt;
            options.intra_threads = *threads;
        } else if (arg == "--dev-log") {
            options.dev_log = true;
        } else if (arg == "--self-check") {
            options.self_check = true;
        } else {
            // Stray words and the joined form `--attempt=3` end here as well, since names are
            // compared whole.
            return std::nullopt;
        }
    }
    return options;
}

std::optional<std::string> host_runtime_library(const HostOptions& options,
                                                const std::filesystem::path& program_folder) {
    // Returned without looking at the disk, so a wrong path is not silently replaced by the
    // library beside the program.
    if (options.dylib) return options.dylib;
    // Joined to an empty folder, the file name would be looked up in the current working
    // directory.
    if (program_folder.empty()) return std::nullopt;
    const std::filesystem::path beside = program_folder / inference::kRuntimeLibraryFile;
    // With an error code the test does not throw; a path that cannot be examined counts as absent.
    std::error_code ignored;
    if (std::filesystem::is_regular_file(beside, ignored)) return beside.string();
    return std::nullopt;
}

}  // namespace tamsel::inference_host
