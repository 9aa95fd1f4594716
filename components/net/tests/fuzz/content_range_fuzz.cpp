#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tamsel/net/http.hpp"

// A start that is found is found again in the value written back in canonical form, by either
// reading; whatever the exact reading finds, the lenient one finds too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tamsel::net::RangeReading;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto exact = tamsel::net::content_range_start(text, RangeReading::Exact);
    const auto lenient = tamsel::net::content_range_start(text, RangeReading::Lenient);
    if (exact && lenient != exact) __builtin_trap();
    for (const RangeReading reading : {RangeReading::Exact, RangeReading::Lenient}) {
        const auto start = tamsel::net::content_range_start(text, reading);
        if (start && tamsel::net::content_range_start("bytes " + std::to_string(*start) + "-", reading) != start)
            __builtin_trap();
    }
    return 0;
}
