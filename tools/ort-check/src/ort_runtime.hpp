#pragma once
// ONNX Runtime loaded by path (dlopen) and used through its C API only, with every object the API
// hands out owned by a RAII handle. Failures of the runtime come back as Error values.

#include <onnxruntime_c_api.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tamsel/core/result.hpp"

namespace tamsel::ort_check {

enum class Code : std::uint16_t {
    LibraryNotFound = 1,  // no library at the configured or the default path
    LibraryLoad = 2,      // dlopen or the entry point failed
    ApiVersion = 3,       // the library is older than the headers we were built with
    Runtime = 4,          // an ONNX Runtime call failed
    Model = 5,            // the model file cannot be read
    Output = 6,           // the output is not what the caller asked for
};

std::string_view to_string(Code code);

struct Error {
    Code code = Code::Runtime;
    std::string message;

    bool operator==(const Error&) const = default;
};

// Where setup installs the library.
inline constexpr const char* default_library_path = "/opt/tamsel/ort/lib/libonnxruntime.so.1";

// The library to load: `configured` (the value of TAMSEL_ORT_DYLIB) unless it is unset or empty,
// else `fallback` when that file exists.
Result<std::filesystem::path, Error> find_runtime_library(std::optional<std::string_view> configured,
                                                          const std::filesystem::path& fallback = default_library_path);

// One input tensor, borrowed: the data must outlive the run.
struct Input {
    std::string name;
    std::vector<std::int64_t> shape;
    std::variant<std::span<const float>, std::span<const std::int64_t>> data;
};

// A float output copied out of the runtime.
struct Tensor {
    std::vector<std::int64_t> shape;
    std::vector<float> values;
};

namespace detail {
template <class T, auto Release>
struct Releaser {
    const OrtApi* api = nullptr;
    void operator()(T* object) const {
        if (object != nullptr) (api->*Release)(object);
    }
};
}  // namespace detail

template <class T, auto Release>
using OrtHandle = std::unique_ptr<T, detail::Releaser<T, Release>>;

class Runtime;

class Session {
public:
    const std::vector<std::string>& input_names() const { return m_inputs; }
    const std::vector<std::string>& output_names() const { return m_outputs; }

    // Runs the model on `inputs` and copies out the float output named `output`.
    Result<Tensor, Error> run(std::span<const Input> inputs, const std::string& output);

private:
    friend class Runtime;
    Session(std::shared_ptr<const Runtime> runtime, OrtHandle<OrtSession, &OrtApi::ReleaseSession> session)
        : m_runtime(std::move(runtime)), m_session(std::move(session)) {}

    std::shared_ptr<const Runtime> m_runtime;  // keeps the library loaded while the session lives
    OrtHandle<OrtSession, &OrtApi::ReleaseSession> m_session;
    std::vector<std::string> m_inputs;
    std::vector<std::string> m_outputs;
};

class Runtime : public std::enable_shared_from_this<Runtime> {
public:
    // Loads the library and makes one runtime environment; one per process is enough.
    static Result<std::shared_ptr<Runtime>, Error> load(const std::filesystem::path& library);

    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    const std::string& version() const { return m_version; }
    const std::filesystem::path& library() const { return m_library; }

    // Opens a model on one intra-op thread (the stand-ins are far too small to gain from more).
    Result<Session, Error> open(const std::filesystem::path& model) const;

private:
    friend class Session;
    Runtime() = default;

    // Turns a failed status into an Error (and releases it); success when `status` is null.
    Result<void, Error> check(OrtStatus* status, std::string_view what) const;

    void* m_library_handle = nullptr;  // never closed, see the destructor
    const OrtApi* m_api = nullptr;
    OrtHandle<OrtEnv, &OrtApi::ReleaseEnv> m_env;
    OrtHandle<OrtMemoryInfo, &OrtApi::ReleaseMemoryInfo> m_cpu_memory;
    std::filesystem::path m_library;
    std::string m_version;
};

}  // namespace tamsel::ort_check
