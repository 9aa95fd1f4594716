// The settings file lies in the user's data folder, where anything may have written it: its reader
// must turn any bytes into usable settings, and what it accepts must survive being written back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tamsel/api/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tamsel;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const protocol::Settings settings = api::settings_from_bytes(bytes);
    if (settings.version != api::k_settings_version) std::abort();
    if (static_cast<std::uint8_t>(settings.resolver) > static_cast<std::uint8_t>(domain::ResolverChoice::Off))
        std::abort();
    if (api::settings_from_bytes(api::settings_text(settings)) != settings) std::abort();
    return 0;
}
