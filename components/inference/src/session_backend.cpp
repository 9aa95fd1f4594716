/*
 * Puts two ways of running models behind one interface: sessions built in this process, and
 * sessions opened through a HostClient. A caller picks one of the two factory functions, opens
 * image or text sessions from the backend and runs them without knowing which kind it holds. Each
 * adapter owns its underlying session. Errors are brought to a common form on the way out, as text
 * when opening and as ProviderError when running.
 */
#include "tamsel/inference/session_backend.hpp"

namespace tamsel::inference {
namespace {

class InProcessImage final : public ImageModelSession {
public:
    explicit InProcessImage(ImageSession session) : m_session(std::move(session)) {}
    // The priority is left unnamed because run_image_session takes none; a caller's priority has
    // no effect on this path.
    Result<OutputTensor, ProviderError> run(imaging::ImageTensor input, std::uint8_t) override {
        return run_image_session(m_session, std::move(input));
    }

private:
    ImageSession m_session;
};

// Text inputs are borrowed for the length of the call, whereas the image adapter takes its tensor
// over.
class InProcessText final : public TextModelSession {
public:
    explicit InProcessText(TextSession session) : m_session(std::move(session)) {}
    Result<OutputTensor, ProviderError> run(const TextInputs& inputs) override {
        return run_text_session(m_session, inputs);
    }

private:
    TextSession m_session;
};

// Keeps one copy of the options and passes it to each open, so sessions from the same backend
// share their settings.
class InProcessBackend final : public SessionBackend {
public:
    explicit InProcessBackend(RuntimeOptions options) : m_options(std::move(options)) {}

    Result<std::unique_ptr<ImageModelSession>, std::string> open_image(const VerifiedModel& model,
                                                                       ExecutionProvider provider) override {
        // The provider is used as given. Trying another one after a failure is up to the caller,
        // which gets the reason as text.
        auto session = build_image_session(model, provider, m_options);
        if (!session) return fail(to_string(session.error()));
        return std::unique_ptr<ImageModelSession>(
            std::make_unique<InProcessImage>(std::move(session).value()));
    }

    // Unlike the helper's version, this one needs the manifest, which it hands to
    // build_text_session along with the model bytes.
    Result<std::unique_ptr<TextModelSession>, std::string> open_text(const TextModelManifest& manifest,
                                                                     std::span<const std::uint8_t> model,
                                                                     ExecutionProvider provider) override {
        auto session = build_text_session(model, provider, m_options, manifest);
        if (!session) return fail(to_string(session.error()));
        return std::unique_ptr<TextModelSession>(std::make_unique<InProcessText>(std::move(session).value()));
    }

private:
    RuntimeOptions m_options;
};

// Every remote failure during a run becomes an inference error, even a reply saying that the
// provider is unavailable. That distinction survives in the text but not in the kind of error.
ProviderError run_failure(const RemoteFailure& failure) {
    return inference_error(fmt_remote_failure(failure));
}

class HelperImage final : public ImageModelSession {
public:
    explicit HelperImage(RemoteImageSession session) : m_session(std::move(session)) {}
    Result<OutputTensor, ProviderError> run(imaging::ImageTensor input, std::uint8_t priority) override {
        // The tensor is moved into the call and is gone even if the run fails, so a retry needs a
        // new one. Here the priority is passed on.
        auto output = m_session.run(std::move(input), priority);
        if (!output) return fail(run_failure(output.error()));
        return std::move(output).value();
    }

private:
    RemoteImageSession m_session;
};

// Text runs carry no priority, since the TextModelSession interface has none to pass on.
class HelperText final : public TextModelSession {
public:
    explicit HelperText(RemoteTextSession session) : m_session(std::move(session)) {}
    Result<OutputTensor, ProviderError> run(const TextInputs& inputs) override {
        auto output = m_session.run(inputs);
        if (!output) return fail(run_failure(output.error()));
        return std::move(output).value();
    }

private:
    RemoteTextSession m_session;
};

class HelperBackend final : public SessionBackend {
public:
    // The client is shared, so it lives at least as long as this backend, and other holders can go
    // on using it.
    explicit HelperBackend(std::shared_ptr<HostClient> client) : m_client(std::move(client)) {}

    Result<std::unique_ptr<ImageModelSession>, std::string> open_image(const VerifiedModel& model,
                                                                       ExecutionProvider provider) override {
        auto session = m_client->open_image_session(model, provider);
        if (!session) return fail(fmt_remote_failure(session.error()));
        return std::unique_ptr<ImageModelSession>(std::make_unique<HelperImage>(std::move(session).value()));
    }

    // The manifest is unnamed because open_text_session is given just the model bytes and the
    // provider.
    Result<std::unique_ptr<TextModelSession>, std::string> open_text(const TextModelManifest&,
                                                                     std::span<const std::uint8_t> model,
                                                                     ExecutionProvider provider) override {
        auto session = m_client->open_text_session(model, provider);
        if (!session) return fail(fmt_remote_failure(session.error()));
        return std::unique_ptr<TextModelSession>(std::make_unique<HelperText>(std::move(session).value()));
    }

private:
    std::shared_ptr<HostClient> m_client;
};

}  // namespace

// Expects one of two alternatives: a HostClientError, or else an ErrorReply. std::get would throw
// on anything else, so a new alternative in RemoteFailure needs its own branch here.
std::string fmt_remote_failure(const RemoteFailure& failure) {
    if (const auto* client = std::get_if<HostClientError>(&failure)) return client->message;
    const auto& reply = std::get<response::ErrorReply>(failure);
    // The text is rebuilt from the provider in the reply and the reply's own message is dropped,
    // so the wording matches the one create_session gives for an unavailable provider.
    if (reply.kind == ErrorReplyKind::ProviderUnavailable)
        return to_string(unavailable_provider(reply.provider));
    return reply.message;
}

// The options are fixed from here on; other settings need another backend.
std::shared_ptr<SessionBackend> in_process_backend(RuntimeOptions options) {
    return std::make_shared<InProcessBackend>(std::move(options));
}

std::shared_ptr<SessionBackend> helper_backend(std::shared_ptr<HostClient> client) {
    return std::make_shared<HelperBackend>(std::move(client));
}

}  // namespace tamsel::inference
