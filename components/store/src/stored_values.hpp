#pragma once
// The stored forms of the store's own values: digests of bytes and URLs as they are kept in a row.

#include "tamsel/core/result.hpp"
#include "tamsel/domain/media.hpp"
#include "tamsel/sql/error.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace tamsel::store {

// The SHA-256 of bytes as 64 lowercase hexadecimal characters.
std::string sha256_hex(std::string_view bytes);

// A stored image digest read back from its column text; CORRUPT `corrupt_message` when the text is
// not 64 hexadecimal characters. Digests go in as domain::sha256_to_hex writes them.
Result<domain::Sha256Digest, sql::StoreError> digest_from_column(std::string_view text,
                                                                 std::string_view corrupt_message);

// The longest URL stored as it is.
inline constexpr std::size_t k_max_stored_url_bytes = 2048;
// How much of a long data: URL's head is kept before its digest.
inline constexpr std::size_t k_data_url_head_bytes = 100;

// The stored form of a URL: unchanged up to 2048 bytes; a longer "data:" URL becomes its head (up to
// the first ',', at most 100 bytes, never cut inside a character), ",sha256:" and the digest of the
// whole URL; any other longer URL is INVALID "URL is {} bytes; the limit is 2048".
Result<std::string, sql::StoreError> storable_url(std::string_view url);

}  // namespace tamsel::store
