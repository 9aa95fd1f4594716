// The serve loop: one request at a time, in arrival order, each answered by exactly one response
// that is flushed before the next request is read.

#include <fmt/format.h>

#include <chrono>
#include <map>
#include <variant>

#include "tamsel/domain/media.hpp"
#include "tamsel/inference/errors.hpp"
#include "tamsel/inference/sessions.hpp"
#include "tamsel/inference_host/host.hpp"
#include "tamsel/observe/events.hpp"

namespace tamsel::inference_host {
namespace {

namespace inf = tamsel::inference;
namespace req = inf::request;
namespace resp = inf::response;

// One text for both causes, shared by the two open requests, so the reply does not tell which
// limit was met.
constexpr std::string_view kSessionRefused = "session handle in use or too many sessions";
constexpr std::string_view kTextModelName = "minilm";

using HostSession = std::variant<inf::ImageSession, inf::TextSession>;

// The provider is a fixed filler, not the one the request asked for. Only load_failure puts in a
// real one, for ProviderUnavailable, so the field has a meaning for that kind alone.
resp::ErrorReply error_reply(inf::ErrorReplyKind kind, std::string message) {
    return resp::ErrorReply{
        .kind = kind, .provider = inf::ExecutionProvider::DirectMl, .message = std::move(message)};
}

// A session that could not be built: an unusable provider is named, anything else is a load failure.
resp::ErrorReply load_failure(const inf::ProviderError& error) {
    if (error.code == inf::ProviderError::Code::Unavailable)
        return resp::ErrorReply{
            .kind = inf::ErrorReplyKind::ProviderUnavailable, .provider = error.provider, .message = {}};
    return error_reply(inf::ErrorReplyKind::LoadFailed, inf::to_string(error));
}

resp::ErrorReply run_failure(const inf::ProviderError& error) {
    return error_reply(inf::ErrorReplyKind::RunFailed, inf::to_string(error));
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
    // Whole milliseconds, cut off and not rounded: 1999 microseconds count as 1. The clamp below
    // keeps a negative count from turning into a huge unsigned one.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since);
    return ms.count() < 0 ? 0 : static_cast<std::uint64_t>(ms.count());
}

// The text model's bytes against its pin, as image models are checked: size, then SHA-256.
Result<void, inf::ModelStoreError> verify_text_bytes(const inf::ArtifactPin& pin,
                                                     std::span<const std::uint8_t> bytes) {
    // Comparing sizes first spares hashing bytes that cannot match, and a truncated model is
    // reported with both lengths instead of as a digest mismatch.
    if (bytes.size() != pin.size_bytes)
        return fail(inf::ModelStoreError(
            inf::store_error::SizeMismatch{.expected = pin.size_bytes, .actual = bytes.size()}));
    const domain::Sha256Digest digest = domain::sha256_of(bytes);
    if (digest != pin.sha256)
        return fail(
            inf::ModelStoreError(inf::store_error::DigestMismatch{.expected = pin.sha256, .actual = digest}));
    return {};
}

// Holds the open sessions under the handles the requests choose, and turns each request into one
// response. It has no lock, because serve calls it for one request at a time; the sessions still
// open are destroyed with it when serve returns.
class Server {
public:
    explicit Server(const ServeConfig& config) : m_config(config) {}

    inf::Response handle(inf::Request&& request) {
        // The request's type picks the `answer` overload, so a new kind of request needs its own
        // overload here. The request is passed on as an rvalue, which lets the handlers take its
        // buffers without copying.
        return std::visit([this](auto&& r) { return answer(std::move(r)); }, std::move(request));
    }

private:
    bool refuses_handle(std::uint32_t handle) const {
        // A handle in use is not replaced; it has to be closed first. With 7 sessions open an
        // eighth is accepted, with 8 any further one is refused.
        return m_sessions.contains(handle) || m_sessions.size() >= kMaxSessions;
    }

    // A later handshake gets the same reply and leaves the open sessions alone.
    inf::Response answer(req::Handshake&&) { return resp::HandshakeReply{inf::kProtocolVersion}; }

    inf::Response answer(req::OpenImageSession&& open) {
        const auto started = std::chrono::steady_clock::now();
        // Tested before the costly checking and building. It also guarantees that the emplace
        // below inserts: for a handle already present, emplace would keep the old session while
        // the reply still said Ack.
        if (refuses_handle(open.handle))
            return error_reply(inf::ErrorReplyKind::LoadFailed, std::string(kSessionRefused));
        auto verified =
            inf::verify_model_bytes(m_config.manifests->image(open.model), std::move(open.model_bytes));
        if (!verified)
            return error_reply(inf::ErrorReplyKind::LoadFailed, inf::to_string(verified.error()));
        auto session = inf::build_image_session(*verified, open.provider, m_config.runtime);
        if (!session) return load_failure(session.error());
        // The handle is entered only after every step has succeeded, so a failed open leaves it
        // free for another try and takes up none of the 8 places.
        m_sessions.emplace(open.handle, std::move(session).value());
        observe::emit_helper_model_loaded(core::word(open.model), elapsed_ms(started),
                                          core::word(open.provider));
        return resp::Ack{};
    }

