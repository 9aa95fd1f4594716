#pragma once
// Runs a writer over the caller's buffer and turns a buffer that cannot grow into a WriteError,
// leaving the buffer at its old length: no partial document is ever left behind.

#include <new>
#include <stdexcept>
#include <string>

#include "tamsel/core/result.hpp"
#include "tamsel/protocol/write.hpp"

namespace tamsel::protocol::detail {

template <class Body>
Result<void, WriteError> guarded_write(std::string& out, Body&& body) noexcept {
    const std::size_t mark = out.size();
    try {
        body(out);
        return {};
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    out.resize(mark);
    return fail(WriteError{WriteError::Code::BufferFull, "the output buffer cannot grow"});
}

}  // namespace tamsel::protocol::detail
