#include "stand_in_models.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>

#include <fmt/core.h>
#include <fmt/std.h>

extern char** environ;

namespace tamsel::ort_check {

namespace {

Result<Session, Error> open_in(const Runtime& runtime, const std::filesystem::path& folder, const char* file) {
    return runtime.open(folder / file);
}

}  // namespace

Result<Tensor, Error> run_classifier(const Runtime& runtime, const std::filesystem::path& folder,
                                     const std::array<float, 3>& plane_values) {
    auto session = TAMSEL_TRY(open_in(runtime, folder, classifier_file));
    const std::size_t plane = static_cast<std::size_t>(classifier_side * classifier_side);
    std::vector<float> pixels(3 * plane);
    for (std::size_t c = 0; c < 3; ++c)
        std::fill_n(pixels.begin() + static_cast<std::ptrdiff_t>(c * plane), plane, plane_values[c]);
    const Input input{"pixel_values", {1, 3, classifier_side, classifier_side}, std::span<const float>(pixels)};
    return session.run({&input, 1}, "logits");
}

Result<Tensor, Error> run_text_encoder(const Runtime& runtime, const std::filesystem::path& folder,
                                       const std::vector<std::int64_t>& ids, const std::vector<std::int64_t>& mask) {
    if (ids.size() != mask.size())
        return fail(Error{Code::Output, "token ids and attention mask differ in length"});
    auto session = TAMSEL_TRY(open_in(runtime, folder, text_encoder_file));
    const std::vector<std::int64_t> types(ids.size(), 0);
    const std::vector<std::int64_t> shape{1, static_cast<std::int64_t>(ids.size())};
    const Input inputs[] = {
        {"input_ids", shape, std::span<const std::int64_t>(ids)},
        {"attention_mask", shape, std::span<const std::int64_t>(mask)},
        {"token_type_ids", shape, std::span<const std::int64_t>(types)},
    };
    return session.run(inputs, "last_hidden_state");
}

Result<Tensor, Error> run_detector(const Runtime& runtime, const std::filesystem::path& folder) {
    auto session = TAMSEL_TRY(open_in(runtime, folder, detector_file));
    const std::vector<float> pixels(static_cast<std::size_t>(3 * detector_side * detector_side), 0.0f);
    const Input input{"images", {1, 3, detector_side, detector_side}, std::span<const float>(pixels)};
    return session.run({&input, 1}, "output0");
}

Result<void, Error> write_stand_in_models(const std::filesystem::path& folder) {
    // Run directly, without a shell, so no path is ever read as a command.
    const std::string python = TAMSEL_MODELS_PYTHON;
    const std::string script = TAMSEL_MODELS_SCRIPT;
    const std::string target = folder.string();
    char* argv[] = {const_cast<char*>(python.c_str()), const_cast<char*>(script.c_str()),
                    const_cast<char*>(target.c_str()), nullptr};
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, python.c_str(), nullptr, nullptr, argv, environ);
    if (spawned != 0)
        return fail(Error{Code::Model, fmt::format("could not start {} to write the models: {}", python,
                                                   std::system_category().message(spawned))});
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return fail(Error{Code::Model, fmt::format("lost the model writer: {}", std::system_category().message(errno))});
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return fail(Error{Code::Model, fmt::format("{} {} {} failed (status {}); is python3-onnx installed?", python,
                                                   script, folder, status)});
    return {};
}

}  // namespace tamsel::ort_check
