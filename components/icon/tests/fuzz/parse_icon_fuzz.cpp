// Any bytes as an icon document against the built-in theme: a model or an error, never a crash. A
// model is also drawn as SVG and rendered at a size from 1 to 64 pixels taken from the input, bare
// and on its tile, so odd but valid geometry reaches the SVG renderer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "render_internal.hpp"
#include "tamsel/icon/icon.hpp"
#include "tamsel/icon/mark.hpp"
#include "tamsel/icon/theme.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace icon = tamsel::icon;
    static const icon::Theme& theme = **icon::theme();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto model = icon::parse_icon(text, theme);
    if (!model) {
        if (icon::to_string(model.error()).empty()) __builtin_trap();
        return 0;
    }
    std::uint32_t mix = 0;
    for (std::size_t i = 0; i < size; ++i) mix = mix * 31 + data[i];
    const std::uint32_t pixels = 1 + mix % 64;
    (void)icon::mark_svg(*model, true, true, model->rise);
    for (const bool bare : {true, false}) {
        const auto image = icon::detail::render_model(*model, (mix >> 8) % 2 == 0, bare, pixels);
        if (image && image->pixels.size() != std::size_t{pixels} * pixels * 4) __builtin_trap();
    }
    return 0;
}
