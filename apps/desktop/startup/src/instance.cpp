/*
 * Derives the name that the instance lock is taken under, so copies with different configuration
 * folders can run side by side, and writes the file by which a second copy asks the first to show
 * its window.
 */
#include "tamsel/desktop/startup/instance.hpp"

#include <fmt/format.h>

#include <system_error>

#include "tamsel/context/rule_tables.hpp"
#include "tamsel/desktop/window/raise_request.hpp"
#include "tamsel/platform/atomic_file.hpp"

namespace tamsel::desktop::startup {

namespace fs = std::filesystem;

std::string instance_name(const platform::EnvironmentLookup& environment) {
    const auto config = environment("TAMSEL_CONFIG_DIR");
    if (!config || config->empty()) return std::string(k_instance_base);
    // Zero-padded to sixteen digits, the width of a 64-bit hash: 0xab gives 00000000000000ab.
    return fmt::format("{}.{:016x}", k_instance_base, context::fnv1a_64(*config));
}

Result<void, platform::Error> write_raise_request(const fs::path& config) {
    std::error_code failed;
    fs::create_directories(config, failed);
    if (failed)
        return fail(platform::Error{platform::Code::Io,
                                    fmt::format("could not create {}: {}", config.string(), failed.message()),
                                    failed.value()});
    return platform::replace_file_atomically(config / k_raise_file_name, k_raise_text);
}

}  // namespace tamsel::desktop::startup
