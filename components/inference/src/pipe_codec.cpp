// The request and response bodies of the host pipe: little-endian fields after a tag byte.

#include <fmt/format.h>

#include <bit>
#include <cstring>
#include <limits>

#include "pipe_internal.hpp"
#include "tamsel/core/utf8.hpp"
#include "tamsel/inference/pipe_protocol.hpp"

namespace tamsel::inference {
namespace {

static_assert(std::endian::native == std::endian::little,
              "the pipe's fields are copied as they lie in memory");
static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559);

namespace text = malformed_text;

constexpr std::size_t kHandleFrame = 5;  // tag and one u32
using detail::kRunImageHeader;
constexpr std::size_t kRunTextHeader = 9;  // tag, handle, token count

// Builds a body by appending fields in call order, with no padding. The reserve is only a size
// hint: a body may grow past it. take moves the bytes out and so ends the writer's use.
class Writer {
public:
    explicit Writer(std::size_t reserve) { m_bytes.reserve(reserve); }
    void u8(std::uint8_t value) { m_bytes.push_back(value); }
    void u32(std::uint32_t value) { raw(&value, sizeof value); }
    void raw(const void* data, std::size_t size) {
        const auto* first = static_cast<const std::uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), first, first + size);
    }
    FrameBody take() { return std::move(m_bytes); }

private:
    FrameBody m_bytes;
};

// Reads fields from a body whose length the caller has already checked.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> body) : m_body(body) {}
    [[nodiscard]] std::size_t left() const noexcept { return m_body.size() - m_at; }
    std::uint8_t u8() { return m_body[m_at++]; }
    std::uint32_t u32() {
        std::uint32_t value = 0;
        // After the tag byte the fields are not aligned, so they are copied out rather than read
        // through a cast pointer.
        std::memcpy(&value, m_body.data() + m_at, sizeof value);
        m_at += sizeof value;
        return value;
    }
    template <class T>
    std::vector<T> values(std::size_t count) {
        std::vector<T> out(count);
        // An empty vector's data may be null, which memcpy does not accept even for 0 bytes.
        if (count != 0) std::memcpy(out.data(), m_body.data() + m_at, count * sizeof(T));
        m_at += count * sizeof(T);
        return out;
    }
    // Gives a view into the body, not a copy, and leaves the reader at the end; callers copy the
    // bytes before the body goes away.
    std::span<const std::uint8_t> rest() {
        auto rest = m_body.subspan(m_at);
        m_at = m_body.size();
        return rest;
    }

private:
    std::span<const std::uint8_t> m_body;
    std::size_t m_at = 0;
};

// `factor` times every dimension, each multiplication checked.
std::optional<std::uint64_t> checked_product(std::uint64_t factor, std::span<const std::uint64_t> dims) {
    // Starts from the factor, so an empty list gives the factor itself: with 4 bytes per float, a
    // tensor without dimensions holds one value. Dimensions 1, 2 and 3 give 24 bytes; a zero
    // dimension gives 0.
    std::uint64_t product = factor;
    for (const std::uint64_t dim : dims)
        if (__builtin_mul_overflow(product, dim, &product)) return std::nullopt;
    return product;
}

Result<void, PipeError> check_body_size(std::size_t size) {
    if (size > kMaxFrameBody) return fail(frame_too_large(size));
    return {};
}

bool fits_u32(std::uint64_t value) { return value <= std::numeric_limits<std::uint32_t>::max(); }

std::optional<ExecutionProvider> provider_of(std::uint8_t code) {
    // Cpu's number is the upper bound, so a provider numbered after it would be refused until this
    // test changes. The range is checked before the cast.
    if (code > static_cast<std::uint8_t>(ExecutionProvider::Cpu)) return std::nullopt;
    return static_cast<ExecutionProvider>(code);
}

// Lays out both open requests: tag, handle, model byte if there is one, provider byte, then the
// model's bytes to the end of the body. With 100 bytes of model, an image request has 107 bytes
// and a text request 106.
Result<FrameBody, PipeError> encode_open(RequestTag tag, std::uint32_t handle,
                                         std::optional<ImageModel> model, ExecutionProvider provider,
                                         const std::vector<std::uint8_t>& bytes) {
    const std::size_t size = kHandleFrame + (model ? 2 : 1) + bytes.size();
    TAMSEL_TRY(check_body_size(size));
    Writer out(size);
    out.u8(static_cast<std::uint8_t>(tag));
    out.u32(handle);
    if (model) out.u8(static_cast<std::uint8_t>(*model));
    out.u8(static_cast<std::uint8_t>(provider));
    out.raw(bytes.data(), bytes.size());
    return out.take();
}

