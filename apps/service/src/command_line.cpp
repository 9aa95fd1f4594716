/*
 * Turns the service's arguments into options or one usage error, then either prints text and ends
 * or hands over to run_service. service_main parses before anything else, so neither a usage error
 * nor a request for help reaches run_service. The parser prints nothing and keeps no state between
 * calls; output and exit codes are settled in service_main. Both endings print the same usage
 * text.
 */
#include "tamsel/service/command_line.hpp"

#include <cstdio>

#include "tamsel/core/utf8.hpp"

namespace tamsel::service {
namespace {

// The defaults in parentheses are plain text, not taken from the code that applies them, so a
// changed default has to be changed here as well.
constexpr std::string_view k_usage =
    "Usage: tamsel-service [options]\n"
    "Runs the local service on its own, without the desktop program: it listens on the loopback\n"
    "address, fetches the models on its first start and serves until SIGINT or SIGTERM. SIGUSR1\n"
    "prints a pairing code for a browser add-on on standard error.\n"
    "\n"
    "Options:\n"
    "  --models-from DIR  take model files from this folder before fetching them; may be given more\n"
    "                     than once (these folders come before those of TAMSEL_MODELS_FROM)\n"
    "  --help             print this text, then exit (only as the one argument)\n"
    "\n"
    "Environment:\n"
    "  TAMSEL_BIND                    the loopback address and port to listen on (127.0.0.1:31803)\n"
    "  TAMSEL_DATA_DIR                the data folder: the store, the models, the settings\n"
    "  TAMSEL_CONFIG_DIR              the log folder, and the data folder's parent (its \"data\")\n"
    "                                 when TAMSEL_DATA_DIR is unset\n"
    "  TAMSEL_LOG                     which event records are written\n"
    "  TAMSEL_QUEUE                   classify requests that may wait (32)\n"
    "  TAMSEL_CONCURRENCY             classify requests worked on at once (4)\n"
    "  TAMSEL_ORT_DYLIB               the ONNX Runtime library (the one beside the program)\n"
    "  TAMSEL_INFERENCE_HOST          the inference host program, or \"in-process\" (the host\n"
    "                                 beside the program, else in-process)\n"
    "  TAMSEL_HELPER_QUIET_SECS       seconds the inference host waits after six failed starts\n"
    "                                 before one fresh series of them (600)\n"
    "  TAMSEL_TEXT_MODEL              the page-text model: off, shadow or active (shadow)\n"
    "  TAMSEL_REQUIRE_HTTP_FRESHNESS  true, on or 1: the add-on's cache policy asks for HTTP freshness\n"
    "  TAMSEL_MODELS_FROM             folders to take model files from before fetching them\n"
    "  HF_HUB_CACHE, HF_HOME          the model hub's own cache, read for model files (else\n"
    "                                 XDG_CACHE_HOME/huggingface/hub)\n"
    "  HF_HUB_OFFLINE                 1, on, yes or true: no model downloads\n"
    "  HF_ENDPOINT                    the model hub's address (https://huggingface.co)\n"
    "  SSL_CERT_FILE, SSL_CERT_DIR, REQUESTS_CA_BUNDLE, CURL_CA_BUNDLE\n"
    "                                 the CAs model downloads trust instead of the system's\n"
    "  https_proxy, HTTPS_PROXY       the proxy of model downloads\n"
    "  NO_PROXY, no_proxy             hosts reached without the proxy\n"
    "  HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_STATE_HOME\n"
    "                                 where the per-user folders are, without the TAMSEL_ folders\n"
    "\n"
    "Exit codes: 0 after SIGINT or SIGTERM, 1 when the service cannot start, 2 a usage error or a\n"
    "variable with a wrong value.\n";

// An argument can hold any bytes, while the error's text is printed: invalid UTF-8 is replaced
// first, so the single byte 0xFF is reported as U+FFFD.
core::CliError unknown(const std::string& word) {
    return core::CliError{core::CliError::Kind::UnknownArgument, core::replace_invalid_utf8(word)};
}

}  // namespace

std::string_view service_usage_text() { return k_usage; }

Result<ServiceOptions, core::CliError> parse_service_args(std::span<const std::string> args) {
    ServiceOptions options;
    // Settled before the loop, which has no case for `--help`: next to other arguments it ends as
    // an unknown option, unless it stands where a folder is expected.
    if (core::asks_for_help(args)) {
        options.help = true;
        return options;
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // "--" does not end the options here: `-- --models-from /a` still takes /a as a folder.
        if (arg == "--") continue;
        // The whole word must match, so `--models-from=/a` is refused as unknown.
        if (arg != "--models-from") return fail(unknown(arg));
        // A folder's name may be any bytes, but not none.
        if (i + 1 >= args.size() || args[i + 1].empty())
            return fail(core::CliError{core::CliError::Kind::MissingValue, arg});
        // Stepping over the value keeps it from being read as an option: `--models-from --help`
        // names a folder called "--help". Order and duplicates are kept.
        options.models_from.emplace_back(args[++i]);
    }
    return options;
}

int service_main(std::span<const std::string> args, ServiceSources sources) {
    auto parsed = parse_service_args(args);
    if (!parsed) {
        // The usage is a string_view, so its length is passed along, as the int that `%.*s` takes.
        std::fprintf(stderr, "%s\n%.*s", core::to_string(parsed.error()).c_str(),
                     static_cast<int>(k_usage.size()), k_usage.data());
        return core::k_exit_usage;
    }
    if (parsed->help) {
        std::fwrite(k_usage.data(), 1, k_usage.size(), stdout);
        // Standard output may be buffered, so a failed write can show only at the flush; the exit
        // code is then 1.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // Replaces any folders the caller had set in `sources`, with an empty list when the option was
    // not given.
    sources.models_from = std::move(parsed->models_from);
    return run_service(sources);
}

}  // namespace tamsel::service
