/*
 * Hands raw fuzzer bytes to the version parser. Refused input ends the run quietly, while a
 * version that changes on its round trip through text traps.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tamsel/update/offer.hpp"

// A parsed version's text parses to the same version.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto version = tamsel::update::parse_version(text);
    if (version && tamsel::update::parse_version(tamsel::update::fmt_version(*version)) != version)
        __builtin_trap();
    return 0;
}
