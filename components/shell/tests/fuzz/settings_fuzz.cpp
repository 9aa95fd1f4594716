// Feeds arbitrary bytes to the settings reader. Any crash or sanitizer report is a finding; so is a
// read value that the writer's text does not give back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tamsel/shell/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace shell = tamsel::shell;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const shell::SettingsLoad loaded = shell::parse_app_settings(text);
    const shell::SettingsLoad again = shell::parse_app_settings(shell::write_app_settings(loaded.settings));
    if (again.note != shell::LoadNote::None || again.settings != loaded.settings) std::abort();
    return 0;
}
