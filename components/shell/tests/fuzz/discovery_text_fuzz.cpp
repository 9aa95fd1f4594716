// Registry commands, platform.ini texts and browser ids come from outside the program: each reader
// must give a result for any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tamsel/shell/connections.hpp"
#include "tamsel/shell/discovery.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using namespace tamsel::shell;

    if (const auto program = program_from_command(text)) {
        if (program->empty() || program->size() > text.size()) std::abort();
        (void)program_stem(*program);
    }
    (void)platform_milestone(text);

    const std::string tag = browser_tag(text);
    if (tag.empty() || tag.size() > 24) std::abort();
    for (const char c : tag) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) std::abort();
    }
    (void)name_words(text);
    (void)edition_id("firefox", text);
    return 0;
}
