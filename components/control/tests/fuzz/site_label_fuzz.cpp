// Feeds arbitrary bytes to the site-key display. Any crash or sanitizer report is a finding; so is a
// key of valid UTF-8 that comes out as anything but valid UTF-8 (which also has no surrogates), or
// an output with another number of labels.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tamsel/control/site_off.hpp"
#include "tamsel/core/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view key(reinterpret_cast<const char*>(data), size);
    const std::string shown = tamsel::control::unicode_site_label(key);
    if (tamsel::core::is_valid_utf8(key) && !tamsel::core::is_valid_utf8(shown)) std::abort();
    // A decoded label holds no dot: its basic part comes from between two dots, and every inserted
    // code point lies above ASCII.
    if (std::count(shown.begin(), shown.end(), '.') != std::count(key.begin(), key.end(), '.')) std::abort();
    return 0;
}
