// Start-up: the command line, then the self-check or the records and the serve loop.

#include <algorithm>
#include <cstdio>
#include <limits>

#include "tamsel/inference/runtime.hpp"
#include "tamsel/inference_host/host.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/platform/child_process.hpp"
#include "tamsel/platform/folders.hpp"
#include "tamsel/platform/process.hpp"

namespace tamsel::inference_host {

int run_host(std::span<const std::string_view> args,
             std::shared_ptr<const inference::ManifestSource> manifests) {
    platform::configure_process_heap();
    inference::keep_runtime_telemetry_off();
    platform::keep_new_files_private();
    const std::optional<HostOptions> options = parse_host_args(args);
    if (!options) return kExitUsage;
    if (options->help) {
        const std::string_view usage = host_usage_text();
        if (std::fwrite(usage.data(), 1, usage.size(), stdout) != usage.size() || std::fflush(stdout) != 0)
            return kExitFailed;
        return kExitOk;
    }
    const std::optional<std::string> library = host_runtime_library(*options, inference::program_folder());
    if (options->self_check) return self_check(library, stdout);

    // The host goes with the desktop that started it, also while it is stopped and cannot read the
    // end of its input; a desktop that has gone already leaves nothing to serve.
    if (!platform::end_with_parent()) return kExitFailed;
    // A desktop that has gone away shows as a failed write, not as a signal that ends the host
    // before it can say why.
    platform::ignore_sigpipe();
    if (options->run_id && options->log_level) {
        (void)install_host_records(*options->run_id, *options->log_level);
        observe::emit_helper_started(platform::current_process_id());
    }
    const auto intra_threads = static_cast<std::uint32_t>(
        std::min<std::size_t>(options->intra_threads, std::numeric_limits<std::uint32_t>::max()));
    const ServeConfig config{
        .runtime = inference::RuntimeOptions{.library = library, .intra_threads = intra_threads},
        .manifests = std::move(manifests),
    };
    inference::FdSource input(0);
    inference::FdSink output(1);
    auto served = serve(config, input, output);
    if (!served) {
        observe::emit_helper_fatal(observe::Cause{.domain = "protocol",
                                                  .kind = "serve_failed",
                                                  .code = std::nullopt,
                                                  .message = inference::to_string(served.error())});
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace tamsel::inference_host
