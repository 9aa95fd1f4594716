// Feeds arbitrary bytes to the readers of the model store's state file and verification marker.
// Any crash or sanitizer report is a finding; so is an accepted document that does not come back
// the same after being written and read again, or a refusal without the reader's position.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tamsel/inference/store_records.hpp"

namespace {

namespace inf = tamsel::inference;

void check(bool ok) {
    if (!ok) std::abort();
}

template <class Parse, class Render>
void round_trip(std::string_view text, Parse parse, Render render) {
    const auto read = parse(text);
    if (!read) {
        check(read.error().find(" at line ") != std::string::npos);
        return;
    }
    const auto again = parse(render(*read));
    check(again.has_value() && *again == *read);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    round_trip(text, inf::parse_state_record, inf::render_state_record);
    round_trip(text, inf::parse_verified_marker, inf::render_verified_marker);
    return 0;
}
