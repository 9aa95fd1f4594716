#pragma once
// Where the residency manager's sessions live: in this process (ONNX Runtime loaded here) or in the
// inference helper process, whose sessions answer over its pipes. Both open a session from checked
// model bytes on one execution provider and hand back an object with one operation, run.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "tamsel/core/result.hpp"
#include "tamsel/inference/errors.hpp"
#include "tamsel/inference/host_client.hpp"
#include "tamsel/inference/runtime.hpp"
#include "tamsel/inference/sessions.hpp"

namespace tamsel::inference {

// One caller at a time (the residency manager keeps each behind its own mutex). The priority of the
// request a run serves orders it among the other runs waiting for the inference host.
class ImageModelSession {
public:
    virtual ~ImageModelSession() = default;
    [[nodiscard]] virtual Result<OutputTensor, ProviderError> run(imaging::ImageTensor input,
                                                                      std::uint8_t priority) = 0;
};

class TextModelSession {
public:
    virtual ~TextModelSession() = default;
    [[nodiscard]] virtual Result<OutputTensor, ProviderError> run(const TextInputs& inputs) = 0;
};

// Opening fails with the display text of the reason, which becomes the provider's failure reason.
// Any thread may call; the residency manager opens one session at a time.
class SessionBackend {
public:
    virtual ~SessionBackend() = default;
    [[nodiscard]] virtual Result<std::unique_ptr<ImageModelSession>, std::string> open_image(
        const VerifiedModel& model, ExecutionProvider provider) = 0;
    [[nodiscard]] virtual Result<std::unique_ptr<TextModelSession>, std::string> open_text(
        const TextModelManifest& manifest, std::span<const std::uint8_t> model,
        ExecutionProvider provider) = 0;
};

[[nodiscard]] std::shared_ptr<SessionBackend> in_process_backend(RuntimeOptions options);
// Opening a session starts the helper first when it is not running.
[[nodiscard]] std::shared_ptr<SessionBackend> helper_backend(std::shared_ptr<HostClient> client);

// The display text of a failed helper request: the helper's own error message, or the client's.
[[nodiscard]] std::string fmt_remote_failure(const RemoteFailure& failure);

}  // namespace tamsel::inference
