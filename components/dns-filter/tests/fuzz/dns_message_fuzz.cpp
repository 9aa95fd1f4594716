// The answer decoder over arbitrary bytes: compression loops, lying counts and overlong names
// must give errors, never a crash or a hang. The first bytes choose the expected question.

#include <cstddef>
#include <cstdint>
#include <span>

#include "tamsel/dns-filter/dns_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tamsel::dns_filter;
    const RecordType type = size > 0 && (data[0] & 1U) != 0 ? RecordType::Aaaa : RecordType::A;
    const std::uint16_t id = size > 1 ? static_cast<std::uint16_t>((data[0] << 8U) | data[1]) : 0;
    const auto message = std::span(data, size);
    (void)decode_response(message, id, "example.com.", type);
    (void)decode_response(message, id, "a.", type);
    return 0;
}
