// Any bytes as a theme document: a theme or an error, never a crash; a theme also writes its sheet
// and every error its display text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tamsel/icon/style.hpp"
#include "tamsel/icon/theme.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto theme = tamsel::icon::parse_theme(text);
    if (theme) {
        const std::string sheet = tamsel::icon::theme_css(*theme);
        if (sheet.empty() || sheet.back() != '\n') __builtin_trap();
    } else if (tamsel::icon::to_string(theme.error()).empty()) {
        __builtin_trap();
    }
    return 0;
}