// The leading fields of an image run, after the checks that make the whole body sendable.
Result<FrameBody, PipeError> encode_run_image_head(const request::RunImage& run) {
    const auto& dims = run.tensor.shape;
    for (const std::uint64_t dim : dims)
        if (!fits_u32(dim)) return fail(malformed("a tensor dimension does not fit in 32 bits"));
    const auto data_bytes = checked_product(sizeof(float), dims);
    if (!data_bytes) return fail(malformed(text::kShapeOverflows));
    // decode_run_image refuses a body whose shape and length disagree, so the mismatch is caught
    // before sending.
    if (*data_bytes != run.tensor.data.size() * sizeof(float)) return fail(malformed(text::kShapeMismatch));
    const std::size_t size = kRunImageHeader + static_cast<std::size_t>(*data_bytes);
    TAMSEL_TRY(check_body_size(size));
    // Reserves the header alone: encode_run_image appends the values, while encode_request_frame
    // hands them over apart. The size test above still covered both parts.
    Writer out(kRunImageHeader);
    out.u8(static_cast<std::uint8_t>(RequestTag::RunImage));
    out.u32(run.handle);
    // The wire's dimensions are 32-bit: the one narrowing of the shape, checked above.
    for (const std::uint64_t dim : dims) out.u32(static_cast<std::uint32_t>(dim));
    return out.take();
}

Result<FrameBody, PipeError> encode_run_image(const request::RunImage& run) {
    FrameBody body = TAMSEL_TRY(encode_run_image_head(run));
    const auto* values = reinterpret_cast<const std::uint8_t*>(run.tensor.data.data());
    body.insert(body.end(), values, values + run.tensor.data.size() * sizeof(float));
    return body;
}

Result<FrameBody, PipeError> encode_run_text(const request::RunText& run) {
    const std::size_t count = run.input_ids.size();
    // An empty run would be refused by the host as a malformed frame, which ends the host.
    if (count == 0 || count > kMaxTokens) return fail(malformed(text::kTokenCount));
    // The loop below reads count entries from each list, so a shorter one would be read past its
    // end.
    if (run.attention_mask.size() != count || run.token_type_ids.size() != count)
        return fail(malformed("the token lists differ in length"));
    // Three lists of 8-byte numbers follow the 9-byte header: 10 tokens make 9 + 240 = 249 bytes.
    const std::size_t size = kRunTextHeader + 3 * count * sizeof(std::int64_t);
    Writer out(size);
    out.u8(static_cast<std::uint8_t>(RequestTag::RunText));
    out.u32(run.handle);
    out.u32(static_cast<std::uint32_t>(count));
    // decode_run_text reads the lists in this same order; nothing on the wire names them, so a
    // swap on one side would go unnoticed.
    for (const auto* list : {&run.input_ids, &run.attention_mask, &run.token_type_ids})
        out.raw(list->data(), count * sizeof(std::int64_t));
    return out.take();
}

// Expects a reader just past the tag, while body_size counts the tag too. The header length is
// tested once, which covers the reads of the handle and the dimensions.
Result<Request, PipeError> decode_run_image(Reader& in, std::size_t body_size) {
    if (body_size < kRunImageHeader) return fail(malformed(text::kTruncated));
    request::RunImage run;
    run.handle = in.u32();
    for (std::uint64_t& dim : run.tensor.shape) dim = in.u32();
    const auto data_bytes = checked_product(sizeof(float), run.tensor.shape);
    if (!data_bytes) return fail(malformed(text::kShapeOverflows));
    // Equality rejects both missing and extra bytes, and bounds the allocation by what really
    // arrived. The product has 4 as a factor, so the division below leaves no remainder.
    if (*data_bytes != in.left()) return fail(malformed(text::kShapeMismatch));
    run.tensor.data = in.values<float>(in.left() / sizeof(float));
    return Request(std::move(run));
}

