/*
 * Converts digests and URLs to the forms kept in rows, and checks a digest's text when it is read
 * back.
 */
#include "stored_values.hpp"

#include "tamsel/core/utf8.hpp"
#include "tamsel/domain/media.hpp"

#include <fmt/format.h>

namespace tamsel::store {

std::string sha256_hex(std::string_view bytes) { return domain::sha256_to_hex(domain::sha256_of(bytes)); }

Result<domain::Sha256Digest, sql::StoreError> digest_from_column(std::string_view text,
                                                                 std::string_view corrupt_message) {
    auto digest = domain::sha256_from_hex(text);
    if (!digest) return fail(sql::StoreError::corrupt(std::string(corrupt_message)));
    return *digest;
}

Result<std::string, sql::StoreError> storable_url(std::string_view url) {
    if (url.size() <= k_max_stored_url_bytes) return std::string(url);
    if (!url.starts_with("data:")) {
        return fail(sql::StoreError::invalid(
            fmt::format("URL is {} bytes; the limit is {}", url.size(), k_max_stored_url_bytes)));
    }
    // Without a comma, find gives npos and substr keeps the whole URL; the cut below then bounds
    // it.
    std::string_view head = url.substr(0, url.find(','));
    head = head.substr(0, core::utf8_cut(head, k_data_url_head_bytes));
    // The digest covers the whole URL, so long URLs that share a head still get different stored
    // forms.
    return fmt::format("{},sha256:{}", head, sha256_hex(url));
}

}  // namespace tamsel::store
