// The frame layer of the host pipe: a 4-byte little-endian length, then the body.

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>

#include "tamsel/inference/pipe_protocol.hpp"

namespace tamsel::inference {
namespace {

constexpr std::size_t kHeader = 4;
constexpr std::size_t kGrowth = 1 << 20;

PipeError errno_error(int err) { return pipe_io_error(std::system_category().message(err)); }

}  // namespace

Result<std::optional<FrameBody>, PipeError> read_frame(ByteSource& source) {
    std::array<std::uint8_t, kHeader> header{};
    std::size_t have = 0;
    while (have < kHeader) {
        const std::size_t got = TAMSEL_TRY(source.read_some(std::span(header).subspan(have)));
        if (got == 0) {
            if (have == 0) return std::optional<FrameBody>();
            return fail(malformed(malformed_text::kHeaderEnded));
        }
        have += got;
    }
    std::uint32_t length = 0;
    for (std::size_t i = 0; i < kHeader; ++i) length |= static_cast<std::uint32_t>(header[i]) << (8 * i);
    if (length > kMaxFrameBody) return fail(frame_too_large(length));
    // The body grows as its bytes arrive, so a header that promises much and a stream that then
    // ends cost no more memory than what was sent.
    FrameBody body;
    have = 0;
    while (have < length) {
        if (have == body.size()) body.resize(have + std::min<std::size_t>(length - have, kGrowth));
        const std::size_t got = TAMSEL_TRY(source.read_some(std::span(body).subspan(have)));
        if (got == 0) return fail(pipe_io_error("the stream ended inside a frame"));
        have += got;
    }
    return std::optional<FrameBody>(std::move(body));
}

Result<void, PipeError> write_frame(ByteSink& sink, std::span<const std::uint8_t> body) {
    if (body.size() > kMaxFrameBody) return fail(frame_too_large(body.size()));
    const auto length = static_cast<std::uint32_t>(body.size());
    const std::array<std::uint8_t, kHeader> header{
        static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
        static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
    TAMSEL_TRY(sink.write_all(header));
    TAMSEL_TRY(sink.write_all(body));
    return sink.flush();
}

Result<std::size_t, PipeError> FdSource::read_some(std::span<std::uint8_t> into) {
    for (;;) {
        const ssize_t got = ::read(m_fd, into.data(), into.size());
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return fail(errno_error(errno));
    }
}

Result<void, PipeError> FdSink::write_all(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return fail(errno_error(errno));
        }
        done += static_cast<std::size_t>(wrote);
    }
    return {};
}

}  // namespace tamsel::inference
