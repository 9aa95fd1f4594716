#pragma once
// The byte stream between tamsel-desktop and tamsel-inference-host, one declaration for both ends:
// frames of a 4-byte little-endian length and a body, the six requests the desktop sends on the
// host's standard input, the four responses the host writes on its standard output, their encoders
// and decoders, and the one pipe error both sides report. Every decoding failure is a fixed text
// that never carries the offending value.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/core/words.hpp"
#include "tamsel/imaging/preprocess.hpp"
#include "tamsel/inference/models.hpp"

namespace tamsel::inference {

// The largest body a frame may carry; a body of exactly this size is allowed.
inline constexpr std::uint32_t kMaxFrameBody = 67'108'864;
inline constexpr std::size_t kMaxReplyMessage = 4'096;
inline constexpr std::size_t kMaxTokens = 4'096;
inline constexpr std::size_t kMaxTensorDims = 8;
inline constexpr std::uint32_t kProtocolVersion = 1;

// ---- the pipe error -------------------------------------------------------------------------

struct PipeError {
    enum class Kind : std::uint8_t {
        Io = 0,             // "pipe error: {text}", text the system's
        FrameTooLarge = 1,  // "frame of {count} bytes exceeds the limit"
        Malformed = 2,      // "malformed frame: {text}"
    };
    Kind kind = Kind::Malformed;
    std::string text;
    std::uint64_t count = 0;  // FrameTooLarge only

    friend bool operator==(const PipeError&, const PipeError&) = default;
};

[[nodiscard]] PipeError pipe_io_error(std::string text);
[[nodiscard]] PipeError frame_too_large(std::uint64_t count);
[[nodiscard]] PipeError malformed(std::string_view text);
[[nodiscard]] std::string to_string(const PipeError& error);

// The fixed Malformed texts.
namespace malformed_text {
inline constexpr std::string_view kTruncated = "frame is truncated";
inline constexpr std::string_view kHeaderEnded = "stream ended inside a frame header";
inline constexpr std::string_view kUnknownRequestTag = "unknown request tag";
inline constexpr std::string_view kUnknownResponseTag = "unknown response tag";
inline constexpr std::string_view kTrailingBytes = "trailing bytes";
inline constexpr std::string_view kUnknownModel = "unknown model";
inline constexpr std::string_view kUnknownProvider = "unknown execution provider";
inline constexpr std::string_view kShapeOverflows = "tensor shape overflows";
inline constexpr std::string_view kShapeMismatch = "tensor data does not match its shape";
inline constexpr std::string_view kTokenCount = "token count out of range";
inline constexpr std::string_view kTooManyDims = "too many dimensions";
inline constexpr std::string_view kUnknownErrorKind = "unknown error kind";
inline constexpr std::string_view kBeforeHandshake = "request before the handshake";
inline constexpr std::string_view kHelperClosedPipe = "the helper closed the pipe";
}  // namespace malformed_text

// ---- requests (desktop to host) -------------------------------------------------------------

enum class RequestTag : std::uint8_t {
    Handshake = 1,
    OpenImageSession = 2,
    OpenTextSession = 3,
    RunImage = 4,
    RunText = 5,
    CloseSession = 6,
};

namespace request {
struct Handshake {
    std::uint32_t version = kProtocolVersion;
    friend bool operator==(const Handshake&, const Handshake&) = default;
};
struct OpenImageSession {
    std::uint32_t handle = 0;
    ImageModel model = ImageModel::Marqo;
    ExecutionProvider provider = ExecutionProvider::Cpu;
    std::vector<std::uint8_t> model_bytes;  // the whole model file
    friend bool operator==(const OpenImageSession&, const OpenImageSession&) = default;
};
struct OpenTextSession {
    std::uint32_t handle = 0;
    ExecutionProvider provider = ExecutionProvider::Cpu;
    std::vector<std::uint8_t> model_bytes;
    friend bool operator==(const OpenTextSession&, const OpenTextSession&) = default;
};
struct RunImage {
    std::uint32_t handle = 0;
    // Each dimension must fit in 32 bits on the wire; as many values as the dimensions multiply to.
    imaging::ImageTensor tensor;
    friend bool operator==(const RunImage&, const RunImage&) = default;
};
struct RunText {
    std::uint32_t handle = 0;
    std::vector<std::int64_t> input_ids;  // 1 to 4,096 tokens; the other two lists as long
    std::vector<std::int64_t> attention_mask;
    std::vector<std::int64_t> token_type_ids;
    friend bool operator==(const RunText&, const RunText&) = default;
};
struct CloseSession {
    std::uint32_t handle = 0;
    friend bool operator==(const CloseSession&, const CloseSession&) = default;
};
}  // namespace request

// The variant's order follows the tags.
using Request = std::variant<request::Handshake, request::OpenImageSession, request::OpenTextSession,
                             request::RunImage, request::RunText, request::CloseSession>;

[[nodiscard]] RequestTag tag_of(const Request& request) noexcept;

// ---- responses (host to desktop) ------------------------------------------------------------

enum class ResponseTag : std::uint8_t {
    HandshakeReply = 0x80,
    Ack = 0x81,
    TensorReply = 0x82,
    ErrorReply = 0x83,
};

enum class ErrorReplyKind : std::uint8_t {
    ProviderUnavailable = 0,  // carries the provider; no message
    LoadFailed = 1,
    BadRequest = 2,
    RunFailed = 3,
};
constexpr auto enum_words(core::WordsOf<ErrorReplyKind>) {
    return core::word_table<ErrorReplyKind>("provider_unavailable", "load_failed", "bad_request",
                                            "run_failed");
}

namespace response {
struct HandshakeReply {
    std::uint32_t value = kProtocolVersion;
    friend bool operator==(const HandshakeReply&, const HandshakeReply&) = default;
};
struct Ack {
    friend bool operator==(const Ack&, const Ack&) = default;
};
struct TensorReply {
    std::vector<std::uint64_t> dims;  // 0 to 8, each fitting in 32 bits on the wire
    std::vector<float> values;        // the product of the dimensions (1 for none)
    friend bool operator==(const TensorReply&, const TensorReply&) = default;
};
struct ErrorReply {
    ErrorReplyKind kind = ErrorReplyKind::LoadFailed;
    ExecutionProvider provider = ExecutionProvider::DirectMl;  // ProviderUnavailable only
    std::string message;                                       // every other kind; at most 4,096 bytes
    friend bool operator==(const ErrorReply&, const ErrorReply&) = default;
};
}  // namespace response

using Response =
    std::variant<response::HandshakeReply, response::Ack, response::TensorReply, response::ErrorReply>;

// ---- bodies ---------------------------------------------------------------------------------

using FrameBody = std::vector<std::uint8_t>;

[[nodiscard]] Result<FrameBody, PipeError> encode_request(const Request& request);

// A request as it goes to the pipe: its leading fields, then an image run's values as they lie in
// memory, so that the tensor is moved into the frame rather than copied into its body.
struct RequestFrame {
    FrameBody head;
    std::vector<float> values;
    [[nodiscard]] std::size_t size() const noexcept { return head.size() + values.size() * sizeof(float); }
};
// The same bytes as encode_request, and the same refusals.
[[nodiscard]] Result<RequestFrame, PipeError> encode_request_frame(Request request);
[[nodiscard]] Result<Request, PipeError> decode_request(std::span<const std::uint8_t> body);
[[nodiscard]] Result<FrameBody, PipeError> encode_response(const Response& response);
[[nodiscard]] Result<Response, PipeError> decode_response(std::span<const std::uint8_t> body);

// The byte count of a message cut to at most 4,096 bytes without splitting a character.
[[nodiscard]] std::size_t reply_message_cut(std::string_view message) noexcept;

// ---- frames ---------------------------------------------------------------------------------

// A byte source: a pipe, or memory in tests. read_some gives 0 at the end of the stream.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    [[nodiscard]] virtual Result<std::size_t, PipeError> read_some(std::span<std::uint8_t> into) = 0;
};

