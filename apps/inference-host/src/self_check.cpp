// The self-check: which execution providers can be prepared here, printed one line each.

#include <fmt/core.h>

#include <cstdio>

#include "tamsel/inference_host/host.hpp"

namespace tamsel::inference_host {
namespace {

constexpr inference::ExecutionProvider kProbes[] = {inference::ExecutionProvider::Cpu,
                                                    inference::ExecutionProvider::DirectMl};

bool print_line(std::FILE* out, const std::string& line) {
    return std::fputs(line.c_str(), out) >= 0 && std::fputc('\n', out) != EOF;
}

}  // namespace

int self_check(const std::optional<std::string>& library, std::FILE* out) {
    bool written =
        print_line(out, library ? fmt::format("library: {}", *library) : "library: default search");
    const inference::RuntimeOptions options{.library = library, .intra_threads = 0};
    bool cpu_ok = false;
    for (const inference::ExecutionProvider provider : kProbes) {
        auto probed = inference::probe_provider(options, provider);
        if (provider == inference::ExecutionProvider::Cpu) cpu_ok = probed.has_value();
        const std::string_view name = inference::to_string(provider);
        written =
            print_line(out, probed ? fmt::format("provider {}: ok", name)
                                   : fmt::format("provider {}: unavailable ({})", name, probed.error())) &&
            written;
    }
    written = print_line(out, cpu_ok ? "self-check: ok" : "self-check: FAILED") && written;
    written = std::fflush(out) == 0 && written;
    return cpu_ok && written ? kExitOk : kExitFailed;
}

}  // namespace tamsel::inference_host
