// A stand-in for an ONNX Runtime whose telemetry cannot be turned off: it offers this program's API
// version, makes an environment and the process's allocator, but DisableTelemetryEvents answers an
// error. Every other entry of the API is left empty.

#include <onnxruntime_c_api.h>

#include <cstddef>
#include <cstdint>

namespace {

// The library's objects are opaque to its callers: any distinct address stands for one.
char g_env = 0;
char g_memory = 0;
char g_arena = 0;
char g_refusal = 0;

constexpr const char* kRefusal = "telemetry stays on in this stand-in";

OrtStatus* ORT_API_CALL create_env(OrtLoggingLevel /*level*/, const char* /*id*/, OrtEnv** out) NO_EXCEPTION {
    *out = reinterpret_cast<OrtEnv*>(&g_env);
    return nullptr;
}

OrtStatus* ORT_API_CALL disable_telemetry(const OrtEnv* /*env*/) NO_EXCEPTION {
    return reinterpret_cast<OrtStatus*>(&g_refusal);
}

const char* ORT_API_CALL error_message(const OrtStatus* /*status*/) NO_EXCEPTION { return kRefusal; }

OrtStatus* ORT_API_CALL create_memory_info(OrtAllocatorType /*type*/, OrtMemType /*kind*/,
                                           OrtMemoryInfo** out) NO_EXCEPTION {
    *out = reinterpret_cast<OrtMemoryInfo*>(&g_memory);
    return nullptr;
}

OrtStatus* ORT_API_CALL create_arena(const char* const* /*keys*/, const std::size_t* /*values*/,
                                     std::size_t /*count*/, OrtArenaCfg** out) NO_EXCEPTION {
    *out = reinterpret_cast<OrtArenaCfg*>(&g_arena);
    return nullptr;
}

OrtStatus* ORT_API_CALL register_allocator(OrtEnv* /*env*/, const OrtMemoryInfo* /*memory*/,
                                           const OrtArenaCfg* /*arena*/) NO_EXCEPTION {
    return nullptr;
}

void ORT_API_CALL release_status(OrtStatus* /*status*/) NO_EXCEPTION {}
void ORT_API_CALL release_env(OrtEnv* /*env*/) NO_EXCEPTION {}
void ORT_API_CALL release_memory_info(OrtMemoryInfo* /*memory*/) NO_EXCEPTION {}
void ORT_API_CALL release_arena(OrtArenaCfg* /*arena*/) NO_EXCEPTION {}

OrtApi make_api() {
    OrtApi api{};
    api.CreateEnv = create_env;
    api.DisableTelemetryEvents = disable_telemetry;
    api.GetErrorMessage = error_message;
    api.CreateCpuMemoryInfo = create_memory_info;
    api.CreateArenaCfgV2 = create_arena;
    api.CreateAndRegisterAllocator = register_allocator;
    api.ReleaseStatus = release_status;
    api.ReleaseEnv = release_env;
    api.ReleaseMemoryInfo = release_memory_info;
    api.ReleaseArenaCfg = release_arena;
    return api;
}

const OrtApi g_api = make_api();

const OrtApi* ORT_API_CALL api_of(std::uint32_t version) NO_EXCEPTION {
    return version == ORT_API_VERSION ? &g_api : nullptr;
}
const char* ORT_API_CALL version_text() NO_EXCEPTION { return "1.20.1"; }

const OrtApiBase g_base{api_of, version_text};

}  // namespace

extern "C" __attribute__((visibility("default"))) const OrtApiBase* OrtGetApiBase() { return &g_base; }