Result<Request, PipeError> decode_run_text(Reader& in, std::size_t body_size) {
    if (body_size < kRunTextHeader) return fail(malformed(text::kTruncated));
    request::RunText run;
    run.handle = in.u32();
    const std::uint32_t count = in.u32();
    // The count is bounded before it sizes anything, and each list's bytes must be present before
    // its vector is allocated.
    if (count == 0 || count > kMaxTokens) return fail(malformed(text::kTokenCount));
    for (auto* list : {&run.input_ids, &run.attention_mask, &run.token_type_ids}) {
        if (in.left() < count * sizeof(std::int64_t)) return fail(malformed(text::kTruncated));
        *list = in.values<std::int64_t>(count);
    }
    if (in.left() != 0) return fail(malformed(text::kTrailingBytes));
    return Request(std::move(run));
}

// The layout is tag, rank byte, one u32 per dimension, then the values. Dimensions 1 and 2 with
// two values take 2 + 8 + 8 = 18 bytes.
Result<FrameBody, PipeError> encode_tensor_reply(const response::TensorReply& reply) {
    if (reply.dims.size() > kMaxTensorDims) return fail(malformed("a tensor has more than 8 dimensions"));
    for (const std::uint64_t dim : reply.dims)
        if (!fits_u32(dim)) return fail(malformed("a tensor dimension does not fit in 32 bits"));
    const auto data_bytes = checked_product(sizeof(float), reply.dims);
    if (!data_bytes) return fail(malformed(text::kShapeOverflows));
    if (*data_bytes != reply.values.size() * sizeof(float)) return fail(malformed(text::kShapeMismatch));
    const std::size_t size = 2 + 4 * reply.dims.size() + reply.values.size() * sizeof(float);
    TAMSEL_TRY(check_body_size(size));
    Writer out(size);
    out.u8(static_cast<std::uint8_t>(ResponseTag::TensorReply));
    out.u8(static_cast<std::uint8_t>(reply.dims.size()));
    for (const std::uint64_t dim : reply.dims) out.u32(static_cast<std::uint32_t>(dim));
    out.raw(reply.values.data(), reply.values.size() * sizeof(float));
    return out.take();
}

// The reader stands after the tag. Unlike in an image run, the rank is read from the body, so the
// room for each dimension is tested before it is read. Rank 0 is accepted with exactly one value.
Result<Response, PipeError> decode_tensor_reply(Reader& in) {
    if (in.left() == 0) return fail(malformed(text::kTruncated));
    const std::size_t rank = in.u8();
    if (rank > kMaxTensorDims) return fail(malformed(text::kTooManyDims));
    response::TensorReply reply;
    for (std::size_t i = 0; i < rank; ++i) {
        if (in.left() < 4) return fail(malformed(text::kTruncated));
        reply.dims.push_back(in.u32());
    }
    const auto data_bytes = checked_product(sizeof(float), reply.dims);
    if (!data_bytes) return fail(malformed(text::kShapeOverflows));
    if (*data_bytes != in.left()) return fail(malformed(text::kShapeMismatch));
    reply.values = in.values<float>(in.left() / sizeof(float));
    return Response(std::move(reply));
}

Result<Response, PipeError> decode_error_reply(Reader& in) {
    if (in.left() < 2) return fail(malformed(text::kTruncated));
    const std::uint8_t kind = in.u8();
    const std::uint8_t provider = in.u8();
    const auto rest = in.rest();
    std::string message =
        core::replace_invalid_utf8(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
    // Cut after the repair, so the length limit holds for the repaired text, not for the raw
    // bytes.
    message.resize(reply_message_cut(message));
    if (kind > static_cast<std::uint8_t>(ErrorReplyKind::RunFailed))
        return fail(malformed(text::kUnknownErrorKind));
    response::ErrorReply reply;
    reply.kind = static_cast<ErrorReplyKind>(kind);
    // Just one of the two fields is filled in: the provider for ProviderUnavailable, whose message
    // is dropped, and the message otherwise, where the provider byte is not looked at.
    if (reply.kind == ErrorReplyKind::ProviderUnavailable) {
        const auto known = provider_of(provider);
        if (!known) return fail(malformed(text::kUnknownProvider));
        reply.provider = *known;
    } else {
        reply.message = std::move(message);
    }
    return Response(std::move(reply));
}

}  // namespace

PipeError pipe_io_error(std::string text) {
    return PipeError{.kind = PipeError::Kind::Io, .text = std::move(text), .count = 0};
}
PipeError frame_too_large(std::uint64_t count) {
    return PipeError{.kind = PipeError::Kind::FrameTooLarge, .text = {}, .count = count};
}
PipeError malformed(std::string_view text) {
    return PipeError{.kind = PipeError::Kind::Malformed, .text = std::string(text), .count = 0};
}

