#pragma once
// The failure of writing a document: only the buffer failing to grow. Writers append to the caller's
// buffer; on failure the buffer is put back to its length before the call.

#include <cstdint>
#include <string>

namespace tamsel::protocol {

struct WriteError {
    enum class Code : std::uint8_t { BufferFull = 0 };

    Code code = Code::BufferFull;
    std::string message{};

    friend bool operator==(const WriteError&, const WriteError&) = default;
};

}  // namespace tamsel::protocol
