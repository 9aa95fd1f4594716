/*
 * Loads the ONNX Runtime library while the program runs, opens model files with it and runs them
 * to get one float tensor at a time. A path chosen by find_runtime_library goes to Runtime::load,
 * which fetches the library's API table and makes the environment; Runtime::open then turns a
 * model file into a Session, and Session::run takes inputs to an output. The runtime's calls go
 * through that table, and those that return a status pass it to Runtime::check, which turns a
 * failure into an Error. Each session is given a shared pointer to its Runtime, so the environment
 * outlasts the sessions made from it.
 */
#include "ort_runtime.hpp"

#include <dlfcn.h>

#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/core.h>
#include <fmt/ranges.h>
#include <fmt/std.h>

namespace tamsel::ort_check {

// The switch has no default, so a compiler can warn when a new code lacks its text. The last
// return serves a value outside the enumerators.
std::string_view to_string(Code code) {
    switch (code) {
        case Code::LibraryNotFound: return "library_not_found";
        case Code::LibraryLoad: return "library_load";
        case Code::ApiVersion: return "api_version";
        case Code::Runtime: return "runtime";
        case Code::Model: return "model";
        case Code::Output: return "output";
    }
    return "unknown";
}

// A configured path that is not empty decides alone: if it names no file the result is an error,
// and the fallback is not tried, so a mistyped setting cannot quietly load another library. An
// empty setting counts as none.
Result<std::filesystem::path, Error> find_runtime_library(std::optional<std::string_view> configured,
                                                          const std::filesystem::path& fallback) {
    if (configured && !configured->empty()) {
        std::filesystem::path library(*configured);
        // With an error code argument the file test returns false instead of throwing, so a path
        // that cannot be examined is reported as not found.
        std::error_code ignored;
        if (!std::filesystem::is_regular_file(library, ignored))
            return fail(Error{Code::LibraryNotFound,
                              fmt::format("TAMSEL_ORT_DYLIB names {}, which is not a file", library)});
        return library;
    }
    std::error_code ignored;
    if (std::filesystem::is_regular_file(fallback, ignored)) return fallback;
    return fail(Error{Code::LibraryNotFound,
                      fmt::format("ONNX Runtime not found: TAMSEL_ORT_DYLIB is not set and {} does not exist "
                                  "(scripts/setup installs it)",
                                  fallback)});
}

// Releases in the reverse of the order in which load made them. Both handles release through
// functions inside the library, so it must still be loaded here.
Runtime::~Runtime() {
    m_cpu_memory.reset();
    m_env.reset();
    // The library itself stays loaded until the process ends: ONNX Runtime keeps thread-local
    // state and static objects whose destructors would run from unmapped code after dlclose.
}

// The object is shared from the start because open calls shared_from_this. An early return
// destroys the partly built Runtime and releases whatever it already holds.
Result<std::shared_ptr<Runtime>, Error> Runtime::load(const std::filesystem::path& library) {
    std::shared_ptr<Runtime> runtime(new Runtime());
    runtime->m_library = library;
    // RTLD_LOCAL keeps the runtime's many symbols out of the global namespace.
    runtime->m_library_handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW resolves the library's symbols during dlopen, so a missing dependency shows up here
    // and not at some later call.
    if (runtime->m_library_handle == nullptr)
        return fail(Error{Code::LibraryLoad, fmt::format("could not load {}: {}", library, ::dlerror())});

    using GetApiBase = const OrtApiBase* (*)();
    // The one symbol looked up by name; the other functions are reached through the table it leads
    // to.
    auto get_api_base = reinterpret_cast<GetApiBase>(::dlsym(runtime->m_library_handle, "OrtGetApiBase"));
    if (get_api_base == nullptr)
        return fail(Error{Code::LibraryLoad, fmt::format("{} has no OrtGetApiBase: not ONNX Runtime", library)});
    const OrtApiBase* base = get_api_base();
    // Read before the API is asked for, so that the message about an unsupported version can name
    // the library's own.
    runtime->m_version = base->GetVersionString();
    runtime->m_api = base->GetApi(ORT_API_VERSION);
    // GetApi gives null when the library is older than the API version of the headers this was
    // built with.
    if (runtime->m_api == nullptr)
        return fail(Error{Code::ApiVersion, fmt::format("ONNX Runtime {} at {} does not offer API version {}",
                                                        runtime->m_version, library, ORT_API_VERSION)});
    const OrtApi* api = runtime->m_api;

    OrtEnv* env = nullptr;
    TAMSEL_TRY(runtime->check(api->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "tamsel", &env), "create the environment"));
    // Ownership passes to the handle once the call is known to have succeeded. The handle carries
    // the API table because the release function is a field of it.
    runtime->m_env = OrtHandle<OrtEnv, &OrtApi::ReleaseEnv>(env, {api});
    OrtMemoryInfo* memory = nullptr;
    TAMSEL_TRY(runtime->check(api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory),
                              "describe CPU memory"));
    runtime->m_cpu_memory = OrtHandle<OrtMemoryInfo, &OrtApi::ReleaseMemoryInfo>(memory, {api});
    return runtime;
}

