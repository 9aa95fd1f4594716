#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tamsel/update/fetch.hpp"

// A start that is found is found again in the value written back in canonical form.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto start = tamsel::update::content_range_start(text);
    if (start && tamsel::update::content_range_start("bytes " + std::to_string(*start) + "-") != start)
        __builtin_trap();
    return 0;
}
