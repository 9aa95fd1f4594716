// parse_record reads the inference host's standard error, so it must refuse any text without
// crashing, and whatever it accepts must write back to a text that reads as the same record.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tamsel/observe/record_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto record = tamsel::observe::parse_record(text);
    if (!record) return 0;
    std::string line;
    tamsel::observe::write_record_json(*record, line);
    const auto again = tamsel::observe::parse_record(line);
    if (!again || !(*again == *record)) std::abort();
    return 0;
}