std::string to_string(const PipeError& error) {
    switch (error.kind) {
        case PipeError::Kind::Io:
            return fmt::format("pipe error: {}", error.text);
        case PipeError::Kind::FrameTooLarge:
            return fmt::format("frame of {} bytes exceeds the limit", error.count);
        case PipeError::Kind::Malformed:
            break;
    }
    return fmt::format("malformed frame: {}", error.text);
}


// Ties the variant's order to the tag numbers: the first alternative, index 0, is tag 1.
// Reordering or inserting alternatives without renumbering the tags would give wrong tags.
RequestTag tag_of(const Request& request) noexcept { return static_cast<RequestTag>(request.index() + 1); }

// Gives the byte length to keep, not the text. encode_response and decode_error_reply both use it,
// so one limit holds on both sides.
std::size_t reply_message_cut(std::string_view message) noexcept {
    return core::utf8_cut(message, kMaxReplyMessage);
}

// Tests the alternatives one by one and takes what is left for CloseSession; std::get would throw
// for an alternative added without a branch here. The handshake and close bodies are 5 bytes long.
Result<FrameBody, PipeError> encode_request(const Request& request) {
    if (const auto* handshake = std::get_if<request::Handshake>(&request)) {
        Writer out(kHandleFrame);
        out.u8(static_cast<std::uint8_t>(RequestTag::Handshake));
        out.u32(handshake->version);
        return out.take();
    }
    if (const auto* open = std::get_if<request::OpenImageSession>(&request))
        return encode_open(RequestTag::OpenImageSession, open->handle, open->model, open->provider,
                           open->model_bytes);
    if (const auto* open = std::get_if<request::OpenTextSession>(&request))
        return encode_open(RequestTag::OpenTextSession, open->handle, std::nullopt, open->provider,
                           open->model_bytes);
    if (const auto* run = std::get_if<request::RunImage>(&request)) return encode_run_image(*run);
    if (const auto* run = std::get_if<request::RunText>(&request)) return encode_run_text(*run);
    const auto& close = std::get<request::CloseSession>(request);
    Writer out(kHandleFrame);
    out.u8(static_cast<std::uint8_t>(RequestTag::CloseSession));
    out.u32(close.handle);
    return out.take();
}

// Takes the request by value so an image run's values can be moved out instead of copied into the
// body. The second part stays empty for other requests, whose body is complete.
Result<RequestFrame, PipeError> encode_request_frame(Request request) {
    if (auto* run = std::get_if<request::RunImage>(&request)) {
        // The head must be encoded before the move, as it compares the shape with the number of
        // values still in the tensor.
        FrameBody head = TAMSEL_TRY(encode_run_image_head(*run));
        return RequestFrame{std::move(head), std::move(run->tensor.data)};
    }
    FrameBody body = TAMSEL_TRY(encode_request(request));
    return RequestFrame{std::move(body), {}};
}

// Reads back the first part made by encode_request_frame. value_bytes stands for the values held
// elsewhere and must match the shape; the returned run leaves its tensor data unfilled. A wrong
// length, tag or shape gives nullopt, not an error text.
std::optional<request::RunImage> detail::run_image_head(std::span<const std::uint8_t> head,
                                                        std::size_t value_bytes) {
    if (head.size() != kRunImageHeader || head[0] != static_cast<std::uint8_t>(RequestTag::RunImage))
        return std::nullopt;
    Reader in(head);
    in.u8();
    request::RunImage run;
    run.handle = in.u32();
    for (std::uint64_t& dim : run.tensor.shape) dim = in.u32();
    const auto data_bytes = checked_product(sizeof(float), run.tensor.shape);
    if (!data_bytes || *data_bytes != value_bytes) return std::nullopt;
    return run;
}

