#include <unicode/ucasemap.h>
#include <unicode/uchar.h>

#include <memory>

#include "tamsel/core/ascii.hpp"
#include "tamsel/core/utf8.hpp"

namespace tamsel::core {
namespace {

bool is_ascii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

struct CaseMapCloser {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

}  // namespace

bool is_alphanumeric(char32_t c) noexcept {
    if (c < 0x80) return is_ascii_alnum(static_cast<char>(c));
    return u_isalnum(static_cast<UChar32>(c)) != 0;
}

std::string unicode_lowered(std::string_view text) {
    if (is_ascii(text)) return ascii_lowered(text);
    const std::string source = replace_invalid_utf8(text);
    UErrorCode status = U_ZERO_ERROR;
    // The root locale: no language's special casing.
    std::unique_ptr<UCaseMap, CaseMapCloser> map(ucasemap_open("", 0, &status));
    std::string out(source.size() + source.size() / 2 + 4, '\0');
    for (int attempt = 0; attempt < 2 && U_SUCCESS(status); ++attempt) {
        const int32_t length =
            ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), source.data(),
                                 static_cast<int32_t>(source.size()), &status);
        if (U_SUCCESS(status)) {
            out.resize(static_cast<std::size_t>(length));
            return out;
        }
        if (status != U_BUFFER_OVERFLOW_ERROR) break;
        status = U_ZERO_ERROR;
        out.assign(static_cast<std::size_t>(length), '\0');
    }
    // ICU fails only when it cannot allocate: keep going with ASCII case, which is never wrong for
    // the ASCII letters the callers compare.
    return ascii_lowered(source);
}

}  // namespace tamsel::core
