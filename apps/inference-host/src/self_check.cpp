// The self-check: the library, that the runtime's telemetry is off, and which execution providers
// can be prepared here, printed one line each.

#include <fmt/core.h>

#include <cstdio>

#include "tamsel/inference/errors.hpp"
#include "tamsel/inference/runtime.hpp"
#include "tamsel/inference_host/host.hpp"

namespace tamsel::inference_host {
namespace {

constexpr inference::ExecutionProvider kProbes[] = {inference::ExecutionProvider::Cpu,
                                                    inference::ExecutionProvider::DirectMl};

bool print_line(std::FILE* out, const std::string& line) {
    return std::fputs(line.c_str(), out) >= 0 && std::fputc('\n', out) != EOF;
}

// The library the sessions will load, by the same lookup: its absolute path, that none is
// configured, or the configured one with why it cannot be loaded.
std::string library_line(const std::optional<std::string>& library) {
    const inference::LibraryLookup lookup = inference::runtime_library_lookup(library);
    auto resolved = inference::resolve_runtime_library(lookup);
    if (resolved) return fmt::format("library: {}", resolved->string());
    const auto given = [](const std::optional<std::string>& text) { return text && !text->empty(); };
    const std::optional<std::string>& configured = given(lookup.setting) ? lookup.setting : lookup.environment;
    if (!given(configured)) return "library: none configured";
    return fmt::format("library: {} (unusable: {})", *configured,
                       inference::to_string(resolved.error()));
}

}  // namespace

int self_check(const std::optional<std::string>& library, std::FILE* out) {
    bool written = print_line(out, library_line(library));
    // Every environment the probes make is told to send no events as well.
    const bool telemetry_off = inference::runtime_telemetry_off();
    written = print_line(out, telemetry_off ? std::string("telemetry: off")
                                            : fmt::format("telemetry: ON ({} is not 1)",
                                                          inference::kRuntimeTelemetryVariable)) &&
              written;
    const inference::RuntimeOptions options{.library = library, .intra_threads = 0};
    bool cpu_ok = false;
    for (const inference::ExecutionProvider provider : kProbes) {
        auto probed = inference::probe_provider(options, provider);
        if (provider == inference::ExecutionProvider::Cpu) cpu_ok = probed.has_value();
        const std::string_view name = core::word(provider);
        written =
            print_line(out, probed ? fmt::format("provider {}: ok", name)
                                   : fmt::format("provider {}: unavailable ({})", name, probed.error())) &&
            written;
    }
    const bool ok = cpu_ok && telemetry_off;
    written = print_line(out, ok ? "self-check: ok" : "self-check: FAILED") && written;
    written = std::fflush(out) == 0 && written;
    return ok && written ? kExitOk : kExitFailed;
}

}  // namespace tamsel::inference_host
