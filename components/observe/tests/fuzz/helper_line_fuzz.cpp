// Lines of the inference host's standard error are outside input: whatever they hold, reading,
// checking and forwarding them never crashes, and a line taken over as a record is one that passes
// the catalogue check again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "tamsel/observe/helper_record.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    tamsel::observe::HelperLine parsed = tamsel::observe::parse_helper_line(line);
    if (auto* valid = std::get_if<tamsel::observe::HelperValid>(&parsed)) {
        if (!tamsel::observe::check_record(valid->record)) std::abort();
    } else if (auto* raw = std::get_if<tamsel::observe::HelperRaw>(&parsed)) {
        if (raw->line != line) std::abort();
    }
    tamsel::observe::forward_helper_line(std::move(parsed), 1, 4242);
    return 0;
}
