// Feeds arbitrary bytes to the hive document reader, as a hand-edited hive file would. Any crash
// or sanitizer report is a finding; so is an accepted document that does not survive writing and
// reading back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "registry_hive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace registry = tamsel::platform::registry;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto document = registry::parse_hive(text);
    if (!document) return 0;
    const auto again = registry::parse_hive(registry::write_hive(*document));
    if (!again || registry::write_hive(*again) != registry::write_hive(*document)) std::abort();
    return 0;
}
