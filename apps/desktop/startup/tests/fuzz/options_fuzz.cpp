// The command line as arguments of any bytes: NUL-separated pieces of the input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tamsel/core/command_line.hpp"
#include "tamsel/core/utf8.hpp"
#include "tamsel/desktop/startup/options.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back().push_back(static_cast<char>(data[i]));
    }
    const auto parsed = tamsel::desktop::startup::parse_options(args);
    if (!parsed) {
        // Whatever it carries is text that can be shown.
        const std::string text = tamsel::core::to_string(parsed.error());
        if (!tamsel::core::is_valid_utf8(text)) std::abort();
    } else if (parsed->preview && parsed->preview->scene &&
               !tamsel::core::is_valid_utf8(*parsed->preview->scene)) {
        std::abort();
    }
    return 0;
}
