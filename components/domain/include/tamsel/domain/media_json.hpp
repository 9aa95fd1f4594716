#pragma once
// The JSON forms of a media digest and a perceptual hash: their lowercase hexadecimal text. A text
// that is not one fails with the parser's message, placed after the string.

#include "tamsel/domain/media.hpp"
#include "tamsel/json/schema.hpp"

namespace tamsel::domain {

inline Result<void, json::Error> json_read(json::Tag<Sha256Digest>, json::Reader& reader, Sha256Digest& out) {
    const std::string_view text = TAMSEL_TRY(reader.read_string());
    auto digest = sha256_from_hex(text);
    if (!digest) return fail(reader.error(json::Code::Custom, std::move(digest).error().message));
    out = *digest;
    return {};
}
inline void json_write(json::Writer& writer, const Sha256Digest& digest) { writer.string(sha256_to_hex(digest)); }

inline Result<void, json::Error> json_read(json::Tag<PerceptualHash>, json::Reader& reader, PerceptualHash& out) {
    const std::string_view text = TAMSEL_TRY(reader.read_string());
    auto hash = perceptual_hash_from_hex(text);
    if (!hash) return fail(reader.error(json::Code::Custom, std::move(hash).error().message));
    out = *hash;
    return {};
}
inline void json_write(json::Writer& writer, const PerceptualHash& hash) {
    writer.string(perceptual_hash_to_hex(hash));
}

}  // namespace tamsel::domain
