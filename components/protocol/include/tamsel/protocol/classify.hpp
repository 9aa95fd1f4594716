#pragma once
// The `metadata` part of a classify request: which image this is, on which page, the page context
// and the candidate material. Decoding bounds nothing; `validate_classify_metadata` bounds every text
// (in Unicode scalar values) and every list before the service spends work on the image.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tamsel/core/result.hpp"
#include "tamsel/protocol/decode.hpp"
#include "tamsel/protocol/page_context.hpp"
#include "tamsel/protocol/validation.hpp"
#include "tamsel/protocol/words.hpp"

namespace tamsel::protocol {

struct ClassifyMetadata {
    std::uint32_t protocol_version = 0;
    std::string media_url{};
    std::string page_url{};
    std::string image_sha256{};                 // of the image part, lowercase hexadecimal
    std::optional<std::string> content_type{};  // free text as the add-on reports it
    PayloadForm payload = PayloadForm::Original;
    ClassifyContext context{};
    CandidateMaterial candidates{};

    friend bool operator==(const ClassifyMetadata&, const ClassifyMetadata&) = default;
};

[[nodiscard]] Result<ClassifyMetadata, DecodeError> classify_metadata_from_json(std::string_view bytes);

// Reads only and allocates nothing; the first failure in a fixed order of steps.
[[nodiscard]] Validated validate_classify_metadata(const ClassifyMetadata& metadata) noexcept;

}  // namespace tamsel::protocol
