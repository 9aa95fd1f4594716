// Session options, session creation for one provider, execution plans and the load report.

#include <fmt/format.h>

#include "tamsel/inference/runtime.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/platform/process.hpp"
#include "tamsel/platform/this_platform.hpp"

namespace tamsel::inference {
namespace {

using OptionsHandle = OrtHandle<OrtSessionOptions, &OrtApi::ReleaseSessionOptions>;

// DirectML's registration function, exported by name from the Windows build of the library.
using AppendDirectMl = OrtStatus* (*)(OrtSessionOptions*, int device_id);
// The device id given at registration; DirectML takes 0 as the system's default adapter.
constexpr int kDirectMlDevice = 0;

// Turns a C status into a Result so that TAMSEL_TRY can be used on API calls. status_message frees
// the status, so callers must not touch it again.
Result<void, ProviderError> checked(const OrtApi& api, OrtStatus* status) {
    if (auto why = status_message(api, status)) return fail(create_session_error(std::move(*why)));
    return {};
}

// Steps 1 to 4 of every session: options, optimisation level, threads, the provider.
Result<OptionsHandle, ProviderError> session_options(const OrtProcess& process, const RuntimeOptions& options,
                                                     ExecutionProvider provider) {
    if (provider == ExecutionProvider::CoreMl) return fail(unavailable_provider(provider));
    const OrtApi& api = process.library->api();
    OrtSessionOptions* raw = nullptr;
    TAMSEL_TRY(checked(api, api.CreateSessionOptions(&raw)));
    // The handle owns the options from here, so each early return below frees them; `raw` is just
    // the same pointer for the C calls.
    OptionsHandle handle(raw, {&api});
    TAMSEL_TRY(checked(api, api.SetSessionGraphOptimizationLevel(raw, ORT_ENABLE_ALL)));
    // ONNX Runtime reads 0 as leave to choose its own thread count, so an unset 0 becomes a single
    // thread, while 4 stays 4.
    const int threads = options.intra_threads == 0 ? 1 : static_cast<int>(options.intra_threads);
    TAMSEL_TRY(checked(api, api.SetIntraOpNumThreads(raw, threads)));
    // Makes the session allocate from the arena that prepare() registered with the environment.
    // Without this entry it would create an arena of its own.
    TAMSEL_TRY(checked(api, api.AddSessionConfigEntry(raw, "session.use_env_allocators", "1")));
    if (provider == ExecutionProvider::DirectMl) {
        // DirectML supports neither parallel execution nor memory patterns, so both are set before
        // it is registered.
        TAMSEL_TRY(checked(api, api.SetSessionExecutionMode(raw, ORT_SEQUENTIAL)));
        TAMSEL_TRY(checked(api, api.DisableMemPattern(raw)));
#if defined(_WIN32)
        auto append = reinterpret_cast<AppendDirectMl>(
            process.library->symbol("OrtSessionOptionsAppendExecutionProvider_DML"));
        // The export exists only in builds of the library that include DirectML; its absence is
        // reported as an unavailable provider, not as a load failure.
        if (append == nullptr) return fail(unavailable_provider(provider));
        TAMSEL_TRY(checked(api, append(raw, kDirectMlDevice)));
#else
        (void)kDirectMlDevice;
        return fail(unavailable_provider(provider));
#endif
    }
    // For Cpu nothing was appended, because ONNX Runtime has its CPU provider without
    // registration.
    return handle;
}

// Lists the names in the session's own index order. `inputs` chooses between the input and output
// calls.
Result<std::vector<std::string>, ProviderError> tensor_names(const OrtApi& api, OrtSession* session,
                                                             bool inputs) {
    // The default allocator belongs to ONNX Runtime and is not released here.
    OrtAllocator* allocator = nullptr;
    TAMSEL_TRY(checked(api, api.GetAllocatorWithDefaultOptions(&allocator)));
    std::size_t count = 0;
    TAMSEL_TRY(checked(api, inputs ? api.SessionGetInputCount(session, &count)
                                   : api.SessionGetOutputCount(session, &count)));
    std::vector<std::string> names;
    names.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        char* name = nullptr;
        TAMSEL_TRY(checked(api, inputs ? api.SessionGetInputName(session, i, allocator, &name)
                                       : api.SessionGetOutputName(session, i, allocator, &name)));
        // The API allocates each name, so it is copied and then given back to the same allocator.
        names.emplace_back(name);
        TAMSEL_TRY(checked(api, api.AllocatorFree(allocator, name)));
    }
    return names;
}

}  // namespace

