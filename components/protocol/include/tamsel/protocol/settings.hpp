#pragma once
// Two small documents that the program writes for itself and reads back at start with the same reader
// as the API's requests: the service's `settings.json` and a model's verification marker.

#include <cstdint>
#include <string>
#include <string_view>

#include "tamsel/core/result.hpp"
#include "tamsel/protocol/decode.hpp"
#include "tamsel/protocol/words.hpp"

namespace tamsel::protocol {

struct Settings {
    std::uint32_t version = 0;  // the reader takes any value; the loader accepts only 1
    ResolverChoice resolver = ResolverChoice::Off;
    bool show_undecided_images = false;  // absent means false; null refuses the document

    friend bool operator==(const Settings&, const Settings&) = default;
};

// Written beside a model file after its SHA-256 was verified against the pin.
struct VerifiedMarker {
    std::string revision{};
    std::string sha256{};  // lowercase hexadecimal
    std::uint64_t size_bytes = 0;
    std::uint64_t modified_nanos = 0;  // since the Unix epoch; 0 when the system reports none

    friend bool operator==(const VerifiedMarker&, const VerifiedMarker&) = default;
};

[[nodiscard]] Result<Settings, DecodeError> settings_from_json(std::string_view bytes);
[[nodiscard]] Result<VerifiedMarker, DecodeError> verified_marker_from_json(std::string_view bytes);

}  // namespace tamsel::protocol
