/*
 * Renders a write error as its code word, followed by the message when there is one.
 */
#include "tamsel/protocol/write.hpp"

namespace tamsel::protocol {

std::string to_string(const WriteError& error) {
    switch (error.code) {
        case WriteError::Code::BufferFull:
            return error.message.empty() ? "buffer_full" : "buffer_full: " + error.message;
    }
    return error.message;
}

}  // namespace tamsel::protocol