ExecutionPlan execution_plan() { return execution_plan_for_os(core::word(platform::k_this_os)); }

// Providers in order of preference, with Cpu last. The system is passed as text, so the plan for
// any system can be asked for on another. A name not listed, such as "linux", gets Cpu alone.
// CoreMl heads its plan although create_session answers it with an unavailable provider, so
// whoever follows the plan has to go on to the next entry.
ExecutionPlan execution_plan_for_os(std::string_view os) {
    if (os == "windows") return {ExecutionProvider::DirectMl, ExecutionProvider::Cpu};
    if (os == "macos" || os == "ios") return {ExecutionProvider::CoreMl, ExecutionProvider::Cpu};
    return cpu_only_plan();
}

ExecutionPlan cpu_only_plan() { return {ExecutionProvider::Cpu}; }

// Prepares the process's runtime on first use, then builds options, session and tensor names. The
// options are freed on return, which is fine because ONNX Runtime keeps its own copy once the
// session exists.
Result<Session, ProviderError> create_session(const RuntimeOptions& options,
                                              std::span<const std::uint8_t> model,
                                              ExecutionProvider provider) {
    // CoreMl is refused before anything else, the runtime included.
    if (provider == ExecutionProvider::CoreMl) return fail(unavailable_provider(provider));
    const OrtProcess* process = TAMSEL_TRY(ort_process(options));
    const OrtApi& api = process->library->api();
    OptionsHandle session_opts = TAMSEL_TRY(session_options(*process, options, provider));
    OrtSession* raw = nullptr;
    TAMSEL_TRY(checked(
        api, api.CreateSessionFromArray(process->env, model.data(), model.size(), session_opts.get(), &raw)));
    // Wrapped at once, so that a failure while reading the names releases the session.
    Session session(process, OrtHandle<OrtSession, &OrtApi::ReleaseSession>(raw, {&api}));
    session.m_inputs = TAMSEL_TRY(tensor_names(api, raw, true));
    session.m_outputs = TAMSEL_TRY(tensor_names(api, raw, false));
    // The graph's optimisation frees most of what it took; below the heap's mapping threshold glibc
    // would keep it.
    platform::release_free_heap();
    return session;
}

// Goes as far as registering the provider, without a model, and then drops the options. A
// successful probe still leaves the process's runtime loaded for later sessions.
Result<void, std::string> probe_provider(const RuntimeOptions& options, ExecutionProvider provider) {
    // The lambda lets TAMSEL_TRY return a ProviderError while the function itself reports plain
    // text.
    auto prepared = [&]() -> Result<void, ProviderError> {
        if (provider == ExecutionProvider::CoreMl) return fail(unavailable_provider(provider));
        const OrtProcess* process = TAMSEL_TRY(ort_process(options));
        TAMSEL_TRY(session_options(*process, options, provider));
        return {};
    }();
    if (!prepared) return fail(to_string(prepared.error()));
    return {};
}

// Emits one fallback event per failed provider, in order, before the loaded event. If DirectMl
// failed and Cpu worked, that is one fallback and then a load on Cpu with a count of 1.
void report_model_loaded(std::string_view model, ExecutionProvider provider,
                         const std::vector<ProviderFailure>& failures) {
    for (const ProviderFailure& failure : failures)
        observe::emit_models_provider_fallback(model, core::word(failure.provider), failure.reason);
    observe::emit_models_loaded(model, core::word(provider), failures.size());
}

}  // namespace tamsel::inference
