#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tamsel/update/state.hpp"

// A state that reads back is written and read again to the same value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto state = tamsel::update::parse_state(text);
    if (state) {
        const auto again = tamsel::update::parse_state(tamsel::update::state_text(*state));
        if (!again || !(*again == *state)) __builtin_trap();
    }
    return 0;
}
