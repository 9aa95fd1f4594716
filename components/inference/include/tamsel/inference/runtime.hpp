#pragma once
// ONNX Runtime, loaded at run time from an explicit absolute path and used through its C API
// only: the library's location rules, the one environment per process, execution plans, and the
// creation of a session from a model's bytes for one execution provider. Every object the API
// hands out is owned by a RAII handle; every failure is a ProviderError.

#include <onnxruntime_c_api.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/inference/errors.hpp"
#include "tamsel/inference/models.hpp"

namespace tamsel::inference {

// Given by the caller for every session.
struct RuntimeOptions {
    std::optional<std::string> library;  // the library setting; empty counts as unset
    std::uint32_t intra_threads = 0;     // 0: one thread
};

inline constexpr std::string_view kRuntimeLibraryVariable = "TAMSEL_ORT_DYLIB";
inline constexpr std::string_view kRuntimeLibraryFile = "libonnxruntime.so.1";
// Where an installation (and the build folder, which mirrors it) keeps the library, from the
// programs' folder: <prefix>/bin/../lib/tamsel.
inline constexpr std::string_view kRuntimeLibraryFolder = "../lib/tamsel";

// Where the library is looked for, in this order: the setting, the environment variable, the
// library beside the program, the library in the installation's lib/tamsel. The loader's own
// search is never used: it could find a planted or wrong-version library.
struct LibraryLookup {
    std::optional<std::string> setting;
    std::optional<std::string> environment;
    std::filesystem::path program_folder;
};

// The first of setting and environment that is not empty must be an absolute path of an existing
// file; with neither, the library beside the program or in the installation's folder must exist.
[[nodiscard]] Result<std::filesystem::path, ProviderError> resolve_runtime_library(
    const LibraryLookup& lookup);
// The lookup sessions made with `options` use: its library, this process's environment variable,
// the folder of the running program.
[[nodiscard]] LibraryLookup runtime_library_lookup(const std::optional<std::string>& library);

// ONNX Runtime's telemetry client (a device id and a queue of events under the user's cache folder,
// for upload to a collector on the internet) never starts in this product: the library reads the
// variable when it is loaded, and each environment is told to send no events, so that a library
// that ignores one still honours the other.
inline constexpr std::string_view kRuntimeTelemetryVariable = "ORT_DISABLE_TELEMETRY";
// Sets the variable to "1" in this process's environment, where every child started later inherits
// it; only writes when it is not already so. Each program calls it before its first thread starts
// (the environment is not safe to change beside other threads), and the library's loading calls it
// again before the library is mapped.
void keep_runtime_telemetry_off();
// Whether this process's environment keeps the runtime's telemetry off.
[[nodiscard]] bool runtime_telemetry_off();
// The installation's library for a program in `program_folder`, normalised.
[[nodiscard]] std::filesystem::path installed_runtime_library(const std::filesystem::path& program_folder);

// The folder of the running program (empty when the system cannot say).
[[nodiscard]] std::filesystem::path program_folder();

// A loaded library: its API table at the version of the headers this program was built with.
class OrtLibrary {
public:
    // Fails when the file cannot be loaded, is not ONNX Runtime, or is older than the headers.
    static Result<std::shared_ptr<const OrtLibrary>, ProviderError> load(const std::filesystem::path& path);

    ~OrtLibrary();
    OrtLibrary(const OrtLibrary&) = delete;
    OrtLibrary& operator=(const OrtLibrary&) = delete;

