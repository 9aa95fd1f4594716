#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tamsel/json/value.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)tamsel::json::parse_value(text);
    return 0;
}
