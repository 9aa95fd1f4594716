#pragma once
// The failure of every check of a request document: the first rule it finds broken. Checks run
// after a document has been read and before the service acts on it; they never allocate, so the
// member is a name with static storage.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tamsel/core/result.hpp"

namespace tamsel::protocol {

enum class ValidationKind : std::uint8_t {
    UnsupportedVersion = 0,  // found, supported
    NotHex = 1,              // member, limit = exact length
    TooLong = 2,             // member, limit = maximum characters
    TooMany = 3,             // member, limit = maximum items
    ReasonWithoutBlock = 4,
    Empty = 5,      // member
    Duplicate = 6,  // member
    // 7 is held by a kind that no check produces.
    BadOrigin = 8,
    BadPairingCode = 9,
    BadSiteKey = 10,
};

inline constexpr std::uint32_t k_protocol_version = 1;

struct ValidationError {
    ValidationKind kind = ValidationKind::UnsupportedVersion;
    std::string_view member{};    // the JSON member name, when the kind names one
    std::size_t limit = 0;        // exact length, maximum characters or maximum items
    std::uint32_t found = 0;      // UnsupportedVersion: the version sent
    std::uint32_t supported = 0;  // UnsupportedVersion: always 1

    friend bool operator==(const ValidationError&, const ValidationError&) = default;

    [[nodiscard]] static constexpr ValidationError unsupported_version(std::uint32_t found) {
        ValidationError error;
        error.found = found;
        error.supported = k_protocol_version;
        return error;
    }
    [[nodiscard]] static constexpr ValidationError not_hex(std::string_view member, std::size_t length) {
        return {.kind = ValidationKind::NotHex, .member = member, .limit = length};
    }
    [[nodiscard]] static constexpr ValidationError too_long(std::string_view member, std::size_t max_chars) {
        return {.kind = ValidationKind::TooLong, .member = member, .limit = max_chars};
    }
    [[nodiscard]] static constexpr ValidationError too_many(std::string_view member, std::size_t max_items) {
        return {.kind = ValidationKind::TooMany, .member = member, .limit = max_items};
    }
    [[nodiscard]] static constexpr ValidationError empty(std::string_view member) {
        return {.kind = ValidationKind::Empty, .member = member};
    }
    [[nodiscard]] static constexpr ValidationError duplicate(std::string_view member) {
        return {.kind = ValidationKind::Duplicate, .member = member};
    }
    [[nodiscard]] static constexpr ValidationError of(ValidationKind kind) {
        ValidationError error;
        error.kind = kind;
        return error;
    }
};

using Validated = Result<void, ValidationError>;

}  // namespace tamsel::protocol
