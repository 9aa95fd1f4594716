#pragma once
// For tests of the open-file limit that the programs a process starts are given: this process's
// soft limit lowered below the hard one and then raised, as the programs raise it at their start,
// and the limits a started program reports from its /proc/PID/limits.

#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <sstream>
#include <string>

#include "tamsel/platform/process.hpp"

namespace tamsel::platform::testing {

// Below any hard limit worth a test, and unlike any limit a machine sets by itself.
inline constexpr std::uint64_t k_lowered_open_files = 777;

// What the programs started after the raise are to report: those not ours the soft limit of before
// it, our own that keep it the raised one; the hard limit stays as it is.
struct LimitsAfterRaise {
    DescriptorLimits others;
    DescriptorLimits raised;
};

// This process's soft limit lowered to k_lowered_open_files (unless an earlier raise of this
// process recorded another one already), then raised. None when the hard limit leaves no room.
inline std::optional<LimitsAfterRaise> lowered_then_raised_descriptor_limit() {
    std::optional<std::uint64_t> start = descriptor_limit_at_start();
    if (!start) {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max <= k_lowered_open_files) return std::nullopt;
        limit.rlim_cur = k_lowered_open_files;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::nullopt;
    }
    const auto before = raise_descriptor_limit();
    if (!before) return std::nullopt;
    if (!start) start = before->soft;
    const DescriptorLimits raised = descriptor_limits();
    if (raised.soft == *start) return std::nullopt;
    return LimitsAfterRaise{DescriptorLimits{*start, raised.hard}, raised};
}

// The "Max open files" line of a /proc/PID/limits text; "unlimited" reads as the largest value.
inline std::optional<DescriptorLimits> open_file_limits_in(const std::string& limits) {
    std::istringstream lines(limits);
    const std::string name = "Max open files";
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with(name)) continue;
        std::istringstream values(line.substr(name.size()));
        const auto read = [&]() -> std::optional<std::uint64_t> {
            std::string word;
            if (!(values >> word)) return std::nullopt;
            if (word == "unlimited") return std::numeric_limits<std::uint64_t>::max();
            try {
                return std::stoull(word);
            } catch (...) {
                return std::nullopt;
            }
        };
        const auto soft = read();
        const auto hard = read();
        if (!soft || !hard) return std::nullopt;
        return DescriptorLimits{*soft, *hard};
    }
    return std::nullopt;
}

// A shell command that writes the calling shell's limits to `file`, whole once it is there.
inline std::string shell_writes_its_limits(const std::filesystem::path& file) {
    const std::string target = file.string();
    return "cat /proc/$$/limits > '" + target + ".tmp' && mv '" + target + ".tmp' '" + target + "'";
}

}  // namespace tamsel::platform::testing