    [[nodiscard]] const OrtApi& api() const noexcept { return *m_api; }
    [[nodiscard]] const std::string& version() const noexcept { return m_version; }
    [[nodiscard]] const std::filesystem::path& path() const noexcept { return m_path; }
    // An exported function by name, or null.
    [[nodiscard]] void* symbol(const char* name) const noexcept;

private:
    OrtLibrary() = default;
    void* m_handle = nullptr;
    const OrtApi* m_api = nullptr;
    std::string m_version;
    std::filesystem::path m_path;
};

// The process's runtime: the library and its environment, prepared by the first call (under one
// lock; later calls only read a flag) and kept until the process ends. A failed preparation is
// tried again by the next call.
struct OrtProcess {
    std::shared_ptr<const OrtLibrary> library;
    OrtEnv* env = nullptr;
    OrtMemoryInfo* cpu_memory = nullptr;
};
[[nodiscard]] Result<const OrtProcess*, ProviderError> ort_process(const RuntimeOptions& options);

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
using OrtValueHandle = OrtHandle<OrtValue, &OrtApi::ReleaseValue>;

// Turns a failed status into its message and releases it; none for success (a null status).
[[nodiscard]] std::optional<std::string> status_message(const OrtApi& api, OrtStatus* status);

// One ONNX Runtime session. Run by one caller at a time.
class Session {
public:
    [[nodiscard]] const std::vector<std::string>& input_names() const noexcept { return m_inputs; }
    [[nodiscard]] const std::vector<std::string>& output_names() const noexcept { return m_outputs; }
    [[nodiscard]] OrtSession* raw() const noexcept { return m_session.get(); }
    [[nodiscard]] const OrtProcess& process() const noexcept { return *m_process; }
    [[nodiscard]] const OrtApi& api() const noexcept { return m_process->library->api(); }

private:
    friend Result<Session, ProviderError> create_session(const RuntimeOptions&, std::span<const std::uint8_t>,
                                                         ExecutionProvider);
    Session(const OrtProcess* process, OrtHandle<OrtSession, &OrtApi::ReleaseSession> session)
        : m_process(process), m_session(std::move(session)) {}

    const OrtProcess* m_process;  // lives until the process ends
    OrtHandle<OrtSession, &OrtApi::ReleaseSession> m_session;
    std::vector<std::string> m_inputs;
    std::vector<std::string> m_outputs;
};

// Execution plans: distinct providers, tried first to last, Cpu always last.
using ExecutionPlan = std::vector<ExecutionProvider>;
// The plan for the system this program is built for: DirectMl then Cpu on Windows, else Cpu.
[[nodiscard]] ExecutionPlan execution_plan();
// "windows": DirectMl, Cpu; "macos", "ios": CoreMl, Cpu; any other name: Cpu.
[[nodiscard]] ExecutionPlan execution_plan_for_os(std::string_view os);
[[nodiscard]] ExecutionPlan cpu_only_plan();

// A session from the whole model file (borrowed for the call) on one provider: all graph
// optimisations, the configured intra-op threads (1 when unset). CoreMl is never available;
// DirectMl only on Windows.
[[nodiscard]] Result<Session, ProviderError> create_session(const RuntimeOptions& options,
                                                            std::span<const std::uint8_t> model,
                                                            ExecutionProvider provider);

// Prepares session options with the provider registered and drops them: whether a provider can be
// used at all, without a model. The error is the display text.
[[nodiscard]] Result<void, std::string> probe_provider(const RuntimeOptions& options,
                                                       ExecutionProvider provider);

// `models.provider_fallback` for each failure in order, then `models.loaded`.
void report_model_loaded(std::string_view model, ExecutionProvider provider,
                         const std::vector<ProviderFailure>& failures);

// What a walk over a plan found: the session opened and the providers that failed before it.
template <class S>
struct OpenedOnPlan {
    S session;
    ExecutionProvider provider = ExecutionProvider::Cpu;
    std::vector<ProviderFailure> failures;
};

// Tries `open(provider)` for each provider of the plan in order until one succeeds; each failure
// is kept with its display text. Fails with the whole list when none succeeds.
template <class Open>
auto open_on_plan(const ExecutionPlan& plan, Open&& open)
    -> Result<OpenedOnPlan<typename std::invoke_result_t<Open&, ExecutionProvider>::value_type>,
              std::vector<ProviderFailure>> {
    using S = typename std::invoke_result_t<Open&, ExecutionProvider>::value_type;
    std::vector<ProviderFailure> failures;
    for (const ExecutionProvider provider : plan) {
        auto opened = open(provider);
        if (opened) return OpenedOnPlan<S>{std::move(opened).value(), provider, std::move(failures)};
        failures.push_back(ProviderFailure{provider, to_string(opened.error())});
    }
    return fail(std::move(failures));
}

}  // namespace tamsel::inference