    inf::Response answer(req::OpenTextSession&& open) {
        const auto started = std::chrono::steady_clock::now();
        if (refuses_handle(open.handle))
            return error_reply(inf::ErrorReplyKind::LoadFailed, std::string(kSessionRefused));
        const inf::TextModelManifest& manifest = m_config.manifests->text();
        // The bytes are only viewed here, not moved as on the image path, because
        // build_text_session still needs them below.
        if (auto checked = verify_text_bytes(manifest.model, open.model_bytes); !checked)
            return error_reply(inf::ErrorReplyKind::LoadFailed, inf::to_string(checked.error()));
        auto session = inf::build_text_session(open.model_bytes, open.provider, m_config.runtime, manifest);
        if (!session) return load_failure(session.error());
        m_sessions.emplace(open.handle, std::move(session).value());
        observe::emit_helper_model_loaded(kTextModelName, elapsed_ms(started), core::word(open.provider));
        return resp::Ack{};
    }

    inf::Response answer(req::RunImage&& run) {
        const auto found = m_sessions.find(run.handle);
        // A handle that is unknown and one that holds a text session both give null, and so the
        // same BadRequest.
        auto* session = found == m_sessions.end() ? nullptr : std::get_if<inf::ImageSession>(&found->second);
        if (session == nullptr) return error_reply(inf::ErrorReplyKind::BadRequest, "no such image session");
        auto output = inf::run_image_session(*session, std::move(run.tensor));
        // A failed run is only reported: the session stays in the map and keeps its place until it
        // is closed.
        if (!output) return run_failure(output.error());
        return resp::TensorReply{std::move(output->shape), std::move(output->data)};
    }

    inf::Response answer(req::RunText&& run) {
        const auto found = m_sessions.find(run.handle);
        auto* session = found == m_sessions.end() ? nullptr : std::get_if<inf::TextSession>(&found->second);
        if (session == nullptr) return error_reply(inf::ErrorReplyKind::BadRequest, "no such text session");
        auto inputs = inf::make_text_inputs(std::move(run.input_ids), std::move(run.attention_mask),
                                            std::move(run.token_type_ids));
        // Lists that do not fit together are the request's fault, so this is a BadRequest and the
        // session is not run.
        if (!inputs) return error_reply(inf::ErrorReplyKind::BadRequest, "the token lists differ in length");
        auto output = inf::run_text_session(*session, *inputs);
        if (!output) return run_failure(output.error());
        return resp::TensorReply{std::move(output->shape), std::move(output->data)};
    }

    inf::Response answer(req::CloseSession&& close) {
        // Erasing an unknown handle does nothing, so closing twice is answered with Ack both
        // times. Closing an open one destroys its session and frees a place.
        m_sessions.erase(close.handle);
        return resp::Ack{};
    }

    // Only a reference: the configuration must outlive the server, which holds because serve's
    // caller keeps it for the whole call.
    const ServeConfig& m_config;
    std::map<std::uint32_t, HostSession> m_sessions;
};

}  // namespace

Result<void, inf::PipeError> serve(const ServeConfig& config, inf::ByteSource& input, inf::ByteSink& output) {
    Server server(config);
    bool handshaken = false;
    for (;;) {
        // An image run's values are read straight into its tensor, and no frame's bytes are held
        // beside what was decoded from them (a model's bytes are held once).
        auto read = TAMSEL_TRY(inf::read_request(input));
        // No request and no error means that the input ended between frames, the one successful
        // way out of this loop.
        if (!read) return {};
        inf::Request request = std::move(*read);
        // Any other request before the first handshake ends serving with an error, and no response
        // is written for it.
        if (!handshaken && !std::holds_alternative<req::Handshake>(request))
            return fail(inf::malformed(inf::malformed_text::kBeforeHandshake));
        handshaken = true;
        // Failures inside a handler come back as ordinary error replies and the loop goes on; only
        // reading, encoding or writing can end it from here.
        const inf::Response response = server.handle(std::move(request));
        // The body is encoded in full before anything is written, so a response that cannot be
        // encoded leaves no partial frame on the output.
        const inf::FrameBody body = TAMSEL_TRY(inf::encode_response(response));
        TAMSEL_TRY(inf::write_frame(output, body));
    }
}

}  // namespace tamsel::inference_host
