#pragma once
// tamsel-service's command line: the folders to take model files from, and `--help`.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/command_line.hpp"
#include "tamsel/core/result.hpp"
#include "tamsel/service/run_service.hpp"

namespace tamsel::service {

struct ServiceOptions {
    bool help = false;  // `--help` as the only argument
    std::vector<std::filesystem::path> models_from;

    bool operator==(const ServiceOptions&) const = default;
};

// The arguments after the program name, in order; the first error ends the reading. "--" alone is
// passed over; every other word that is not an option is an unknown one.
[[nodiscard]] Result<ServiceOptions, core::CliError> parse_service_args(std::span<const std::string> args);

// What `--help` prints: the options, the environment variables the service reads, the exit codes.
[[nodiscard]] std::string_view service_usage_text();

// The program from its arguments: the usage on standard output for `--help` (exit 0); for a
// usage error its text and the usage on standard error (exit 2), before anything is read, made or
// bound; otherwise run_service over `sources` with the folders of the command line.
[[nodiscard]] int service_main(std::span<const std::string> args, ServiceSources sources);

}  // namespace tamsel::service
