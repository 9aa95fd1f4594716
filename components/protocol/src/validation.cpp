/*
 * Turns validation failures into text: one overload gives the bare name of a kind, the other a
 * full message built from the error's fields. Neither switch has a default, so a compiler that
 * warns about unhandled enumerators can point at a kind that is missing here. A value outside the
 * listed kinds falls through to the fixed text at the end.
 */
#include "tamsel/protocol/validation.hpp"

#include <fmt/format.h>

namespace tamsel::protocol {

std::string_view to_string(ValidationKind kind) {
    switch (kind) {
        case ValidationKind::UnsupportedVersion:
            return "UnsupportedVersion";
        case ValidationKind::NotHex:
            return "NotHex";
        case ValidationKind::TooLong:
            return "TooLong";
        case ValidationKind::TooMany:
            return "TooMany";
        case ValidationKind::ReasonWithoutBlock:
            return "ReasonWithoutBlock";
        case ValidationKind::Empty:
            return "Empty";
        case ValidationKind::Duplicate:
            return "Duplicate";
        case ValidationKind::BadOrigin:
            return "BadOrigin";
        case ValidationKind::BadPairingCode:
            return "BadPairingCode";
        case ValidationKind::BadSiteKey:
            return "BadSiteKey";
    }
    return "Unknown";
}

// The kind decides which fields are read: `found` and `supported` for a version error alone,
// `limit` for the hex, length and count kinds, and `member` for those three and for the empty and
// duplicate kinds.
std::string to_string(const ValidationError& error) {
    switch (error.kind) {
        case ValidationKind::UnsupportedVersion:
            return fmt::format("unsupported protocol version {} (supported: {})", error.found,
                               error.supported);
        case ValidationKind::NotHex:
            // Here `limit` is an exact length, not a maximum: 64 gives "must be 64 lowercase
            // hexadecimal characters".
            return fmt::format("`{}` must be {} lowercase hexadecimal characters", error.member, error.limit);
        case ValidationKind::TooLong:
            return fmt::format("`{}` is longer than {}", error.member, error.limit);
        case ValidationKind::TooMany:
            return fmt::format("`{}` has more than {} items", error.member, error.limit);
        case ValidationKind::ReasonWithoutBlock:
            return "a feedback reason needs the action `block`";
        case ValidationKind::Empty:
            return fmt::format("`{}` must not be empty", error.member);
        case ValidationKind::Duplicate:
            return fmt::format("`{}` holds a duplicate", error.member);
        case ValidationKind::BadOrigin:
            return "`page_origin` is not an http or https origin";
        case ValidationKind::BadPairingCode:
            return "the pairing code must be six digits";
        case ValidationKind::BadSiteKey:
            return "a site key is not valid for its scope";
    }
    return "invalid request";
}

}  // namespace tamsel::protocol