class ByteSink {
public:
    virtual ~ByteSink() = default;
    [[nodiscard]] virtual Result<void, PipeError> write_all(std::span<const std::uint8_t> bytes) = 0;
    [[nodiscard]] virtual Result<void, PipeError> flush() = 0;
};

// A body, or none at a clean end of the stream between frames.
[[nodiscard]] Result<std::optional<FrameBody>, PipeError> read_frame(ByteSource& source);
// Header, body, flush.
[[nodiscard]] Result<void, PipeError> write_frame(ByteSink& sink, std::span<const std::uint8_t> body);
[[nodiscard]] Result<void, PipeError> write_frame(ByteSink& sink, const RequestFrame& frame);
// read_frame then decode_request, with the same results, except that an image run's values are read
// from the stream straight into its tensor: the frame's bytes are not held beside them.
[[nodiscard]] Result<std::optional<Request>, PipeError> read_request(ByteSource& source);

// Unbuffered pipe ends over a descriptor the caller keeps open; interrupted calls are repeated.
class FdSource final : public ByteSource {
public:
    explicit FdSource(int fd) : m_fd(fd) {}
    [[nodiscard]] Result<std::size_t, PipeError> read_some(std::span<std::uint8_t> into) override;

private:
    int m_fd;
};

class FdSink final : public ByteSink {
public:
    explicit FdSink(int fd) : m_fd(fd) {}
    [[nodiscard]] Result<void, PipeError> write_all(std::span<const std::uint8_t> bytes) override;
    [[nodiscard]] Result<void, PipeError> flush() override { return {}; }

private:
    int m_fd;
};

}  // namespace tamsel::inference
