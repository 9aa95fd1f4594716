// Stored decision and trace documents come back from a file that another program, a crash or a
// disk fault may have damaged: reading any bytes must give a document or an error, and a document
// that reads must write back to a text that reads to the same document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tamsel/store/decision_json.hpp"

namespace {

template <class Parse, class Write>
void round_trip(std::string_view text, Parse parse, Write write) {
    auto first = parse(text);
    if (!first) return;
    std::string written;
    if (!write(*first, written)) return;  // values the reader takes but the writer refuses (non-finite)
    auto second = parse(written);
    if (!second || !(*second == *first)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    using namespace tamsel;
    if (data[0] % 2 == 0) {
        round_trip(text, store::parse_decision_json,
                   [](const domain::Decision& d, std::string& out) { return store::serialize_decision_wire(d, out).has_value(); });
    } else {
        round_trip(text, store::parse_trace_json,
                   [](const domain::Trace& t, std::string& out) { return store::serialize_trace(t, out).has_value(); });
    }
    return 0;
}
