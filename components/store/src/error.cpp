/*
 * Turns a StoreError into a "database" cause, with its code as kind and its text as message.
 */
#include "tamsel/store/error.hpp"

namespace tamsel::store {

observe::Cause store_error_cause(const StoreError& error) {
    observe::Cause cause;
    cause.domain = "database";
    cause.kind = store_error_code(error.code);
    cause.message = to_string(error);
    return cause;
}

}  // namespace tamsel::store