// Takes ownership of the status; null means success. The text in what completes the sentence
// "could not ...", as in "could not create the environment".
Result<void, Error> Runtime::check(OrtStatus* status, std::string_view what) const {
    if (status == nullptr) return {};
    // The message belongs to the status, so it is formatted into the error's own string before the
    // status is released.
    Error error{Code::Runtime, fmt::format("ONNX Runtime could not {}: {}", what, m_api->GetErrorMessage(status))};
    m_api->ReleaseStatus(status);
    return fail(std::move(error));
}

// Reads the whole file and builds the session from memory. A file that cannot be opened gives
// Code::Model, while bytes the runtime rejects give Code::Runtime, since that failure comes
// through check.
Result<Session, Error> Runtime::open(const std::filesystem::path& model) const {
    std::ifstream in(model, std::ios::binary);
    if (!in) return fail(Error{Code::Model, fmt::format("could not open the model {}", model)});
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    if (in.bad()) return fail(Error{Code::Model, fmt::format("could not read the model {}", model)});

    const OrtApi* api = m_api;
    OrtSessionOptions* raw_options = nullptr;
    TAMSEL_TRY(check(api->CreateSessionOptions(&raw_options), "create session options"));
    OrtHandle<OrtSessionOptions, &OrtApi::ReleaseSessionOptions> options(raw_options, {api});
    // With one thread an operator's work stays on the calling thread and no pool of workers is
    // started for it.
    TAMSEL_TRY(check(api->SetIntraOpNumThreads(options.get(), 1), "set the thread count"));
    TAMSEL_TRY(check(api->SetSessionGraphOptimizationLevel(options.get(), ORT_ENABLE_ALL), "set the optimisation level"));

    OrtSession* raw_session = nullptr;
    TAMSEL_TRY(check(api->CreateSessionFromArray(m_env.get(), bytes.data(), bytes.size(), options.get(), &raw_session),
                     fmt::format("open the model {}", model)));
    Session session(shared_from_this(), OrtHandle<OrtSession, &OrtApi::ReleaseSession>(raw_session, {api}));

    // This allocator belongs to the runtime and is not released here. The tensor names below are
    // allocated with it and must be given back to it.
    OrtAllocator* allocator = nullptr;
    TAMSEL_TRY(check(api->GetAllocatorWithDefaultOptions(&allocator), "get the default allocator"));
    // Serves inputs and outputs alike: the API table is a struct of function pointers, so the
    // caller passes which count field and which name field to use. Names are stored in the model's
    // own index order.
    const auto names = [&](auto count_of, auto name_of, std::vector<std::string>& out) -> Result<void, Error> {
        std::size_t count = 0;
        TAMSEL_TRY(check((api->*count_of)(session.m_session.get(), &count), "count the model's tensors"));
        for (std::size_t i = 0; i < count; ++i) {
            char* name = nullptr;
            TAMSEL_TRY(check((api->*name_of)(session.m_session.get(), i, allocator, &name), "name a tensor"));
            // Copies the name before its memory is freed on the next step.
            out.emplace_back(name);
            TAMSEL_TRY(check(api->AllocatorFree(allocator, name), "free a tensor name"));
        }
        return {};
    };
    TAMSEL_TRY(names(&OrtApi::SessionGetInputCount, &OrtApi::SessionGetInputName, session.m_inputs));
    TAMSEL_TRY(names(&OrtApi::SessionGetOutputCount, &OrtApi::SessionGetOutputName, session.m_outputs));
    return session;
}