Result<Request, PipeError> decode_request(std::span<const std::uint8_t> body) {
    if (body.empty()) return fail(malformed(text::kTruncated));
    const std::uint8_t tag = body[0];
    // The range is tested before the cast below. It relies on Handshake being the lowest tag and
    // CloseSession the highest.
    if (tag < static_cast<std::uint8_t>(RequestTag::Handshake) ||
        tag > static_cast<std::uint8_t>(RequestTag::CloseSession))
        return fail(malformed(text::kUnknownRequestTag));
    // A request has a u32 after its tag, so 5 bytes is the least for each kind. For a handshake
    // that number is the version, not a handle.
    if (body.size() < kHandleFrame) return fail(malformed(text::kTruncated));
    Reader in(body);
    in.u8();
    const std::uint32_t handle = in.u32();
    switch (static_cast<RequestTag>(tag)) {
        case RequestTag::Handshake:
        case RequestTag::CloseSession:
            if (body.size() > kHandleFrame) return fail(malformed(text::kTrailingBytes));
            if (tag == static_cast<std::uint8_t>(RequestTag::Handshake))
                return Request(request::Handshake{handle});
            return Request(request::CloseSession{handle});
        case RequestTag::OpenImageSession: {
            if (in.left() == 0) return fail(malformed(text::kTruncated));
            const std::uint8_t model = in.u8();
            if (model > static_cast<std::uint8_t>(ImageModel::NudeNet))
                return fail(malformed(text::kUnknownModel));
            if (in.left() == 0) return fail(malformed(text::kTruncated));
            const auto provider = provider_of(in.u8());
            if (!provider) return fail(malformed(text::kUnknownProvider));
            const auto rest = in.rest();
            // rest views the caller's body, so the model bytes are copied into the request. An
            // empty rest is accepted here.
            return Request(request::OpenImageSession{handle, static_cast<ImageModel>(model), *provider,
                                                     std::vector<std::uint8_t>(rest.begin(), rest.end())});
        }
        case RequestTag::OpenTextSession: {
            if (in.left() == 0) return fail(malformed(text::kTruncated));
            const auto provider = provider_of(in.u8());
            if (!provider) return fail(malformed(text::kUnknownProvider));
            const auto rest = in.rest();
            return Request(request::OpenTextSession{handle, *provider,
                                                    std::vector<std::uint8_t>(rest.begin(), rest.end())});
        }
        case RequestTag::RunImage: {
            // The shared reader is already past the handle, which decode_run_image reads itself,
            // so a new one starts over just after the tag. RunText does the same.
            Reader run(body);
            run.u8();
            return decode_run_image(run, body.size());
        }
        case RequestTag::RunText: {
            Reader run(body);
            run.u8();
            return decode_run_text(run, body.size());
        }
    }
    return fail(malformed(text::kUnknownRequestTag));
}

Result<FrameBody, PipeError> encode_response(const Response& response) {
    if (const auto* reply = std::get_if<response::HandshakeReply>(&response)) {
        Writer out(kHandleFrame);
        out.u8(static_cast<std::uint8_t>(ResponseTag::HandshakeReply));
        out.u32(reply->value);
        return out.take();
    }
    if (std::holds_alternative<response::Ack>(response))
        return FrameBody{static_cast<std::uint8_t>(ResponseTag::Ack)};
    if (const auto* tensor = std::get_if<response::TensorReply>(&response))
        return encode_tensor_reply(*tensor);
    const auto& error = std::get<response::ErrorReply>(response);
    Writer out(3 + kMaxReplyMessage);
    out.u8(static_cast<std::uint8_t>(ResponseTag::ErrorReply));
    out.u8(static_cast<std::uint8_t>(error.kind));
    if (error.kind == ErrorReplyKind::ProviderUnavailable) {
        out.u8(static_cast<std::uint8_t>(error.provider));
    } else {
        // Holds the provider's place, so the message starts at the fourth byte; decode_error_reply
        // ignores the value here.
        out.u8(0);
        out.raw(error.message.data(), reply_message_cut(error.message));
    }
    return out.take();
}

Result<Response, PipeError> decode_response(std::span<const std::uint8_t> body) {
    if (body.empty()) return fail(malformed(text::kTruncated));
    Reader in(body);
    // Reading the tag moves the reader on, so the helper functions start at the first field. The
    // length tests in these cases still use the whole body, tag included.
    switch (in.u8()) {
        case static_cast<std::uint8_t>(ResponseTag::HandshakeReply):
            if (body.size() < kHandleFrame) return fail(malformed(text::kTruncated));
            if (body.size() > kHandleFrame) return fail(malformed(text::kTrailingBytes));
            return Response(response::HandshakeReply{in.u32()});
        case static_cast<std::uint8_t>(ResponseTag::Ack):
            if (body.size() > 1) return fail(malformed(text::kTrailingBytes));
            return Response(response::Ack{});
        case static_cast<std::uint8_t>(ResponseTag::TensorReply):
            return decode_tensor_reply(in);
        case static_cast<std::uint8_t>(ResponseTag::ErrorReply):
            return decode_error_reply(in);
        default:
            return fail(malformed(text::kUnknownResponseTag));
    }
}

}  // namespace tamsel::inference
