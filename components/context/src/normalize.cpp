// The Unicode steps of the page text, through ICU, on UTF-8 throughout. Nothing that is not UTF-8 reaches
// ICU: the text is repaired first.
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "tamsel/context/page_text.hpp"
#include "tamsel/core/ascii.hpp"
#include "tamsel/core/utf8.hpp"

namespace tamsel::context {
namespace {

const icu::Normalizer2& nfkc() {
    // ICU's data is built into the library, so the instance cannot be missing.
    static const icu::Normalizer2* const instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* n = icu::Normalizer2::getNFKCInstance(status);
        if (U_FAILURE(status) || n == nullptr) std::abort();
        return n;
    }();
    return *instance;
}

// NFKC straight on UTF-8; most page text is already in it, and a check spares the copy.
std::string nfkc_of(std::string text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::StringPiece piece(text.data(), static_cast<std::int32_t>(text.size()));
    if (nfkc().isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return text;
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    status = U_ZERO_ERROR;
    nfkc().normalizeUTF8(0, piece, sink, nullptr, status);
    return U_SUCCESS(status) ? out : text;
}

// Full lowercase mapping of the root locale, straight on UTF-8.
std::string lowercase_of(std::string text) {
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())),
                              sink, nullptr, status);
    return U_SUCCESS(status) ? out : text;
}

bool is_ascii_only(std::string_view text) noexcept {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

}  // namespace

std::string normalize_text(std::string_view text) {
    if (is_ascii_only(text)) {
        // NFKC leaves ASCII as it is, and its lowercase is its ASCII lowercase.
        return core::collapse_white_space(core::ascii_lowered(text));
    }
    // ICU counts in 32 bits; page texts are far shorter.
    text = text.substr(0, core::utf8_cut(text, static_cast<std::size_t>(INT32_MAX / 2)));
    std::string repaired;
    if (!core::is_valid_utf8(text)) {
        repaired = core::replace_invalid_utf8(text);
        text = repaired;
    }
    const std::string utf8 = nfkc_of(lowercase_of(nfkc_of(std::string(text))));
    return core::collapse_white_space(utf8);
}

bool is_word_character(char32_t c) noexcept {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }
    const auto code = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(code, UCHAR_ALPHABETIC)) return true;
    const auto type = static_cast<UCharCategory>(u_charType(code));
    if (type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER) return true;
    return u_getCombiningClass(code) != 0;
}

}  // namespace tamsel::context