// Asks for a single output by name and copies it out, so the returned tensor does not depend on
// the runtime's memory.
Result<Tensor, Error> Session::run(std::span<const Input> inputs, const std::string& output) {
    const Runtime& runtime = *m_runtime;
    const OrtApi* api = runtime.m_api;
    using ValueHandle = OrtHandle<OrtValue, &OrtApi::ReleaseValue>;

    // Run wants plain arrays, so the bare pointers sit beside the handles that release them. The
    // names point into the caller's inputs and are not copied.
    std::vector<ValueHandle> owned;
    std::vector<const OrtValue*> values;
    std::vector<const char*> names;
    for (const Input& input : inputs) {
        // The value wraps the caller's data without copying it, so that data must stay alive and
        // unchanged until Run returns.
        OrtValue* value = nullptr;
        // The runtime only reads inputs; its C API takes a non-const pointer all the same.
        const auto [data, size, type] = std::visit(
            [](auto span) {
                using Element = typename decltype(span)::element_type;
                // The spans have const elements, hence the comparison with const float. Whatever
                // is not float is labelled int64, so a further kind of input needs its own case
                // here. The size passed on is in bytes: seven int64 values give 56.
                constexpr auto element_type = std::is_same_v<Element, const float> ? ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT
                                                                                   : ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64;
                return std::tuple{const_cast<void*>(static_cast<const void*>(span.data())), span.size_bytes(),
                                  element_type};
            },
            input.data);
        TAMSEL_TRY(runtime.check(api->CreateTensorWithDataAsOrtValue(runtime.m_cpu_memory.get(), data, size,
                                                                     input.shape.data(), input.shape.size(), type,
                                                                     &value),
                                 fmt::format("make the input tensor {}", input.name)));
        owned.emplace_back(value, detail::Releaser<OrtValue, &OrtApi::ReleaseValue>{api});
        values.push_back(value);
        names.push_back(input.name.c_str());
    }

    // Left null so that the runtime allocates the output itself; the handle made after the run
    // then owns it.
    OrtValue* raw_result = nullptr;
    const char* output_name = output.c_str();
    TAMSEL_TRY(runtime.check(api->Run(m_session.get(), nullptr, names.data(), values.data(), values.size(),
                                      &output_name, 1, &raw_result),
                             "run the model"));
    ValueHandle result(raw_result, {api});

    OrtTensorTypeAndShapeInfo* raw_info = nullptr;
    TAMSEL_TRY(runtime.check(api->GetTensorTypeAndShape(result.get(), &raw_info), "read the output's shape"));
    OrtHandle<OrtTensorTypeAndShapeInfo, &OrtApi::ReleaseTensorTypeAndShapeInfo> info(raw_info, {api});
    ONNXTensorElementDataType type{};
    TAMSEL_TRY(runtime.check(api->GetTensorElementType(info.get(), &type), "read the output's type"));
    // Must come before the data is read through a float pointer below, which would misread
    // elements of another type.
    if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
        return fail(Error{Code::Output, fmt::format("the output {} is not a float tensor", output)});
    // The rank is asked for first, so that the shape has room for the dimensions written into it.
    std::size_t rank = 0;
    TAMSEL_TRY(runtime.check(api->GetDimensionsCount(info.get(), &rank), "read the output's rank"));
    Tensor tensor;
    tensor.shape.resize(rank);
    TAMSEL_TRY(runtime.check(api->GetDimensions(info.get(), tensor.shape.data(), rank), "read the output's dimensions"));
    // The product of the dimensions: shape [1, 2] gives 2, and a scalar with no dimensions gives
    // 1.
    std::size_t count = 0;
    TAMSEL_TRY(runtime.check(api->GetTensorShapeElementCount(info.get(), &count), "count the output's elements"));
    float* first = nullptr;
    TAMSEL_TRY(runtime.check(api->GetTensorMutableData(result.get(), reinterpret_cast<void**>(&first)),
                             "read the output"));
    // The pointer leads into memory that result owns, so the values are copied before result is
    // released on return.
    tensor.values.assign(first, first + count);
    return tensor;
}

}  // namespace tamsel::ort_check
