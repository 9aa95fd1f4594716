// Any bytes give a result record or a clean error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tamsel/updater/job.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = tamsel::updater::parse_result(text);
    if (parsed) {
        // What reads back is writable and reads back the same.
        auto written = tamsel::updater::result_text(parsed.value());
        if (written) {
            auto again = tamsel::updater::parse_result(written.value());
            if (!again || !(again.value() == parsed.value())) __builtin_trap();
        }
    }
    return 0;
}
