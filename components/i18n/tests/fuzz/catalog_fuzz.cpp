// Feeds arbitrary bytes to the catalog reader, then fills every text it accepted with a parameter
// list that names some of its placeholders. Any crash or sanitizer report is a finding; so is a
// text without an opening brace that does not come out unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tamsel/i18n/catalog.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace i18n = tamsel::i18n;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto catalog = i18n::parse_catalog(text);
    if (!catalog) return 0;
    const i18n::Param params[] = {{"a", "{a}"}, {"", "x"}, {"{", "y"}};
    for (const auto& [key, value] : *catalog) {
        const auto filled = i18n::catalog_format(*catalog, key, params);
        if (value.find('{') == std::string_view::npos && (!filled || *filled != value)) std::abort();
    }
    return 0;
}
