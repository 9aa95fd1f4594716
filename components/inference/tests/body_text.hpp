#pragma once
// The download tests' reading of an artifact's body.

#include <cstdint>
#include <string>
#include <vector>

#include "tamsel/inference/download.hpp"

namespace tamsel::inference::testing {

// The body read to its end, or the read failure's text prefixed with "failed: ".
inline std::string drain(BodyReader& body) {
    std::string out;
    std::vector<std::uint8_t> buffer(1000);
    for (;;) {
        const auto n = body.read(buffer);
        if (!n) return "failed: " + n.error();
        if (*n == 0) return out;
        out.append(reinterpret_cast<const char*>(buffer.data()), *n);
    }
}

}  // namespace tamsel::inference::testing
