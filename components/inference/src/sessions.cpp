// Opening and running image and text sessions.

#include "tamsel/inference/sessions.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include "output_tensor.hpp"

namespace tamsel::inference {
namespace {

// Runs with the given inputs and copies out the one named output. The CPU arena keeps what the
// runs' activations took: given back after each run, the next run would fault those pages in again.
Result<OutputTensor, ProviderError> run_and_read(Session& session, std::span<const char* const> names,
                                                 std::span<const OrtValue* const> values,
                                                 const std::string& output_name) {
    // Passing a null output slot makes the runtime allocate the result itself, so this function
    // has to release it. A failed run becomes an inference error carrying the runtime's own
    // message.
    const OrtApi& api = session.api();
    OrtValue* raw_output = nullptr;
    const char* output = output_name.c_str();
    if (auto why = status_message(api, api.Run(session.raw(), nullptr, names.data(), values.data(),
                                               values.size(), &output, 1, &raw_output)))
        return fail(inference_error(std::move(*why)));
    // Takes ownership before anything else can return, so the output is released on the
    // missing-output path and after read_output alike. read_output copies the values, which is why
    // the handle may end with this function.
    const OrtValueHandle held(raw_output, {&api});
    if (raw_output == nullptr)
        return fail(invalid_output_error(fmt::format("missing output {}", output_name)));
    return detail::read_output(api, raw_output, output_name);
}

// The runtime's signed form of a tensor shape and the number of values it names; none for a
// dimension past the runtime's range or a count that does not fit a size.
struct RuntimeShape {
    std::array<std::int64_t, 4> dims{};
    std::size_t count = 1;
};

// Builds the signed dimensions and their product together. The shape {1, 3, 224, 224} gives a
// count of 150528. A dimension of zero is accepted and makes the count zero.
std::optional<RuntimeShape> runtime_shape(const std::array<std::uint64_t, 4>& shape) {
    RuntimeShape out;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const std::uint64_t extent = shape[i];
        // The runtime takes signed 64-bit dimensions, so a larger extent would turn negative in
        // the cast below.
        if (extent > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        // This matters where a size is narrower than 64 bits: without it the cast to size_t would
        // cut the extent down before the multiplication.
        if (extent > std::numeric_limits<std::size_t>::max()) return std::nullopt;
        // Tests for overflow by division, before the product is formed, because an unsigned
        // product would wrap without a sign. The zero test comes first to keep the division
        // defined.
        if (extent != 0 && out.count > std::numeric_limits<std::size_t>::max() / extent) return std::nullopt;
        out.count *= static_cast<std::size_t>(extent);
        out.dims[i] = static_cast<std::int64_t>(extent);
    }
    return out;
}

}  // namespace

namespace detail {

// Turns the runtime's signed dimensions and borrowed values into an owned tensor. An empty dims
// span, as a scalar has, gives an empty shape. The values are copied as they come; their number is
// not compared with the shape here.
Result<OutputTensor, ProviderError> output_tensor_from(std::span<const std::int64_t> dims,
                                                       std::span<const float> data) {
    OutputTensor tensor;
    tensor.shape.reserve(dims.size());
    for (const std::int64_t dim : dims) {
        // Checked before the cast: -1 would otherwise become the largest unsigned 64-bit value and
        // look like a real dimension.
        if (dim < 0) return fail(invalid_output_error("negative output dimension"));
        tensor.shape.push_back(static_cast<std::uint64_t>(dim));
    }
    tensor.data.assign(data.begin(), data.end());
    return tensor;
}

// Asks the runtime for the element type, the rank, the dimensions, the element count and last the
// data pointer, stopping at the first call that reports a failure. The value stays the caller's
// and must live until this returns; the result holds copies and does not depend on it.
Result<OutputTensor, ProviderError> read_output(const OrtApi& api, const OrtValue* value,
                                                std::string_view name) {
    OrtTensorTypeAndShapeInfo* raw_info = nullptr;
    if (auto why = status_message(api, api.GetTensorTypeAndShape(value, &raw_info)))
        return fail(invalid_output_error(std::move(*why)));
    // Releases the type and shape description on every return below. The raw pointer remains
    // usable for the queries because the handle lives to the end of the function.
    const OrtHandle<OrtTensorTypeAndShapeInfo, &OrtApi::ReleaseTensorTypeAndShapeInfo> info(raw_info, {&api});
    ONNXTensorElementDataType type{};
    if (auto why = status_message(api, api.GetTensorElementType(raw_info, &type)))
        return fail(invalid_output_error(std::move(*why)));
    // Must come before the data pointer is read as float: the C API hands the data out untyped, so
    // integers or doubles would be misread rather than refused.
    if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
        return fail(invalid_output_error(fmt::format(
            "output {} is not a tensor of 32-bit floats (element type {})", name, static_cast<int>(type))));
    std::size_t rank = 0;
    if (auto why = status_message(api, api.GetDimensionsCount(raw_info, &rank)))
        return fail(invalid_output_error(std::move(*why)));
    // The rank is fetched first because GetDimensions fills a buffer that the caller has to size.
    // A scalar has rank 0, so the vector is empty, while the runtime still reports an element
    // count of 1.
    std::vector<std::int64_t> dims(rank);
    if (auto why = status_message(api, api.GetDimensions(raw_info, dims.data(), rank)))
        return fail(invalid_output_error(std::move(*why)));
    std::size_t count = 0;
    if (auto why = status_message(api, api.GetTensorShapeElementCount(raw_info, &count)))
        return fail(invalid_output_error(std::move(*why)));
    // The C API hands out a mutable pointer only; nothing is written through it.
    float* first = nullptr;
    if (auto why = status_message(
            api, api.GetTensorMutableData(const_cast<OrtValue*>(value), reinterpret_cast<void**>(&first))))
        return fail(invalid_output_error(std::move(*why)));
    // The span covers exactly the element count the runtime reported and borrows its memory; the
    // copy is made in output_tensor_from.
    return output_tensor_from(dims, std::span<const float>(first, count));
}

}  // namespace detail


// Returns a reference into this object, so it is valid only while the object lives and is not
// changed. run_text_session hands the address of these values to the runtime without copying them.
const std::vector<std::int64_t>& TextInputs::of(TextInputKind kind) const noexcept {
    switch (kind) {
        case TextInputKind::InputIds:
            return m_ids;
        case TextInputKind::AttentionMask:
            return m_mask;
        case TextInputKind::TokenTypeIds:
            return m_type_ids;
    }
    // Reached only for a value outside the cases above; it gives the function a result on every
    // path.
    return m_ids;
}

// Holds the rule that run_text_session builds on: the three sequences have the same length, so one
// shape derived from the ids fits them all. With 8 ids and 7 mask values the result is empty.
// Three empty sequences do pass.
std::optional<TextInputs> make_text_inputs(std::vector<std::int64_t> ids, std::vector<std::int64_t> mask,
                                           std::vector<std::int64_t> type_ids) {
    if (ids.size() != mask.size() || ids.size() != type_ids.size()) return std::nullopt;
    TextInputs inputs;
    inputs.m_ids = std::move(ids);
    inputs.m_mask = std::move(mask);
    inputs.m_type_ids = std::move(type_ids);
    return inputs;
}

// Accepts a model with exactly one input and one output, because run_image_session feeds one
// tensor and reads one back without any choice by name. Both names are taken from the model and
// kept for the runs.
Result<ImageSession, ProviderError> open_image_session(const RuntimeOptions& options,
                                                       std::span<const std::uint8_t> model,
                                                       ExecutionProvider provider) {
    Session session = TAMSEL_TRY(create_session(options, model, provider));
    if (session.input_names().size() != 1)
        return fail(create_session_error(
            fmt::format("expected exactly one model input, found {}", session.input_names().size())));
    if (session.output_names().size() != 1)
        return fail(create_session_error(
            fmt::format("expected exactly one model output, found {}", session.output_names().size())));
    // The names are copied while the session is still whole: the return statement moves the
    // session first, and reading its name lists after that would read a moved-from object.
    std::string input = session.input_names().front();
    std::string output = session.output_names().front();
    return ImageSession{std::move(session), std::move(input), std::move(output)};
}

// Maps the model's input names to kinds once, at opening, so that a run needs no lookup. Unlike an
// image model, a text model may have several outputs, and the manifest says which one is read.
Result<TextSession, ProviderError> open_text_session(const RuntimeOptions& options,
                                                     const TextModelManifest& manifest,
                                                     std::span<const std::uint8_t> model,
                                                     ExecutionProvider provider) {
    Session session = TAMSEL_TRY(create_session(options, model, provider));
    std::vector<TextInputKind> inputs;
    // The kinds are stored in the order the model lists its inputs. One unknown name refuses the
    // whole model, since a run would have no values to give for that input.
    for (const std::string& name : session.input_names()) {
        const auto kind = core::parse_word<TextInputKind>(name);
        if (!kind)
            return fail(
                create_session_error(fmt::format("the text model has an unsupported input `{}`", name)));
        inputs.push_back(*kind);
    }
    // The ids are the one input a model must have. A model without a mask or type ids input still
    // opens, and those sequences are then not passed to it.
    if (std::find(inputs.begin(), inputs.end(), TextInputKind::InputIds) == inputs.end())
        return fail(create_session_error("the text model has no `input_ids` input"));
    const auto& outputs = session.output_names();
    // Found out here, a wrong output name stops the opening instead of every later run.
    if (std::find(outputs.begin(), outputs.end(), manifest.output_name) == outputs.end())
        return fail(create_session_error(
            fmt::format("the text model has no output named `{}`", manifest.output_name)));
    return TextSession{std::move(session), std::move(inputs), manifest.output_name};
}

// Takes the input by value, so the values stay owned by this call for as long as the runtime
// borrows them. Shape errors are reported before any runtime object is created.
Result<OutputTensor, ProviderError> run_image_session(ImageSession& session, imaging::ImageTensor input) {
    // The runtime reads as many values as the shape names: the count must be exactly what is given.
    const std::optional<RuntimeShape> shape = runtime_shape(input.shape);
    if (!shape)
        return fail(inference_error(
            fmt::format("the input shape [{}] names no valid tensor", fmt::join(input.shape, ", "))));
    // Both directions are refused. The shape {1, 3, 2, 2} names 12 values: with 11 the runtime
    // would lack one, and with 13 one would be silently ignored.
    if (shape->count != input.data.size())
        return fail(
            inference_error(fmt::format("the input shape [{}] names {} values, the input has {}",
                                        fmt::join(input.shape, ", "), shape->count, input.data.size())));
    const OrtApi& api = session.session.api();
    OrtValue* raw_input = nullptr;
    // The tensor borrows the values, which live in `input` until the run has ended.
    if (auto why =
            status_message(api, api.CreateTensorWithDataAsOrtValue(
                                    session.session.process().cpu_memory, input.data.data(),
                                    input.data.size() * sizeof(float), shape->dims.data(), shape->dims.size(),
                                    ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &raw_input)))
        return fail(inference_error(std::move(*why)));
    // Owns the runtime's tensor object, not the values. As a local it is released before the
    // parameter `input` is destroyed, so the tensor never outlives the memory it points to.
    const OrtValueHandle tensor(raw_input, {&api});
    const char* const names[] = {session.input_name.c_str()};
    const OrtValue* const values[] = {raw_input};
    // The output is copied out before this returns, so nothing in the result refers to the input
    // tensor.
    return run_and_read(session.session, names, values, session.output_name);
}

// Runs one sequence as a batch of one. The tensors borrow the vectors inside `inputs`, so the
// caller must keep that object alive and unchanged until the call returns.
Result<OutputTensor, ProviderError> run_text_session(TextSession& session, const TextInputs& inputs) {
    const OrtApi& api = session.session.api();
    // One shape serves every input because make_text_inputs accepts only sequences of equal
    // length. Eight ids give {1, 8}.
    const std::array<std::int64_t, 2> shape{1, static_cast<std::int64_t>(inputs.ids().size())};
    // The handles are declared outside the loop because the tensors must last until the run has
    // ended. If creating the second tensor fails, the first is still released on return.
    std::array<OrtValueHandle, 3> tensors{OrtValueHandle(nullptr, {&api}), OrtValueHandle(nullptr, {&api}),
                                          OrtValueHandle(nullptr, {&api})};
    std::array<const char*, 3> names{};
    std::array<const OrtValue*, 3> values{};
    const std::size_t count = session.inputs.size();
    // Slot i of the three arrays belongs to input i of the session, so a name and its value stay
    // paired. A model with two inputs fills two slots, and the third handle stays null.
    for (std::size_t i = 0; i < count; ++i) {
        const TextInputKind kind = session.inputs[i];
        const std::vector<std::int64_t>& sequence = inputs.of(kind);
        OrtValue* raw = nullptr;
        // The runtime only reads inputs; its C API takes a mutable pointer all the same.
        if (auto why = status_message(
                api, api.CreateTensorWithDataAsOrtValue(
                         session.session.process().cpu_memory, const_cast<std::int64_t*>(sequence.data()),
                         sequence.size() * sizeof(std::int64_t), shape.data(), shape.size(),
                         ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, &raw)))
            return fail(inference_error(std::move(*why)));
        tensors[i].reset(raw);
        // Only the pointer is kept and the C API reads up to a terminating zero, so the text
        // behind word must be zero-terminated and outlive the run.
        names[i] = core::word(kind).data();
        values[i] = raw;
    }
    // The spans are cut to the inputs in use; the null entries after them must not reach the
    // runtime.
    return run_and_read(session.session, std::span(names.data(), count), std::span(values.data(), count),
                        session.output_name);
}

// Takes the bytes by value and moves them into the result, so the bytes handed on are the very
// ones that were hashed.
Result<VerifiedModel, ModelStoreError> verify_model_bytes(const ModelManifest& manifest,
                                                          std::vector<std::uint8_t> bytes) {
    // The size is compared first because it costs nothing, while the digest has to read every
    // byte. A truncated model is thus reported as a size mismatch with both numbers.
    if (bytes.size() != manifest.size_bytes)
        return fail(ModelStoreError(
            store_error::SizeMismatch{.expected = manifest.size_bytes, .actual = bytes.size()}));
    const domain::Sha256Digest digest = domain::sha256_of(std::span<const std::uint8_t>(bytes));
    if (digest != manifest.sha256)
        return fail(
            ModelStoreError(store_error::DigestMismatch{.expected = manifest.sha256, .actual = digest}));
    // The digest was computed before the bytes are moved here; hashing after the move would read
    // an emptied vector.
    return VerifiedModel{.model = manifest.id, .bytes = std::move(bytes), .digest = digest};
}

// Lends the model's bytes to the opening as a view and leaves ownership with the caller. Nothing
// is hashed again here.
Result<ImageSession, ProviderError> build_image_session(const VerifiedModel& model,
                                                        ExecutionProvider provider,
                                                        const RuntimeOptions& options) {
    return open_image_session(options, model.bytes, provider);
}

// Takes plain bytes rather than a VerifiedModel, and also needs the manifest, since that names the
// output to read.
Result<TextSession, ProviderError> build_text_session(std::span<const std::uint8_t> model,
                                                      ExecutionProvider provider,
                                                      const RuntimeOptions& options,
                                                      const TextModelManifest& manifest) {
    return open_text_session(options, manifest, model, provider);
}

}  // namespace tamsel::inference
