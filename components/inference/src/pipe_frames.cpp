// The frame layer of the host pipe: a 4-byte little-endian length, then the body.

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>

#include "pipe_internal.hpp"
#include "tamsel/inference/pipe_protocol.hpp"

namespace tamsel::inference {
namespace {

// The body limit is checked against the length alone, so these 4 bytes do not count towards
// `kMaxFrameBody`.
constexpr std::size_t kHeader = 4;
constexpr std::size_t kGrowth = 1 << 20;

PipeError errno_error(int err) { return pipe_io_error(std::system_category().message(err)); }

// The length of the next frame, or none at a clean end of the stream between frames.
Result<std::optional<std::uint32_t>, PipeError> read_length(ByteSource& source) {
    std::array<std::uint8_t, kHeader> header{};
    std::size_t have = 0;
    while (have < kHeader) {
        const std::size_t got = TAMSEL_TRY(source.read_some(std::span(header).subspan(have)));
        if (got == 0) {
            // An end is clean only before the first header byte. A stream that stops after 1 to 3
            // bytes has cut a frame short and is reported as malformed.
            if (have == 0) return std::optional<std::uint32_t>();
            return fail(malformed(malformed_text::kHeaderEnded));
        }
        have += got;
    }
    std::uint32_t length = 0;
    // Low byte first: header bytes 01 02 00 00 give 1 + (2 << 8) = 513. The cast comes before the
    // shift so that the top byte is shifted as an unsigned 32-bit value.
    for (std::size_t i = 0; i < kHeader; ++i) length |= static_cast<std::uint32_t>(header[i]) << (8 * i);
    // Checked before a body is allocated or read, so an oversized length costs no memory.
    if (length > kMaxFrameBody) return fail(frame_too_large(length));
    return std::optional<std::uint32_t>(length);
}

// Reads `into` whole.
Result<void, PipeError> read_exactly(ByteSource& source, std::span<std::uint8_t> into) {
    for (std::size_t have = 0; have < into.size();) {
        const std::size_t got = TAMSEL_TRY(source.read_some(into.subspan(have)));
        if (got == 0) return fail(pipe_io_error("the stream ended inside a frame"));
        have += got;
    }
    return {};
}

// Fills `body` up to `length` bytes. The body grows as its bytes arrive, so a header that promises
// much and a stream that then ends cost no more memory than what was sent.
Result<void, PipeError> read_rest(ByteSource& source, FrameBody& body, std::size_t length) {
    while (body.size() < length) {
        const std::size_t have = body.size();
        // With 2.5 MiB to read, the body grows by 1 MiB, 1 MiB and 0.5 MiB, and each part must be
        // filled before the next is added.
        body.resize(have + std::min<std::size_t>(length - have, kGrowth));
        TAMSEL_TRY(read_exactly(source, std::span(body).subspan(have)));
    }
    return {};
}

// The same for an image run's values, read into the tensor as they lie in memory.
Result<void, PipeError> read_values(ByteSource& source, std::vector<float>& values, std::size_t count) {
    constexpr std::size_t step = kGrowth / sizeof(float);
    while (values.size() < count) {
        const std::size_t have = values.size();
        values.resize(have + std::min(count - have, step));
        // Taken anew after each resize, since growing the vector can move its storage.
        const std::span<float> added = std::span(values).subspan(have);
        TAMSEL_TRY(read_exactly(
            source, std::span(reinterpret_cast<std::uint8_t*>(added.data()), added.size() * sizeof(float))));
    }
    return {};
}

// The size is checked before it is narrowed to 32 bits and before a byte goes out, so a refused
// frame leaves the stream at a frame boundary.
Result<void, PipeError> write_length(ByteSink& sink, std::size_t size) {
    if (size > kMaxFrameBody) return fail(frame_too_large(size));
    const auto length = static_cast<std::uint32_t>(size);
    const std::array<std::uint8_t, kHeader> header{
        static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
        static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
    return sink.write_all(header);
}

}  // namespace

Result<std::optional<FrameBody>, PipeError> read_frame(ByteSource& source) {
    const std::optional<std::uint32_t> length = TAMSEL_TRY(read_length(source));
    // No value means the stream ended. A frame of length 0 still returns a value, an empty body.
    if (!length) return std::optional<FrameBody>();
    FrameBody body;
    TAMSEL_TRY(read_rest(source, body, *length));
    return std::optional<FrameBody>(std::move(body));
}

Result<std::optional<Request>, PipeError> read_request(ByteSource& source) {
    const std::optional<std::uint32_t> length = TAMSEL_TRY(read_length(source));
    if (!length) return std::optional<Request>();
    FrameBody body;
    // At most 21 bytes are taken, and fewer if the frame is shorter, so a short request does not
    // eat into the frame after it.
    TAMSEL_TRY(read_rest(source, body, std::min<std::size_t>(*length, detail::kRunImageHeader)));
    if (body.size() == detail::kRunImageHeader) {
        // A body of 21 bytes means the length is at least 21, so the subtraction cannot wrap. For
        // a length of 69, the shape must account for 48 bytes, which are then read as 12 floats.
        if (auto run = detail::run_image_head(body, *length - detail::kRunImageHeader)) {
            TAMSEL_TRY(
                read_values(source, run->tensor.data, (*length - detail::kRunImageHeader) / sizeof(float)));
            return std::optional<Request>(Request(std::move(*run)));
        }
    }
    // Anything else is read whole and decoded as read_frame's body would be.
    TAMSEL_TRY(read_rest(source, body, *length));
    Request request = TAMSEL_TRY(decode_request(body));
    return std::optional<Request>(std::move(request));
}

Result<void, PipeError> write_frame(ByteSink& sink, std::span<const std::uint8_t> body) {
    TAMSEL_TRY(write_length(sink, body.size()));
    TAMSEL_TRY(sink.write_all(body));
    return sink.flush();
}

// The head and the values go out as two writes, without first being joined in one buffer.
// `frame.size()` has to cover both, as the reader finds the next frame by it.
Result<void, PipeError> write_frame(ByteSink& sink, const RequestFrame& frame) {
    TAMSEL_TRY(write_length(sink, frame.size()));
    TAMSEL_TRY(sink.write_all(frame.head));
    TAMSEL_TRY(sink.write_all(std::span(reinterpret_cast<const std::uint8_t*>(frame.values.data()),
                                        frame.values.size() * sizeof(float))));
    return sink.flush();
}

// May return fewer bytes than asked for, and 0 at the end of the stream, so callers loop. A read
// interrupted by a signal is started again.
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
            // An interrupted write that returns an error took no bytes, so `done` stays as it is.
            if (errno == EINTR) continue;
            return fail(errno_error(errno));
        }
        // The system may accept part of the buffer; the next turn goes on from the first unwritten
        // byte.
        done += static_cast<std::size_t>(wrote);
    }
    return {};
}

}  // namespace tamsel::inference
