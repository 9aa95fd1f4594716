#pragma once
// Texts the service writes only to hash or compare them: the digest forms of a page context and of
// candidate material, reproduced byte for byte, and the SHA-256 helper used for them and for pairing
// codes and tokens.

#include <string>
#include <string_view>

#include "tamsel/core/result.hpp"
#include "tamsel/domain/page_context.hpp"
#include "tamsel/protocol/page_context.hpp"
#include "tamsel/protocol/write.hpp"

namespace tamsel::protocol {

// SHA-256 of the bytes as 64 lowercase hexadecimal characters.
[[nodiscard]] std::string protocol_sha256_hex(std::string_view bytes);

// The page context in its one JSON form (tamsel/domain/page_context_json.hpp), seen through
// `page_context_view` from the request's context and the page host (derived from the page URL by
// the service, empty when it has none). Appends to `out`.
[[nodiscard]] Result<void, WriteError> write_page_context_digest_form(const ClassifyContext& context,
                                                                      std::string_view page_host,
                                                                      std::string& out);

// The same text from the page context as the pipeline holds it (its cues carry the page host).
[[nodiscard]] Result<void, WriteError> write_page_context_digest_form(const domain::PageContext& context,
                                                                      std::string& out);

// The four lists in order, all always written. Appends to `out`.
[[nodiscard]] Result<void, WriteError> write_candidate_digest_form(const CandidateMaterial& candidates,
                                                                   std::string& out);

// The context key of decision reuse: the SHA-256 of the page context's digest form.
[[nodiscard]] Result<std::string, WriteError> page_context_key(const ClassifyContext& context,
                                                               std::string_view page_host);
[[nodiscard]] Result<std::string, WriteError> page_context_key(const domain::PageContext& context);

}  // namespace tamsel::protocol
