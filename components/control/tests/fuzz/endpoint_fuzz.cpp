// Feeds arbitrary bytes to the endpoint reader. Any crash or sanitizer report is a finding; so is an
// accepted endpoint that breaks the checks, or a refusal that is not one of the four kinds it gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tamsel/control/endpoint.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace control = tamsel::control;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = control::parse_endpoint(text);
    if (parsed) {
        if (parsed->address.octets[0] != 127 || parsed->port < 1024 || parsed->port > 49151) std::abort();
        // The same endpoint written in the document's own form reads back unchanged.
        const std::string again = "{\"host\":\"" + control::to_string(parsed->address) +
                                  "\",\"port\":" + std::to_string(parsed->port) + "}";
        const auto reread = control::parse_endpoint(again);
        if (!reread || *reread != *parsed) std::abort();
    } else if (control::to_string(parsed.error()).empty()) {
        std::abort();
    }
    return 0;
}
