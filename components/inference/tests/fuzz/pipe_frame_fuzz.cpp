// Feeds arbitrary bytes to the host pipe's frame reader and to both body decoders. Any crash or
// sanitizer report is a finding; so is an accepted body that does not encode back to the same
// bytes (the codec has one form per message), and a refused frame that read past its header.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "tamsel/inference/pipe_protocol.hpp"

namespace {

namespace inf = tamsel::inference;

void check(bool ok) {
    if (!ok) std::abort();
}

class MemorySource final : public inf::ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    tamsel::Result<std::size_t, inf::PipeError> read_some(std::span<std::uint8_t> into) override {
        // Short reads of up to 3 bytes exercise the reader's loops.
        const std::size_t n = std::min({into.size(), m_bytes.size() - m_at, std::size_t{3}});
        if (n != 0) std::memcpy(into.data(), m_bytes.data() + m_at, n);
        m_at += n;
        return n;
    }
    std::size_t consumed() const { return m_at; }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_at = 0;
};

// Messages whose decoded form is not the bytes they came from: an error reply's ignored provider
// byte and repaired or cut message.
bool has_one_form(const inf::Response& response) {
    return !std::holds_alternative<inf::response::ErrorReply>(response);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);

    if (auto request = inf::decode_request(input)) {
        auto again = inf::encode_request(*request);
        check(again.has_value() && std::equal(again->begin(), again->end(), input.begin(), input.end()));
    }
    if (auto response = inf::decode_response(input)) {
        auto again = inf::encode_response(*response);
        check(again.has_value());
        if (has_one_form(*response))
            check(std::equal(again->begin(), again->end(), input.begin(), input.end()));
        // Compared as bytes: a tensor's values may be NaN.
        auto twice = inf::decode_response(*again);
        check(twice.has_value());
        auto thrice = inf::encode_response(*twice);
        check(thrice.has_value() && *thrice == *again);
    }

    MemorySource source(input);
    for (;;) {
        const std::size_t before = source.consumed();
        auto frame = inf::read_frame(source);
        if (!frame) {
            if (frame.error().kind == inf::PipeError::Kind::FrameTooLarge)
                check(source.consumed() == before + 4);
            break;
        }
        if (!frame->has_value()) break;
        (void)inf::decode_request(**frame);
        (void)inf::decode_response(**frame);
    }
    return 0;
}
